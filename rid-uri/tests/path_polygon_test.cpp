/*
 * Checks the conversion between path segments and polygons whose edges can carry arcs.
 * polygon_from_segments turns a segment list into vertices plus arc data for the edges, and
 * BasePath::from_polygon builds a closed path from such a polygon. The tests follow arcs through
 * both steps and pin down when an arc is kept, replaced by a line or refused with an error.
 */
#include "rid_uri/path/path_polygon.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::path::path_polygon_test {
namespace {

using namespace testing;
using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;
constexpr double kPi = std::numbers::pi;

TEST(PathPolygon, TwoHalfArcsRoundTrip) {
    const SegmentList circle{
        PathSegment::arc_from_end_points(pt(5, 0), pt(-5, 0), pt(0, 0), false),
        PathSegment::arc_from_end_points(pt(-5, 0), pt(5, 0), pt(0, 0), false)};
    auto polygon = polygon_from_segments(circle);
    ASSERT_TRUE(polygon);
    // Each segment gives its start as a vertex, and the arc entry with the same index describes
    // the edge leaving that vertex.
    EXPECT_EQ(polygon->vertices(), (std::vector<Vec2>{{5, 0}, {-5, 0}}));
    ASSERT_EQ(polygon->edge_arcs().size(), 2u);
    EXPECT_EQ(polygon->edge_arcs()[0], EdgeArc::active({0, 0}, false));
    // The area includes the bulge of the arcs. The two vertices alone span just a line, with an
    // area of 0.
    EXPECT_NEAR(polygon->signed_area(), 25 * kPi, 1e-9);

    const AttributeMap attributes{{"id", "hole"}};
    auto back = BasePath::from_polygon(*polygon, "ring", &attributes);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->has_value());
    const BasePath& path = **back;
    EXPECT_TRUE(path.closed());
    EXPECT_EQ(path.name(), "ring");
    EXPECT_EQ(path.attributes()->at("id"), "hole");
    ASSERT_EQ(path.segments()->size(), 2u);
    for (const PathSegment& s : *path.segments()) {
        EXPECT_TRUE(s.is_arc());
        EXPECT_EQ(s.center, pt(0, 0));
        // Each half circle keeps a positive sweep of pi. The two end points and the centre alone
        // would fit either half.
        EXPECT_NEAR(s.sweep, kPi, 1e-12);
    }
    // Clockwise arcs keep their turn.
    auto cw = polygon_from_segments(reverse_segments(circle));
    EXPECT_TRUE(cw->edge_arcs()[0].clockwise);
    // The sign of the area follows the direction of travel, so the reversed circle is negative.
    EXPECT_LT(cw->signed_area(), 0);
}

TEST(PathPolygon, OneWholeCircleSegmentIsItsDisc) {
    for (const bool clockwise : {false, true}) {
        const SegmentList circle{
            PathSegment::arc_from_end_points(pt(5, 0), pt(5, 0), pt(0, 0), clockwise)};
        // One segment would give a single vertex, too few for a polygon, so the circle gains a
        // second vertex opposite its start, at (-5, 0). That point is the same for both
        // directions; only the sign of the area differs.
        auto polygon = polygon_from_segments(circle);
        ASSERT_TRUE(polygon) << clockwise;
        ASSERT_EQ(polygon->vertices().size(), 2u);
        EXPECT_NEAR(polygon->vertices()[1].x, -5.0, 1e-12);
        EXPECT_NEAR(polygon->vertices()[1].y, 0.0, 1e-12);
        EXPECT_NEAR(polygon->signed_area(), (clockwise ? -25.0 : 25.0) * kPi, 1e-9);
    }
}

TEST(PathPolygon, NoPolygonWithoutTwoVertices) {
    EXPECT_FALSE(polygon_from_segments({}));
    // A single line contributes only its start, and one vertex is not enough.
    EXPECT_FALSE(polygon_from_segments(polyline({pt(0, 0), pt(1, 0)}, false)));
    const SegmentList lines = polyline({pt(0, 0), pt(1, 0), pt(1, 1)}, true);
    auto polygon = polygon_from_segments(lines);
    ASSERT_TRUE(polygon);
    EXPECT_FALSE(polygon->has_active_arcs());
    // Without arcs the list is empty; it is not filled with one straight entry per edge.
    EXPECT_TRUE(polygon->edge_arcs().empty());
}

