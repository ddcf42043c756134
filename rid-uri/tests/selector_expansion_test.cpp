/*
 * Checks how an operation that carries a path selector turns into separate copies, one per matched
 * region or path. A stub operation kind stands in for real ones, so a test picks whether matches
 * are grouped into regions and whether tabs are available. The tests build a project with parts,
 * attach the operation to it directly or through a group, set a selector and then expand. Path ids
 * are random, so expectations are built from the id order that the fixture returns, or by looking
 * a copy up by its edge. The last test leaves operations aside and compares the containment search
 * and the region grouping with randomly nested shapes of known depth.
 */
#include "rid_uri/operation/selector_expansion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path_polygon.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/selector/matched_regions.hpp"
#include "selector/containment.hpp"
#include "stub_operation.hpp"

namespace rid_uri::operation::selector_expansion_test {
namespace {

using lib_base::Uuid;
using selector::PathSelector;

// A kind whose region flag and tab view the tests choose.
class KindUnderTest final : public project::test_support::StubOperation {
  public:
    // The constructor is private, which std::make_shared cannot reach, so the object is allocated
    // with new. Each call draws a fresh id.
    static std::shared_ptr<KindUnderTest> create(std::string name, bool regions, bool tab_view) {
        return std::shared_ptr<KindUnderTest>(
            new KindUnderTest(Uuid::new_v4(), std::move(name), regions, tab_view));
    }

    std::string fmt() const override { return "KindUnderTest"; }
    OperationCore& core() const override { return core_; }
    // The copy gets its own id from create, and its view is bound to its own core. Tabs live in
    // the view rather than in the core, so copy_from alone would lose them. tabs() returns a value
    // and releases this view's lock before set_tabs touches the other view, so the two locks are
    // not held together here.
    SharedNode duplicate() const override {
        auto copy = create(name() + " (Copy)", regions_, tab_view_);
        copy->core().copy_from(core_);
        copy->view_.set_tabs(view_.tabs());
        return copy;
    }
    // A null result is how this kind says it has no tabs. The view is mutable so that this const
    // method can hand out a pointer through which tabs can be set.
    ContourLike* as_contour_like() const override { return tab_view_ ? &view_ : nullptr; }
    bool works_on_regions() const override { return regions_; }
    // The tests look only at which copies come out, so the three generating methods return empty
    // results instead of errors.
    CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override {
        return std::nullopt;
    }
    CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid&) const override {
        return nullptr;
    }

  private:
    class TabView final : public ContourLike {
      public:
        explicit TabView(const OperationCore& core) : core_(core) {}
        std::optional<Tabs> tabs() const override {
            std::lock_guard lock(mutex_);
            return tabs_;
        }
        // The mutex is passed to the exchange instead of being locked here, so this function holds
        // no lock of its own while listeners are told and a listener may read tabs(). The new
        // value is moved only in the second call because the first still needs it.
        void set_tabs(std::optional<Tabs> tabs) override {
            std::optional<Tabs> old = property::exchange_locked(mutex_, tabs_, tabs);
            fire_tabs_change(core_.events(), std::move(old), std::move(tabs));
        }

      private:
        // Refers to the core of the owning operation, whose event source announces tab changes.
        // The view is a member of that same operation, so the two share one lifetime.
        const OperationCore& core_;
        mutable std::mutex mutex_;
        std::optional<Tabs> tabs_;
    };

    KindUnderTest(Uuid id, std::string name, bool regions, bool tab_view)
        : core_(id, std::move(name)), regions_(regions), tab_view_(tab_view), view_(core_) {}

