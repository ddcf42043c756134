/*
 * Checks spiral clearing from its parts up to the whole. The first tests cover the search for an
 * island's centre, then the assignment of parents to pass pieces and the order in which pieces are
 * cut. The later ones run the full clearing through clear() and judge the cuts by geometry: radii
 * at both ends, exact joints between segments, and coverage measured from densely sampled points.
 * Random outlines come from a fixed seed, so a failure can be repeated.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include "centre_grid_graph.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "operation/pocket/clearing/hsm/centre_grid.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/hsm_clearing.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/island_centre.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/pass_order.hpp"

namespace rid_uri::operation::pocket::clearing::hsm::hsm_clearing_test {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;
using toolpath::plan::CuttingPath;

constexpr double kPi = std::numbers::pi;

// Runs counter-clockwise when x0 < x1 and y0 < y1; reversed() then turns it into a hole or boss
// whose inside has winding number 0.
Polygon rect(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

TEST(IslandCentre, SquareGridAndChoice) {
    const PolygonSet square({rect(0, 0, 10, 10)});
    const CentreGrid g = centre_search_grid(square, 1.0);
    // Cells are a quarter of the stepover wide: 10 / 0.25 = 40 each way, and the square fills all
    // 1600.
    EXPECT_EQ(g.nx, 40u);
    EXPECT_EQ(g.ny, 40u);
    EXPECT_EQ(g.cells.size(), 1600u);
    EXPECT_EQ(g.samples.size(), 49u);
    // Indices run row by row, so 2 * 40 + 2 is column 2 of row 2.
    EXPECT_EQ(g.samples.front(), 2u * 40 + 2);
    auto centre = find_island_centre(square, 1.0);
    ASSERT_TRUE(centre);
    // The exact middle, 5, falls on the line between cells 19 and 20, and only cell centres can be
    // chosen. Cell 20 has its centre at (20 + 0.5) * 0.25 = 5.125.
    EXPECT_EQ(*centre, (Vec2{5.125, 5.125}));

    // Quarter-stepover cells would need 4000 a side here; the grid is capped at 200 instead, which
    // bounds the cost of the search.
    EXPECT_EQ(centre_search_grid(PolygonSet({rect(0, 0, 1000, 1000)}), 1.0).nx, 200u);
    // Too small for any cell centre: no centre.
    EXPECT_FALSE(find_island_centre(PolygonSet({rect(0, 0, 0.1, 0.1)}), 1.0));
    EXPECT_FALSE(find_island_centre(PolygonSet{}, 1.0));
}

// An L separates a true inside search from an average: its centroid is near (9.67, 9.67) and its
// bounding box centre is (15, 15), both in the notch beyond x = 6, y = 6.
TEST(IslandCentre, LShapeCentreLiesInside) {
    const PolygonSet l({*Polygon::create({{0, 0}, {30, 0}, {30, 6}, {6, 6}, {6, 30}, {0, 30}})});
    auto centre = find_island_centre(l, 1.0);
    ASSERT_TRUE(centre);
    EXPECT_NE(l.winding_number(centre->x, centre->y), 0);
}

// The sums of the grid search against Boost.Graph's Dijkstra on the same grid.
TEST(IslandCentre, SumsMatchBoostGraphDijkstra) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    size_t compared = 0;
    for (int run = 0; run < 6; ++run) {
        // A random star-shaped island with a notch, often split on the grid.
        std::vector<Vec2> outline;
        const int n = 7 + run;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n;
            const double r = 4 + unit(rng) * 8;
            outline.push_back({r * std::cos(a), r * std::sin(a)});
        }
        const PolygonSet island({*Polygon::create(outline)});
        // The stepover varies from 0.5 to 1.5, so the cell size changes between runs as well as
        // the outline.
        const double d = 0.5 + unit(rng);
        const CentreGrid g = centre_search_grid(island, d);
        ASSERT_FALSE(g.cells.empty());
        const size_t count = g.nx * g.ny;
        const auto graph = rid_uri::test_support::centre_grid_graph(g);
        std::vector<double> total(count, 0.0);
        for (const size_t s : g.samples) {
            std::vector<double> dist(count);
            boost::dijkstra_shortest_paths(graph, s, boost::distance_map(dist.data()));
            for (size_t i = 0; i < count; ++i) {
                double v = dist[i];
                // Boost leaves the largest double on vertices it can't reach. Cells cut off from
                // the sample count by straight-line distance instead, the rule g.total has to
                // follow too; adding the raw value would swamp the sum.
                if (v == std::numeric_limits<double>::max()) {
                    v = std::hypot(g.centre_of(i).x - g.centre_of(s).x,
                                   g.centre_of(i).y - g.centre_of(s).y);
                }
                total[i] += v;
            }
        }
        for (const size_t i : g.cells) {
            // The tolerance grows with the sum, because rounding error does too, and the added 1
            // keeps it above zero for tiny sums.
            ASSERT_NEAR(g.total[i], total[i], 1e-9 * (1 + total[i]));
            ++compared;
        }
    }
    // Guards against a pass by default, should the grids come out nearly empty.
    EXPECT_GT(compared, 1000u);
}

TEST(PassOrder, ParentsByVotes) {
    // Previous pass: two pieces; the child's 20 samples split 19 / 1.
    std::vector<PassPiece> pieces{
        {{{0, 0}, {19, 0}}, 0, false},
        {{{19.5, 0}, {40, 0}}, 0, false},
        {{{0, 1}, {19.2, 1}}, 1, false},
        {{{0, 5}, {2.2, 5}, {2.2, 6}, {2.2, 7}}, 1, false},
    };
    // A piece of 5 samples on the far end: 3 votes near piece 0, 2 near 1.
    pieces[3].points = {{16.8, 1}, {21, 1}};
    // Each range is a first index and a count, so {2, 2} covers pieces 2 and 3. Pieces in the
    // first pass have no earlier pass to take parents from.
    const std::vector<PassRange> passes{{0, 2}, {2, 2}};
    const auto parents = assign_parents(pieces, passes);
    EXPECT_TRUE(parents[0].empty());
    EXPECT_EQ(parents[2], (std::vector<size_t>{0}));
    // Five even samples on piece 3 fall at x = 16.8, 17.85, 18.9, 19.95 and 21. The gap between
    // the two earlier pieces is centred on 19.25, so three are nearest piece 0 and two nearest
    // piece 1, and both become parents.
    EXPECT_EQ(parents[3], (std::vector<size_t>{0, 1}));
}

TEST(PassOrder, ChildrenOfTheLastPieceFirstThenNearest) {
    std::vector<PassPiece> pieces{
        {{{0, 0}, {1, 0}}, 0, true},    // 0
        {{{50, 0}, {51, 0}}, 0, true},  // 1
        {{{60, 0}, {61, 0}}, 1, true},  // 2: child of 1
        {{{0, 1}, {1, 1}}, 1, true},    // 3: child of 0
        {{{5, 5}, {6, 5}}, 1, true},    // 4: child of 0, farther
    };
    const std::vector<std::vector<size_t>> parents{{}, {}, {1}, {0}, {0}};
    // After piece 0 come its children: 3 is 1 away, while 4 starts about 6.4 from the end of 0.
    // Only when that branch is finished does the order move to the distant piece 1, and 2 has to
    // wait for its parent.
    EXPECT_EQ(order_pass_pieces(pieces, parents), (std::vector<size_t>{0, 3, 4, 1, 2}));
}

// A failed clearing is recorded as a test failure and yields an empty list, so callers must check
// the size before indexing. Tests that expect an error have to call hsm_clearing directly.
std::vector<CuttingPath> clear(const PolygonSet& region, double d) {
    auto cuts = hsm_clearing(lib_polygon::Execution::serial(), region, d);
    EXPECT_TRUE(cuts) << cuts.error().to_string();
    return cuts ? *cuts : std::vector<CuttingPath>{};
}

// Points every 0.1 mm or so along a cut segment.
void sample_segment(const toolpath::plan::CutSegment& s, std::vector<Vec2>& out) {
    const Vec2 a{s.start.x, s.start.y};
    const Vec2 b{s.end.x, s.end.y};
    if (!s.is_arc()) {
        // The added 1 keeps n above zero for a zero-length line and the spacing at or below 0.1: a
        // length of 0.25 gives n = 3, four points about 0.083 apart.
        const int n = 1 + static_cast<int>(lib_polygon::length(b - a) / 0.1);
        for (int i = 0; i <= n; ++i) {
            out.push_back(a + (b - a) * (static_cast<double>(i) / n));
        }
        return;
    }
    const Vec2 c{s.center.x, s.center.y};
    const double r = lib_polygon::length(a - c);
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    double sweep = std::atan2(b.y - c.y, b.x - c.x) - a0;
    // The difference of two atan2 angles may have the wrong sign for the arc's direction.
    // Counter-clockwise from 170° to -170° first gives -340°, and a full turn added makes it the
    // real 20°. Arcs are taken to be shorter than a full turn.
    if (s.clockwise && sweep > 0) {
        sweep -= 2 * kPi;
    } else if (!s.clockwise && sweep < 0) {
        sweep += 2 * kPi;
    }
    const int n = 1 + static_cast<int>(std::abs(sweep) * r / 0.1);
    for (int i = 0; i <= n; ++i) {
        const double t = a0 + sweep * i / n;
        out.push_back(c + Vec2{std::cos(t), std::sin(t)} * r);
    }
}

double xy(const Point3D& p, Vec2 c) {
    return std::hypot(p.x - c.x, p.y - c.y);
}

// With stepover 2 the cells are 0.5 wide, so the 20.5 wide disc spans 41 of them, and the odd
// count puts the middle of cell 20 at 20.5 * 0.5 = 10.25 from the left side, right on the centre.
TEST(HsmClearing, DiscIsOneSpiralFromTheCentreIntoTheWall) {
    // 10.25 puts a grid cell centre on the disc's centre, so every ring is
    // concentric and the last one stays clear of the wall.
    auto disc = Polygon::circle(0, 0, 10.25);
    ASSERT_TRUE(disc);
    const auto cuts = clear(PolygonSet({*disc}), 2.0);
    ASSERT_EQ(cuts.size(), 1u);
    ASSERT_FALSE(cuts[0].is_loop());
    const auto segs = cuts[0].segments();
    EXPECT_LT(xy(segs.front().start, {0, 0}), 1e-9);
    EXPECT_NEAR(xy(segs.back().end, {0, 0}), 10.25, 0.02);
    for (size_t i = 1; i < segs.size(); ++i) {
        ASSERT_EQ(segs[i].start, segs[i - 1].end);
    }
    // Every point stays inside the disc; no straight jump longer than a step.
    for (const auto& s : segs) {
        EXPECT_LE(xy(s.end, {0, 0}), 10.25 + 1e-6);
        if (!s.is_arc()) {
            EXPECT_LT(xy(s.end, {s.start.x, s.start.y}), 2.0);
        }
    }
    // Turns 2 apart over this disc make a path about pi * 10.25² / 2 = 165 long. Left as lines of
    // 0.2 that would be some 825 segments, so the limit shows that runs are merged.
    EXPECT_LT(segs.size(), 200u);
}

TEST(HsmClearing, AnnulusStartsAtItsHole) {
    auto outer = Polygon::circle(0, 0, 20);
    auto hole = Polygon::circle(0, 0, 5);
    ASSERT_TRUE(outer && hole);
    const auto cuts = clear(PolygonSet({*outer, hole->reversed()}), 2.0);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_FALSE(cuts[0].is_loop());
    const auto segs = cuts[0].segments();
    // The first turn lies one stepover outside the hole: 5 + 2 = 7.
    EXPECT_NEAR(xy(segs.front().start, {0, 0}), 7, 0.1);
    EXPECT_NEAR(xy(segs.back().end, {0, 0}), 20, 0.02);
}

TEST(HsmClearing, NothingToClear) {
    auto disc = Polygon::circle(0, 0, 10);
    for (const double d : {0.0, -1.0}) {
        // A stepover of zero or less is an empty success, not an error, since clear() would report
        // an error as a failure.
        EXPECT_TRUE(clear(PolygonSet({*disc}), d).empty());
    }
    EXPECT_TRUE(clear(PolygonSet{}, 1.0).empty());
    // Thinner than 0.02: vanishes in the opening.
    EXPECT_TRUE(clear(PolygonSet({rect(0, 0, 10, 0.015)}), 1.0).empty());
}

TEST(HsmClearing, SquareWithIslandsCoversTheArea) {
    // A square pocket round two square bosses: every region point lies within
    // the stepover of some cut point.
    const PolygonSet region(
        {rect(0, 0, 40, 30), rect(10, 10, 15, 15).reversed(), rect(25, 12, 30, 20).reversed()});
    const double d = 1.5;
    const auto cuts = clear(region, d);
    ASSERT_FALSE(cuts.empty());
    std::vector<Vec2> points;
    for (const auto& c : cuts) {
        const auto segs = c.segments();
        for (size_t i = 1; i < segs.size(); ++i) {
            ASSERT_EQ(segs[i].start, segs[i - 1].end);
        }
        for (const auto& s : segs) {
            sample_segment(s, points);
        }
    }
    int tested = 0;
    double worst = 0;
    for (double x = 0.5; x < 40; x += 1.0) {
        for (double y = 0.5; y < 30; y += 1.0) {
            // Winding number 0 means the point is inside a boss, where nothing has to be cut.
            if (region.winding_number(x, y) == 0) {
                continue;
            }
            double best = 1e300;
            for (const auto& p : points) {
                best = std::min(best, std::hypot(p.x - x, p.y - y));
            }
            worst = std::max(worst, best);
            ++tested;
        }
    }
    // The grid has 40 * 30 = 1200 points, of which the bosses take 25 and 40, leaving 1135.
    EXPECT_GT(tested, 1000);
    // Between parallel passes 1.5 apart a point is at most 0.75 from a cut; the wider limit leaves
    // room for corners and places where passes meet.
    EXPECT_LT(worst, d) << worst;
}

TEST(HsmClearing, MoreThanAThousandIslandsIsAnError) {
    std::vector<Polygon> squares;
    for (int i = 0; i < 1001; ++i) {
        const double x = (i % 40) * 3.0;
        // The integer division starts a new row after 40 squares. Unit squares at a pitch of 3
        // stay 2 apart, so they count as 1001 separate islands, one above the limit.
        const double y = (i / 40) * 3.0;
        squares.push_back(rect(x, y, x + 1, y + 1));
    }
    auto cuts = hsm_clearing(lib_polygon::Execution::serial(), PolygonSet(std::move(squares)), 2.0);
    ASSERT_FALSE(cuts);
    EXPECT_EQ(cuts.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(cuts.error().message(),
              "Spiral clearing would need at least 1001 islands, more than the limit of 1000; "
              "raise the stepover or simplify the pocket");
}

}  // namespace
}  // namespace rid_uri::operation::pocket::clearing::hsm::hsm_clearing_test
