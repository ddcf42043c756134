// Runs under Xvfb (CTest label gui): the renderer on a shown canvas window,
// frames presented through its swap chain and read back from it.

#include <QTest>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "gpu.hpp"

namespace lib_qt_canvas::present_test {
namespace {

using testing::Pixel;
using testing::pixel_at;

class CanvasPresent : public testing::CanvasFixture {
  protected:
    void SetUp() override { start("", CanvasBackend::OpenGl); }

    testing::Pixel centre(const ReadbackImage& image) {
        return pixel_at(image, static_cast<int>(image.width / 2),
                        static_cast<int>(image.height / 2));
    }

    // Presents a frame of the window's size and reads the swap chain back.
    std::optional<ReadbackImage> present(const ClearColor& clear, uint32_t width, uint32_t height) {
        CanvasFrame frame = testing::frame_of(width, height);
        testing::push_rect(frame.overlay, 0, 0, 10, 10, 1, 0, 0);
        std::optional<ReadbackImage> image;
        EXPECT_TRUE(present_canvas_frame(pipelines(), renderer->surface, frame, clear, &image));
        return image;
    }
};

TEST_F(CanvasPresent, AShownWindowPresentsItsFrameAndSurvivesAResizeToNothing) {
    EXPECT_EQ(sink->count_starting("the canvas draws with "), 1u);
    const auto records = sink->records();
    for (const auto& record : records) {
        if (record.message.starts_with("the canvas draws with ")) {
            EXPECT_NE(record.message.find("(OpenGL)"), std::string::npos) << record.message;
        }
    }

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testing::kWindowWaitMs));
    const auto ratio = window->devicePixelRatio();
    const auto w = static_cast<uint32_t>(window->width() * ratio);
    const auto h = static_cast<uint32_t>(window->height() * ratio);
    const auto first = present({0.0, 0.5, 1.0, 1.0}, w, h);
    ASSERT_TRUE(first.has_value());
    testing::save_png(*first, "window.png");
    EXPECT_EQ(first->width, w);
    EXPECT_PRED3(testing::near, centre(*first), (Pixel{0, 128, 255, 255}), 1);
    // The overlay's square sits at the top-left corner: rows come top first.
    EXPECT_EQ(pixel_at(*first, 2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(renderer->surface.width(), w);

    // X has no empty window: the display makes it one pixel square.
    window->resize(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() <= 1; }, testing::kWindowWaitMs));
    present({1.0, 1.0, 1.0, 1.0}, 0, 0);
    EXPECT_EQ(renderer->surface.width(), 1u);
    EXPECT_EQ(renderer->surface.height(), 1u);

    window->resize(200, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 200; }, testing::kWindowWaitMs));
    const auto back = present({0.0, 1.0, 0.0, 1.0}, static_cast<uint32_t>(200 * ratio),
                              static_cast<uint32_t>(100 * ratio));
    ASSERT_TRUE(back.has_value());
    testing::save_png(*back, "window-resized.png");
    EXPECT_EQ(back->width, static_cast<uint32_t>(200 * ratio));
    EXPECT_EQ(centre(*back), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixel_at(*back, 2, 2), (Pixel{255, 0, 0, 255}));
    for (const auto& record : sink->records())
        EXPECT_NE(record.level, lib_base::log::Level::Error) << record.message;
}

// A level's buffer may be let go last by a thread of the window's (a
// flattener's job that held its cache): its device, whose OpenGL context
// belongs to this thread, waits here to be destroyed instead of being
// destroyed there (where Qt stops the process: the context cannot be made
// current on another thread).
TEST_F(CanvasPresent, ADeviceLetGoOnAnotherThreadIsDestroyedOnItsOwn) {
    std::vector<uint8_t> bytes;
    push_line_piece(bytes, {0, 0}, {10, 10}, 0xff0000ffu, 2);
    std::shared_ptr<const CanvasBuffer> buffer = upload(bytes, 1);
    ASSERT_NE(buffer, nullptr);
    canvas->renderer.reset();
    renderer = nullptr;
    std::thread([held = std::move(buffer)]() mutable { held.reset(); }).join();
    EXPECT_EQ(destroy_parked_canvas_devices(), 1u);
    EXPECT_EQ(destroy_parked_canvas_devices(), 0u);
}

TEST_F(CanvasPresent, AHiddenWindowGivesNoFrame) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testing::kWindowWaitMs));
    window->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isExposed(); }, testing::kWindowWaitMs));
    EXPECT_FALSE(present_frame(pipelines(), renderer->surface, testing::frame_of(160, 120), {}));
    EXPECT_EQ(sink->count_starting("the canvas surface gave no frame: Occluded"), 1u);
}

TEST_F(CanvasPresent, AreasFillByTheEvenOddRuleOnTheWindow) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testing::kWindowWaitMs));
    const auto ratio = window->devicePixelRatio();
    const auto w = static_cast<uint32_t>(window->width() * ratio);
    const auto h = static_cast<uint32_t>(window->height() * ratio);
    // A square ring: its fan inverts the window's own stencil buffer.
    std::vector<uint8_t> bytes;
    const uint32_t red = testing::rgba(255, 0, 0);
    for (const auto& [x0, y0, x1, y1] :
         {std::array<double, 4>{10, 10, 90, 90}, std::array<double, 4>{30, 30, 70, 70},
          std::array<double, 4>{10, 10, 90, 90}})
        for (const auto& [x, y] :
             {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}})
            push_fill_vertex(bytes, x, y, red);
    auto batch = std::make_shared<FillBatch>();
    batch->areas = {{"ring", {0, 12}, {12, 18}}};
    batch->buffer = upload_canvas_buffer(pipelines().device(), bytes, 18);
    ASSERT_TRUE(batch->buffer.has_value());
    for (const double pan : {0.0, 50.0}) {
        auto frame = testing::frame_of(w, h);
        frame.zoom = ratio;
        frame.width = window->width();
        frame.height = window->height();
        frame.pan_x = pan;
        frame.pan_y = 100;
        frame.layers.push_back(FillsLayer{batch, {}});
        std::optional<ReadbackImage> image;
        ASSERT_TRUE(present_canvas_frame(pipelines(), renderer->surface, frame, {}, &image));
        ASSERT_TRUE(image.has_value());
        testing::save_png(*image, "window-fill-" + std::to_string(static_cast<int>(pan)) + ".png");
        // World (x, y) is logical (pan + x, 100 - y).
        const auto at = [&](double x, double y) {
            return pixel_at(*image, static_cast<int>((pan + x) * ratio),
                            static_cast<int>((100 - y) * ratio));
        };
        EXPECT_EQ(at(20, 50), (Pixel{255, 0, 0, 255})) << pan;
        EXPECT_EQ(at(50, 50), (Pixel{0, 0, 0, 255})) << "the hole, at pan " << pan;
        EXPECT_EQ(at(80, 50), (Pixel{255, 0, 0, 255})) << pan;
    }
}

}  // namespace
}  // namespace lib_qt_canvas::present_test
