#include "velloran_ui_app/canvas/records.hpp"

#include <cstdlib>
#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/canvas/fetch.hpp"

namespace velloran_ui_app::canvas {

namespace {

std::optional<std::string> read_debug_region() {
    const char* value = std::getenv("VELLORAN_DEBUG_REGION");
    if (value == nullptr || !lib_base::unicode::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

}  // namespace

CanvasModelState::CanvasModelState(CanvasModelSetup setup)
    : debug_region(read_debug_region()),
      scheduler(setup.scheduler ? std::move(setup.scheduler) : lib_ui_kit::ui_timer()),
      fetch(setup.fetch ? std::move(setup.fetch) : lib_ui_kit::Executor(&submit_canvas_fetch)) {}

CanvasBinding make_canvas_binding(std::shared_ptr<SessionHandle> session,
                                  selection::Selection selection,
                                  std::shared_ptr<HiddenIds> hidden_ids, CanvasModelSetup setup) {
    CanvasBinding binding;
    binding.session = std::move(session);
    binding.selection = std::move(selection);
    binding.hidden_ids = std::move(hidden_ids);
    binding.state = std::make_shared<CanvasModelState>(std::move(setup));
    binding.subscriptions = std::make_shared<CanvasSubscriptionsCell>();
    return binding;
}

}  // namespace velloran_ui_app::canvas
