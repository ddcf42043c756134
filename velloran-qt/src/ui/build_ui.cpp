#include <optional>
#include <utility>

#include "lib_qt/application.hpp"
#include "lib_qt/glyph_atlas.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/canvas/frame.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_qt/ui.hpp"

namespace velloran_qt::ui {
namespace {

// The canvas window the renderer is made on, as the main window holds it:
// none without a window or while a view call holds it. The renderer asks
// the window rather than its native handles, which Qt gives only on the
// "windows" and "cocoa" platforms.
lib_qt::CanvasWindow* main_canvas_window() {
    lib_qt::CanvasWindow* found = nullptr;
    bridge::with_main_window_now([&](MainWindow& window) { found = window.canvas_window(); });
    return found;
}

// The window's canvas state, its callables reaching the window only through
// the slot; the side-view report goes to the View menu.
std::shared_ptr<canvas::CanvasState> make_canvas_state(const lib_ui_kit::Executor& ui_executor) {
    return canvas::CanvasState::create({
        .callables = {
            .canvas_window = main_canvas_window,
            .create_renderer = nullptr,
            .glyph_rasteriser =
                [](double pixel_ratio) { return lib_qt::build_glyph_atlas(pixel_ratio); },
            .paint_count = lib_qt::paint_count,
            .side_view =
                [](bool two_sided, bool view_back, uint8_t sides) {
                    bridge::post_window_call([two_sided, view_back, sides](MainWindow& window) {
                        window.set_side_view(two_sided, view_back, sides);
                    });
                },
        },
        .ui_executor = ui_executor,
        .frame_task = canvas::render_canvas_frame,
        .flatten = nullptr,
    });
}

}  // namespace

std::expected<WindowHandle, WiringError> build_ui(const WireUi& wire_ui,
                                                  lib_ui_kit::Executor ui_executor,
                                                  QuitCallback quit) {
    auto controllers = wire_ui(ui_executor);
    if (!controllers)
        return std::unexpected(std::move(controllers.error()));

    WindowShares shares{
        .ui_executor = ui_executor,
        .canvas = make_canvas_state(ui_executor),
        .notifier = std::make_shared<notice::StatusNotifier>(notice::kNoticeDuration, ui_executor,
                                                             notice::main_window_display()),
        .quit = std::move(quit),
    };
    auto window = std::make_unique<MainWindow>((*controllers)->make_events(shares));
    bridge::install_main_window(std::move(window));
    (*controllers)->attach_window(shares);

    // The window opens at the same size every time; no stored geometry.
    bridge::with_main_window(
        [](MainWindow& main) { main.show_window(kMainWindowWidth, kMainWindowHeight); });
    return WindowHandle{.controllers = std::move(*controllers), .shares = std::move(shares)};
}

}  // namespace velloran_qt::ui
