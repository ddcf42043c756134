// Runs under Xvfb (CTest label gui): canvas layers drawn by OpenGL through
// Mesa's software renderer, read back and checked at chosen pixels.

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "renderer_suite.hpp"
#include "velloran_qt/canvas/images.hpp"
#include "velloran_qt/canvas/level.hpp"

namespace velloran_qt::pixels_test {
namespace {

using namespace velloran_qt::canvas;
namespace lqc = lib_qt_canvas;
using lqc::testing::frame_of;
using lqc::testing::Pixel;
using lqc::testing::pixel_at;

constexpr lqc::ClearColor kClear{0.0, 0.0, 0.0, 1.0};
constexpr Pixel kClearPixel{0, 0, 0, 255};

// One renderer for the suite, as the window keeps one.
class CanvasLayerPixels : public velloran_qt::testing::RendererSuite {
  protected:
    CanvasUploadContext context() { return {pipelines()}; }
    lqc::ReadbackImage draw_images(const CanvasImageLayer& layer, const char* png) {
        auto frame = frame_of(100, 60);
        frame.layers.push_back(lqc::ImagesLayer{layer.draws(context())});
        auto image = canvas->render(frame, kClear);
        lqc::testing::save_png(image, png);
        return image;
    }
};

TEST_F(CanvasLayerPixels, AOnePixelImageFillsItsWorldRectangle) {
    CanvasImage image;
    image.width = 1;
    image.height = 1;
    image.pixels = {30, 160, 90, 255};
    image.x0 = 10;
    image.y0 = 10;
    image.x1 = 40;
    image.y1 = 40;
    const auto shot = draw_images(CanvasImageLayer({image}), "one-pixel-image.png");
    // World y 10..40 is screen rows 20..50.
    for (const auto& [x, y] : {std::pair{11, 21}, {38, 21}, {11, 48}, {38, 48}, {25, 35}})
        EXPECT_EQ(pixel_at(shot, x, y), (Pixel{30, 160, 90, 255})) << x << "," << y;
    for (const auto& [x, y] : {std::pair{8, 35}, {42, 35}, {25, 18}, {25, 52}})
        EXPECT_EQ(pixel_at(shot, x, y), kClearPixel) << x << "," << y;
}

TEST_F(CanvasLayerPixels, TheFirstPixelLiesAtTheLeftTopCornerOfTheRectangle) {
    CanvasImage image;
    image.width = 2;
    image.height = 2;
    // Row 0: red, green; row 1: blue, white.
    image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    image.x0 = 10;
    image.y0 = 10;
    image.x1 = 50;
    image.y1 = 50;
    const auto shot = draw_images(CanvasImageLayer({image}), "two-by-two-image.png");
    // (x0, y1) is the screen's upper left of the rectangle: row 10, column 10.
    EXPECT_EQ(pixel_at(shot, 12, 12), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(shot, 28, 28), (Pixel{255, 0, 0, 255}));  // nearest: no blend
    EXPECT_EQ(pixel_at(shot, 47, 12), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixel_at(shot, 12, 47), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixel_at(shot, 47, 47), (Pixel{255, 255, 255, 255}));
}

TEST_F(CanvasLayerPixels, AFillLevelDrawsItsAreasAndLeavesOutSkippedKeys) {
    RegionMap regions;
    regions["inner"] = {{{{10, 10}, {30, 10}, {30, 30}, {10, 30}}, {}}};
    regions["right"] = {{{{60, 10}, {90, 10}, {90, 50}}, {}}};
    const CanvasLevelPtr level = (*collision_builder(std::make_shared<const RegionMap>(regions)))(
        levels::level_tolerance(0));
    const auto batch = level->gpu(context()).fills;
    auto frame = frame_of(100, 60);
    frame.layers.push_back(lqc::FillsLayer{batch, {}});
    const auto both = canvas->render(frame, kClear);
    lqc::testing::save_png(both, "fill-level.png");
    // (255, 59, 48) at alpha 128 over black.
    const Pixel blended{128, 30, 24, 255};
    EXPECT_PRED3(lqc::testing::near, pixel_at(both, 20, 40), blended, 2);
    EXPECT_PRED3(lqc::testing::near, pixel_at(both, 85, 40), blended, 2);
    EXPECT_EQ(pixel_at(both, 45, 40), kClearPixel);
    EXPECT_EQ(pixel_at(both, 65, 15), kClearPixel);  // outside the triangle, inside its cover

    frame.layers = {lqc::FillsLayer{batch, {"right"}}};
    const auto skipped = canvas->render(frame, kClear);
    EXPECT_PRED3(lqc::testing::near, pixel_at(skipped, 20, 40), blended, 2);
    EXPECT_EQ(pixel_at(skipped, 85, 40), kClearPixel);
}

TEST_F(CanvasLayerPixels, RapidsHideAndShowWithoutARebuild) {
    // World y 20.5 is the middle of screen row 39, y 40.5 of row 19.
    const levels::MoveLine cut{10, 20.5f, 90, 20.5f, 0xFFFF0000, true};
    const levels::MoveLine rapid{10, 40.5f, 90, 40.5f, 0xFF00FF00, false};
    const CanvasLevel level = toolpath_level({cut, rapid});
    auto frame = frame_of(100, 60);
    frame.layers.push_back(lqc::LinesLayer{level.gpu(context()).lines});
    const auto hidden = canvas->render(frame, kClear);
    lqc::testing::save_png(hidden, "toolpath-rapids-hidden.png");
    EXPECT_EQ(pixel_at(hidden, 50, 39), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(hidden, 50, 19), kClearPixel);
    frame.show_marked = true;
    const auto shown = canvas->render(frame, kClear);
    lqc::testing::save_png(shown, "toolpath-rapids-shown.png");
    // 0.8 pixels wide: most of the row's samples.
    EXPECT_GT(pixel_at(shown, 50, 19).g, 120);
    EXPECT_EQ(pixel_at(shown, 50, 19).r, 0);
    EXPECT_EQ(pixel_at(shown, 50, 39), (Pixel{255, 0, 0, 255}));
}

}  // namespace
}  // namespace velloran_qt::pixels_test
