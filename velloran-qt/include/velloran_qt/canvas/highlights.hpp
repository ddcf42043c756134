#pragma once
// What the canvas marks: the selected tree items, the paths the selected
// operations match, the dogbone corner markers of a path under edit, and the
// hidden ids the cut-area fills leave out. The frame draws the highlights
// from the levels it already holds: nothing is rebuilt for a selection.

#include <memory>

namespace velloran_qt::canvas {

class CanvasState;

// Recomputes the highlights from the active project and the pointer, stores
// them in the state and asks for a repaint. GUI thread. The state's lock is
// held only to read the project and pointer and to store the results; the
// project's lists and records are copied under their own locks in between.
void refresh_canvas_highlights(const std::shared_ptr<CanvasState>& state);

}  // namespace velloran_qt::canvas
