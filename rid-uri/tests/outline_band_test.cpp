/*
 * Checks two things about part outlines: that ring_is_simple tells rings that cross, touch or fold
 * onto themselves from those that don't, and that outline_band yields the region between two
 * offsets of an outline. Small builders make the outlines by hand, and both tests draw on them.
 * The band test computes a reference by offsetting twice and subtracting, then compares areas and
 * takes the difference both ways. The same part is used near the origin and far out, so results
 * can't lean on small coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/operation/contour/contour_generation.hpp"
#include "rid_uri/operation/contour/simple_ring.hpp"

namespace rid_uri::operation::outline_band_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// The result of create is unwrapped unchecked. The tables below also pass a bow tie and a
// two-vertex ring through here, so create has to accept rings that aren't simple.
Polygon lines(std::vector<Vec2> vertices) {
    return Polygon::create(std::move(vertices)).value();
}

// A 40 × 25 part at (x, y) with corners of radius 3 and a 10 × 7 notch in
// its top side, counter-clockwise.
Polygon notched_part(double x, double y) {
    const auto p = [&](double px, double py) { return Vec2{x + px, y + py}; };
    const EdgeArc s = EdgeArc::straight();
    const auto corner = [&](double cx, double cy) { return EdgeArc::active(p(cx, cy), false); };
    // Arc entry i describes the edge from vertex i to vertex i + 1, and the last one closes the
    // ring. Entry 1 rounds (37, 0) to (40, 3) about (37, 3). Both lists need 12 entries in step,
    // or the arcs land on the wrong edges.
    return Polygon::with_arcs(
               {p(3, 0), p(37, 0), p(40, 3), p(40, 22), p(37, 25), p(25, 25), p(25, 18), p(15, 18),
                p(15, 25), p(3, 25), p(0, 22), p(0, 3)},
               {s, corner(37, 3), s, corner(37, 22), s, s, s, s, s, corner(3, 22), s, corner(3, 3)})
        .value();
}

// A 20 × 20 square with a 10 × 10 room inside, reached through a mouth
// 1 wide in its top side.
Polygon room_with_narrow_mouth() {
    // The mouth runs from x = 9.5 to 10.5, so growing by more than 0.5 closes it and leaves the
    // room as a separate hole.
    return lines({{0, 0},
                  {20, 0},
                  {20, 20},
                  {10.5, 20},
                  {10.5, 15},
                  {15, 15},
                  {15, 5},
                  {5, 5},
                  {5, 15},
                  {9.5, 15},
                  {9.5, 20},
                  {0, 20}});
}

// Two 10 × 10 squares joined by a bridge 2 wide.
Polygon dumbbell() {
    // Shrinking by more than 1 on each side cuts the bridge, so one outline becomes two pieces.
    return lines({{0, 0},
                  {10, 0},
                  {10, 4},
                  {20, 4},
                  {20, 0},
                  {30, 0},
                  {30, 10},
                  {20, 10},
                  {20, 6},
                  {10, 6},
                  {10, 10},
                  {0, 10}});
}

// Signed areas are summed, so a hole wound against its outer ring is subtracted. An empty set
// gives 0.
double area(const PolygonSet& set) {
    double a = 0;
    for (const Polygon& p : set.polygons()) {
        a += p.signed_area();
    }
    return a;
}

TEST(SimpleRing, ToldApartFromRingsThatMeetThemselves) {
    const EdgeArc s = EdgeArc::straight();
    struct Case {
        std::string name;
        Polygon ring;
        bool simple;
    };
    // The vertex at (5, 0.00000001) doesn't quite reach the bottom edge, yet it must count as
    // touching, so an exact crossing test isn't enough. The clockwise arc about (3, 5) has radius
    // √34, about 5.83, and cuts the top and bottom sides at x = 6; turned the other way it would
    // miss both.
    const std::vector<Case> cases = {
        {"square", lines({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), true},
        {"part with round corners and a notch", notched_part(0, 0), true},
        {"the part far out in a nest", notched_part(1950, 840), true},
        {"circle of four arcs", Polygon::circle(5, 5, 3).value(), true},
        {"room with a narrow mouth", room_with_narrow_mouth(), true},
        {"dumbbell", dumbbell(), true},
        {"bow tie", lines({{0, 0}, {10, 10}, {10, 0}, {0, 10}}), false},
        {"vertex on another edge", lines({{0, 0}, {10, 0}, {10, 10}, {5, 0.00000001}}), false},
        {"edge folding back over its neighbour",
         lines({{0, 0}, {10, 0}, {10, 10}, {5, 10}, {8, 10}}), false},
        {"arc crossing two sides",
         Polygon::with_arcs({{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                            {s, s, s, EdgeArc::active({3, 5}, true)})
             .value(),
         false},
        {"two vertices", lines({{0, 0}, {10, 0}}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ring_is_simple(c.ring), c.simple) << c.name;
    }
}

// The band is the region the difference of the two offsets gives, whether
// it is put together from a simple outline's rings or taken by the sweep.
TEST(OutlineBand, IsTheDifferenceOfTheTwoOffsets) {
    // outline_band takes no corner options, so its own treatment of sharp corners has to agree
    // with this miter limit for the areas to match.
    lib_polygon::OffsetOptions options;
    options.miter_limit = 2.0;
    // The last two outlines aren't simple. The bow tie is lopsided so that its two loops, about
    // 133.3 and 33.3 in area, don't cancel out.
    const std::vector<std::pair<std::string, Polygon>> outlines = {
        {"part", notched_part(0, 0)},
        {"part far out", notched_part(1950, 840)},
        {"circle", Polygon::circle(5, 5, 3).value()},
        {"room with a narrow mouth", room_with_narrow_mouth()},
        {"dumbbell", dumbbell()},
        {"lopsided bow tie", lines({{0, 10}, {20, 0}, {20, 20}, {0, 0}})},
        {"keyhole touching itself",
         lines({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 6}, {4, 6}, {4, 10}, {6, 10}, {0, 10}})},
    };
    // Each pair is the outer and inner offset. A zero keeps that border on the outline itself; the
    // last pair straddles it.
    const std::vector<std::pair<double, double>> sides = {
        {2.1, 0.0}, {0.0, -2.1}, {0.6, 0.0}, {0.0, -1.2}, {1.5, -0.5}};
    for (const auto& [name, ring] : outlines) {
        const PolygonSet outline({ring});
        for (const auto& [outer, inner] : sides) {
            const std::string what =
                name + " " + std::to_string(outer) + " " + std::to_string(inner);
            const auto band = outline_band(outline, outer, inner, lib_polygon::Execution::serial());
            const auto grown = lib_polygon::polygon_offset(outline, outer, options);
            const auto shrunk = lib_polygon::polygon_offset(outline, inner, options);
            ASSERT_TRUE(grown && shrunk) << what;
            const auto expected =
                lib_polygon::polygon_difference_checked(grown->polygons(), shrunk->polygons());
            ASSERT_TRUE(expected.has_value()) << what;
            ASSERT_TRUE(band.has_value()) << what;
            EXPECT_NEAR(area(*band), area(*expected), 1e-9 * std::fabs(area(*expected))) << what;
            // Equal areas could still belong to different regions, so what either side has beyond
            // the other must also vanish.
            const auto extra =
                lib_polygon::polygon_difference_checked(band->polygons(), expected->polygons());
            const auto missing =
                lib_polygon::polygon_difference_checked(expected->polygons(), band->polygons());
            ASSERT_TRUE(extra && missing) << what;
            EXPECT_LT(std::fabs(area(*extra)), 1e-9) << what;
            EXPECT_LT(std::fabs(area(*missing)), 1e-9) << what;
        }
    }
}

}  // namespace
}  // namespace rid_uri::operation::outline_band_test
