#pragma once
// Surface pictures on the canvas: a height-shaded image lying on its world
// rectangle, uploaded once per scene as one texture and one quad each.

#include <cstdint>
#include <memory>
#include <vector>

#include "lib_polygon/once_cell.hpp"
#include "lib_qt_canvas/frame.hpp"
#include "velloran_qt/canvas/level.hpp"
#include "velloran_ui_canvas/levels/toolpath.hpp"

namespace velloran_qt::canvas {

// Pixels are R, G, B, A bytes, rows from the top of the picture (along y1),
// each row left to right (from x0).
struct CanvasImage {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// A surface raster's picture in the canvas's byte order.
[[nodiscard]] CanvasImage canvas_image(const levels::SurfaceImage& surface);

// One ImageDraw per image, in order: a "canvas image" texture sampled
// nearest and clamped, and a "canvas image quad" of six vertices (x, y, u, v)
// putting texel (0, 0) at (x0, y1). An image the GPU layer cannot take
// (a side over its limit, fewer bytes than its size) is left out. GUI thread.
[[nodiscard]] std::vector<lib_qt_canvas::ImageDraw> upload_canvas_images(
    const std::vector<CanvasImage>& images, const CanvasUploadContext& context);

// The image layer of one scene: its images and their GPU data, uploaded by
// the first frame that draws them.
class CanvasImageLayer {
  public:
    explicit CanvasImageLayer(std::vector<CanvasImage> images) : images_(std::move(images)) {}

    const std::vector<CanvasImage>& images() const { return images_; }
    // GUI thread.
    const std::shared_ptr<const std::vector<lib_qt_canvas::ImageDraw>>& draws(
        const CanvasUploadContext& context) const;
    bool uploaded() const { return draws_.is_built(); }

  private:
    std::vector<CanvasImage> images_;
    lib_polygon::OnceCell<std::shared_ptr<const std::vector<lib_qt_canvas::ImageDraw>>> draws_;
};

}  // namespace velloran_qt::canvas
