#pragma once
// The task that draws the canvas once, on the GUI thread: makes the renderer
// on first use, builds the frame from the state (chrome, levels, highlights,
// labels), presents it and keeps the frame statistics. The render report
// builds its off-screen frame with the same assembly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "lib_qt_canvas/frame.hpp"
#include "velloran_qt/canvas/chrome.hpp"
#include "velloran_qt/canvas/layers.hpp"
#include "velloran_qt/canvas/state.hpp"

namespace velloran_qt::canvas {

inline constexpr double kLevelOpacity = 0.7;
inline constexpr double kHighlightWidth = 2.0;
inline constexpr std::string_view kNoNativeHandles = "the canvas window has no native handles";

struct PixelSize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The logical size times the pixel ratio, halves rounded away from zero;
// nothing unless both sides lie in [1, 2^32 - 1].
[[nodiscard]] std::optional<PixelSize> canvas_pixel_size(double width, double height,
                                                         double pixel_ratio);

// The frame of the state's content (lock held) with the renderer's upload
// context, or nothing without a renderer or a drawable pixel size. Takes
// the glyph atlas out of the content and puts it back brought up to date.
[[nodiscard]] std::optional<lib_qt_canvas::CanvasFrame> assemble_canvas_frame(
    const CanvasState& state, CanvasContent& content, const CanvasChrome& chrome,
    const CanvasLayerSelection& selection);

// The background colour, each byte over 255.
[[nodiscard]] lib_qt_canvas::ClearColor canvas_clear_colour(const CanvasContent& content);

// The frame task (the state's frame body in the window). GUI thread.
void render_canvas_frame(const std::shared_ptr<CanvasState>& state);

// GUI thread, before the canvas window is destroyed: the swap chain, which
// refers to the window, and the renderer go now, and no renderer is made
// again for this state; later frames draw nothing. The device itself goes
// with the state's last GPU object.
void release_canvas_window(CanvasState& state);

}  // namespace velloran_qt::canvas
