// The rendering report's inputs taken from the canvas state: no project,
// no picture without a renderer, the pointer mapped through the view and
// the mirror, and the operation labels.

#include "velloran_qt/canvas/report.hpp"

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "velloran_qt/canvas/scene.hpp"

namespace velloran_qt::report_test {
namespace {

using namespace velloran_qt::canvas;
using velloran_qt::testing::CanvasStateFixture;
namespace records = velloran_client::records;

TEST(CanvasReport, NoOpenProjectGivesNoReport) {
    // The fixture is deliberately left unbound; the tests below call f.bind() first and do get a
    // report.
    CanvasStateFixture f;
    EXPECT_FALSE(render_canvas_report(f.state).has_value());
}

TEST(CanvasReport, ACanvasThatNeverDrewGivesTextWithoutAPicture) {
    CanvasStateFixture f;
    f.bind();
    {
        // The block drops the content's lock before the report is rendered from the same state.
        auto content = f.state->lock();
        content->view.width = 803;
        content->view.height = 600;
        content->view.pixel_ratio = 1.25;
    }
    const auto report = render_canvas_report(f.state);
    ASSERT_TRUE(report.has_value());
    // Binding a project is enough for the text; the picture also needs a renderer, which this test
    // never gives the state.
    EXPECT_FALSE(report->image.has_value());
    EXPECT_TRUE(report->text.starts_with("=== Velloran render report ==="));
    EXPECT_NE(report->text.find("(no pointer)"), std::string::npos);
    EXPECT_NE(report->text.find("(no toolpath generated)"), std::string::npos);
    // Nothing is presented, counted or asked for.
    EXPECT_TRUE(f.ui.empty());
    EXPECT_FALSE(f.state->lock()->stats.window_start.has_value());
}

TEST(CanvasReport, ThePointerIsReportedInWorldMillimetres) {
    struct Case {
        int32_t mirror;
        const char* point;
    };
    // With zoom 2 and pan (100, 400), the pointer at (300, 200) maps to x = (300 - 100) / 2 = 100
    // and y = (400 - 200) / 2 = 100, because screen y runs downwards. Mirror 1 reflects x about
    // 150, giving 2 * 150 - 100 = 200; mirror 2 does the same to y.
    for (const Case& c : {Case{0, "point=(100.000,100.000)"}, Case{1, "point=(200.000,100.000)"},
                          Case{2, "point=(100.000,200.000)"}}) {
        CanvasStateFixture f;
        f.bind();
        {
            auto content = f.state->lock();
            content->view.zoom = 2.0;
            content->view.pan_x = 100.0;
            content->view.pan_y = 400.0;
            content->view.applied_mirror = c.mirror;
            content->view.applied_mirror_axis = 150.0;
            content->pointer_position = CanvasPoint{300, 200};
        }
        const auto report = render_canvas_report(f.state);
        ASSERT_TRUE(report.has_value());
        EXPECT_NE(report->text.find(c.point), std::string::npos) << report->text;
    }
}

TEST(CanvasReport, OperationsAreLabelledByNameAndTypeTheLaterRecordWinning) {
    CanvasStateFixture f;
    // Both records carry the id "op", so the label lookup has to settle on one of them; "Second"
    // is pushed last.
    for (auto [name, type] : {std::pair{"First", "pocket"}, std::pair{"Second", "contour"}}) {
        records::OperationDto operation;
        operation.id = "op";
        operation.name = name;
        operation.type = type;
        f.project.session->operations->push(std::move(operation));
    }
    f.bind();
    auto scene = std::make_shared<CanvasScene>();
    // The key matches the operations' id, which is how the region gets its label. The pointer has
    // to fall inside this unit square for the region to be listed.
    scene->cut_areas["op"] = {velloran_qt::testing::square(0, 0, 1)};
    scene->front_toolpath = std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{velloran_qt::testing::tool_move("rapid", 0, 0)});
    // A back program is not part of the report.
    scene->back_toolpath = std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{velloran_qt::testing::tool_move("linear", 1, 1)});
    apply_canvas_scene(f.state, scene);
    // Over the region at world (0.5, 0.5), where the labels are listed.
    f.state->lock()->pointer_position = CanvasPoint{0.5, -0.5};
    // The pointer's numbers fit a view at zoom 1 without pan: x = 0.5 and y = 0 - (-0.5) = 0.5.
    const auto report = render_canvas_report(f.state);
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->text.find("Second (contour) op=op (region contains point)"),
              std::string::npos)
        << report->text;
    // Finding the second label is not enough: the replaced one must be gone too.
    EXPECT_EQ(report->text.find("First (pocket)"), std::string::npos);
    // One rapid move on the front is enough to remove the placeholder that the undrawn canvas
    // reported above.
    EXPECT_EQ(report->text.find("(no toolpath generated)"), std::string::npos);
}

}  // namespace
}  // namespace velloran_qt::report_test
