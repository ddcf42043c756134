// The project's own layers and the two-sided view: the refresh from the
// session handle, the mirror about the pin line and the view that keeps
// the stock's centre in place.

#include "velloran_qt/canvas/project_layers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "canvas_state_fixture.hpp"
#include "velloran_qt/canvas/scene.hpp"

namespace velloran_qt::project_layers_test {
namespace {

using namespace velloran_qt::canvas;
using velloran_qt::testing::CanvasStateFixture;
using velloran_qt::testing::line_segment;
namespace records = velloran_client::records;

records::TwoSidedDto turn(std::string kind, std::vector<records::Vec2> pins) {
    records::TwoSidedDto two_sided;
    two_sided.turn = std::move(kind);
    two_sided.pins = std::move(pins);
    return two_sided;
}

// The numbers put the mirror line through the stock's centre: the pins at x 100 and 300 have their
// midpoint at 200, half of the stock's 400. A test that needs an axis off the centre replaces the
// project before its first refresh.
struct TwoSided : CanvasStateFixture {
    TwoSided() {
        set_project([](records::ProjectDto& p) {
            p.stock = {400, 200, 20};
            p.xy_zero = {0, 0};
            p.two_sided = turn("END_FOR_END", {{100, 50}, {300, 50}});
        });
        {
            // The handle lives in this block alone, so the state is released before bind() runs.
            auto content = state->lock();
            content->view.zoom = 2.0;
            content->view.pan_x = 30.0;
            content->view.pan_y = 500.0;
        }
        bind();
    }
    // The screen point of a world point as the view draws it.
    std::pair<double, double> screen_of(double x, double y) {
        // Reflects first, then applies zoom and pan, with y negated because screen y grows
        // downwards. World (200, 100) lands at (30 + 2 * 200, 500 - 2 * 100) = (430, 300). It
        // takes the state lock itself, so the tests end their own lock blocks before calling it.
        auto content = state->lock();
        const CanvasView& v = content->view;
        if (v.applied_mirror == 1)
            x = 2 * v.applied_mirror_axis - x;
        if (v.applied_mirror == 2)
            y = 2 * v.applied_mirror_axis - y;
        return {v.pan_x + v.zoom * x, v.pan_y - v.zoom * y};
    }
    void dirty_refresh() {
        // The temporary handle is gone at the end of this statement, so the refresh starts with
        // the state released.
        state->lock()->project_sources_dirty = true;
        refresh_canvas_sources(state);
    }
};

TEST(CanvasProjectLayers, EndForEndMirrorsAboutThePinsMidpointWhileTheBackIsViewed) {
    TwoSided f;
    refresh_canvas_sources(f.state);
    {
        auto content = f.state->lock();
        // project_mirror is what the project asks for and applied_mirror what the drawing uses.
        // They differ here because the front is still in view.
        EXPECT_EQ(content->view.project_mirror, 1);
        EXPECT_EQ(content->view.project_mirror_axis, 200.0);
        EXPECT_EQ(content->view.applied_mirror, 0);
        EXPECT_EQ(content->stock, (std::array<double, 4>{0, 0, 400, 200}));
    }
    // The first refresh of a two-sided project is a change.
    ASSERT_EQ(f.side_views.size(), 1u);
    EXPECT_EQ(f.side_views[0], std::make_tuple(true, false, uint8_t{0}));

    const auto centre = f.screen_of(200, 100);
    set_canvas_side_view(f.state, true, 0);
    {
        auto content = f.state->lock();
        EXPECT_EQ(content->view.applied_mirror, 1);
        EXPECT_EQ(content->view.applied_mirror_axis, 200.0);
    }
    // The centre lies on the axis (2 * 200 - 200 = 200), so it stays at (430, 300) without any
    // change of pan.
    EXPECT_EQ(f.screen_of(200, 100), centre);
    // The stock's left edge is drawn where its right edge was.
    set_canvas_side_view(f.state, false, 0);
    // With the front in view, (400, 0) is drawn at (830, 500). Mirrored, x 0 becomes 2 * 200 - 0 =
    // 400 and reaches the same point.
    const auto right = f.screen_of(400, 0);
    set_canvas_side_view(f.state, true, 0);
    EXPECT_EQ(f.screen_of(0, 0), right);
    set_canvas_side_view(f.state, false, 0);
    EXPECT_EQ(f.screen_of(200, 100), centre);
    EXPECT_EQ(f.state->lock()->view.applied_mirror, 0);
    // One call from the refresh and one from each of the four side changes above.
    EXPECT_EQ(f.side_views.size(), 5u);

    // Nothing changed: no call, no recentring.
    set_canvas_side_view(f.state, false, 0);
    EXPECT_EQ(f.side_views.size(), 5u);
}

TEST(CanvasProjectLayers, AnOffCentreStockKeepsItsCentreToo) {
    TwoSided f;
    f.set_project([](records::ProjectDto& p) {
        // The zero point puts the stock at x -30 to 370 and y 10 to 210, so its centre is (170,
        // 110), while the pins' midpoint in y is (20 + 90) / 2 = 55.
        p.xy_zero = {30, -10};
        p.two_sided = turn("SIDE_OVER_SIDE", {{0, 20}, {0, 90}});
    });
    refresh_canvas_sources(f.state);
    EXPECT_EQ(f.state->lock()->view.project_mirror_axis, 55.0);
    const auto centre = f.screen_of(170, 110);
    set_canvas_side_view(f.state, true, 3);
    EXPECT_EQ(f.state->lock()->view.applied_mirror, 2);
    // The axis misses the centre: y 110 reflects to 2 * 55 - 110 = 0, which the old pan would draw
    // at 500 instead of 280. The view has to lower pan_y by 220 to hold the centre still.
    EXPECT_EQ(f.screen_of(170, 110), centre);
}

TEST(CanvasProjectLayers, OnlyExactlyTwoPinsAndAKnownTurnMakeATwoSidedJob) {
    struct Case {
        std::optional<records::TwoSidedDto> two_sided;
        int64_t mode;
    };
    // An unusable turn reads as -1, the same as a project without two-sided data. The last case
    // has pins that differ in both x and y and still counts.
    const Case cases[] = {
        {std::nullopt, -1},
        {turn("END_FOR_END", {}), -1},
        {turn("END_FOR_END", {{1, 1}}), -1},
        {turn("END_FOR_END", {{1, 1}, {2, 2}, {3, 3}}), -1},
        {turn("SIDEWAYS", {{1, 1}, {2, 2}}), -1},
        {turn("SIDE_OVER_SIDE", {{1, 1}, {2, 3}}), 2},
    };
    for (const Case& c : cases) {
        // A fresh state per case keeps the call count meaningful: a state carried over would also
        // count the changes of earlier cases.
        TwoSided f;
        f.set_project([&](records::ProjectDto& p) { p.two_sided = c.two_sided; });
        refresh_canvas_sources(f.state);
        EXPECT_EQ(f.state->lock()->view.project_mirror, c.mode);
        EXPECT_EQ(f.side_views.size(), c.mode == -1 ? 0u : 1u);
    }
    // Two huge pins: the midpoint does not overflow.
    const double big = std::numeric_limits<double>::max();
    // Adding first would overflow for this pair, and subtracting first would overflow for the next
    // one, so the two together rule out both simple formulas.
    EXPECT_EQ(safe_midpoint(big, big), big);
    EXPECT_EQ(safe_midpoint(-big, big), 0.0);
    EXPECT_EQ(safe_midpoint(100, 300), 200.0);
}

TEST(CanvasProjectLayers, MovingThePinsReappliesTheSceneAndNoChangeDoesNot) {
    TwoSided f;
    refresh_canvas_sources(f.state);
    auto scene = std::make_shared<CanvasScene>();
    apply_canvas_scene(f.state, scene);
    // Read after the scene is applied, so that the comparisons below count later applications
    // alone.
    const uint64_t generation = f.state->toolpaths->generation();

    f.dirty_refresh();
    EXPECT_EQ(f.state->toolpaths->generation(), generation);
    EXPECT_EQ(f.side_views.size(), 1u);

    // Moves the axis from 200 to (100 + 500) / 2 = 300. The front is in view, yet the change still
    // applies the same scene object once more and makes one more side-view call.
    f.set_project([](records::ProjectDto& p) { p.two_sided->pins[1].x = 500; });
    f.dirty_refresh();
    EXPECT_EQ(f.state->lock()->view.project_mirror_axis, 300.0);
    EXPECT_EQ(f.state->toolpaths->generation(), generation + 1);
    EXPECT_EQ(f.side_views.size(), 2u);
    EXPECT_EQ(f.state->lock()->scene, scene);

    // Without the dirty flag nothing is read.
    f.set_project([](records::ProjectDto& p) { p.two_sided.reset(); });
    refresh_canvas_sources(f.state);
    EXPECT_EQ(f.state->lock()->view.project_mirror, 1);
}

TEST(CanvasProjectLayers, HiddenPartsLeaveThePathEntriesAtTheNextRefresh) {
    TwoSided f;
    f.add_part("a", {"a1", "a2"});
    f.add_part("b", {"b1"});
    f.cache_path("a1", {line_segment(0, 0, 10, 0)});
    f.cache_path("b1", {line_segment(0, 5, 10, 5)});
    refresh_canvas_sources(f.state);
    {
        auto content = f.state->lock();
        ASSERT_EQ(content->path_entries.size(), 3u);
        EXPECT_EQ(content->path_entries[0].key, "a");
        EXPECT_TRUE(content->path_entries[0].segments.has_value());
        // Not fetched yet: an entry without segments.
        EXPECT_FALSE(content->path_entries[1].segments.has_value());
        EXPECT_EQ(content->path_entries[2].path_id, "b1");
    }
    f.settle();
    // Three entries but two paths: a2 has no segments to draw yet.
    EXPECT_EQ(f.state->part_paths->level_for_zoom(1.0)->paths().size(), 2u);

    f.project.hidden_ids->set({"a"});
    refresh_canvas_sources(f.state);
    EXPECT_EQ(f.state->lock()->path_entries.size(), 3u);  // not dirty yet
    f.dirty_refresh();
    {
        auto content = f.state->lock();
        ASSERT_EQ(content->path_entries.size(), 1u);
        EXPECT_EQ(content->path_entries[0].path_id, "b1");
    }
    f.settle();
    ASSERT_EQ(f.state->part_paths->level_for_zoom(1.0)->paths().size(), 1u);
    EXPECT_EQ(f.state->part_paths->level_for_zoom(1.0)->paths()[0].path_id, "b1");
}

TEST(CanvasProjectLayers, ClosingTheProjectEmptiesItsLayersAndTurnsTheMirrorOff) {
    TwoSided f;
    f.add_part("a", {"a1"});
    f.cache_path("a1", {line_segment(0, 0, 10, 0)});
    f.set_project([](records::ProjectDto& p) {
        records::KeepOutDto keep_out;
        keep_out.id = "k";
        keep_out.shape = "RECTANGLE";
        keep_out.x1 = 10;
        keep_out.y1 = 10;
        p.keep_outs = {keep_out};
    });
    refresh_canvas_sources(f.state);
    // Viewing the back turns the mirror on, so the later check for 0 shows that closing the
    // project switches it off.
    set_canvas_side_view(f.state, true, 0);
    f.settle();
    EXPECT_EQ(f.state->part_paths->level_for_zoom(1.0)->paths().size(), 1u);
    EXPECT_EQ(f.state->keep_outs->level_for_zoom(1.0)->areas().size(), 1u);

    {
        auto content = f.state->lock();
        content->project.reset();
        // Without the flag the next refresh would not look at the project and would keep the old
        // layers.
        content->project_sources_dirty = true;
    }
    refresh_canvas_sources(f.state);
    {
        auto content = f.state->lock();
        EXPECT_TRUE(content->path_entries.empty());
        EXPECT_FALSE(content->stock.has_value());
        EXPECT_EQ(content->view.project_mirror, -1);
        EXPECT_EQ(content->view.applied_mirror, 0);
    }
    f.settle();
    EXPECT_TRUE(f.state->part_paths->level_for_zoom(1.0)->paths().empty());
    EXPECT_TRUE(f.state->keep_outs->level_for_zoom(1.0)->areas().empty());
    EXPECT_TRUE(f.state->waste_areas->level_for_zoom(1.0)->areas().empty());
}

}  // namespace
}  // namespace velloran_qt::project_layers_test
