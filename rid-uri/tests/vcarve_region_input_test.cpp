/*
 * Checks how carve outlines become medial axis branches. End points are rounded to node keys,
 * loose medial edges are chained through those nodes into named paths, and a radius is kept for
 * every point along each path. Region tests run the whole way from a boundary and its holes to
 * branches. The rest covers sorting polygons into outers and holes by their winding, centroids,
 * and wall paths named by index.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/polygon.hpp"
#include "path_test_support.hpp"
#include "rid_uri/operation/vcarve/medial/region_input.hpp"

namespace rid_uri::operation::vcarve::medial::vcarve_region_input_test {
namespace {

using lib_medial_axis::MedialEdge;
using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;
using path::PathPtr;
using path::PathSegment;
using path::testing::polyline;
using path::testing::pt;

// Each radius belongs to the point beside it, so an edge that gets turned round must swap both
// together.
MedialEdge edge(Vec2 a, double ra, Vec2 b, double rb) {
    MedialEdge e;
    e.start = a;
    e.start_radius = ra;
    e.end = b;
    e.end_radius = rb;
    return e;
}

// The XY points of a branch: the start of its first segment, then every end.
std::vector<Vec2> points_of(const MedialPath& branch) {
    std::vector<Vec2> points;
    const auto& segments = *branch.path->segments();
    // Needs at least one segment, since front() on an empty list is undefined.
    points.push_back({segments.front().start.x, segments.front().start.y});
    for (const PathSegment& s : segments) {
        // A non-fatal check, because the fatal gtest assertions cannot be used in a function that
        // returns a value.
        EXPECT_FALSE(s.is_arc());
        EXPECT_EQ(s.end.z, 0.0);
        points.push_back({s.end.x, s.end.y});
    }
    return points;
}

PathPtr closed_polyline(const std::vector<Point3D>& points) {
    return std::make_shared<path::BasePath>(
        path::BasePath::create(std::nullopt, polyline(points, true), true));
}

// A circle of two half arcs about (cx, cy), clockwise as a hole's outline.
PathPtr two_half_circle(double cx, double cy, double r) {
    const Point3D c{cx, cy, 0.0};
    const Point3D a{cx + r, cy, 0.0};
    const Point3D b{cx - r, cy, 0.0};
    // The arcs run from the right-hand point to the left-hand one and back. Their chords retrace a
    // single line and enclose no area, so only the arcs make this a shape.
    path::SegmentList segments{PathSegment::arc_from_end_points(a, b, c, true),
                               PathSegment::arc_from_end_points(b, a, c, true)};
    return std::make_shared<path::BasePath>(
        path::BasePath::create(std::nullopt, std::move(segments), true));
}

Polygon rectangle(double x0, double y0, double x1, double y1, bool hole = false) {
    std::vector<Vec2> v{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (hole) {
        // The corners are listed counter-clockwise; reversing them gives the clockwise winding by
        // which a hole is recognised.
        std::reverse(v.begin(), v.end());
    }
    return Polygon::create(std::move(v)).value();
}

TEST(NodeKey, EndPointsMeetWhenTheyRoundToOneMicrometre) {
    struct Row {
        Vec2 a;
        Vec2 b;
        bool same;
    };
    const std::vector<Row> rows = {
        {{1.0000001, 2}, {1.0000004, 2}, true},
        {{1.0000004, 2}, {1.0000006, 2}, false},
        {{-1.0000001, 2}, {-1.0000004, 2}, true},
        {{2.5e-7, 0}, {-2.5e-7, 0}, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NodeKey::of(row.a) == NodeKey::of(row.b), row.same) << row.a.x << " " << row.b.x;
    }
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so the key maps
    // NaN to 0 and clamps huge values to the ends of the int64 range.
    EXPECT_EQ(NodeKey::of({std::numeric_limits<double>::quiet_NaN(), 1e300}),
              (NodeKey{0, std::numeric_limits<int64_t>::max()}));
    EXPECT_EQ(NodeKey::of({-1e300, 0}).x, std::numeric_limits<int64_t>::min());
}

TEST(ChainMedialEdges, JoinsThroughNodesOfDegreeTwoOnly) {
    // Nodes are the rounded keys: the first pair meets, the second does not.
    {
        const std::vector<MedialEdge> edges{edge({0, 0}, 1, {1.0000001, 2}, 2),
                                            edge({1.0000004, 2}, 2, {3, 3}, 3)};
        const auto branches = chain_medial_edges(edges);
        ASSERT_EQ(branches.size(), 1U);
        EXPECT_EQ(branches[0].path->segments()->size(), 2U);
    }
    {
        const std::vector<MedialEdge> edges{edge({0, 0}, 1, {1.0000004, 2}, 2),
                                            edge({1.0000006, 2}, 2, {3, 3}, 3)};
        EXPECT_EQ(chain_medial_edges(edges).size(), 2U);
    }
    // Three edges at one node end three branches there.
    {
        // The shared point (0,0) is written as a start twice and as an end once; all three count
        // towards its degree, whichever way an edge points.
        const std::vector<MedialEdge> edges{edge({0, 0}, 1, {1, 0}, 1), edge({0, 0}, 1, {0, 1}, 1),
                                            edge({-1, -1}, 1, {0, 0}, 1)};
        const auto branches = chain_medial_edges(edges);
        ASSERT_EQ(branches.size(), 3U);
        for (const MedialPath& b : branches) {
            EXPECT_EQ(b.path->segments()->size(), 1U);
        }
    }
    EXPECT_TRUE(chain_medial_edges({}).empty());
}

// The branch grows from (1,0)-(2,0) in both directions. The second edge is flipped to run from 2
// to 3, the third to run from 0 to 1, giving 0, 1, 2, 3 along X.
TEST(ChainMedialEdges, OrientsEachEdgeToContinueTheBranch) {
    // The first edge keeps its direction; the one after it is turned to start
    // where it ends, the one before it to end where it starts.
    const std::vector<MedialEdge> edges{edge({1, 0}, 1.5, {2, 0}, 2.5),
                                        edge({3, 0}, 3.5, {2, 0}, 2.5),
                                        edge({1, 0}, 1.5, {0, 0}, -0.25)};
    const auto branches = chain_medial_edges(edges);
    ASSERT_EQ(branches.size(), 1U);
    EXPECT_EQ(points_of(branches[0]), (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    // The radii are reordered along with their points, and the negative input of -0.25 comes out
    // as 0.
    EXPECT_EQ(branches[0].radii, (std::vector<double>{0.0, 1.5, 2.5, 3.5}));
    EXPECT_EQ(branches[0].path->name(), "medial_0");
    EXPECT_FALSE(branches[0].path->closed());
}

// No node in the loop ends a branch, so the walk has to stop once it is back where it began. Four
// edges give five points because the first is repeated at the end, and two of the edges are listed
// against the direction of travel.
TEST(ChainMedialEdges, ALoopOfDegreeTwoNodesIsOneBranchBackToItsStart) {
    const std::vector<MedialEdge> edges{edge({0, 0}, 1, {1, 0}, 1), edge({1, 1}, 1, {1, 0}, 1),
                                        edge({1, 1}, 1, {0, 1}, 1), edge({0, 0}, 1, {0, 1}, 1),
                                        // A separate stroke after the loop.
                                        edge({5, 5}, 1, {6, 5}, 2)};
    const auto branches = chain_medial_edges(edges);
    ASSERT_EQ(branches.size(), 2U);
    const std::vector<Vec2> loop = points_of(branches[0]);
    ASSERT_EQ(loop.size(), 5U);
    EXPECT_EQ(loop.front(), loop.back());
    EXPECT_EQ(branches[1].path->name(), "medial_1");
}

// An empty boundary succeeds with no branches, unlike one with too few vertices, which is an
// error.
TEST(MedialAxisOfRegion, ABoundaryWithoutSegmentsGivesNoBranches) {
    const path::BasePath empty = path::BasePath::create(std::nullopt, {}, true);
    const auto branches = medial_axis_of_region(false, empty, {});
    ASSERT_TRUE(branches.has_value());
    EXPECT_TRUE(branches->empty());
}

TEST(MedialAxisOfRegion, ATwoVertexBoundaryIsRefused) {
    const path::BasePath slit =
        path::BasePath::create(std::nullopt, polyline({pt(0, 0), pt(10, 0)}, true), true);
    const auto branches = medial_axis_of_region(false, slit, {});
    ASSERT_FALSE(branches.has_value());
    // The polygon's own message is passed on inside an InvalidState error, with its "invalid
    // argument" prefix kept.
    EXPECT_EQ(
        branches.error(),
        CamError::invalid_state("invalid argument: boundary must have at least 3 points, got 2"));
}

// Also checks on the way that a branch has one radius more than it has segments and that none is
// negative. It returns 0 for an empty list, so callers assert first that there are branches.
double largest_radius(const std::vector<MedialPath>& branches) {
    double r = 0.0;
    for (const MedialPath& b : branches) {
        EXPECT_EQ(b.radii.size(), b.path->segments()->size() + 1);
        for (double v : b.radii) {
            EXPECT_GE(v, 0.0);
            r = std::max(r, v);
        }
    }
    return r;
}

TEST(MedialAxisOfRegion, ARectanglesAxisReachesHalfItsWidth) {
    const PathPtr box = closed_polyline({pt(0, 0), pt(40, 0), pt(40, 10), pt(0, 10)});
    const auto branches = medial_axis_of_region(false, *box, {});
    ASSERT_TRUE(branches.has_value());
    ASSERT_FALSE(branches->empty());
    // The box is 10 high, so the widest inscribed circle has radius 5.
    EXPECT_NEAR(largest_radius(*branches), 5.0, 1e-9);
    // The spine (5,5)-(35,5) and the four corner bisectors: five branches.
    EXPECT_EQ(branches->size(), 5U);
}

// A two-vertex outline is refused as a boundary but merely dropped as a hole. Points and radii are
// compared exactly and in order, so a degenerate hole may not disturb the computation at all.
TEST(MedialAxisOfRegion, DegenerateHolesAreIgnored) {
    const PathPtr box = closed_polyline({pt(0, 0), pt(20, 0), pt(20, 20), pt(0, 20)});
    const auto plain = medial_axis_of_region(false, *box, {});
    ASSERT_TRUE(plain.has_value());
    const std::vector<PathPtr> holes{
        closed_polyline({pt(5, 5), pt(6, 6)}),              // two vertices
        closed_polyline({pt(8, 8), pt(9, 9), pt(10, 10)}),  // collinear
    };
    const auto with_holes = medial_axis_of_region(false, *box, holes);
    ASSERT_TRUE(with_holes.has_value());
    ASSERT_EQ(with_holes->size(), plain->size());
    for (size_t i = 0; i < plain->size(); ++i) {
        EXPECT_EQ(points_of((*with_holes)[i]), points_of((*plain)[i]));
        EXPECT_EQ((*with_holes)[i].radii, (*plain)[i].radii);
    }
}

TEST(MedialAxisOfRegion, ACircleOfTwoHalfArcsIsAHole) {
    // Two vertices, but arcs: the axis runs round the hole, never inside it.
    const PathPtr box = closed_polyline({pt(0, 0), pt(20, 0), pt(20, 20), pt(0, 20)});
    const std::vector<PathPtr> holes{two_half_circle(10, 10, 3)};
    const auto branches = medial_axis_of_region(false, *box, holes);
    ASSERT_TRUE(branches.has_value());
    ASSERT_FALSE(branches->empty());
    // Without the hole the axis would reach the square's centre with radius 10. From the hole's
    // rim to the nearest wall is 10 - 3 = 7, so a value below 7 shows that the hole was taken into
    // account.
    EXPECT_LT(largest_radius(*branches), 7.0);
    for (const MedialPath& b : *branches) {
        for (const Vec2& p : points_of(b)) {
            // The slack of 1e-6 absorbs rounding where a branch comes close to the rim.
            EXPECT_GE(std::hypot(p.x - 10, p.y - 10), 3.0 - 1e-6);
        }
    }
}

// Hole 2 lies in both boxes and goes to the one of area 400, not 10000. Hole 3 has area 40000,
// more than any outer, so it joins no group, and neither does the flat polygon 5. Groups keep the
// order of their outers.
TEST(GroupOutersWithHoles, GivesEachHoleToTheSmallestLargerOuterAroundIt) {
    std::vector<Polygon> polygons;
    polygons.push_back(rectangle(0, 0, 100, 100));            // 0: big outer
    polygons.push_back(rectangle(10, 10, 30, 30));            // 1: small outer inside it
    polygons.push_back(rectangle(15, 15, 20, 20, true));      // 2: hole in both boxes
    polygons.push_back(rectangle(-50, -50, 150, 150, true));  // 3: larger than every outer
    polygons.push_back(rectangle(60, 60, 70, 70, true));      // 4: in the big outer only
    polygons.push_back(Polygon::create({{1, 1}, {2, 2}, {3, 3}}).value());  // 5: no area
    polygons.push_back(rectangle(200, 0, 220, 20));  // 6: outer without holes
    // 7: a circle of two half arcs, its chords enclosing nothing.
    polygons.push_back(Polygon::with_arcs({{25, 50}, {15, 50}}, {EdgeArc::active({20, 50}, true),
                                                                 EdgeArc::active({20, 50}, true)})
                           .value());

    // Groups hold pointers into this vector, so it must not grow or be moved from while they are
    // in use.
    const std::vector<PolygonGroup> groups = group_outers_with_holes(polygons);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].outer, &polygons[0]);
    // Polygon 7 is centred on (20,50), outside the small box. Its area and winding have to come
    // from the arcs, as its chords alone would make it as flat as polygon 5.
    EXPECT_EQ(groups[0].holes, (std::vector<const Polygon*>{&polygons[4], &polygons[7]}));
    EXPECT_EQ(groups[1].outer, &polygons[1]);
    EXPECT_EQ(groups[1].holes, (std::vector<const Polygon*>{&polygons[2]}));
    EXPECT_EQ(groups[2].outer, &polygons[6]);
    EXPECT_TRUE(groups[2].holes.empty());
}

// With equal areas neither outer is smaller, and the earlier one keeps the hole rather than both
// receiving it. A hole with no outer around it forms no group.
TEST(GroupOutersWithHoles, EqualOutersGiveTheHoleToTheEarlier) {
    std::vector<Polygon> polygons{rectangle(0, 0, 10, 10), rectangle(0, 0, 10, 10),
                                  rectangle(4, 4, 6, 6, true)};
    const auto groups = group_outers_with_holes(polygons);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].holes.size(), 1U);
    EXPECT_TRUE(groups[1].holes.empty());
    EXPECT_TRUE(group_outers_with_holes(std::vector<Polygon>{rectangle(0, 0, 1, 1, true)}).empty());
}

TEST(PolygonCentroid, OfTheChordsOrRefusedWithoutArea) {
    // The middle of the box: (2 + 6) / 2 = 4 and (4 + 10) / 2 = 7.
    const auto c = polygon_centroid(rectangle(2, 4, 6, 10));
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->x, 4.0, 1e-12);
    EXPECT_NEAR(c->y, 7.0, 1e-12);
    // The centroid formula divides by the area, which is 0 for collinear points, so an error text
    // is returned in place of a point.
    const auto flat = polygon_centroid(Polygon::create({{0, 0}, {1, 1}, {2, 2}}).value());
    ASSERT_FALSE(flat.has_value());
    EXPECT_EQ(flat.error(), "centroid is undefined for a degenerate polygon with zero area");
}

TEST(WallPathsOfHoles, NamesEachHoleByItsIndex) {
    const Polygon a = rectangle(0, 0, 1, 1, true);
    const Polygon b = rectangle(2, 2, 3, 3, true);
    const std::vector<const Polygon*> holes{&a, &b};
    const auto paths = wall_paths_of_holes(holes);
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), 2U);
    EXPECT_EQ((*paths)[0]->name(), "vcarve-wall-hole-0");
    EXPECT_EQ((*paths)[1]->name(), "vcarve-wall-hole-1");
    EXPECT_TRUE((*paths)[1]->closed());
    // Four corners give four segments, so the closing side is stored as a segment of its own.
    EXPECT_EQ((*paths)[1]->segments()->size(), 4U);
}

}  // namespace
}  // namespace rid_uri::operation::vcarve::medial::vcarve_region_input_test
