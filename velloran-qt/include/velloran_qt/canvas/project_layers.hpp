#pragma once
// What the canvas draws straight from the open project (part paths, waste
// areas, keep-outs, the stock) and how a two-sided job turns over: the
// mirror that shows the back as it lies after turning, and which side's
// items are shown.

#include <cstdint>
#include <memory>

namespace velloran_qt::canvas {

class CanvasState;

// Rebuilds the project's sources when the project changed since the last
// call (the dirty flag); cheap otherwise. With no active project the path
// entries and the stock go and the project layers get empty sources. GUI
// thread.
void refresh_canvas_sources(const std::shared_ptr<CanvasState>& state);

// Stores the project's mirror (-1 one-sided, 1 turned end for end about x =
// axis, 2 side over side about y = axis); a change recentres the view,
// tells the window which side actions apply and re-applies the current
// scene.
void set_canvas_mirror(const std::shared_ptr<CanvasState>& state, int64_t mode, double axis);

// Whether an item of the back (`in_back`) or front is shown.
[[nodiscard]] bool side_shown(bool view_back, uint8_t sides, bool two_sided, bool in_back);

// (a + b) / 2 without overflowing to infinity.
[[nodiscard]] double safe_midpoint(double a, double b);

// The view-back toggle and the side choice of the window's side actions:
// stores them and, when either changed, recentres and re-applies the
// current scene. GUI thread.
void set_canvas_side_view(const std::shared_ptr<CanvasState>& state, bool view_back, uint8_t sides);

}  // namespace velloran_qt::canvas
