// Which levels a frame draws and the outlines it draws over them: the
// highlight colours, a dragged part's copy and the hidden layers' requests.

#include "velloran_qt/canvas/layers.hpp"

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/scene.hpp"

namespace velloran_qt::layers_test {
namespace {

using namespace velloran_qt::canvas;
using velloran_qt::testing::CanvasStateFixture;
using velloran_qt::testing::line_segment;
using velloran_qt::testing::tool_move;

struct Paths : CanvasStateFixture {
    Paths() {
        add_part("a", {"a1"});
        add_part("b", {"b1"});
        cache_path("a1", {line_segment(0, 0, 10, 0), line_segment(10, 0, 10, 10)});
        cache_path("b1", {line_segment(0, 20, 10, 20)});
        bind();
        refresh_canvas_sources(state);
        settle();
    }
};

TEST(CanvasLayerSelection, SelectedOutlinesWinOverOperationOutlines) {
    Paths f;
    {
        auto content = f.state->lock();
        content->selected_ids = {"a1"};
        content->operation_path_ids = {"a1", "b1"};
    }
    const CanvasLayerSelection selection = select_canvas_layers(f.state);
    ASSERT_NE(selection.part_paths, nullptr);
    EXPECT_FALSE(selection.dragged_segments.has_value());
    const std::vector<HighlightSegment> expected{{0, 0, 10, 0, kSelectedPathColour},
                                                 {10, 0, 10, 10, kSelectedPathColour},
                                                 {0, 20, 10, 20, kOperationPathColour}};
    EXPECT_EQ(selection.highlight_segments, expected);
    EXPECT_EQ(selection.hidden_ids, f.state->lock()->hidden_ids);
}

TEST(CanvasLayerSelection, ADraggedPartIsDrawnMovedFromACopy) {
    Paths f;
    {
        auto content = f.state->lock();
        content->selected_ids = {"a1"};
        content->pointer.gesture = GestureDrag{"a", 5, 1};
    }
    const CanvasLayerSelection selection = select_canvas_layers(f.state);
    ASSERT_TRUE(selection.dragged_segments.has_value());
    const std::vector<HighlightSegment> dragged{{5, 1, 15, 1, kPartPathColour},
                                                {15, 1, 15, 11, kPartPathColour},
                                                {0, 20, 10, 20, kPartPathColour}};
    EXPECT_EQ(*selection.dragged_segments, dragged);
    const std::vector<HighlightSegment> highlights{{5, 1, 15, 1, kSelectedPathColour},
                                                   {15, 1, 15, 11, kSelectedPathColour}};
    EXPECT_EQ(selection.highlight_segments, highlights);
    // The level itself is untouched.
    EXPECT_EQ(selection.part_paths->paths()[0].points[0], 0.0);

    // A part id that matches nothing: the copy is the level.
    f.state->lock()->pointer.gesture = GestureDrag{"nobody", 5, 1};
    const auto unmoved = select_canvas_layers(f.state);
    ASSERT_TRUE(unmoved.dragged_segments.has_value());
    EXPECT_EQ((*unmoved.dragged_segments)[0], (HighlightSegment{0, 0, 10, 0, kPartPathColour}));
}

TEST(CanvasLayerSelection, HiddenLayersStillRequestTheirLevels) {
    CanvasStateFixture f;
    auto scene = std::make_shared<CanvasScene>();
    scene->front_toolpath = std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{tool_move("rapid", 0, 0), tool_move("linear", 5, 0, -1)});
    scene->cut_areas["op"] = {velloran_qt::testing::square(0, 0, 1)};
    apply_canvas_scene(f.state, scene);
    f.settle();
    {
        auto content = f.state->lock();
        content->view.show_toolpaths = false;
        content->view.show_cut_areas = false;
        content->view.show_rapids = false;
        content->view.zoom = 4.0;
    }
    const CanvasLayerSelection selection = select_canvas_layers(f.state);
    EXPECT_EQ(selection.toolpaths, nullptr);
    EXPECT_EQ(selection.cut_areas, nullptr);
    EXPECT_NE(selection.collisions, nullptr);
    EXPECT_FALSE(selection.show_rapids);
    // Level 2 of the cut-area, collision and toolpath layers (the only ones
    // with sources).
    EXPECT_EQ(f.jobs.size(), 3u);
    EXPECT_EQ(selection.part_paths, nullptr);
    EXPECT_TRUE(selection.highlight_segments.empty());
}

}  // namespace
}  // namespace velloran_qt::layers_test
