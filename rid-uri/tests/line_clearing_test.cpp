/*
 * Checks how scan-line pieces of a region become ordered, directed cuts, on plain squares and
 * strips and on regions with holes. Small cases pin down the order and direction of the passes for
 * one-way and zigzag clearing, and the outcome for an empty region or too many lines. Larger ones
 * compare results: threaded runs against the serial run, and the zigzag chain against a
 * brute-force search that starts from the same sorted pieces. Clipping and clearing take their
 * angle in degrees, while the sort takes radians.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/pocket/clearing/line_clearing.hpp"

namespace rid_uri::operation::pocket::clearing::line_clearing_test {
namespace {

using lib_polygon::Execution;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;
using property::CutDirection;
using toolpath::plan::CuttingPath;

// Corners run counter-clockwise, the winding used here for outer rings.
Polygon rect(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Same corners as rect but clockwise, which marks the ring as a hole in the region.
Polygon hole_rect(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

struct Pass {
    Point3D from;
    Point3D to;
};

// Reduces each cut to its two ends, checking on the way that it is open, has one segment and lies
// at Z 0. The checks are EXPECT because a gtest ASSERT cannot be used in a function that returns a
// value.
std::vector<Pass> passes(const std::vector<CuttingPath>& cuts) {
    std::vector<Pass> out;
    for (const CuttingPath& cut : cuts) {
        EXPECT_FALSE(cut.is_loop());
        EXPECT_EQ(cut.segments().size(), 1u);
        out.push_back({cut.segments().front().start, cut.segments().front().end});
        EXPECT_EQ(out.back().from.z, 0.0);
        EXPECT_EQ(out.back().to.z, 0.0);
    }
    return out;
}

// Passes of the square strictly inside it (the first line runs along the
// bottom edge, where the clipping decides what lies on the boundary).
std::vector<Pass> interior(const std::vector<Pass>& all) {
    std::vector<Pass> out;
    for (const Pass& p : all) {
        // Testing one end is enough, as both ends of a pass share their y at angle 0. The 10 is
        // the height of the test square, so this helper fits only that square.
        if (p.from.y > 1e-9 && p.from.y < 10 - 1e-9) {
            out.push_back(p);
        }
    }
    return out;
}

TEST(LineClearing, SquareAtAngleZeroRunsBottomUpInTheCutDirection) {
    const PolygonSet square({rect(0, 0, 10, 10)});
    for (const CutDirection direction : {CutDirection::Climb, CutDirection::Conventional}) {
        auto cuts = line_clearing(square, 1.0, 0.0, direction, Execution::serial());
        ASSERT_TRUE(cuts);
        const std::vector<Pass> inside = interior(passes(*cuts));
        // Lines at y = 0, 1, … 10 leave nine inside, at 1 to 9.
        ASSERT_EQ(inside.size(), 9u);
        for (std::size_t i = 0; i < inside.size(); ++i) {
            EXPECT_NEAR(inside[i].from.y, 1.0 + static_cast<double>(i), 1e-9);
            const bool left_to_right = inside[i].from.x < inside[i].to.x;
            EXPECT_EQ(left_to_right, direction == CutDirection::Climb);
            EXPECT_NEAR(std::fabs(inside[i].to.x - inside[i].from.x), 10.0, 1e-9);
        }
    }
}

TEST(ZigzagClearing, SquareAlternatesFromLeftToRight) {
    const PolygonSet square({rect(0, 0, 10, 10)});
    auto cuts = zigzag_clearing(square, 1.0, 0.0, Execution::serial());
    ASSERT_TRUE(cuts);
    const std::vector<Pass> all = passes(*cuts);
    // The nine inner lines plus at least one of the two that run along the bottom and top edges.
    ASSERT_GE(all.size(), 10u);
    EXPECT_LT(all.front().from.x, all.front().to.x);
    for (std::size_t i = 1; i < all.size(); ++i) {
        EXPECT_GE(all[i].from.y, all[i - 1].from.y - 1e-9);
        // Compares the two directions, not positions: neighbouring passes must run opposite ways.
        EXPECT_NE(all[i].from.x < all[i].to.x, all[i - 1].from.x < all[i - 1].to.x) << i;
    }
}

TEST(LineClearing, AngleNinetySortsByDecreasingX) {
    const PolygonSet square({rect(0, 0, 10, 10)});
    auto cuts = line_clearing(square, 1.0, 90.0, CutDirection::Climb, Execution::serial());
    ASSERT_TRUE(cuts);
    const std::vector<Pass> all = passes(*cuts);
    ASSERT_GE(all.size(), 9u);
    for (std::size_t i = 1; i < all.size(); ++i) {
        // The scan normal (-sin, cos) is (-1, 0) at 90 degrees, so growing line offsets mean
        // falling x.
        EXPECT_LE(all[i].from.x, all[i - 1].from.x + 1e-9);
    }
    // Climb runs along the scan direction, +Y at 90 degrees.
    EXPECT_LT(all[1].from.y, all[1].to.y);
}

TEST(LineClearing, EveryExecutionGivesTheSameCuts) {
    const PolygonSet region(
        {rect(0, 0, 40, 30), hole_rect(5, 5, 12, 20), hole_rect(20, 8, 33, 14)});
    auto serial = line_clearing(region, 0.7, 23.0, CutDirection::Climb, Execution::serial());
    auto serial_zigzag = zigzag_clearing(region, 0.7, 23.0, Execution::serial());
    ASSERT_TRUE(serial);
    ASSERT_TRUE(serial_zigzag);
    // The counts include 0, 1 and far more threads than the roughly 62 scan lines of this region.
    // Equality is exact, so splitting the work may change neither the order of the cuts nor a
    // single coordinate.
    for (const Execution execution :
         {Execution::with_threads(0), Execution::with_threads(1), Execution::with_threads(3),
          Execution::with_threads(100'000), Execution::available()}) {
        auto threaded = line_clearing(region, 0.7, 23.0, CutDirection::Climb, execution);
        auto zigzag = zigzag_clearing(region, 0.7, 23.0, execution);
        ASSERT_TRUE(threaded);
        ASSERT_TRUE(zigzag);
        ASSERT_EQ(threaded->size(), serial->size());
        ASSERT_EQ(zigzag->size(), serial_zigzag->size());
        for (std::size_t i = 0; i < serial->size(); ++i) {
            EXPECT_EQ((*threaded)[i].segments().front(), (*serial)[i].segments().front());
            EXPECT_EQ((*zigzag)[i].segments().front(), (*serial_zigzag)[i].segments().front());
        }
    }
}

TEST(LineClearing, SinglePieceRunsByTheCutDirection) {
    // A strip thinner than the spacing holds one scan line.
    const PolygonSet strip({rect(0, 0.5, 10, 1.5)});
    // From the strip's bottom at 0.5, a step of 5 leads to 5.5, past its top at 1.5.
    auto climb = line_clearing(strip, 5.0, 0.0, CutDirection::Climb, Execution::serial());
    auto conventional =
        line_clearing(strip, 5.0, 0.0, CutDirection::Conventional, Execution::serial());
    auto zigzag = zigzag_clearing(strip, 5.0, 0.0, Execution::serial());
    ASSERT_TRUE(climb && conventional && zigzag);
    ASSERT_EQ(climb->size(), 1u);
    ASSERT_EQ(zigzag->size(), 1u);
    const auto& c = climb->front().segments().front();
    const auto& v = conventional->front().segments().front();
    // The first zigzag pass runs along the scan direction, as climb does, so with one piece the
    // two agree.
    EXPECT_EQ(zigzag->front().segments().front(), c);
    // Conventional cuts the same piece with its ends swapped, without recomputing them, hence
    // exact equality.
    EXPECT_EQ(c.start, v.end);
    EXPECT_EQ(c.end, v.start);
    EXPECT_LT(c.start.x, c.end.x);
}

// A region wider than the line limit is refused instead of being left partly
// uncut; exactly the limit passes.
TEST(LineClearing, LineLimitFailsWhenAreaWouldBeLeft) {
    const struct {
        double height;
        double spacing;
        bool ok;
    } cases[] = {
        {9999.0, 1.0, true},    // lines at 0 … 9999: exactly 10,000
        {10000.0, 1.0, false},  // 10,001 lines needed
        {10.0, 0.0, false},     // a zero spacing never advances
    };
    for (const auto& c : cases) {
        const PolygonSet tall({rect(0, 0, 1, c.height)});
        auto pieces = clip_scan_lines(tall, c.spacing, 0.0, Execution::serial());
        EXPECT_EQ(pieces.has_value(), c.ok) << c.height << " " << c.spacing;
        if (!c.ok) {
            EXPECT_EQ(pieces.error().kind(), CamError::Kind::InvalidState);
            EXPECT_NE(pieces.error().message().find("10000 scan lines"), std::string::npos);
            // The clipping's failure must reach the caller of the clearing too, not turn into an
            // empty or partial list of cuts.
            EXPECT_FALSE(zigzag_clearing(tall, c.spacing, 0.0, Execution::serial()));
        }
    }
}

TEST(LineClearing, EmptyRegionGivesNoCuts) {
    auto cuts = line_clearing(PolygonSet{}, 1.0, 0.0, CutDirection::Climb, Execution::serial());
    // Nothing to clear is a success with an empty list, unlike the line limit, which is an error.
    ASSERT_TRUE(cuts);
    EXPECT_TRUE(cuts->empty());
    auto zigzag = zigzag_clearing(PolygonSet{}, 1.0, 0.0, Execution::serial());
    ASSERT_TRUE(zigzag);
    EXPECT_TRUE(zigzag->empty());
}

TEST(SortScanPieces, StableAcrossLinesWithTotalOrder) {
    const double a = 0.0;
    // At angle 0 a piece's line is given by its y. The input mixes the lines, and one piece has
    // both -0.0 and 0.0 as y, which must count as one line.
    std::vector<ScanPiece> pieces = {
        {{0, 2}, {1, 2}},      {{5, 1}, {6, 1}}, {{2, 2}, {3, 2}},
        {{0, -0.0}, {1, 0.0}}, {{0, 1}, {1, 1}},
    };
    const std::vector<ScanPiece> sorted = sort_scan_pieces(pieces, a);
    // Within a line the input order stays: at y = 1 the piece from x = 5 remains ahead of the one
    // from x = 0, so x plays no part.
    const std::vector<ScanPiece> expected = {pieces[3], pieces[1], pieces[4], pieces[0], pieces[2]};
    EXPECT_EQ(sorted, expected);
}

// The zigzag chain takes the nearest remaining end point each time: the
// grid's layer walk must agree with a scan over every remaining piece.
TEST(ZigzagClearing, ChainsByNearestEndPointLikeAFullScan) {
    // The fixed seed repeats the same holes on each run with a given standard library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0.0, 60.0);
    std::vector<Polygon> rings = {rect(0, 0, 80, 70)};
    for (int i = 0; i < 12; ++i) {
        const double x = coord(rng);
        const double y = coord(rng);
        // Holes are 4 to 10 wide and 3 to 8 high, so from a corner at most at (60, 60) they end by
        // (70, 68), inside the outer ring. They may overlap each other.
        rings.push_back(hole_rect(x, y, x + 4.0 + coord(rng) / 10, y + 3.0 + coord(rng) / 12));
    }
    const PolygonSet region(rings);
    for (const double angle : {0.0, 37.0, 90.0, 145.0}) {
        auto pieces = clip_scan_lines(region, 0.9, angle, Execution::serial());
        ASSERT_TRUE(pieces);
        const std::vector<ScanPiece> sorted =
            sort_scan_pieces(*pieces, angle * 0.017453292519943295);
        auto cuts = zigzag_clearing(region, 0.9, angle, Execution::serial());
        ASSERT_TRUE(cuts);
        // Zigzag must neither drop nor add a piece; the matching below relies on equal counts.
        ASSERT_EQ(cuts->size(), sorted.size());

        std::vector<bool> used(sorted.size(), false);
        // The chain opens with the first sorted piece, run from start to end, so the search begins
        // at its end.
        used[0] = true;
        Vec2 p = sorted[0].end;
        for (std::size_t k = 1; k < cuts->size(); ++k) {
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                if (used[i]) {
                    continue;
                }
                for (const Vec2 q : {sorted[i].start, sorted[i].end}) {
                    // Squared distance is enough to find the nearest end, and either end of a
                    // piece may be the entry.
                    best = std::min(best, (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
                }
            }
            const auto& seg = (*cuts)[k].segments().front();
            const double got = (seg.start.x - p.x) * (seg.start.x - p.x) +
                               (seg.start.y - p.y) * (seg.start.y - p.y);
            // Compares distances, not pieces, since several ends may be equally near and any of
            // them is a valid choice. Exact equality works because both sides apply the same
            // formula to the same coordinates.
            ASSERT_EQ(got, best) << "angle " << angle << " cut " << k;
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                const bool forward = sorted[i].start == Vec2{seg.start.x, seg.start.y} &&
                                     sorted[i].end == Vec2{seg.end.x, seg.end.y};
                const bool backward = sorted[i].end == Vec2{seg.start.x, seg.start.y} &&
                                      sorted[i].start == Vec2{seg.end.x, seg.end.y};
                // Marks the piece just cut, in whichever direction it ran. Stopping at the first
                // match lets identical pieces use up one entry each.
                if (!used[i] && (forward || backward)) {
                    used[i] = true;
                    break;
                }
            }
            // Continues from the cut's real end, so after a tie the search follows the zigzag's
            // own choice.
            p = {seg.end.x, seg.end.y};
        }
        // With as many cuts as pieces, this holds only if each piece was cut exactly once.
        EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
    }
}

}  // namespace
}  // namespace rid_uri::operation::pocket::clearing::line_clearing_test
