/*
 * Checks point location from single rings up to whole sets: winding numbers, the 1e-9 boundary
 * band, fill rules, and the grid that speeds up set queries. Simple shapes have answers worked out
 * by hand. The harder cases compare two routes to the same answer: exact arcs against dense
 * chords, batch queries against single ones, and the grid against a plain sum over the polygons.
 */
#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon::location_test {
namespace {

using namespace testing;

constexpr double kPi = std::numbers::pi;

const FillRule kRules[] = {FillRule::NonZero, FillRule::EvenOdd, FillRule::Positive,
                           FillRule::Negative};

TEST(LocationTest, BoundaryOfStraightEdges) {
    const PolygonSet set({square(0, 0, 10, 10)});
    // The expected value is the answer for the ring alone; the loop below adapts it to each fill
    // rule.
    struct Case {
        double x, y;
        PointLocation expected;
    };
    const Case cases[] = {
        {5, 0, PointLocation::OnBoundary},
        {5, 1e-9, PointLocation::OnBoundary},  // within 1e-9 of the line
        {5, -1e-9, PointLocation::OnBoundary},
        {5, 3e-9, PointLocation::Inside},
        {5, -3e-9, PointLocation::Outside},
        {10 + 5e-11, 0, PointLocation::OnBoundary},  // beyond the end by < 1e-9/|e|
        {10, 10, PointLocation::OnBoundary},
        {5, 5, PointLocation::Inside},
        {11, 5, PointLocation::Outside},
    };
    for (const Case& c : cases) {
        for (FillRule rule : kRules) {
            // A counter-clockwise square has winding number 1, which Negative does not fill, so
            // Inside turns into Outside. Boundary answers are the same under every rule because
            // the boundary is tested apart from the winding number.
            const PointLocation expected =
                c.expected == PointLocation::Inside && rule == FillRule::Negative
                    ? PointLocation::Outside
                    : c.expected;
            EXPECT_EQ(set.locate_point(c.x, c.y, rule), expected)
                << c.x << "," << c.y << " rule " << static_cast<int>(rule);
        }
        // The last argument selects even-odd filling; false means any non-zero winding number is
        // inside.
        EXPECT_EQ(set.polygons()[0].locate_point(c.x, c.y, false), c.expected);
    }
}

TEST(LocationTest, CircleWithExactArcs) {
    const Polygon c = *Polygon::circle(0, 0, 1);
    EXPECT_EQ(c.winding_number(0, 0), 1);
    EXPECT_EQ(c.locate_point(0, 0, false), PointLocation::Inside);
    EXPECT_EQ(c.locate_point(1 + 5e-10, 0, false), PointLocation::OnBoundary);
    EXPECT_EQ(c.locate_point(0.8, 0, false), PointLocation::Inside);
    // On the chord between two quadrant vertices, but well inside the arc.
    EXPECT_EQ(c.locate_point(0.5, 0.5, false), PointLocation::Inside);
    // The rounded cosine and sine do not lie exactly on the circle, but their error is far below
    // the 1e-9 band.
    EXPECT_EQ(c.locate_point(std::cos(1.0), std::sin(1.0), false), PointLocation::OnBoundary);
    // Its distance from the centre is 0.72·√2 ≈ 1.018, just beyond the arc.
    EXPECT_EQ(c.locate_point(0.72, 0.72, false), PointLocation::Outside);
    // Level with the top, left of the circle: no crossing.
    EXPECT_EQ(c.winding_number(-5, 1), 0);
    EXPECT_EQ(c.winding_number(-5, -1), 0);
    // The ray toward +x meets the circle at its vertices (−1, 0) and (1, 0), and the two crossings
    // must cancel.
    EXPECT_EQ(c.winding_number(-5, 0), 0);
    // Just above the bottom vertex and just right of the left vertex, where the arc is nearly
    // level or nearly upright and a crossing is easily missed or counted twice.
    EXPECT_EQ(c.winding_number(0, -0.999), 1);
    EXPECT_EQ(c.winding_number(-0.999, 0), 1);
    EXPECT_EQ(c.winding_number(5, 0), 0);

    const Polygon r = c.reversed();
    EXPECT_EQ(r.winding_number(0, 0), -1);
    // Here |x| + |y| = 1.09 puts the point beyond the chord, while the distance from the centre is
    // about 0.995, so the −1 can only come from following the arc itself.
    EXPECT_EQ(r.winding_number(-0.99, 0.1), -1);
}

TEST(LocationTest, ArcWindingMatchesDenseSampling) {
    // A ring mixing straight edges and arcs of both senses and large sweeps.
    const Polygon p =
        *Polygon::with_arcs({{0, 0}, {6, 0}, {6, 4}, {0, 4}},
                            {EdgeArc::active({3, -1}, true), EdgeArc::active({6, 2}, false),
                             EdgeArc::active({3, 4}, true), EdgeArc::straight()});
    // Replaces each arc by 4000 short chords, so that the arc code is compared with plain
    // straight-edge code.
    std::vector<Vec2> dense;
    for (size_t i = 0; i < 4; ++i) {
        const EdgeGeometry g = p.edge(i);
        if (!g.is_arc()) {
            dense.push_back(p.vertices()[i]);
            continue;
        }
        // Stops one step before the end of the arc, because the next edge contributes that point
        // as its own start. Including it would duplicate a vertex.
        for (int k = 0; k < 4000; ++k) {
            dense.push_back(g.arc.point_at(g.arc.start_angle + g.arc.sweep * k / 4000.0));
        }
    }
    const Polygon fine = *Polygon::create(dense);
    // Comparing areas first confirms that the sampled ring follows the same arcs, in the same
    // sense, before any points are compared.
    EXPECT_NEAR(p.signed_area(), fine.signed_area(), 1e-4);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> x(-1, 8), y(-5, 6);
    for (int i = 0; i < 3000; ++i) {
        const double px = x(rng), py = y(rng);
        const PointLocation exact = p.locate_point(px, py, false);
        if (exact == PointLocation::OnBoundary) {
            continue;
        }
        // Skip points within the chord sagitta of the sampled boundary.
        bool near = false;
        for (size_t e = 0; e < 4 && !near; ++e) {
            const EdgeGeometry g = p.edge(e);
            if (g.is_arc()) {
                // The chords stray from the arc by only about 2e-7 for the half circle of radius
                // 3, so a margin of 1e-3 removes the points where the two rings could disagree.
                near = g.arc.distance_to_point(px, py) < 1e-3;
            }
        }
        if (near) {
            continue;
        }
        EXPECT_EQ(p.winding_number(px, py), fine.winding_number(px, py)) << px << "," << py;
    }
}

TEST(LocationTest, ManyPointsAtOnceMatchOneAtATime) {
    // Rings with arcs of both senses, a loop wound twice, and edges a few
    // nanometres long whose boundary tolerance reaches far past their ends.
    const std::vector<Polygon> rings = {
        *Polygon::with_arcs({{0, 0}, {6, 0}, {6, 4}, {0, 4}},
                            {EdgeArc::active({3, -1}, true), EdgeArc::active({6, 2}, false),
                             EdgeArc::active({3, 4}, true), EdgeArc::straight()}),
        *Polygon::create({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}}),
        *Polygon::create({{0, 0}, {2, 0}, {2, 2e-9}, {2 + 3e-9, 2e-9}, {2 + 3e-9, 3}, {0, 3}}),
        *Polygon::circle(1, 1, 2),
    };
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> coordinate(-2, 7);
    // Nudges of up to 3e-9 straddle the 1e-9 band, so points land on both sides of its limit.
    std::uniform_real_distribution<double> nudge(-3e-9, 3e-9);
    for (const Polygon& ring : rings) {
        std::vector<Vec2> points;
        for (int i = 0; i < 2000; ++i) {
            points.push_back({coordinate(rng), coordinate(rng)});
        }
        // On and beside every vertex and edge midpoint, level with them.
        const auto& v = ring.vertices();
        for (size_t i = 0; i < v.size(); ++i) {
            // For an arc edge this is the midpoint of the chord, which is generally off the curve.
            const Vec2 mid = (v[i] + v[(i + 1) % v.size()]) * 0.5;
            for (const Vec2 q : {v[i], mid}) {
                points.push_back(q);
                points.push_back({q.x + nudge(rng), q.y + nudge(rng)});
                // Ten units to the left lies outside each of these rings, at exactly the height of
                // a vertex or midpoint, so the ray passes through that vertex or along a level
                // edge.
                points.push_back({q.x - 10, q.y});
            }
        }
        points.push_back({2 + 1.5e-9, 2e-9 + 0.2});  // past a short edge's end
        // For NaN and infinity no particular answer is demanded, only that the batch gives the
        // same one as the single query.
        points.push_back({std::nan(""), 1});
        points.push_back({1, std::numeric_limits<double>::infinity()});
        // The square wound twice tells the two rules apart: its interior has winding number 2,
        // inside when even_odd is false and outside when it is true.
        for (const bool even_odd : {false, true}) {
            const std::vector<PointLocation> all = ring.locate_points(points, even_odd);
            ASSERT_EQ(all.size(), points.size());
            for (size_t k = 0; k < points.size(); ++k) {
                EXPECT_EQ(all[k], ring.locate_point(points[k].x, points[k].y, even_odd))
                    << points[k].x << "," << points[k].y << " even-odd " << even_odd;
            }
        }
    }
    EXPECT_TRUE(rings[0].locate_points({}, false).empty());
}

