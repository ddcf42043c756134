// Runs under Xvfb (CTest label gui): a fixture project and scene drawn by
// the canvas's own frame assembly through OpenGL on Mesa's software
// renderer, read back by the render report, saved as a PNG and checked at
// chosen points.

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "canvas_test_support.hpp"
#include "renderer_suite.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/report.hpp"
#include "velloran_qt/canvas/scene.hpp"

namespace velloran_qt::screenshot_test {
namespace {

using namespace velloran_qt::canvas;
namespace lqc = lib_qt_canvas;
namespace records = velloran_client::records;
using lqc::testing::Pixel;
using lqc::testing::pixel_at;
using velloran_qt::testing::CanvasStateFixture;
using velloran_qt::testing::line_segment;
using velloran_qt::testing::square;
using velloran_qt::testing::tool_move;

// A colour of the given alpha over the background (42, 42, 42); the frame's
// opacity is the images' alone.
Pixel over_background(int r, int g, int b, double a = 1.0) {
    const auto mix = [a](int c) { return static_cast<int>(std::lround(c * a + 42 * (1 - a))); };
    return {mix(r), mix(g), mix(b), 255};
}

using CanvasScreenshot = velloran_qt::testing::RendererSuite;

TEST_F(CanvasScreenshot, AFixtureProjectDrawsWhereItsWorldPutsIt) {
    CanvasStateFixture f({}, callables());
    f.set_project([](records::ProjectDto& p) {
        p.stock = {200, 100, 20};
        records::KeepOutDto keep_out;
        keep_out.id = "clamp";
        keep_out.shape = "RECTANGLE";
        keep_out.x0 = 120;
        keep_out.y0 = 20;
        keep_out.x1 = 180;
        keep_out.y1 = 60;
        p.keep_outs = {keep_out};
    });
    f.add_part("a", {"outline"});
    f.add_part("b", {"slot"});
    f.cache_path("outline", {line_segment(20, 20, 60, 20), line_segment(60, 20, 60, 60),
                             line_segment(60, 60, 20, 60), line_segment(20, 60, 20, 20)});
    f.cache_path("slot", {line_segment(70, 10, 110, 10)});
    f.bind();
    give_renderer(f);
    {
        auto content = f.state->lock();
        content->view.width = 400;
        content->view.height = 300;
        content->view.pixel_ratio = 1.0;
        content->view.zoom = 2.0;
        // Line centres at x.5: each 1 px line covers one pixel column.
        content->view.pan_x = 50.5;
        content->view.pan_y = 250.5;
        content->pointer_position = CanvasPoint{200, 150};
    }
    auto scene = std::make_shared<CanvasScene>();
    scene->front_toolpath = std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{tool_move("rapid", 0, 0, 5), tool_move("rapid", 10, 90, 5),
                                 tool_move("linear", 10, 90, -1), tool_move("linear", 90, 90, -1)});
    scene->cut_areas["pocket"] = {square(70, 20, 30)};
    apply_canvas_scene(f.state, scene);
    refresh_canvas_sources(f.state);
    f.settle();

    const auto report = render_canvas_report(f.state);
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->image.has_value());
    const lqc::ReadbackImage& image = *report->image;
    lqc::testing::save_png(image, "canvas-screenshot.png");
    ASSERT_EQ(image.width, 400u);
    ASSERT_EQ(image.height, 300u);

    const auto expect_near = [&](int x, int y, Pixel expected, int tolerance, const char* what) {
        const Pixel got = pixel_at(image, x, y);
        EXPECT_TRUE(lqc::testing::near(got, expected, tolerance))
            << what << " at (" << x << ", " << y << "): " << got << ", expected " << expected;
    };
    // Screen x = 50.5 + 2x, y = 250.5 - 2y. Minor grid lines lie every
    // 4 px from 2.5: columns and rows 1 and 3 modulo 4 are clear of them.
    expect_near(395, 15, {42, 42, 42, 255}, 2, "background");
    expect_near(200, 297, {58, 58, 58, 255}, 2, "bottom ruler band");
    // The outline's left edge (x = 20 mm) at column 90, half way up.
    expect_near(90, 169, over_background(122, 122, 122), 3, "part path");
    // The cut along y = 90 mm, row 70.
    expect_near(143, 70, over_background(247, 195, 79), 3, "cutting move");
    // Inside the keep-out (120..180 x 20..60 mm).
    expect_near(321, 177, over_background(255, 143, 0, 80.0 / 255.0), 3, "keep-out tint");
    // Inside the cut area (70..100 x 20..50 mm).
    expect_near(221, 181, over_background(79, 195, 247, 51.0 / 255.0), 3, "cut area");
    EXPECT_NE(report->text.find("--- cut-area regions ---"), std::string::npos);
}

TEST_F(CanvasScreenshot, TheReportsPictureHasTheWindowsPixelSize) {
    for (auto [width, pixels] : {std::pair{803.0, 1004u}, std::pair{802.0, 1003u}}) {
        CanvasStateFixture f({}, callables());
        f.bind();
        give_renderer(f);
        {
            auto content = f.state->lock();
            content->view.width = width;
            content->view.height = 40;
            content->view.pixel_ratio = 1.25;
        }
        const auto report = render_canvas_report(f.state);
        ASSERT_TRUE(report.has_value());
        ASSERT_TRUE(report->image.has_value());
        EXPECT_EQ(report->image->width, pixels);
        EXPECT_EQ(report->image->height, 50u);
        // The atlas the report brought up to date stays for the next frame.
        EXPECT_EQ(f.state->lock()->glyph_atlas->scale, 1.25);
    }
}

}  // namespace
}  // namespace velloran_qt::screenshot_test
