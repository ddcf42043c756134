// Runs under Xvfb (CTest label gui): pointer input on a canvas with a
// fixture project, drawn through OpenGL on Mesa's software renderer. A
// wheel notch keeps the project point under the pointer where it was; a box
// drawn around one path selects it, and the frame shows it in the
// selection colour.

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "canvas_test_support.hpp"
#include "renderer_suite.hpp"
#include "velloran_qt/canvas/layers.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/report.hpp"
#include "velloran_qt/canvas_events.hpp"

namespace velloran_qt::canvas_input_screenshot_test {
namespace {

namespace lqc = lib_qt_canvas;
using lqc::testing::Pixel;
using lqc::testing::pixel_at;
using velloran_qt::testing::CanvasStateFixture;
using velloran_qt::testing::line_segment;

constexpr int kLeft = 1;

using CanvasInputScreenshot = velloran_qt::testing::RendererSuite;

TEST_F(CanvasInputScreenshot, AWheelNotchKeepsThePointAndABoxHighlightsOnePath) {
    CanvasStateFixture f({}, callables());
    f.set_project([](velloran_client::records::ProjectDto& p) { p.stock = {200, 100, 20}; });
    // Two horizontal paths, 40 mm apart.
    f.add_part("part", {"low", "high"});
    f.cache_path("low", {line_segment(20, 20, 120, 20)});
    f.cache_path("high", {line_segment(20, 60, 120, 60)});
    f.bind();
    auto selection = velloran_ui_app::selection::Selection::create();
    selection.selected_paths = f.project.selected_ids;
    f.state->lock()->binding = velloran_ui_app::canvas::make_canvas_binding(
        f.project.session, selection, f.project.hidden_ids);
    give_renderer(f);

    events::CanvasInput input(f.state);
    input.resized(400, 300, 1.0);
    f.settle();

    // The project point under (150, 150) stays there through a notch.
    const auto project_at = [&](double x, double y) {
        const canvas::CanvasView view = f.state->lock()->view;
        return std::pair{(x - view.pan_x) / view.zoom, (view.pan_y - y) / view.zoom};
    };
    const auto before = project_at(150, 150);
    ASSERT_TRUE(input.scrolled(150, 150, 120));
    const auto after = project_at(150, 150);
    EXPECT_NEAR(after.first, before.first, 1e-9);
    EXPECT_NEAR(after.second, before.second, 1e-9);
    EXPECT_DOUBLE_EQ(f.state->lock()->view.zoom, 1.1);

    // Move the view so that pixels fall on known places: zoom 2, the
    // origin at (50.5, 250.5); the high path (y 60 mm) lies on row 130.5.
    {
        auto content = f.state->lock();
        content->view.zoom = 2.0;
        content->view.pan_x = 50.5;
        content->view.pan_y = 250.5;
    }
    // A box around the high path only: screen rows 110 to 150.
    input.pressed(60, 110, kLeft, false, false);
    input.moved(300, 150);
    input.released(300, 150, kLeft, false, false);
    EXPECT_EQ(f.project.selected_ids->get(), std::vector<std::string>{"high"});
    refresh_canvas_sources(f.state);
    f.settle();

    const auto report = canvas::render_canvas_report(f.state);
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->image.has_value());
    const lqc::ReadbackImage& image = *report->image;
    lqc::testing::save_png(image, "canvas-input-screenshot.png");

    // The high path at x = 70 mm (column 190.5), row 130; the low path, not
    // selected, on row 210.
    const Pixel selected{255, 204, 0, 255};
    const Pixel high = pixel_at(image, 190, 130);
    EXPECT_TRUE(lqc::testing::near(high, selected, 40)) << high;
    const Pixel low = pixel_at(image, 190, 210);
    EXPECT_FALSE(lqc::testing::near(low, selected, 40)) << low;
}

}  // namespace
}  // namespace velloran_qt::canvas_input_screenshot_test