TEST(LocationTest, NestedRingsAndFillRules) {
    // Both rings run counter-clockwise, so the inner area counts 1 + 1 = 2, which separates
    // EvenOdd from NonZero.
    const PolygonSet nested({square(0, 0, 10, 10), square(2, 2, 8, 8)});
    EXPECT_EQ(nested.winding_number(5, 5), 2);
    EXPECT_EQ(nested.locate_point(5, 5, FillRule::NonZero), PointLocation::Inside);
    EXPECT_EQ(nested.locate_point(5, 5, FillRule::Positive), PointLocation::Inside);
    EXPECT_EQ(nested.locate_point(5, 5, FillRule::EvenOdd), PointLocation::Outside);
    EXPECT_EQ(nested.locate_point(5, 5, FillRule::Negative), PointLocation::Outside);

    // Reversing the inner ring gives 1 − 1 = 0 in the middle, which none of the four rules fills.
    const PolygonSet holed({square(0, 0, 10, 10), square(2, 2, 8, 8).reversed()});
    for (FillRule rule : kRules) {
        EXPECT_EQ(holed.locate_point(5, 5, rule), PointLocation::Outside);
    }
    EXPECT_EQ(holed.winding_number(5, 5), 0);
    EXPECT_EQ(holed.winding_number(1, 5), 1);
}

