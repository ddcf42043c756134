#pragma once
// What the canvas window's raw input does: the view (zoom and pan) and the
// pointer's drag state live in the shared canvas state; a finished click,
// box or part drag becomes one gesture for the canvas view model; the
// wheel zooms about the pointer. Positions are the canvas window's logical
// pixels, origin top left, y down.
//
// Concurrency: GUI thread, called synchronously by the canvas window. Every
// field of the state is read and written under its lock; a press builds its
// edit port and hit-tests while holding it, every other call out (the
// gesture, the highlight refresh, the repaint) happens after it is
// released.

#include <functional>
#include <memory>

#include "velloran_ui_app/canvas/records.hpp"
#include "velloran_ui_app/selection/canvas_gestures.hpp"

namespace velloran_qt::canvas {
class CanvasState;
}

namespace velloran_qt::events {

inline constexpr double kClickSlop = 3.0;     // logical pixels
inline constexpr double kHitTolerance = 6.0;  // logical pixels
inline constexpr double kWheelStep = 1.1;

enum class CanvasButton : int { Other = 0, Left = 1, Middle = 2 };

// Applies a finished gesture to the bound project.
using GestureSink = std::function<void(const velloran_ui_app::canvas::CanvasBinding& binding,
                                       const velloran_ui_app::selection::CanvasGesture& gesture)>;

class CanvasInput {
  public:
    // `deliver` empty: handle_canvas_gesture over a fresh edit context.
    explicit CanvasInput(std::shared_ptr<canvas::CanvasState> state, GestureSink deliver = {});

    void exposed(bool exposed) const;
    void resized(double width, double height, double ratio) const;
    // `button` 1 left, 2 middle, 0 any other; `control`: Control or Meta.
    void pressed(double x, double y, int button, bool control, bool shift) const;
    void moved(double x, double y) const;
    void released(double x, double y, int button, bool control, bool shift) const;
    // False (and nothing changes) for a delta of exactly 0.
    bool scrolled(double x, double y, double delta) const;

  private:
    std::shared_ptr<canvas::CanvasState> state_;
    GestureSink deliver_;
};

}  // namespace velloran_qt::events
