#include "velloran_qt/canvas/state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lib_qt_canvas/renderer.hpp"

namespace velloran_qt::canvas {

// The caches are made before the state's first strong reference exists; they
// reach it through this link, filled as soon as it does.
struct CanvasState::Link {
    std::weak_ptr<CanvasState> state;
};

namespace {

std::shared_ptr<CanvasLevelCache> make_cache(const CanvasStateSetup& setup,
                                             const std::shared_ptr<CanvasState::Link>& link,
                                             const std::shared_ptr<UploadContextCell>& context) {
    CanvasLevelCache::Hooks hooks;
    hooks.flatten = setup.flatten;
    hooks.ui = setup.ui_executor;
    hooks.repaint = [link] {
        if (auto state = link->state.lock()) {
            request_canvas_repaint(state);
        }
    };
    // Stored on the GUI thread: once the renderer exists the level gets its
    // GPU data now, else the first frame that draws it uploads it.
    hooks.stored = [context](const CanvasLevel& level) {
        if (std::optional<CanvasUploadContext> ready = context->get()) {
            (void)level.gpu(*ready);
        }
    };
    return CanvasLevelCache::create(std::move(hooks));
}

}  // namespace

CanvasPalette dark_palette() {
    return {
        .background = {42, 42, 42, 255},
        .major_grid = {64, 64, 64, 255},
        .minor_grid = {51, 51, 51, 255},
        .stock = {106, 106, 106, 255},
        .machine_area = {77, 143, 184, 255},
        .ruler_band = {58, 58, 58, 255},
        .minor_tick = {102, 102, 102, 255},
        .major_tick = {136, 136, 136, 255},
        .separator = {85, 85, 85, 255},
        .label = {170, 170, 170, 255},
    };
}

CanvasPalette light_palette() {
    return {
        .background = {250, 250, 250, 255},
        .major_grid = {214, 214, 214, 255},
        .minor_grid = {234, 234, 234, 255},
        .stock = {112, 112, 112, 255},
        .machine_area = {47, 122, 168, 255},
        .ruler_band = {230, 230, 230, 255},
        .minor_tick = {154, 154, 154, 255},
        .major_tick = {112, 112, 112, 255},
        .separator = {196, 196, 196, 255},
        .label = {85, 85, 85, 255},
    };
}

void zoom_view_at(CanvasView& view, double factor, double x, double y) {
    const double zoom = std::clamp(view.zoom * factor, kMinZoom, kMaxZoom);
    if (std::isnan(zoom)) {
        return;
    }
    const double ratio = zoom / view.zoom;
    view.pan_x = x - (x - view.pan_x) * ratio;
    view.pan_y = y - (y - view.pan_y) * ratio;
    view.zoom = zoom;
}

void place_view_at_origin(CanvasView& view) {
    view.zoom = 1.0;
    view.pan_x = 0.05 * view.width + 25.0;
    view.pan_y = 0.95 * view.height - 25.0;
}

std::shared_ptr<CanvasState> CanvasState::create(CanvasStateSetup setup) {
    auto link = std::make_shared<Link>();
    std::shared_ptr<CanvasState> state(new CanvasState(std::move(setup), link));
    link->state = state;
    return state;
}

CanvasState::CanvasState(CanvasStateSetup setup, const std::shared_ptr<Link>& link)
    : upload_context(std::make_shared<UploadContextCell>()),
      part_paths(make_cache(setup, link, upload_context)),
      waste_areas(make_cache(setup, link, upload_context)),
      keep_outs(make_cache(setup, link, upload_context)),
      cut_areas(make_cache(setup, link, upload_context)),
      collisions(make_cache(setup, link, upload_context)),
      toolpaths(make_cache(setup, link, upload_context)),
      callables(std::move(setup.callables)),
      ui_executor(setup.ui_executor),
      frame_task_(std::move(setup.frame_task)) {}

void request_canvas_repaint(const std::shared_ptr<CanvasState>& state) {
    if (state->repaint_pending_.exchange(true)) {
        // The waiting frame task will see this change.
        return;
    }
    // The task holds the state weakly: a frame still queued when the window
    // goes must not keep the canvas (and its device) past the application.
    state->ui_executor([weak = std::weak_ptr(state)] {
        const std::shared_ptr<CanvasState> held = weak.lock();
        if (!held) {
            return;
        }
        // First, before anything is read: a change made while this frame is
        // built asks for the next one.
        held->repaint_pending_.store(false);
        if (held->frame_task_) {
            held->frame_task_(held);
        }
    });
}

}  // namespace velloran_qt::canvas