TEST(LocationTest, VerticesAndHorizontalEdgesLevelWithThePoint) {
    // A diamond: the ray from (−5, 0) passes through the vertices (−1, 0) and
    // (1, 0), where the boundary crosses that height: counted once each side.
    const Polygon diamond = *Polygon::create({{0, -1}, {1, 0}, {0, 1}, {-1, 0}});
    EXPECT_EQ(diamond.winding_number(-5, 0), 0);
    EXPECT_EQ(diamond.winding_number(0, 0), 1);
    // A ray through the top vertex only touches the boundary there.
    EXPECT_EQ(diamond.winding_number(-5, 1), 0);
    // Level with a horizontal edge, not on it.
    const Polygon sq = square(0, 0, 4, 4);
    // At heights 4 and 0 the ray runs along a horizontal edge, which itself counts as no crossing.
    // The upright sides must still cancel at their ends.
    EXPECT_EQ(sq.winding_number(-1, 4), 0);
    EXPECT_EQ(sq.winding_number(-1, 0), 0);
    // This point lies on the bottom edge and still gets 1: winding_number does not report the
    // boundary, and an upright edge counts at its lower end. Callers that care about the boundary
    // need locate_point.
    EXPECT_EQ(sq.winding_number(2, 0), 1);
}

TEST(PolygonGridTest, Sizing) {
    // Even with no polygons the grid keeps one cell, with zero scales and no ids, and queries on
    // an empty set still give a defined answer.
    const PolygonGrid empty = PolygonSet::build_grid({});
    EXPECT_EQ(empty.grid.columns, 1u);
    EXPECT_EQ(empty.grid.rows, 1u);
    EXPECT_EQ(empty.grid.scale_x, 0.0);
    EXPECT_EQ(empty.grid.scale_y, 0.0);
    EXPECT_TRUE(empty.grid.ids.empty());
    EXPECT_EQ(PolygonSet().winding_number(0, 0), 0);
    EXPECT_EQ(PolygonSet().locate_point(0, 0, FillRule::NonZero), PointLocation::Outside);

    const std::vector<Polygon> one{square(0, 0, 1, 1)};
    const PolygonGrid g1 = PolygonSet::build_grid(one);
    EXPECT_EQ(g1.grid.columns, 1u);
    EXPECT_EQ(g1.grid.rows, 1u);

    // The cell counts follow the shape of the bounds as well as the number of polygons: a box four
    // times as wide as it is tall gets two columns, while the unit square got one.
    const std::vector<Polygon> wide{square(0, 0, 4, 1)};
    const PolygonGrid g2 = PolygonSet::build_grid(wide);
    EXPECT_EQ(g2.grid.columns, 2u);
    EXPECT_EQ(g2.grid.rows, 1u);

    // A degenerate polygon still gets a box of positive size.
    const std::vector<Polygon> point{*Polygon::create({{3, 3}, {3, 3}})};
    const PolygonGrid g3 = PolygonSet::build_grid(point);
    // The box is at least 4e-9 across although both vertices coincide. An extent of zero would
    // leave nothing to divide by when scaling coordinates to cells.
    EXPECT_GE(g3.boxes[0].width(), 4e-9);
    EXPECT_GE(g3.boxes[0].height(), 4e-9);
    EXPECT_GT(g3.grid.scale_x, 0.0);

    // Lines of unit squares with unit gaps, one along x and one along y. Cells should be spent
    // along the long direction only.
    std::vector<Polygon> row, stack, strip;
    for (int i = 0; i < 50; ++i) {
        row.push_back(square(2 * i, 0, 2 * i + 1, 1));
        stack.push_back(square(0, 2 * i, 1, 2 * i + 1));
    }
    for (int i = 0; i < 5000; ++i) {
        strip.push_back(square(2 * i, 0, 2 * i + 1, 1));
    }
    const PolygonGrid gr = PolygonSet::build_grid(row);
    EXPECT_GT(gr.grid.columns, 40u);
    EXPECT_EQ(gr.grid.rows, 1u);
    const PolygonGrid gs = PolygonSet::build_grid(stack);
    EXPECT_EQ(gs.grid.columns, 1u);
    EXPECT_GT(gs.grid.rows, 40u);
    // 5000 polygons in a row would call for more columns, but the count is capped at 2048.
    EXPECT_EQ(PolygonSet::build_grid(strip).grid.columns, 2048u);
}

