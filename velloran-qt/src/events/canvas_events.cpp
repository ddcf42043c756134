/*
 * Turns expose, resize, mouse and wheel events into changes of the shared canvas state and into
 * finished gestures in project coordinates. A press stores its start point and chooses a pointer
 * gesture, moves update that gesture, and the release takes it out and makes at most one model
 * gesture of it. Handlers that repaint or deliver do so after giving up the state's lock.
 */
#include "velloran_qt/canvas_events.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "velloran_qt/canvas/highlights.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_app/canvas/edits.hpp"

namespace velloran_qt::events {
namespace {

namespace gesture = velloran_ui_app::selection::gesture;
using velloran_ui_app::canvas::CanvasBinding;
using velloran_ui_app::selection::CanvasGesture;

struct ProjectPoint {
    double x = 0.0;
    double y = 0.0;
};

// Screen to project, undoing pan, zoom and the two-sided mirror.
ProjectPoint to_project(const canvas::CanvasView& view, double x, double y) {
    // Screen y grows downwards and project y upwards, hence the swapped subtraction. With pan
    // (100, 400) and zoom 2, screen (150, 300) becomes (25, 50).
    ProjectPoint p{(x - view.pan_x) / view.zoom, (view.pan_y - y) / view.zoom};
    // A reflection undoes itself, so the formula that mirrors also unmirrors: about an axis at 30,
    // x = 25 becomes 35.
    if (view.applied_mirror == 1)
        p.x = 2.0 * view.applied_mirror_axis - p.x;
    else if (view.applied_mirror == 2)
        p.y = 2.0 * view.applied_mirror_axis - p.y;
    return p;
}

// Dividing by the zoom keeps the reach constant on screen: at zoom 4 it covers a quarter of the
// project distance it covers at zoom 1.
double tolerance(const canvas::CanvasView& view) {
    return kHitTolerance / view.zoom;
}

// Clamps instead of wrapping; a bare cast would turn 4294967296 into layer 0.
uint32_t layer_index(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// A click: the first pick request set, in a fixed order, takes it; the
// entry-point and edge picks are used up, the others stay armed.
CanvasGesture click_gesture(canvas::CanvasContent& content, double x, double y, bool additive) {
    const ProjectPoint p = to_project(content.view, x, y);
    const double tol = tolerance(content.view);
    canvas::CanvasPickRequests& picks = content.picks;
    // The exchange empties the request as it is read, so the next click falls through to whichever
    // pick is still armed.
    if (picks.entry_point)
        return gesture::PickEntryPoint{*std::exchange(picks.entry_point, std::nullopt), p.x, p.y};
    if (picks.paths)
        return gesture::PickIsland{*picks.paths, p.x, p.y, tol};
    if (picks.paths_once)
        return gesture::PickEdge{*std::exchange(picks.paths_once, std::nullopt), p.x, p.y, tol};
    if (picks.dogbone)
        return gesture::PickDogboneCorner{picks.dogbone->path_id, layer_index(picks.dogbone->layer),
                                          p.x, p.y, tol};
    if (picks.tab)
        return gesture::PickTab{picks.tab->operation_id, p.x, p.y, tol, picks.tab->width,
                                picks.tab->height};
    // With no pick armed the click selects, and only here does the additive flag matter.
    return gesture::Select{p.x, p.y, tol, additive};
}

void deliver_to_model(const CanvasBinding& binding, const CanvasGesture& gesture) {
    velloran_ui_app::selection::handle_canvas_gesture(
        velloran_ui_app::canvas::model::new_canvas_editor(binding), gesture);
}

}  // namespace

// An empty sink is replaced by the model's own handler, which lets released call deliver_ without
// a check.
CanvasInput::CanvasInput(std::shared_ptr<canvas::CanvasState> state, GestureSink deliver)
    : state_(std::move(state)),
      deliver_(deliver ? std::move(deliver) : GestureSink(deliver_to_model)) {}

void CanvasInput::exposed(bool exposed) const {
    {
        auto content = state_->lock();
        // Hiding only records the flag; there is nothing to repaint.
        content->view.window_usable = exposed;
        if (!exposed)
            return;
    }
    // Every expose draws again, not only the first after hiding: a dialog or
    // a menu closed over the canvas leaves its pixels on the native window
    // until the canvas draws over them. Requests coalesce.
    canvas::request_canvas_repaint(state_);
}

void CanvasInput::resized(double width, double height, double ratio) const {
    {
        auto content = state_->lock();
        canvas::CanvasView& view = content->view;
        // The ratio is compared bit for bit, so even a repeated NaN counts as unchanged and the
        // repaint is skipped.
        if (width == view.width && height == view.height &&
            std::bit_cast<uint64_t>(ratio) == std::bit_cast<uint64_t>(view.pixel_ratio))
            return;
        view.width = width;
        view.height = height;
        view.pixel_ratio = ratio;
        // The first placement waits for a size with an area and then happens once. Later resizes
        // keep the user's pan and zoom.
        if (width > 0.0 && height > 0.0 && !view.initialised) {
            if (view.fit_pending)
                canvas::fit_view_to_drawing(*content);
            else
                canvas::place_view_at_origin(view);
            view.initialised = true;
        }
    }
    canvas::request_canvas_repaint(state_);
}

void CanvasInput::pressed(double x, double y, int button, bool control, bool) const {
    auto content = state_->lock();
    canvas::CanvasPointerState& pointer = content->pointer;
    // The press point stays in screen units; moved and released judge clicks and pans against it.
    pointer.button_down = true;
    pointer.press_x = x;
    pointer.press_y = y;
    pointer.dragged = false;
    content->pointer_position = canvas::CanvasPoint{x, y};

    switch (static_cast<CanvasButton>(button)) {
        case CanvasButton::Middle:
            // Remembers the pan as it was at the press, so each move can set the pan outright
            // instead of adding small steps.
            pointer.gesture = canvas::GesturePanning{content->view.pan_x, content->view.pan_y};
            return;
        case CanvasButton::Left:
            break;
        default:
            pointer.gesture = canvas::GestureIdle{};
            return;
    }
    if (!control) {
        // While a pick is armed a plain press stays idle, so moving cannot open a rubber band. If
        // the pointer stays within the slop, the release becomes the pick; otherwise it does
        // nothing.
        pointer.gesture = content->picks.any() ? canvas::CanvasGesture{canvas::GestureIdle{}}
                                               : canvas::CanvasGesture{canvas::GesturePressed{}};
        return;
    }
    // A control-left press grabs the part under the pointer, if any.
    pointer.gesture = canvas::GestureIdle{};
    if (!content->binding)
        return;
    const ProjectPoint p = to_project(content->view, x, y);
    const auto editor = velloran_ui_app::canvas::model::new_canvas_editor(*content->binding);
    const auto hit = velloran_ui_app::selection::hit_test_path(*editor.edits, p.x, p.y,
                                                               tolerance(content->view));
    // The grab point is kept in project units, so zooming in mid-drag does not distort the offset
    // measured from it.
    if (hit)
        pointer.gesture = canvas::GestureDrag{hit->part_id, 0.0, 0.0, p.x, p.y};
}

void CanvasInput::moved(double x, double y) const {
    bool changed = false;
    {
        auto content = state_->lock();
        content->pointer_position = canvas::CanvasPoint{x, y};
        canvas::CanvasPointerState& pointer = content->pointer;
        if (!pointer.button_down)
            return;
        // Once set, the flag lasts until the release: coming back to the press point does not make
        // the movement a click again.
        if (std::hypot(x - pointer.press_x, y - pointer.press_y) > kClickSlop)
            pointer.dragged = true;
        canvas::CanvasGesture& drag = pointer.gesture;
        if (const auto* pan = std::get_if<canvas::GesturePanning>(&drag)) {
            // Press at x = 100 with pan 40, move to x = 130, and the pan is 70 however many moves
            // came between.
            content->view.pan_x = pan->pan_x + (x - pointer.press_x);
            content->view.pan_y = pan->pan_y + (y - pointer.press_y);
            changed = true;
        } else if (std::holds_alternative<canvas::GesturePressed>(drag) ||
                   std::holds_alternative<canvas::GestureRubberBand>(drag)) {
            // Within the slop the press stays as it is, so a shaky click draws no band.
            if (pointer.dragged) {
                drag = canvas::GestureRubberBand{pointer.press_x, pointer.press_y, x, y};
                changed = true;
            }
        } else if (auto* part = std::get_if<canvas::GestureDrag>(&drag)) {
            const ProjectPoint p = to_project(content->view, x, y);
            // Measured from the grab point, not from the previous move. The offset lives in the
            // pointer state alone until the release delivers it.
            part->dx = p.x - part->press_x;
            part->dy = p.y - part->press_y;
            changed = true;
        }
    }
    if (changed)
        canvas::request_canvas_repaint(state_);
}

void CanvasInput::released(double x, double y, int button, bool control, bool shift) const {
    std::optional<CanvasGesture> gesture;
    std::optional<CanvasBinding> binding;
    {
        auto content = state_->lock();
        canvas::CanvasPointerState& pointer = content->pointer;
        pointer.button_down = false;
        content->pointer_position = canvas::CanvasPoint{x, y};
        // Gesture and drag flag are taken and reset together before anything is decided, so every
        // outcome leaves the pointer idle.
        const canvas::CanvasGesture old = std::exchange(pointer.gesture, canvas::GestureIdle{});
        const bool dragged = std::exchange(pointer.dragged, false);

        if (const auto* band = std::get_if<canvas::GestureRubberBand>(&old)) {
            const ProjectPoint a = to_project(content->view, band->ax, band->ay);
            const ProjectPoint b = to_project(content->view, band->bx, band->by);
            // The band may be drawn in any direction and the mirror can swap its sides, so the
            // corners are sorted. Corners (200, -50) and (100, -150) give a box from (100, -150)
            // to (200, -50).
            gesture = gesture::SelectBox{std::fmin(a.x, b.x), std::fmin(a.y, b.y),
                                         std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
        } else if (static_cast<CanvasButton>(button) == CanvasButton::Left && !dragged) {
            // A click also ends a part drag without moving the part.
            gesture = click_gesture(*content, x, y, control || shift);
        } else if (const auto* part = std::get_if<canvas::GestureDrag>(&old)) {
            // Uses the release point itself rather than the offset stored by the last move.
            const ProjectPoint p = to_project(content->view, x, y);
            const double dx = p.x - part->press_x;
            const double dy = p.y - part->press_y;
            // A part dropped exactly where it was grabbed produces no gesture, hence no empty
            // move.
            if (dx != 0.0 || dy != 0.0)
                gesture = gesture::MovePart{part->part_id, dx, dy};
        }
        // Copied under the lock so that delivery can run without it.
        binding = content->binding;
    }
    // Without a binding there is no model to act on and the gesture is dropped.
    if (gesture && binding)
        deliver_(*binding, *gesture);
    canvas::refresh_canvas_highlights(state_);
}

bool CanvasInput::scrolled(double x, double y, double delta) const {
    // Without vertical movement the event is reported as not handled.
    if (delta == 0.0)
        return false;
    {
        auto content = state_->lock();
        // A pan in progress ends here: its remembered origin predates the zoom, and the next move
        // would write it back over the zoomed view.
        if (std::holds_alternative<canvas::GesturePanning>(content->pointer.gesture))
            content->pointer.gesture = canvas::GestureIdle{};
        // Only the sign counts: one notch is one step.
        canvas::zoom_view_at(content->view, delta > 0.0 ? kWheelStep : 1.0 / kWheelStep, x, y);
    }
    canvas::request_canvas_repaint(state_);
    return true;
}

}  // namespace velloran_qt::events
