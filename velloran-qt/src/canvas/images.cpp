/*
 * Converts surface rasters into textured quads for the canvas. canvas_image copies size and bounds
 * and recodes the pixels without touching the GPU; upload_canvas_images then makes a bind group
 * and a six-vertex buffer for each image. CanvasImageLayer::draws ties the two stages together by
 * running the upload inside get_or_init, so the upload waits until a caller has a context to give.
 */
#include "velloran_qt/canvas/images.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "lib_qt_canvas/buffer.hpp"
#include "lib_qt_canvas/pipelines.hpp"

namespace velloran_qt::canvas {
namespace {

void push_float(std::vector<uint8_t>& bytes, float value) {
    // The value's bytes are copied in host order, so the build stops on a big-endian machine
    // instead of writing swapped floats.
    static_assert(std::endian::native == std::endian::little);
    const auto at = bytes.size();
    bytes.resize(at + sizeof(float));
    std::memcpy(bytes.data() + at, &value, sizeof(float));
}

// Two triangles over the rectangle; texel row 0 along y1.
std::vector<uint8_t> image_quad(const CanvasImage& image) {
    const auto x0 = static_cast<float>(image.x0);
    const auto y0 = static_cast<float>(image.y0);
    const auto x1 = static_cast<float>(image.x1);
    const auto y1 = static_cast<float>(image.y1);
    const float corners[6][4] = {{x0, y1, 0, 0}, {x1, y1, 1, 0}, {x1, y0, 1, 1},
                                 {x0, y1, 0, 0}, {x1, y0, 1, 1}, {x0, y0, 0, 1}};
    std::vector<uint8_t> bytes;
    // Six corners of four floats at four bytes each make 96 bytes.
    bytes.reserve(96);
    for (const auto& corner : corners) {
        for (const float value : corner) {
            push_float(bytes, value);
        }
    }
    return bytes;
}

}  // namespace

CanvasImage canvas_image(const levels::SurfaceImage& surface) {
    CanvasImage image;
    image.width = surface.width;
    image.height = surface.height;
    image.x0 = surface.min_x;
    image.y0 = surface.min_y;
    image.x1 = surface.max_x;
    image.y1 = surface.max_y;
    // Dividing and multiplying by 4 drops a trailing partial pixel: 10 source bytes give 8 here.
    // The loop below therefore never reads past the end of the source.
    image.pixels.resize(surface.pixels.size() / 4 * 4);
    // The raster's pixels are 0xAARRGGBB words in memory (B, G, R, A).
    for (size_t at = 0; at < image.pixels.size(); at += 4) {
        uint32_t argb = 0;
        // memcpy is used because the byte vector promises no uint32_t objects to point at.
        std::memcpy(&argb, surface.pixels.data() + at, 4);
        const uint32_t word = levels::canvas_colour_word(argb);
        std::memcpy(image.pixels.data() + at, &word, 4);
    }
    return image;
}

std::vector<lib_qt_canvas::ImageDraw> upload_canvas_images(const std::vector<CanvasImage>& images,
                                                           const CanvasUploadContext& context) {
    std::vector<lib_qt_canvas::ImageDraw> draws;
    draws.reserve(images.size());
    auto& pipelines = *context.pipelines;
    for (const CanvasImage& image : images) {
        auto group = lib_qt_canvas::create_canvas_bind_group(
            pipelines, lib_qt_canvas::TexelFormat::Rgba8, image.width, image.height, image.pixels,
            lib_qt_canvas::TexelFilter::Nearest);
        // An image whose bind group or buffer can't be made is left out and the rest still draw.
        // The result can be shorter than the input, so its indices must not be matched to those of
        // images.
        if (!group) {
            continue;
        }
        const std::vector<uint8_t> quad = image_quad(image);
        auto buffer =
            lib_qt_canvas::upload_canvas_buffer(pipelines.device(), quad, 6, "canvas image quad");
        if (!buffer) {
            continue;
        }
        draws.push_back({std::move(group), std::move(*buffer)});
    }
    return draws;
}

const std::shared_ptr<const std::vector<lib_qt_canvas::ImageDraw>>& CanvasImageLayer::draws(
    const CanvasUploadContext& context) const {
    return draws_.get_or_init([&] {
        return std::make_shared<const std::vector<lib_qt_canvas::ImageDraw>>(
            upload_canvas_images(images_, context));
    });
}

}  // namespace velloran_qt::canvas
