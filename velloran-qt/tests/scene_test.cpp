// A generated scene taken into the canvas state: what each side choice
// shows, the tab markers and surface images, and a scene applied twice.

#include "velloran_qt/canvas/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "canvas_state_fixture.hpp"
#include "velloran_qt/canvas/project_layers.hpp"

namespace velloran_qt::scene_test {
namespace {

using namespace velloran_qt::canvas;
using velloran_qt::testing::CanvasStateFixture;
using velloran_qt::testing::square;
using velloran_qt::testing::tool_move;

// Both moves stay on one side of x = 50, where shown() divides front from back: program(0) spans 0
// to 5 and program(100) spans 100 to 105.
std::shared_ptr<const std::vector<ToolMoveDto>> program(double x) {
    return std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{tool_move("rapid", x, 0), tool_move("linear", x + 5, 0, -1)});
}

// Front items near x = 0, back items near x = 100.
std::shared_ptr<CanvasScene> two_sided_scene() {
    auto scene = std::make_shared<CanvasScene>();
    scene->front_toolpath = program(0);
    scene->back_toolpath = program(100);
    scene->front_collisions =
        std::make_shared<const std::vector<PolygonDto>>(std::vector<PolygonDto>{square(0, 0, 1)});
    scene->back_collisions =
        std::make_shared<const std::vector<PolygonDto>>(std::vector<PolygonDto>{square(100, 0, 1)});
    scene->cut_areas["front-op"] = {square(0, 0, 2)};
    scene->cut_areas["back-op"] = {square(100, 0, 2)};
    // Cut areas share one map for both sides, so this list marks which ids are on the back.
    // Toolpaths and collisions have separate front and back fields instead.
    scene->back_side_ids = {"back-op"};
    // The three kinds differ in spelling on purpose: "manual", "auto" and a capitalised "Manual"
    // test that the match is exact.
    scene->tabs["front-op"].markers = {{{1, 2, 0}, "manual"}, {{3, 4, 0}, "auto"}};
    scene->tabs["back-op"].markers = {{{5, 6, 0}, "Manual"}};
    return scene;
}

// The defaulted comparison covers all four fields, and the label lists must match in order as well
// as content.
struct Shown {
    std::vector<std::string> cut_areas;
    std::vector<std::string> collisions;
    bool front_moves = false;
    bool back_moves = false;
    bool operator==(const Shown&) const = default;
};

// Labels keep the level's own order, unsorted, so expected lists must name "back-op" before
// "front-op".
std::vector<std::string> labels(const CanvasLevelPtr& level) {
    std::vector<std::string> out;
    for (const auto& area : level->areas())
        out.push_back(area.label);
    return out;
}

Shown shown(CanvasStateFixture& f) {
    // Layers are rebuilt asynchronously, so the new levels must arrive before they are read;
    // otherwise the old picture would be described.
    f.settle();
    Shown out;
    out.cut_areas = labels(f.state->cut_areas->level_for_zoom(1.0));
    out.collisions = labels(f.state->collisions->level_for_zoom(1.0));
    // The conditional picks which flag to set: a chord starting at x = 0 marks the front, one at x
    // = 100 the back. An empty layer leaves both false.
    for (const auto& chord : f.state->toolpaths->level_for_zoom(1.0)->chords()) {
        (chord.x0 < 50 ? out.front_moves : out.back_moves) = true;
    }
    return out;
}

TEST(CanvasScene, TheSideChoiceDecidesWhatATwoSidedJobShows) {
    const Shown front{{"front-op"}, {"collisions-front"}, true, false};
    const Shown back{{"back-op"}, {"collisions-back"}, false, true};
    const Shown both{{"back-op", "front-op"}, {"collisions-back", "collisions-front"}, true, true};
    struct Case {
        uint8_t sides;
        bool view_back;
        Shown expected;
    };
    // Choice 0 follows the viewed side, 1 and 2 fix the front or the back, and 3 shows both; only
    // choice 0 reacts to view_back.
    const Case cases[] = {
        {0, false, front}, {0, true, back}, {1, false, front}, {1, true, front},
        {2, false, back},  {2, true, back}, {3, false, both},  {3, true, both},
    };
    const auto scene = two_sided_scene();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sides " << int(c.sides) << " back " << c.view_back);
        // A fresh fixture per case keeps one case's layers from leaking into the next, while the
        // scene itself is shared.
        CanvasStateFixture f;
        {
            auto content = f.state->lock();
            // This makes the job two-sided. The fixture after the loop leaves it unset, and there
            // the side choice has no effect.
            content->view.project_mirror = 1;
            content->view.view_back = c.view_back;
            content->view.side_choice = c.sides;
        }
        apply_canvas_scene(f.state, scene);
        EXPECT_EQ(shown(f), c.expected);
        // Tabs are never filtered by side; only "manual" exactly is manual.
        auto content = f.state->lock();
        // An assertion rather than an expectation, since the lines below index the vector. Markers
        // come by operation key, then in their own order: "Manual", "manual", "auto" give false,
        // true, false.
        ASSERT_EQ(content->tab_markers.size(), 3u);
        EXPECT_FALSE(content->tab_markers[0].manual);  // back-op's, first by key
        EXPECT_TRUE(content->tab_markers[1].manual);
        EXPECT_EQ(content->tab_markers[1].x, 1.0);
        EXPECT_FALSE(content->tab_markers[2].manual);
        // Compares pointers: the state holds the very scene it was given, not a filtered copy.
        EXPECT_EQ(content->scene, scene);
    }