    // Mutable because core() is const but returns a reference that callers modify.
    mutable OperationCore core_;
    bool regions_;
    bool tab_view_;
    // Declared after core_, so it is built later and destroyed earlier than the core it refers to.
    mutable TabView view_;
};

Point3D pt(double x, double y) {
    return Point3D{x, y, 0.0};
}

// Builds a closed path with one line per corner. The attributes default to layer "top", which is
// what most selectors here ask for; pass others to make a path that such a selector skips.
path::PathPtr polygon_path(const std::vector<Point3D>& corners, std::string name,
                           path::AttributeMap attributes = {{"layer", "top"}}) {
    path::SegmentList segments;
    for (size_t i = 0; i < corners.size(); ++i) {
        // The modulo joins the last corner to the first: with four corners, i = 3 draws from
        // corner 3 to corner 0.
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    }
    return std::make_shared<path::BasePath>(
        Uuid::new_v4(), std::move(name), std::make_shared<const path::SegmentList>(segments),
        std::make_shared<const path::AttributeMap>(std::move(attributes)), true);
}

// With x0 < x1 and y0 < y1 the corners run counterclockwise from the lower left.
path::PathPtr square(double x0, double y0, double x1, double y1, std::string name = "square") {
    return polygon_path({pt(x0, y0), pt(x1, y0), pt(x1, y1), pt(x0, y1)}, std::move(name));
}

// A circle of two half arcs.
path::PathPtr circle(double cx, double cy, double r, std::string name = "circle") {
    const Point3D c{cx, cy, 0.0};
    // The second arc starts where the first ends and returns to its start, which closes the loop.
    // Two halves are used because a single arc with equal start and end points could not be told
    // apart from an empty one.
    path::SegmentList segments{
        path::PathSegment::arc_from_end_points(pt(cx + r, cy), pt(cx - r, cy), c, false),
        path::PathSegment::arc_from_end_points(pt(cx - r, cy), pt(cx + r, cy), c, false),
    };
    return std::make_shared<path::BasePath>(
        Uuid::new_v4(), std::move(name), std::make_shared<const path::SegmentList>(segments),
        std::make_shared<const path::AttributeMap>(path::AttributeMap{{"layer", "top"}}), true);
}

// The final false marks the path as not closed, so it has no inside and cannot become a region
// with islands.
path::PathPtr open_line(double x0, double y0, double x1, double y1) {
    path::SegmentList segments{path::PathSegment::line(pt(x0, y0), pt(x1, y1))};
    return std::make_shared<path::BasePath>(
        Uuid::new_v4(), "line", std::make_shared<const path::SegmentList>(segments),
        std::make_shared<const path::AttributeMap>(path::AttributeMap{{"layer", "top"}}), false);
}

// Each test creates its own, so parts and operations do not carry over from one test to the next.
struct Fixture {
    std::shared_ptr<project::Project> project = project::Project::create(
        "P", "Oak", project::Vec3{300, 200, 12}, project::Machine::create("M"));

