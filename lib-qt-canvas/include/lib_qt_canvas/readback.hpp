#pragma once
// Reading a drawn texture back into memory, for rendering reports.

#include <cstdint>
#include <optional>
#include <vector>

#include "lib_qt_canvas/frame.hpp"

namespace lib_qt_canvas {

struct ReadbackImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // Rows from the top down, 4 x width bytes each: red, green, blue, alpha.
    std::vector<uint8_t> pixels;
};

// Blocks until the pixels are in memory; nothing when the readback failed.
[[nodiscard]] std::optional<ReadbackImage> readback_frame(CanvasDevice& device,
                                                          const CanvasTexture& texture);

}  // namespace lib_qt_canvas
