// Regions the medial axis refuses, and degenerate regions it must accept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib_medial_axis/medial_axis.hpp"

namespace lib_medial_axis::region_check_test {
namespace {

using lib_polygon::Vec2;
using Ring = std::vector<Vec2>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs counter-clockwise. The messages count vertices and edges from 1, so edge 2 is the right
// side from (10, 0) to (10, 10), the one several hole cases below touch or cross.
const Ring kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

MedialAxisInput region(const Ring& outer, const std::vector<Ring>& holes = {}) {
    MedialAxisInput input;
    input.add_ring(outer, true);
    for (const Ring& h : holes) {
        input.add_ring(h, false);
    }
    return input;
}

// The last vertex listed becomes vertex 1, which is why a hole written with its bad vertex last is
// expected to be reported at vertex 1.
Ring reversed(Ring r) {
    std::reverse(r.begin(), r.end());
    return r;
}

// Gives the corners clockwise, opposite to kSquare, starting at (x0, y1): box(20, 2, 24, 4) has
// (20, 4) as its vertex 1, the place named in the message for a hole outside.
Ring box(double x0, double y0, double x1, double y1) {
    return reversed({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

struct Refusal {
    const char* name;
    Ring outer;
    std::vector<Ring> holes;
    // Only a part of the full message, searched for anywhere in it. Where several pairs of edges
    // cross, the part stops before the edge number, so the case does not depend on which pair is
    // found first.
    std::string message;
};

TEST(RegionCheckTest, InvalidRegionsAreRefusedWithRingAndPlace) {
    // In the bow tie, edge 1 from (0, 0) to (10, 10) and edge 3 from (10, 0) to (0, 10) meet at
    // (5, 5). The fold back runs up edge 2 to (10, 10) and returns on edge 3 to (10, 5), so the
    // two share a stretch. The near-overlap cases rest on a closeness of 1e-10 times the diagonal:
    // for a 10 by 10 region that is 1.414e-9, far more than their gaps of 1e-14 and 1e-13.
    const std::vector<Refusal> cases{
        {"NaN",
         {{0, 0}, {10, 0}, {kNaN, 10}, {0, 10}},
         {},
         "boundary vertex 3 has a coordinate that is not finite (NaN, 10)"},
        {"infinite hole vertex",
         kSquare,
         {reversed({{2, 2}, {4, 2}, {4, kInf}})},
         "hole 1 vertex 1 has a coordinate that is not finite (4, inf)"},
        {"bow tie",
         {{0, 0}, {10, 10}, {10, 0}, {0, 10}},
         {},
         "boundary edge 1 crosses its edge 3 near (5, 5)"},
        {"crossing through a vertex",
         {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {5, -5}, {0, -5}},
         {},
         " at (5, 0)"},
        {"fold back along an edge",
         {{0, 0}, {10, 0}, {10, 10}, {10, 5}, {0, 10}},
         {},
         "boundary edge 2 overlaps its edge 3 from (10, 5)"},
        {"hole crossing the boundary",
         kSquare,
         {box(8, 2, 12, 4)},
         "boundary edge 2 crosses hole 1 edge"},
        {"hole outside",
         kSquare,
         {box(20, 2, 24, 4)},
         "hole 1 lies outside the boundary: its vertex 1 (20, 4) is outside"},
        {"hole on an edge from outside",
         kSquare,
         {box(10, 2, 14, 4)},
         "boundary edge 2 overlaps hole 1 edge"},
        {"holes crossing", kSquare, {box(2, 2, 6, 6), box(4, 4, 8, 8)}, " crosses hole 2 edge"},
        {"hole inside a hole",
         kSquare,
         {box(1, 1, 9, 9), box(3, 3, 5, 5)},
         "hole 2 lies inside hole 1: its vertex 1 (3, 5) is inside"},
        {"twice the same hole", kSquare, {box(2, 2, 4, 4), box(2, 2, 4, 4)}, "overlaps"},
        // Closer than the sweep can tell apart from an overlap.
        {"slit 1e-14 wide",
         {{0, 0}, {10, 0}, {10, 5}, {2, 5}, {2, 5 + 1e-14}, {10, 5 + 1e-14}, {10, 10}, {0, 10}},
         {},
         "boundary edge 3 overlaps its edge 5 from (2, 5) once points closer than "
         "1.4142135623730951e-9 (1e-10 of the region's size) are taken as one"},
        {"hole 1e-13 wide",
         kSquare,
         {{{2, 2}, {2 + 1e-13, 2}, {8, 8}}},
         "hole 1 edge 2 overlaps its edge 3 from (2, 2) once points closer than"},
        {"hole edge 1e-13 inside an outer edge",
         kSquare,
         {reversed({{10 - 1e-13, 2}, {10 - 1e-13, 6}, {6, 4}})},
         "boundary edge 2 overlaps hole 1 edge 2 from (10, 2)"},
    };
    for (const Refusal& c : cases) {
        MedialAxisInput input = region(c.outer, c.holes);
        const auto r = medial_axis_compute(input);
        // Must end the test when a region is accepted, since the lines below read the error, which
        // exists only after a refusal.
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, MedialAxisApiError::Kind::InvalidArgument) << c.name;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos)
            << c.name << ": " << r.error().message;
    }
}

// Coordinates whose squares overflow are refused before the crossing sweep,
// whose order they would break: a boundary of copies of one vertex near the
// double range once never returned (10 copies) or freed a node of the
// sweep's status twice (11 copies).
TEST(RegionCheckTest, CoordinatesTooLargeToSquareAreRefusedNamingTheVertex) {
    // The square of 1.79e308 overflows a double, whose largest value is about 1.8e308. Ring(10,
    // ...) with parentheses makes ten equal vertices, so vertex 1 is already the first bad one.
    // The messages here print whole coordinates as 3.0 and 4.0, unlike the (4, inf) of the test
    // above, and the expected texts must keep that form.
    const struct {
        const char* name;
        Ring outer;
        std::vector<Ring> holes;
        std::string message;
    } cases[] = {
        {"10 copies near the double range",
         Ring(10, Vec2{-1.79e308, -1.79e308}),
         {},
         "boundary vertex 1 (-1.79e308, -1.79e308) has a coordinate beyond 1e153 in magnitude"},
        {"11 copies near the double range",
         Ring(11, Vec2{-1.79e308, 3}),
         {},
         "boundary vertex 1 (-1.79e308, 3.0) has a coordinate beyond 1e153"},
        {"one vertex of a hole",
         kSquare,
         {reversed({{2, 2}, {4, 2}, {4, 2e153}})},
         "hole 1 vertex 1 (4.0, 2e153) has a coordinate beyond 1e153"},
    };
    for (const auto& c : cases) {
        MedialAxisInput input = region(c.outer, c.holes);
        const auto r = medial_axis_compute(input);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, MedialAxisApiError::Kind::InvalidArgument) << c.name;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos)
            << c.name << ": " << r.error().message;
    }
    // At the limit the region is still checked: a bow tie is found.
    MedialAxisInput bow = region({{0, 0}, {1e153, 1e153}, {1e153, 0}, {0, 1e153}});
    // A coordinate of exactly 1e153 is not beyond the limit, and its square, 1e306, still fits a
    // double. The vertices follow the order of the small bow tie, so the same two edges are named.
    const auto r = medial_axis_compute(bow);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("boundary edge 1 crosses its edge 3"), std::string::npos)
        << r.error().message;
}

