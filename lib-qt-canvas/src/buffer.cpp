/*
 * Packs canvas vertices into byte vectors and turns finished bytes into immutable GPU vertex
 * buffers. The push functions each append one fixed-size record, and upload_canvas_buffer makes
 * the buffer and queues the copy in the device's pending batch, so the contents reach the GPU with
 * the next frame that takes that batch. Uploading touches QRhi and belongs on the device's thread;
 * packing touches only the caller's vector.
 */
#include "lib_qt_canvas/buffer.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "gpu.hpp"

namespace lib_qt_canvas {
namespace {

template <typename T>
void append(std::vector<uint8_t>& bytes, T value) {
    static_assert(std::endian::native == std::endian::little);
    const auto at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

}  // namespace

uint64_t canvas_buffer_size(const CanvasBuffer& buffer) {
    return buffer.buffer ? buffer.buffer->size : 0;
}

std::optional<CanvasBuffer> upload_canvas_buffer(const std::shared_ptr<CanvasDevice>& device,
                                                 std::span<const uint8_t> data, uint64_t count,
                                                 std::string_view label) {
    // An empty batch is an ordinary case: it gives no buffer and logs nothing, whereas a nonzero
    // count with empty data is reported.
    if (count == 0)
        return std::nullopt;
    // Checked before the buffer is made rather than after: an upload that
    // names a buffer dropped at once would outlive it.
    if (count > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    // QRhi sizes buffers in int.
    if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        report_gpu_error("a canvas buffer of " + std::to_string(data.size()) +
                         " bytes was not made");
        return std::nullopt;
    }
    const int size = static_cast<int>(data.size());
    auto gpu = std::make_shared<GpuBuffer>();
    gpu->buffer = GpuResource<QRhiBuffer>(
        device, device->rhi().newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, size));
    gpu->size = data.size();
    gpu->buffer->setName(QByteArray(label.data(), static_cast<qsizetype>(label.size())));
    if (!gpu->buffer->create())
        report_gpu_error("the buffer \"" + std::string(label) + "\" was not created");
    device->pending().uploadStaticBuffer(gpu->buffer.get(), 0, size, data.data());
    return CanvasBuffer{std::move(gpu), static_cast<uint32_t>(count)};
}

// Twelve bytes: x at 0, y at 4, colour at 8, matching the fill input layout in draw.cpp. The
// lowest byte of the colour is its first component, so 0xFF000080 reads as (0.5, 0, 0, 1),
// roughly.
void push_fill_vertex(std::vector<uint8_t>& bytes, double x, double y, uint32_t color) {
    append(bytes, static_cast<float>(x));
    append(bytes, static_cast<float>(y));
    append(bytes, color);
}

// One 24-byte record serves a whole piece, stepped per instance, so the count to upload is the
// number of pieces.
void push_line_piece(std::vector<uint8_t>& bytes, std::array<float, 2> a, std::array<float, 2> b,
                     uint32_t color, float width) {
    append(bytes, a[0]);
    append(bytes, a[1]);
    append(bytes, b[0]);
    append(bytes, b[1]);
    append(bytes, color);
    append(bytes, width);
}

}  // namespace lib_qt_canvas
