/*
 * Checks how a segment is cut against a polygon set: segment_crossings finds the points where it
 * meets the boundary, and clip_line returns the stretches that the fill rule counts as filled.
 * Expected pieces are worked out by hand for squares, holes, circles and notches, and they follow
 * the direction of the segment. The last test clips random lines serially and on four threads,
 * then checks the pieces against locate_point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/line_intersector.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon {

// GoogleTest finds the printer by argument-dependent lookup, in Vec2's namespace.
void PrintTo(const Vec2& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

}  // namespace lib_polygon

namespace lib_polygon::line_clip_test {
namespace {

using Pieces = std::vector<std::pair<Vec2, Vec2>>;

// The vertex list must be one that Polygon::create accepts, because the result is dereferenced
// without a test.
Polygon ring(std::vector<Vec2> vertices) {
    return *Polygon::create(std::move(vertices));
}

Polygon square(double x0, double y0, double x1, double y1) {
    return ring({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Runs clockwise, so it adds −1 to the winding number and cancels an enclosing square to 0.
Polygon square_hole(double x0, double y0, double x1, double y1) {
    return ring({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

TEST(ClipLine, DegenerateOrMissingSegmentsGiveNoPieces) {
    const PolygonSet set({square(0, 0, 10, 10)});
    // The segment is about 7.1e-10 long, so it is treated as a point even though it lies well
    // inside the square.
    EXPECT_TRUE(set.clip_line({5, 5}, {5 + 5e-10, 5 - 5e-10}, FillRule::NonZero).empty());
    EXPECT_TRUE(set.clip_line({11, -5}, {20, 20}, FillRule::NonZero).empty());
    EXPECT_TRUE(set.clip_line({-5, 12}, {15, 12}, FillRule::NonZero).empty());
    EXPECT_TRUE(PolygonSet().clip_line({-5, 0}, {5, 0}, FillRule::NonZero).empty());
    EXPECT_TRUE(segment_crossings(set, {5, 5}, {5, 5}).empty());
}

TEST(ClipLine, InsideOutsideAndThroughAHole) {
    const PolygonSet set({square(0, 0, 10, 10), square_hole(4, 4, 6, 6)});
    const Pieces inside = set.clip_line({1, 1}, {3, 2}, FillRule::NonZero);
    // No boundary is met, so the segment's own endpoints come back unchanged and can be compared
    // exactly.
    EXPECT_EQ(inside, (Pieces{{{1, 1}, {3, 2}}}));
    EXPECT_TRUE(set.clip_line({4.5, 4.5}, {5.5, 5.5}, FillRule::NonZero).empty());
    EXPECT_TRUE(set.clip_line({-5, -1}, {15, -1}, FillRule::NonZero).empty());

    // The cuts fall at x = 0, 4, 6 and 10, and the winding number between them is 1, 0, 1.
    // Reversing the segment reverses both the order of the pieces and the ends of each piece.
    EXPECT_EQ(set.clip_line({-5, 5}, {15, 5}, FillRule::NonZero),
              (Pieces{{{0, 5}, {4, 5}}, {{6, 5}, {10, 5}}}));
    EXPECT_EQ(set.clip_line({15, 5}, {-5, 5}, FillRule::NonZero),
              (Pieces{{{10, 5}, {6, 5}}, {{4, 5}, {0, 5}}}));
}

TEST(ClipLine, ACircleGivesTheExactChord) {
    const PolygonSet set({*Polygon::circle(0, 0, 1)});
    // Half the chord of the unit circle at height 0.5: √(1 − 0.5²).
    const double h = std::sqrt(0.75);
    const Pieces pieces = set.clip_line({-2, 0.5}, {2, 0.5}, FillRule::NonZero);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].first.x, -h, 1e-15);
    EXPECT_NEAR(pieces[0].second.x, h, 1e-15);
    EXPECT_EQ(pieces[0].first.y, 0.5);

    // Along the diagonal the chord reaches the circle, not the corner-to-corner
    // edges of the four-vertex ring.
    const double r = std::sqrt(0.5);
    const Pieces diagonal = set.clip_line({-1, -1}, {1, 1}, FillRule::NonZero);
    ASSERT_EQ(diagonal.size(), 1u);
    EXPECT_NEAR(diagonal[0].first.x, -r, 1e-15);
    EXPECT_NEAR(diagonal[0].first.y, -r, 1e-15);
    EXPECT_NEAR(diagonal[0].second.x, r, 1e-15);
    EXPECT_NEAR(diagonal[0].second.y, r, 1e-15);

    // Through the ring's vertices, where two arcs meet: each crossing once.
    EXPECT_EQ(segment_crossings(set, {-2, 0}, {2, 0}).size(), 2u);
    const Pieces axis = set.clip_line({-2, 0}, {2, 0}, FillRule::NonZero);
    ASSERT_EQ(axis.size(), 1u);
    EXPECT_NEAR(axis[0].first.x, -1, 1e-15);
    EXPECT_NEAR(axis[0].second.x, 1, 1e-15);

    // The parameter t is the fraction of the way from start to end. The segment is 4 long and
    // starts at x = −2, so a crossing at x = −h has t = (2 − h) / 4.
    const std::vector<SegmentCrossing> crossings = segment_crossings(set, {-2, 0.5}, {2, 0.5});
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_NEAR(crossings[0].t, (2 - h) / 4, 1e-15);
    EXPECT_NEAR(crossings[1].t, (2 + h) / 4, 1e-15);
}

TEST(ClipLine, AVertexCrossingIsOneCut) {
    const PolygonSet diamond({ring({{0, -1}, {1, 0}, {0, 1}, {-1, 0}})});
    const std::vector<SegmentCrossing> crossings = segment_crossings(diamond, {-2, 0}, {2, 0});
    // Two edges share each of these vertices, yet each is reported once. A doubled cut would leave
    // a zero-length stretch between equal points.
    EXPECT_EQ(crossings, (std::vector<SegmentCrossing>{{{-1, 0}, 0.25}, {{1, 0}, 0.75}}));
    EXPECT_EQ(diamond.clip_line({-2, 0}, {2, 0}, FillRule::NonZero), (Pieces{{{-1, 0}, {1, 0}}}));
}

TEST(ClipLine, TouchingAtAPointGivesNothing) {
    // The first line below is x + y = 0, which meets the square only at (0, 0). In both cases the
    // part shared with the square is a single point, and a piece needs length.
    const PolygonSet set({square(0, 0, 10, 10)});
    // Past a convex corner from outside.
    EXPECT_TRUE(set.clip_line({-5, 5}, {5, -5}, FillRule::NonZero).empty());
    // Ending exactly on the boundary from outside.
    EXPECT_TRUE(set.clip_line({-5, 5}, {0, 5}, FillRule::NonZero).empty());
}

TEST(ClipLine, RunningAlongAnEdgeKeepsTheOverlap) {
    const PolygonSet set({square(0, 0, 10, 10)});
    // The segment is collinear with the bottom edge, so there is no single crossing point. The
    // ends of the overlap are reported instead, at t = 5/20 and 15/20.
    const std::vector<SegmentCrossing> crossings = segment_crossings(set, {-5, 0}, {15, 0});
    EXPECT_EQ(crossings, (std::vector<SegmentCrossing>{{{0, 0}, 0.25}, {{10, 0}, 0.75}}));
    EXPECT_EQ(set.clip_line({-5, 0}, {15, 0}, FillRule::NonZero), (Pieces{{{0, 0}, {10, 0}}}));
    // Both ends lie within the top edge, so the whole segment is kept: the boundary counts as part
    // of the region.
    EXPECT_EQ(set.clip_line({2, 10}, {8, 10}, FillRule::NonZero), (Pieces{{{2, 10}, {8, 10}}}));
}

TEST(ClipLine, TouchingAReflexVertexInsideGivesOneMergedPiece) {
    const PolygonSet notched(
        {ring({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 5}, {4, 10}, {0, 10}})});
    // The line touches the notch's tip at (5, 5) with filled area on both sides, so the stretches
    // before and after that cut must be joined into one.
    EXPECT_EQ(notched.clip_line({-5, 5}, {15, 5}, FillRule::NonZero), (Pieces{{{0, 5}, {10, 5}}}));
    // Above the reflex vertex the notch splits the line.
    const Pieces split = notched.clip_line({-5, 8}, {15, 8}, FillRule::NonZero);
    ASSERT_EQ(split.size(), 2u);
    // The notch's left side runs from (5, 5) to (4, 10). At y = 8 it is 3/5 of the way up, so x =
    // 5 − 0.6 = 4.4, and the right side mirrors it at 5.6.
    EXPECT_NEAR(split[0].second.x, 4.4, 1e-12);
    EXPECT_NEAR(split[1].first.x, 5.6, 1e-12);
}

TEST(ClipLine, FillRuleDecidesOverlaps) {
    const PolygonSet set({square(0, 0, 10, 10), square(5, 0, 15, 10)});
    // Between x = 5 and x = 10 the winding number is 2: filled under NonZero, empty under EvenOdd.
    // No point has a negative winding number, so Negative keeps nothing.
    EXPECT_EQ(set.clip_line({-5, 5}, {20, 5}, FillRule::NonZero), (Pieces{{{0, 5}, {15, 5}}}));
    EXPECT_EQ(set.clip_line({-5, 5}, {20, 5}, FillRule::EvenOdd),
              (Pieces{{{0, 5}, {5, 5}}, {{10, 5}, {15, 5}}}));
    EXPECT_TRUE(set.clip_line({-5, 5}, {20, 5}, FillRule::Negative).empty());
}

TEST(ClipLine, ParallelBatchesEqualSerial) {
    std::vector<Polygon> polygons{*Polygon::circle(0, 0, 40), square_hole(-10, -10, 10, 10)};
    // Eight clockwise discs of radius 3 to 5 sit about 45° apart on a circle of radius 25.
    // Neighbouring centres are about 19 apart, so the holes stay clear of each other and of the
    // central square, and the winding number is 0 or 1 throughout the big disc.
    for (int i = 0; i < 8; ++i) {
        const double a = i * 0.785398;
        polygons.push_back(
            Polygon::circle(25 * std::cos(a), 25 * std::sin(a), 3 + i % 3)->reversed());
    }
    const PolygonSet set(std::move(polygons));
    std::vector<std::pair<Vec2, Vec2>> lines;
    // The fixed seed makes a failing line reproducible from run to run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    for (int i = 0; i < 300; ++i) {
        lines.push_back({{coordinate(rng), coordinate(rng)}, {coordinate(rng), coordinate(rng)}});
    }
    // Runs on several threads at once, so it only reads the shared set.
    const auto clip = [&](const std::pair<Vec2, Vec2>& line) {
        return set.clip_line(line.first, line.second, FillRule::NonZero);
    };
    const std::vector<Pieces> serial = Execution::serial().map(lines, clip);
    const std::vector<Pieces> parallel = Execution::with_threads(4).map(lines, clip);
    // Exact equality, with no tolerance: the thread count may change neither the values nor the
    // order of the results.
    EXPECT_EQ(parallel, serial);

    // Every piece lies inside the region and no two pieces touch.
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t k = 0; k < serial[i].size(); ++k) {
            const auto& [a, b] = serial[i][k];
            // A midpoint is far from the cuts unless the piece is tiny. The check accepts
            // OnBoundary too, because a piece may run along an edge.
            const Vec2 mid = 0.5 * (a + b);
            EXPECT_NE(set.locate_point(mid.x, mid.y, FillRule::NonZero), PointLocation::Outside);
            if (k > 0) {
                // Pieces whose ends agree within 1e-9 in both coordinates should already have been
                // merged into one.
                const Vec2 gap = a - serial[i][k - 1].second;
                EXPECT_FALSE(std::fabs(gap.x) < 1e-9 && std::fabs(gap.y) < 1e-9);
            }
        }
    }
}

}  // namespace
}  // namespace lib_polygon::line_clip_test