TEST(RegionCheckTest, TouchingButValidRegionsPass) {
    // Contact at single points is allowed, while a crossing or a shared stretch is refused. The
    // first hole meets the right side only at (10, 5), the two boxes meet only at (5, 5), and the
    // repeated (10, 0) gives an edge of zero length.
    const std::vector<std::pair<const char*, MedialAxisInput>> cases{
        {"hole vertex on the inside of an edge",
         region(kSquare, {reversed({{10, 5}, {6, 3}, {6, 7}})})},
        {"two holes sharing a vertex", region(kSquare, {box(2, 2, 5, 5), box(5, 5, 8, 8)})},
        {"repeated vertex", region({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}})},
        {"vertical and horizontal edges meeting",
         region({{0, 0}, {10, 0}, {10, 4}, {6, 4}, {6, 6}, {10, 6}, {10, 10}, {0, 10}})},
    };
    for (const auto& [name, input] : cases) {
        // The elements of the const vector cannot be modified, so the call gets a copy of its own.
        MedialAxisInput copy = input;
        const auto r = medial_axis_compute(copy);
        // The streamed text is evaluated only when the check fails, so error() is not read on a
        // result that holds an axis.
        EXPECT_TRUE(r) << name << ": " << r.error().to_string();
    }
}

// The crossing search is a sweep: ten thousand edges in well under the time
// an all-pairs test would take; a single crossing far along is still found.
TEST(RegionCheckTest, CrossingOfALongRingIsFound) {
    Ring ring;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        ring.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    // Indices count from 0 and edges from 1, so edge 15000 now joins the old points 14999 and
    // 15001, and edge 15002 the old points 15000 and 15002. Those chords interleave on the circle
    // and therefore cross. The skipped point lies about 5e-6 off its chord, well above the
    // closeness of some 2.8e-8 for a region of this size, so the result is a crossing and not an
    // overlap.
    std::swap(ring[15000], ring[15001]);
    MedialAxisInput input = region(ring);
    const auto r = medial_axis_compute(input);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("boundary edge 15000 crosses its edge 15002"),
              std::string::npos)
        << r.error().message;
}

}  // namespace
}  // namespace lib_medial_axis::region_check_test
