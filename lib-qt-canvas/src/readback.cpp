/*
 * Turns texels that QRhi has read back into tightly packed RGBA rows, top row first.
 * readback_frame copies an off-screen texture inside an off-screen frame of its own and passes the
 * bytes to readback_rows, which also serves captures of presented frames. Failures come back as
 * nullopt, and those of the frame operations are logged too.
 */
#include "lib_qt_canvas/readback.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu.hpp"
#include "lib_base/log.hpp"

namespace lib_qt_canvas {

// Assumes four bytes a texel; the format is consulted only for the channel order.
std::optional<ReadbackImage> readback_rows(QRhi& rhi, const QRhiReadbackResult& result) {
    const int w = result.pixelSize.width();
    const int h = result.pixelSize.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const auto row = static_cast<size_t>(w) * 4;
    const auto rows = static_cast<size_t>(h);
    const auto size = static_cast<size_t>(result.data.size());
    // Rows as QRhi lays them out, any padding after each one.
    if (size < row * rows)
        return std::nullopt;
    // The padding is worked out from the total: 24 bytes for two rows give a stride of 12, of
    // which a 2-pixel row uses 8. The check above keeps the stride from falling below the row
    // length.
    const size_t stride = size / rows;
    ReadbackImage image;
    image.width = static_cast<uint32_t>(w);
    image.height = static_cast<uint32_t>(h);
    image.pixels.resize(row * rows);
    const auto* bytes = reinterpret_cast<const uint8_t*>(result.data.constData());
    // OpenGL reads the bottom row first.
    const bool bottom_up = rhi.isYUpInFramebuffer();
    for (size_t y = 0; y < rows; ++y) {
        // With three rows stored bottom first, output row 0 comes from stored row 2.
        const size_t from = bottom_up ? rows - 1 - y : y;
        std::memcpy(image.pixels.data() + y * row, bytes + from * stride, row);
    }
    // Only back ends other than OpenGL hand BGRA8 texels back as they are.
    if (result.format == QRhiTexture::BGRA8 && rhi.backend() != QRhi::OpenGLES2)
        for (size_t at = 0; at < image.pixels.size(); at += 4)
            std::swap(image.pixels[at], image.pixels[at + 2]);
    return image;
}

// Must not be called while another frame is being recorded on this device, since QRhi frames do
// not nest.
std::optional<ReadbackImage> readback_frame(CanvasDevice& device, const CanvasTexture& texture) {
    if (!texture.texture || !texture.texture->texture)
        return std::nullopt;
    auto& rhi = device.rhi();
    QRhiCommandBuffer* cb = nullptr;
    const auto begun = rhi.beginOffscreenFrame(&cb);
    if (begun != QRhi::FrameOpSuccess) {
        lib_base::log::error(kReadbackTarget, "the canvas readback did not finish: {}",
                             frame_op_name(begun));
        return std::nullopt;
    }
    QRhiReadbackResult result;
    bool read = false;
    result.completed = [&read] { read = true; };
    // Updates already waiting on the device share the batch with the copy, so they are submitted
    // ahead of it.
    auto* batch = device.take_pending();
    if (batch == nullptr)
        batch = rhi.nextResourceUpdateBatch();
    batch->readBackTexture(QRhiReadbackDescription(texture.texture->texture.get()), &result);
    cb->resourceUpdate(batch);
    // Ending an off-screen frame waits for the GPU: the copy is done after it.
    const auto ended = rhi.endOffscreenFrame();
    device.submitted();
    if (ended != QRhi::FrameOpSuccess) {
        lib_base::log::error(kReadbackTarget, "the canvas readback did not finish: {}",
                             frame_op_name(ended));
        return std::nullopt;
    }
    if (!read)
        return std::nullopt;
    return readback_rows(rhi, result);
}

}  // namespace lib_qt_canvas