// Builds a polygon of two vertices: an arc from start to end and a straight edge back. It uses
// EXPECT because the ASSERT macros cannot be used in a function that returns a value. Callers must
// pass points that with_arcs accepts.
CamResult<std::optional<BasePath>> one_arc(Vec2 start, Vec2 end, Vec2 center) {
    auto polygon =
        Polygon::with_arcs({start, end}, {EdgeArc::active(center, false), EdgeArc::straight()});
    EXPECT_TRUE(polygon);
    return BasePath::from_polygon(*polygon, std::nullopt, nullptr);
}

// An arc's two radii, measured from its centre to each end, may differ by at most a tenth of their
// mean. In the case with radius 20000 both are equal, so the size alone causes the refusal.
TEST(PathPolygon, ArcMetadataChecks) {
    // Radii 1.0 and 1.15: the difference 0.15 exceeds a tenth of the mean 1.075.
    auto bad = one_arc({1, 0}, {0, 1.15}, {0, 0});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(bad.error().message(),
              "Invalid arc metadata (arcs are never linearized): center=(0.0000,0.0000) "
              "start=(1.0000,0.0000) end=(0.0000,1.1500) r1=1.0000 r2=1.1500");
    // Radii 1.0 and 1.1: the difference 0.1 is within 0.105.
    auto good = one_arc({1, 0}, {0, 1.1}, {0, 0});
    ASSERT_TRUE(good);
    // The small mismatch is tolerated and the edge stays an arc; the closing edge is a line.
    EXPECT_TRUE((*good)->segment_span()[0].is_arc());
    EXPECT_FALSE((*good)->segment_span()[1].is_arc());
    // Too large a radius is corrupt.
    EXPECT_FALSE(one_arc({20000, 0}, {0, 20000}, {0, 0}));
    // A non-finite vertex never becomes a polygon.
    EXPECT_FALSE(Polygon::with_arcs({{std::nan(""), 0}, {0, 1}},
                                    {EdgeArc::active({0, 0}, false), EdgeArc::straight()}));
}

TEST(PathPolygon, NegligibleArcsBecomeLines) {
    // Radius 10 with a 0.01 mm chord: sagitta about 1.25e-6 mm.
    const double half = 0.005;
    // Places both ends exactly 10 mm from the centre, so the radii agree. The sagitta follows from
    // chord * chord / (8 * radius) = 0.0001 / 80.
    const double y = std::sqrt(100 - half * half);
    auto flat = one_arc({-half, y}, {half, y}, {0, 0});
    ASSERT_TRUE(flat);
    // A negligible arc is not an error: the conversion succeeds and gives a line in its place.
    EXPECT_FALSE((*flat)->segment_span()[0].is_arc());
    // A tiny radius.
    auto tiny = one_arc({0.00005, 0}, {0, 0.00005}, {0, 0});
    ASSERT_TRUE(tiny);
    EXPECT_FALSE((*tiny)->segment_span()[0].is_arc());
    // Flattened chords are straight edges.
    auto chord = Polygon::with_arcs(
        {{1, 0}, {0, 1}, {-1, 0}},
        {EdgeArc::flattened({0, 0}, false), EdgeArc::active({0, 0}, false), EdgeArc::straight()});
    ASSERT_TRUE(chord);
    auto path = BasePath::from_polygon(*chord, std::nullopt, nullptr);
    ASSERT_TRUE(path && *path);
    // The flattened edge still stores a centre, but that must not bring the arc back. The active
    // edge next to it shows that arcs in the same polygon are judged one by one.
    EXPECT_FALSE((*path)->segment_span()[0].is_arc());
    EXPECT_TRUE((*path)->segment_span()[1].is_arc());
    // A null attribute pointer gives the path an empty map, so it can be read without a null
    // check.
    EXPECT_TRUE((*path)->attributes()->empty());
}

}  // namespace
}  // namespace rid_uri::path::path_polygon_test