    // One part holding the paths; returns them in the part's (id) order.
    std::vector<path::PathPtr> add_part(std::string name, const std::vector<path::PathPtr>& paths) {
        // The map is keyed by random id, so the returned order usually differs from the argument
        // order and changes between runs. Callers must not assume that element 0 is the first path
        // they passed.
        part::PathMap map;
        for (const auto& p : paths) {
            map.emplace(p->id(), p);
        }
        // The map is copied into the part, not moved, because the loop below still reads it.
        auto part = std::make_shared<part::BasePart>(Uuid::new_v4(), std::move(name), map);
        project->add_part(part);
        std::vector<path::PathPtr> ordered;
        for (const auto& [id, p] : map) {
            ordered.push_back(p);
        }
        return ordered;
    }
};

std::vector<Uuid> ids_of(const std::vector<path::PathPtr>& paths) {
    std::vector<Uuid> ids;
    for (const auto& p : paths) {
        ids.push_back(p->id());
    }
    return ids;
}

// Covers which paths match and in what order: parts in the order they were added, and paths by id
// within a part.
TEST(SelectorExpansion, MatchedPathsFollowPartsAndIdOrder) {
    Fixture f;
    const auto board = f.add_part(
        "Board", {square(0, 0, 10, 10), square(20, 0, 30, 10),
                  polygon_path({pt(0, 0), pt(1, 0), pt(0, 1)}, "tri", {{"layer", "bottom"}})});
    const auto clamp_paths = f.add_part("Fixture1", {square(50, 50, 60, 60)});
    const auto top_paths = f.add_part("Fixture-top", {square(70, 50, 80, 60)});
    const auto second = f.add_part("Second", {square(100, 100, 110, 110)});

    auto op = KindUnderTest::create("Pads", false, false);
    EXPECT_TRUE(selector_matched_paths(*op).empty());  // no selector
    op->set_path_selector(PathSelector{.include_tags = {{"layer", "top"}}});
    EXPECT_TRUE(selector_matched_paths(*op).empty());  // no project
    op->set_project(f.project);

    // Taken from the order add_part returned, leaving out "tri", whose layer is "bottom". Two
    // board squares remain.
    std::vector<Uuid> expected;
    for (const auto& p : board) {
        if (p->name() != "tri") {
            expected.push_back(p->id());
        }
    }
    // Without a part filter the parts named like fixtures match as well, giving 2 + 1 + 1 + 1 = 5
    // paths.
    std::vector<Uuid> with_fixtures = expected;
    with_fixtures.push_back(clamp_paths[0]->id());
    with_fixtures.push_back(top_paths[0]->id());
    with_fixtures.push_back(second[0]->id());
    EXPECT_EQ(ids_of(selector_matched_paths(*op)), with_fixtures);

    // The wildcard drops both "Fixture1" and "Fixture-top", so 3 of the 5 paths are left.
    op->set_path_selector(
        PathSelector{.include_tags = {{"layer", "top"}}, .part_name_exclude = "Fixture*"});
    expected.push_back(second[0]->id());
    EXPECT_EQ(ids_of(selector_matched_paths(*op)), expected);
}

// The shapes nest three deep: outer at depth 0, inner at 1, disc at 2. Even depths become edges
// and odd depths become islands of the shape directly around them.
TEST(SelectorExpansion, RegionsForRegionKindsPathsForOthers) {
    Fixture f;
    const auto outer = square(0, 0, 100, 100, "outer");
    const auto inner = square(20, 20, 80, 80, "inner");
    const auto disc = circle(50, 50, 10, "disc");
    const auto line = open_line(200, 0, 210, 0);
    f.add_part("Board", {outer, inner, disc, line});

    auto pocket = KindUnderTest::create("Pocket", true, false);
    pocket->set_project(f.project);
    // Excluding "line" leaves just the three closed paths, so the first expansion shows the
    // grouping alone.
    pocket->set_path_selector(
        PathSelector{.include_tags = {{"layer", "top"}}, .name_exclude = "line"});
    pocket->core().set_tool_preset_id(Uuid::new_v4());

    // Regions follow the match order (the part's id order), so each copy
    // is found by its edge.
    const auto copies = expand_selector_matches(*pocket);
    // Fatal on mismatch, because the lines below index both copies.
    ASSERT_EQ(copies.size(), 2u);
    // Compares shared pointers, so this also shows that a copy refers to the project's own path
    // and not to a clone.
    const bool outer_first = copies[0]->edge() == outer;
    const auto& outer_copy = copies[outer_first ? 0 : 1];
    const auto& disc_copy = copies[outer_first ? 1 : 0];
    EXPECT_EQ(outer_copy->edge(), outer);
    EXPECT_EQ(outer_copy->islands(), std::vector<path::PathPtr>{inner});
    EXPECT_EQ(disc_copy->edge(), disc);  // depth 2: an outline again
    EXPECT_TRUE(disc_copy->islands().empty());
    for (const auto& copy : copies) {
        EXPECT_EQ(copy->name(), "Pocket");
        EXPECT_NE(copy->id(), pocket->id());
        EXPECT_FALSE(copy->has_selector());
        EXPECT_EQ(copy->project(), f.project);
        EXPECT_EQ(copy->tool_preset_id(), pocket->tool_preset_id());
    }
    EXPECT_NE(copies[0]->id(), copies[1]->id());
    EXPECT_TRUE(pocket->has_selector());  // the operation itself is unchanged
    EXPECT_FALSE(pocket->core().edge_id().has_value());

    // Every matched path is a region of its own for other kinds, open paths
    // after the closed regions for region kinds.
    auto contour = KindUnderTest::create("Contour", false, false);
    contour->set_project(f.project);
    contour->set_path_selector(PathSelector{.include_tags = {{"layer", "top"}}});
    // No grouping here: outer, inner, disc and line each give a copy, hence 4.
    EXPECT_EQ(expand_selector_matches(*contour).size(), 4u);
    pocket->set_path_selector(PathSelector{.include_tags = {{"layer", "top"}}});
    const auto with_line = expand_selector_matches(*pocket);
    // Two regions, outer with its island and disc, plus the open line. The line comes last
    // whatever its random id is.
    ASSERT_EQ(with_line.size(), 3u);
    EXPECT_EQ(with_line[2]->edge(), line);

    // A duplicate keeps the selector; nothing matched or no project: no copies.
    const SharedNode duplicate = pocket->duplicate();
    EXPECT_TRUE(duplicate->core().has_selector());
    pocket->set_path_selector(PathSelector{.name_include = "none"});
    EXPECT_TRUE(expand_selector_matches(*pocket).empty());
    auto detached = KindUnderTest::create("Detached", true, false);
    // A default selector sets no filter, so the empty result below comes from the absent project.
    detached->set_path_selector(PathSelector{});
    EXPECT_TRUE(expand_selector_matches(*detached).empty());
}

// A copy answers to the operation's group: what the operation inherits
// from the group (its preset, its feeds) the copies inherit too.
TEST(SelectorExpansion, CopiesInheritFromTheOperationsGroup) {
    Fixture f;
    f.add_part("Board", {square(0, 0, 10, 10), square(20, 0, 30, 10)});
    const auto group = OperationGroup::create("Group");
    // The operation is never given a project directly in this test; it reaches the project through
    // the group, which therefore has to be under the root first.
    ASSERT_TRUE(f.project->root_group()->add_child(group));
    const Uuid preset = Uuid::new_v4();
    group->core().set_tool_preset_id(preset);
    group->core().set_h_feed_rate(1234.0);
    auto pocket = KindUnderTest::create("Pocket", true, false);
    ASSERT_TRUE(group->add_child(pocket));
    pocket->set_path_selector(PathSelector{.include_tags = {{"layer", "top"}}});
    // Confirms that the operation itself inherits the preset before the copies are examined.
    ASSERT_EQ(pocket->core().effective_tool_preset_id(), preset);

    const auto copies = expand_selector_matches(*pocket);
    ASSERT_EQ(copies.size(), 2u);
    for (const auto& copy : copies) {
        // The link goes one way: a copy knows the group as its parent, while the group still lists
        // just the pocket.
        EXPECT_EQ(copy->core().parent(), group);
        EXPECT_EQ(copy->core().effective_tool_preset_id(), preset);
        EXPECT_EQ(copy->core().effective_h_feed_rate(), 1234.0);
    }
    // The group does not list the copies among its children.
    EXPECT_EQ(group->children().size(), 1u);
}

// Squares "a" and "b" have their lower edges on y = 0, and "c" is far from both positions. Point
// (5, 0) lies on the edge of "a" and is 35 from "b"; (50, 0) lies on "b" and is 40 from "a".
TEST(SelectorExpansion, ManualTabsGoToTheNearestEdge) {
    Fixture f;
    const auto parts = f.add_part("Board", {square(0, 0, 10, 10, "a"), square(40, 0, 60, 10, "b"),
                                            square(100, 100, 110, 110, "c")});
    auto contour = KindUnderTest::create("Outline", false, true);
    contour->set_project(f.project);
    contour->set_path_selector(PathSelector{});
    Tabs manual{.mode = TabMode::Manual,
                .width = 4,
                .height = 2,
                .manual_positions = {pt(5, 0), pt(50, 0)}};
    contour->as_contour_like()->set_tabs(manual);

    const auto copies = expand_selector_matches(*contour);
    ASSERT_EQ(copies.size(), 3u);
    std::vector<std::optional<Tabs>> tabs;
    for (const auto& copy : copies) {
        tabs.push_back(copy->as_contour_like()->tabs());
    }
    // Copies follow the part's id order; find each square's copy.
    const auto tabs_of = [&](const char* name) {
        for (size_t i = 0; i < copies.size(); ++i) {
            if (copies[i]->edge()->name() == name) {
                return tabs[i];
            }
        }
        // Spelled out instead of std::nullopt because both returns of the lambda must deduce the
        // same type.
        return std::optional<Tabs>();
    };
    ASSERT_TRUE(tabs_of("a").has_value());
    ASSERT_TRUE(tabs_of("b").has_value());
    EXPECT_EQ(tabs_of("c"), std::nullopt);  // no position was nearest: no tabs at all
    // Copied out, since tabs_of returns a temporary that is gone at the end of the statement.
    const auto positions_a = tabs_of("a")->manual_positions;
    const auto positions_b = tabs_of("b")->manual_positions;
    EXPECT_EQ(positions_a, std::vector<Point3D>{pt(5, 0)});
    EXPECT_EQ(positions_b, std::vector<Point3D>{pt(50, 0)});
    EXPECT_EQ(tabs_of("a")->width, 4.0);
    EXPECT_EQ(tabs_of("a")->mode, TabMode::Manual);
    (void)parts;

    // Only the presence of a distance is checked, because copies[0] may be any of the three
    // squares. An operation without an edge has no distance to give.
    EXPECT_EQ(tab_distance_to_edge(pt(5, -3), *copies[0]).has_value(), true);
    auto edgeless = KindUnderTest::create("Edgeless", false, true);
    EXPECT_EQ(tab_distance_to_edge(pt(0, 0), *edgeless), std::nullopt);

    // Automatic tabs stay as each copy inherited them.
    Tabs automatic{.mode = TabMode::Auto, .auto_count = 4, .width = 4, .height = 2};
    // Automatic tabs hold no positions to share out, so all three copies, "c" included, keep the
    // full setting.
    contour->as_contour_like()->set_tabs(automatic);
    for (const auto& copy : expand_selector_matches(*contour)) {
        EXPECT_EQ(copy->as_contour_like()->tabs(), automatic);
    }
}

// Four calls produce two events: the first real value and the added position. Setting an equal
// value, including unset over unset, is silent.
TEST(SelectorExpansion, TabsEventFiresOnChangeOnly) {
    auto contour = KindUnderTest::create("Outline", false, true);
    std::vector<std::string> names;
    contour->core().events().add_listener(
        std::nullopt, [&](const property::PropertyChangeEvent& e) { names.push_back(e.name); });
    contour->as_contour_like()->set_tabs(std::nullopt);  // unset to unset: nothing
    Tabs tabs{.mode = TabMode::Manual, .manual_positions = {pt(1, 2)}};
    contour->as_contour_like()->set_tabs(tabs);
    contour->as_contour_like()->set_tabs(tabs);  // equal: nothing
    // set_tabs takes its argument by value, so this changes the local object alone. The stored
    // tabs still have one position, which makes the next call a real change.
    tabs.manual_positions.push_back(pt(3, 4));
    contour->as_contour_like()->set_tabs(tabs);
    EXPECT_EQ(names, (std::vector<std::string>{"tabs", "tabs"}));
}

// Random towers of nested squares and circles, far apart: each shape's depth
// is its place in its tower, and both container searches find exactly that.
TEST(SelectorExpansion, RegionDepthsEqualNestingAtEveryScale) {
    // A fixed seed makes the generated shapes repeatable, so a failing trial can be run again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // Sizes range from 1e-4 to 1e4 times the base layout, which would expose a containment
        // test that relies on an absolute tolerance.
        const double scale = std::pow(10.0, std::uniform_int_distribution<int>(-4, 4)(rng));
        std::vector<path::PathPtr> paths;
        std::vector<size_t> depth;
        std::vector<size_t> tower_parent;  // index of the shape directly outside
        const int towers = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int t = 0; t < towers; ++t) {
            // Towers sit on a grid four wide with centres 100 apart; t = 5 gives column 1, row 1,
            // centre (150, 150). The outermost shape reaches at most 40 + 2 from its centre, so
            // neighbouring towers never touch.
            const double cx = (t % 4) * 100.0 + 50.0;
            const double cy = (t / 4) * 100.0 + 50.0;
            double half = 40.0;
            const int levels = std::uniform_int_distribution<int>(1, 5)(rng);
            for (int level = 0; level < levels; ++level) {
                // Inner shapes shift a little but stay inside the one around.
                const double shift = half * 0.1 * (unit(rng) - 0.5);
                // The shift is measured from the tower's centre. The tightest case is a square in
                // a circle: for radius 40 the inner square has half side 24, so its corner is 33.9
                // from its own centre. The centres are at most 4.5 apart, which totals 38.4 and
                // still fits.
                const double x = (cx + shift) * scale;
                const double y = (cy - shift) * scale;
                const double h = half * scale;
                paths.push_back(unit(rng) < 0.5 ? square(x - h, y - h, x + h, y + h)
                                                : circle(x, y, h));
                depth.push_back(static_cast<size_t>(level));
                // The current shape is already in paths at size() - 1, so the one around it is at
                // size() - 2. SIZE_MAX marks an outermost shape, which has no parent.
                tower_parent.push_back(level == 0 ? SIZE_MAX : paths.size() - 2);
                half *= 0.6;
            }
        }
        // Matched paths arrive in any order.
        std::vector<size_t> order(paths.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<path::PathPtr> shuffled;
        std::vector<std::optional<lib_polygon::Polygon>> polygons;
        // Keeps both lists in step: position k in shuffled and in polygons is shape order[k] in
        // paths and depth.
        for (size_t i : order) {
            shuffled.push_back(paths[i]);
            polygons.push_back(path::polygon_from_segments(*paths[i]->segments()));
        }
        const auto indexed = selector::containers_of(polygons, selector::ContainerSearch::BoxIndex);
        const auto all_pairs =
            selector::containers_of(polygons, selector::ContainerSearch::AllPairs);
        // The indexed search must return the same containers as the exhaustive one, not merely the
        // same number.
        ASSERT_EQ(indexed, all_pairs);
        for (size_t k = 0; k < order.size(); ++k) {
            // The number of containers of a shape is its depth; order[k] leads back from the
            // shuffled position to the recorded level.
            ASSERT_EQ(indexed[k].size(), depth[order[k]])
                << "trial " << trial << " scale " << scale;
            ++checked;
        }
        // Odd shapes are islands of the shape directly around them.
        const auto regions = selector::group_matched_paths(shuffled);
        size_t islands = 0;
        for (const auto& region : regions) {
            for (const auto& island : region.islands) {
                const auto at = std::find(paths.begin(), paths.end(), island) - paths.begin();
                // Must precede the parent lookup: an odd depth is at least 1, so tower_parent
                // holds a real index and not SIZE_MAX.
                ASSERT_EQ(depth[at] % 2, 1u);
                EXPECT_EQ(paths[tower_parent[at]], region.edge);
                ++islands;
            }
            const auto at = std::find(paths.begin(), paths.end(), region.edge) - paths.begin();
            ASSERT_EQ(depth[at] % 2, 0u);
        }
        // No shape is lost or counted twice in total. A tower of five levels gives edges at depths
        // 0, 2 and 4 and islands at 1 and 3, so 3 + 2 = 5.
        EXPECT_EQ(regions.size() + islands, paths.size());
    }
    // Guards against a run that passes because too few shapes were generated; 40 trials of one
    // shape each would reach only 40.
    EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace rid_uri::operation::selector_expansion_test