    // One-sided: everything present is shown, whatever the choice.
    CanvasStateFixture f;
    // On a two-sided job this choice would hide the back items.
    f.state->lock()->view.side_choice = 1;
    apply_canvas_scene(f.state, scene);
    EXPECT_EQ(shown(f), both);
}

TEST(CanvasScene, SideShownFollowsTheTable) {
    // The third argument says whether the job is two-sided. While it is false, all 20 combinations
    // show the item, even with the unlisted choice 9.
    for (uint8_t sides : {0, 1, 2, 3, 9})
        for (bool view_back : {false, true})
            for (bool in_back : {false, true})
                EXPECT_TRUE(side_shown(view_back, sides, false, in_back));
    EXPECT_TRUE(side_shown(true, 0, true, true));
    EXPECT_FALSE(side_shown(true, 0, true, false));
    EXPECT_FALSE(side_shown(false, 1, true, true));
    EXPECT_TRUE(side_shown(false, 2, true, true));
    EXPECT_FALSE(side_shown(true, 2, true, false));
    // An unlisted choice does not fall back to the viewed side: this front item shows while the
    // back is viewed, unlike under choice 0 above.
    EXPECT_TRUE(side_shown(true, 9, true, false));
}

TEST(CanvasScene, SurfacesBecomeTheImageLayerAndLeaveWithTheirScene) {
    CanvasStateFixture f;
    auto with_surface = std::make_shared<CanvasScene>();
    velloran_client::records::SurfaceGeometryDto surface;
    surface.min = {0, 0, 0};
    surface.max = {2, 1, 1};
    surface.rows = 1;
    surface.cols = 2;
    surface.step = 1;
    surface.z_max = 1;
    // One row of two cells, the second without a height; the image must still be two pixels wide.
    surface.heights = {{0.5, std::nullopt}};
    with_surface->surfaces["surf"] = surface;
    velloran_client::records::SurfaceGeometryDto no_cells;
    // A surface without cells must add no image, so two surfaces give one.
    with_surface->surfaces["empty"] = no_cells;
    apply_canvas_scene(f.state, with_surface);
    {
        auto content = f.state->lock();
        ASSERT_NE(content->images, nullptr);
        ASSERT_EQ(content->images->images().size(), 1u);
        EXPECT_EQ(content->images->images()[0].width, 2u);
    }
    // A weak pointer, so the test does not keep the layer alive itself; its expiry proves that the
    // state let go of the last reference.
    std::weak_ptr<const CanvasImageLayer> old = f.state->lock()->images;
    apply_canvas_scene(f.state, std::make_shared<CanvasScene>());
    EXPECT_EQ(f.state->lock()->images, nullptr);
    EXPECT_TRUE(old.expired());
}

TEST(CanvasScene, ApplyingTheSameSceneTwiceRebuildsToTheSamePicture) {
    CanvasStateFixture f;
    const auto scene = two_sided_scene();
    apply_canvas_scene(f.state, scene);
    const Shown first = shown(f);
    const uint64_t generation = f.state->toolpaths->generation();
    // Holding the old level keeps its address from being reused, so the pointer comparisons below
    // are meaningful.
    const auto before = f.state->toolpaths->level_for_zoom(1.0);
    apply_canvas_scene(f.state, scene);
    EXPECT_EQ(f.state->toolpaths->generation(), generation + 1);
    // Until the new levels arrive the old ones are drawn.
    EXPECT_EQ(f.state->toolpaths->level_for_zoom(1.0), before);
    // shown() settles the fixture first, so from here on the rebuilt level is in place.
    EXPECT_EQ(shown(f), first);
    EXPECT_NE(f.state->toolpaths->level_for_zoom(1.0), before);
    const auto after = f.state->toolpaths->level_for_zoom(1.0)->chords();
    EXPECT_TRUE(std::ranges::equal(after, before->chords()));
    // Two empty ranges would also compare equal, so the check above needs this one.
    EXPECT_FALSE(after.empty());
}

TEST(CanvasScene, APendingRepaintIsNotAskedForAgain) {
    CanvasStateFixture f;
    apply_canvas_scene(f.state, two_sided_scene());
    apply_canvas_scene(f.state, two_sided_scene());
    // Two applications queue a single interface task, and running it asks for a single frame.
    EXPECT_EQ(f.ui.size(), 1u);
    f.run_ui();
    EXPECT_EQ(f.frames, 1);
}

}  // namespace
}  // namespace velloran_qt::scene_test
