#pragma once
// Vertex buffers of the canvas and the packing of the two element layouts
// that producers build one element at a time. GPU objects are shared handles:
// each keeps the device it was made on alive.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lib_qt_canvas {

// The GPU device with its queue; one per renderer. Defined in the sources.
class CanvasDevice;
struct GpuBuffer;

struct CanvasBuffer {
    std::shared_ptr<GpuBuffer> buffer;
    // Vertices or instances the buffer holds: the draw's count.
    uint32_t count = 0;
};

// The byte length of the buffer's data.
uint64_t canvas_buffer_size(const CanvasBuffer& buffer);

// A vertex buffer labelled `label` holding `data`. The bytes reach the GPU before
// the next frame the device submits. Nothing for a count of 0 (an empty list
// is never drawn) or of 2^32 and more. GUI thread only.
[[nodiscard]] std::optional<CanvasBuffer> upload_canvas_buffer(
    const std::shared_ptr<CanvasDevice>& device, std::span<const uint8_t> data, uint64_t count,
    std::string_view label = "canvas");

// Appends x, y (nearest floats) and the colour word: 12 bytes.
void push_fill_vertex(std::vector<uint8_t>& bytes, double x, double y, uint32_t color);
// Appends ends a and b, the colour word and the width in pixels (negative
// marks the piece): 24 bytes.
void push_line_piece(std::vector<uint8_t>& bytes, std::array<float, 2> a, std::array<float, 2> b,
                     uint32_t color, float width);

}  // namespace lib_qt_canvas