TEST(PolygonGridTest, InsertListsNewestFirstAndClampsToBorders) {
    // Sixteen unit cells covering (0, 0) to (4, 4).
    EdgeGrid g = EdgeGrid::create(0, 0, 1, 1, 4, 4);
    g.insert(0.5, 0.5, 0.5, 0.5, 7);
    // The box covers the whole grid once its corners are sorted and clamped, so id 9 enters all 16
    // cells.
    g.insert(3.5, 3.5, -10, -10, 9);  // corners swapped, reaching outside
    std::vector<uint32_t> at_origin;
    g.for_each_at(0.2, 0.2, [&](uint32_t id) { at_origin.push_back(id); });
    EXPECT_EQ(at_origin, (std::vector<uint32_t>{9, 7}));
    std::vector<uint32_t> far;
    // A query far outside is clamped to the last cell, which holds id 9 but not id 7.
    g.for_each_at(100, 100, [&](uint32_t id) { far.push_back(id); });
    EXPECT_EQ(far, (std::vector<uint32_t>{9}));
    // One entry for id 7 plus sixteen for id 9.
    EXPECT_EQ(g.ids.size(), 17u);
    // Converting NaN to an unsigned integer is undefined in C++, so it has to be sent to a real
    // column first.
    EXPECT_EQ(g.column_of(std::nan("")), 0u);
}

TEST(PolygonGridTest, GridWindingEqualsPlainSum) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> pos(0, 100), size(0.5, 12), unit(0, 1);
    std::vector<Polygon> polys;
    // About 40% circles, 30% rectangles and 30% triangles, with roughly three in ten reversed, so
    // winding contributions of both signs overlap and may cancel. The added 0.1 keeps a
    // rectangle's height above zero.
    for (int i = 0; i < 300; ++i) {
        const double x = pos(rng), y = pos(rng), s = size(rng);
        Polygon p = unit(rng) < 0.4   ? *Polygon::circle(x, y, s / 2)
                    : unit(rng) < 0.5 ? square(x, y, x + s, y + s * unit(rng) + 0.1)
                                      : *Polygon::create({{x, y}, {x + s, y + s / 3}, {x, y + s}});
        polys.push_back(unit(rng) < 0.3 ? p.reversed() : p);
    }
    const PolygonSet set(polys);
    for (int i = 0; i < 4000; ++i) {
        // Coordinates run from −10 to 110, so some queries fall outside the polygons' usual range
        // and test the grid's borders.
        const double x = pos(rng) * 1.2 - 10, y = pos(rng) * 1.2 - 10;
        int32_t sum = 0;
        bool on_boundary = false;
        for (const Polygon& p : polys) {
            sum += p.winding_number(x, y);
            // One ring's boundary is enough: the set answers OnBoundary even where other polygons
            // cover the point, so the boundary has to outrank the sum.
            on_boundary = on_boundary || p.locate_point(x, y, false) == PointLocation::OnBoundary;
        }
        ASSERT_EQ(set.winding_number(x, y), sum) << x << "," << y;
        const PointLocation expected =
            on_boundary ? PointLocation::OnBoundary
                        : (sum != 0 ? PointLocation::Inside : PointLocation::Outside);
        ASSERT_EQ(set.locate_point(x, y, FillRule::NonZero), expected);
    }
}

}  // namespace
}  // namespace lib_polygon::location_test
