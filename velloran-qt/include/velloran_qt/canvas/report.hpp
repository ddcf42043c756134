#pragma once
// The rendering report a user sends when the picture looks wrong: the
// current frame drawn off screen and read back, and the text account of
// what the canvas shows.

#include <memory>
#include <optional>
#include <string>

#include "lib_qt_canvas/readback.hpp"

namespace velloran_qt::canvas {

class CanvasState;

struct CanvasReport {
    std::string text;
    // Absent when nothing was drawn or the readback failed.
    std::optional<lib_qt_canvas::ReadbackImage> image;
};

// Nothing without an open project. Blocks the GUI thread for one
// off-screen frame and its readback; presents nothing and leaves the
// statistics alone. GUI thread.
[[nodiscard]] std::optional<CanvasReport> render_canvas_report(
    const std::shared_ptr<CanvasState>& state);

}  // namespace velloran_qt::canvas
