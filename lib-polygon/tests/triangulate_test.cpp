#include "lib_polygon/triangulate.hpp"

#include "triangulate/ear_clipping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace lib_polygon::triangulate_test {
namespace {

using detail::BridgedRing;
using detail::EarClipper;
using detail::hole_precedes;

using Ring = std::vector<Vec2>;
using Tri = std::array<Vec2, 3>;

double shoelace(const Ring& ring) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2.0;
}

double area(const Tri& t) {
    return ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2.0;
}

// The outer ring alone, its grids sized for the outer ring and the holes of
// three or more points, as the triangulation sets it up.
BridgedRing start_ring(const Ring& outer, const std::vector<Ring>& holes) {
    BoundingBox box = BoundingBox::inverted();
    std::size_t count = outer.size();
    for (const Vec2& p : outer) {
        box.include(p);
    }
    for (const Ring& hole : holes) {
        if (hole.size() >= 3) {
            for (const Vec2& p : hole) {
                box.include(p);
            }
            count += hole.size() + 2;
        }
    }
    return BridgedRing::around(outer, box, count);
}

std::vector<Tri> triangulate(const Ring& outer, const std::vector<Ring>& holes) {
    std::vector<Polygon> hole_rings;
    for (const Ring& hole : holes) {
        hole_rings.push_back(Polygon::create(hole).value());
    }
    auto triangles = lib_polygon::triangulate(outer, hole_rings);
    EXPECT_TRUE(triangles.has_value()) << triangles.error().to_string();
    return triangles.value_or(std::vector<Tri>{});
}

bool same(Vec2 a, Vec2 b) {
    return a == b;
}

Ring regular(std::size_t n, double r, double cx = 0, double cy = 0) {
    Ring ring;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        ring.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return ring;
}

TEST(RingGrid, AboutOneItemPerRoughlySquareCell) {
    struct Case {
        BoundingBox box;
        std::size_t count;
        uint32_t columns;
        uint32_t rows;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, 4, 2, 2},
        {{0, 0, 40, 10}, 4, 4, 1},
        {{0, 0, 10, 0}, 5, 5, 1},
        {{0, 0, 0, 0}, 0, 1, 1},
        {{0, 0, 10, 10}, 10'000'000, 2048, 2048},
    };
    for (const Case& c : cases) {
        const EdgeGrid grid = EdgeGrid::sized(c.box, c.count);
        EXPECT_EQ(grid.columns, c.columns) << c.count;
        EXPECT_EQ(grid.rows, c.rows) << c.count;
        EXPECT_EQ(grid.heads.size(), std::size_t{c.columns} * c.rows);
        EXPECT_EQ(grid.scale_x, c.box.width() > 0 ? c.columns / c.box.width() : 0.0);
        EXPECT_EQ(grid.scale_y, c.box.height() > 0 ? c.rows / c.box.height() : 0.0);
    }
}

TEST(EarClipper, ConvexRingsGiveNMinusTwoTrianglesStartingAtTheFirstCorner) {
    // 80 points walk the ring in the ear test, 81 and more use the vertex grid.
    for (std::size_t n : {3u, 4u, 7u, 80u, 81u, 200u}) {
        EarClipper clipper = EarClipper::over(regular(n, 10));
        EXPECT_EQ(clipper.vertices.has_value(), n > 80);
        EXPECT_EQ(clipper.clip_ears(0), std::nullopt) << n;
        ASSERT_EQ(clipper.triangles.size(), n - 2) << n;
        const std::array<std::size_t, 3> first{n - 1, 0, 1};
        EXPECT_EQ(clipper.triangles.front(), first) << n;
        double sum = 0;
        for (const auto& [b, e, a] : clipper.triangles) {
            sum += area({clipper.points[b], clipper.points[e], clipper.points[a]});
        }
        EXPECT_NEAR(sum, shoelace(clipper.points), 1e-9) << n;
    }
}

TEST(EarClipper, CollinearRingStallsAtItsStartAfterOneCircuit) {
    EarClipper clipper = EarClipper::over({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1.5, 1.5}});
    EXPECT_EQ(clipper.clip_ears(2), std::optional<std::size_t>(2));
    EXPECT_TRUE(clipper.triangles.empty());
}

TEST(EarClipper, ACornerWithANotANumberPointIsNoEar) {
    EarClipper clipper = EarClipper::over({{0, 0}, {1, 0}, {NAN, NAN}, {0, 1}});
    EXPECT_EQ(clipper.clip_ears(0), std::optional<std::size_t>(2));
    ASSERT_EQ(clipper.triangles.size(), 1u);
    EXPECT_EQ(clipper.triangles[0], (std::array<std::size_t, 3>{3, 0, 1}));
}

TEST(EarClipper, ClockwiseRingStalls) {
    EarClipper clipper = EarClipper::over({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_EQ(clipper.clip_ears(0), std::optional<std::size_t>(0));
    EXPECT_TRUE(clipper.triangles.empty());
}

TEST(EarClipper, BlockersAreNonConvexPointsInOrOnTheTriangleButNotOnItsCorners) {
    // Ring: a triangle (0,0) (10,0) (5,10) with reflex dents poked into it.
    EarClipper clipper = EarClipper::over({{0, 0},
                                           {10, 0},
                                           {5, 10},
                                           {5, 0},    // 3: on the edge (0,0)-(10,0), flat
                                           {5, 5},    // 4: inside
                                           {20, 20},  // 5: outside the box
                                           {10, 0},   // 6: on a corner exactly
                                           {30, 30}});
    const std::array<std::size_t, 3> triangle{0, 1, 2};
    const BoundingBox box{0, 0, 10, 10};
    // Make 3, 4 and 6 reflex or flat, and 7 convex, through their neighbours.
    clipper.prev = {7, 0, 1, 5, 7, 4, 4, 3};
    clipper.next = {1, 2, 3, 5, 6, 4, 7, 0};
    // 3: prev (20,20), next (20,20) -> cross 0, flat: blocks from the edge.
    EXPECT_TRUE(clipper.blocks_ear(3, triangle, box));
    // 4: with neighbours (30,30) and (10,0) it is convex; swapped, reflex.
    EXPECT_FALSE(clipper.blocks_ear(4, triangle, box));
    clipper.prev[4] = 6;
    clipper.next[4] = 7;
    EXPECT_TRUE(clipper.blocks_ear(4, triangle, box));
    EXPECT_FALSE(clipper.blocks_ear(5, triangle, box));  // outside the box
    EXPECT_FALSE(clipper.blocks_ear(6, triangle, box));  // equals corner (10,0)
    EXPECT_FALSE(clipper.blocks_ear(1, triangle, box));  // a corner itself
}

TEST(EarClipper, ThreePointsGiveOneTriangleThenFinish) {
    EarClipper clipper = EarClipper::over({{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(clipper.clip_ears(0), std::nullopt);
    ASSERT_EQ(clipper.triangles.size(), 1u);
    EXPECT_EQ(clipper.triangles[0], (std::array<std::size_t, 3>{2, 0, 1}));
    EXPECT_TRUE(clipper.removed[0]);
    EXPECT_EQ(clipper.clip_ears(1), std::nullopt);
    EXPECT_EQ(clipper.triangles.size(), 1u);
}

TEST(EarClipper, ReflexVertexOnTheEdgeOfACandidateBlocksIt) {
    // The reflex dent (2,2) lies exactly on the edge from (4,0) to (0,4) of
    // the candidate ear at point 0, so that ear is not clipped first.
    EarClipper clipper = EarClipper::over({{0, 0}, {4, 0}, {3, 3}, {2, 2}, {1, 3}, {0, 4}});
    EXPECT_TRUE(clipper.blocks_ear(3, {5, 0, 1}, BoundingBox{0, 0, 4, 4}));
    EXPECT_EQ(clipper.clip_ears(0), std::nullopt);
    ASSERT_EQ(clipper.triangles.size(), 4u);
    EXPECT_NE(clipper.triangles.front(), (std::array<std::size_t, 3>{5, 0, 1}));
    double sum = 0;
    for (const auto& [b, e, a] : clipper.triangles) {
        sum += area({clipper.points[b], clipper.points[e], clipper.points[a]});
    }
    EXPECT_DOUBLE_EQ(sum, shoelace(clipper.points));
}

TEST(BridgedRing, SquareHoleIsBridgedFromItsFirstRightmostPointToTheEdgeOnItsRight) {
    const Ring outer{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Ring hole{{4, 4}, {4, 6}, {6, 6}, {6, 4}};  // clockwise
    BridgedRing ring = start_ring(outer, {hole});
    ring.bridge_hole(hole);
    ASSERT_EQ(ring.points.size(), 10u);
    // The ray from (6,6) meets the edge (10,0)-(10,10); both ends have x 10, so
    // the bridge goes to its start, point 1.
    EXPECT_EQ(ring.next[1], 4u);
    EXPECT_TRUE(same(ring.points[4], {6, 6}));
    EXPECT_TRUE(same(ring.points[5], {6, 4}));
    EXPECT_TRUE(same(ring.points[6], {4, 4}));
    EXPECT_TRUE(same(ring.points[7], {4, 6}));
    // The bridge's return side is moved 1e-7 clockwise of the direction K -> M.
    const double len = std::hypot(-4.0, 6.0);
    EXPECT_DOUBLE_EQ(ring.points[8].x, 6 + 6 / len * 1e-7);
    EXPECT_DOUBLE_EQ(ring.points[8].y, 6 + 4 / len * 1e-7);
    EXPECT_DOUBLE_EQ(ring.points[9].x, 10 + 6 / len * 1e-7);
    EXPECT_EQ(ring.next[9], 2u);
    EXPECT_EQ(ring.prev[2], 9u);
    for (std::size_t i = 4; i < 9; ++i) {
        EXPECT_EQ(ring.next[i], i + 1);
        EXPECT_EQ(ring.prev[i + 1], i);
    }

    const std::vector<Tri> tris = triangulate(outer, {hole});
    ASSERT_EQ(tris.size(), 8u);
    double sum = 0;
    for (const Tri& t : tris) {
        EXPECT_GT(area(t), 0);
        sum += area(t);
    }
    EXPECT_NEAR(sum, 96.0, 1e-5);
    // Either winding of the hole gives the same result.
    Ring ccw_hole(hole.rbegin(), hole.rend());
    const std::vector<Tri> again = triangulate(outer, {ccw_hole});
    EXPECT_EQ(again.size(), 8u);
}

TEST(BridgedRing, HoleWithNothingToItsRightIsLeftOut) {
    const Ring outer{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Ring hole{{20, 4}, {20, 6}, {22, 6}, {22, 4}};
    BridgedRing ring = start_ring(outer, {hole});
    const BridgedRing before = ring;
    ring.bridge_hole(hole);
    EXPECT_EQ(ring.points.size(), before.points.size());
    EXPECT_EQ(ring.next, before.next);
    EXPECT_EQ(ring.edges.ids, before.edges.ids);
    EXPECT_EQ(triangulate(outer, {hole}).size(), 2u);
    ring.bridge_hole({});
    EXPECT_EQ(ring.points.size(), before.points.size());
}

TEST(BridgedRing, HolesAreBridgedByGreatestXThenInInputOrder) {
    const Ring a{{1, 1}, {1, 2}, {2, 2}};
    const Ring b{{5, 1}, {5, 2}, {6, 2}};
    const Ring c{{0, 5}, {1, 6}, {2, 5}};  // same key as a
    EXPECT_TRUE(hole_precedes(b, a));
    EXPECT_FALSE(hole_precedes(a, b));
    EXPECT_FALSE(hole_precedes(a, c));
    EXPECT_FALSE(hole_precedes(c, a));
    EXPECT_TRUE(hole_precedes(a, {}));  // an empty hole's key is -infinity
    std::vector<Ring> holes{a, c, b};
    std::stable_sort(holes.begin(), holes.end(),
                     [](const Ring& x, const Ring& y) { return hole_precedes(x, y); });
    EXPECT_TRUE(same(holes[0][0], b[0]));
    EXPECT_TRUE(same(holes[1][0], a[0]));
    EXPECT_TRUE(same(holes[2][0], c[0]));
}

TEST(BridgedRing, RayThroughAVertexCountsTheEdgeRisingFromIt) {
    // The ray y = 5 from (6,5) passes the vertex (12,5): of its two edges only
    // the one whose other end lies above the line counts.
    const Ring outer{{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}};
    const Ring hole{{4, 4}, {4, 6}, {6, 5}};
    BridgedRing ring = start_ring(outer, {hole});
    ring.bridge_hole(hole);
    ASSERT_EQ(ring.points.size(), 10u);
    EXPECT_EQ(ring.next[2], 5u);
    EXPECT_TRUE(same(ring.points[5], {6, 5}));
}

TEST(BridgedRing, EqualCrossingsGoToTheLowerEdgeIndex) {
    // Edges 1 and 3 both cross y = 0 at x = 10; edge 1 ends the bridge at its
    // start (10,-5), edge 3 would have given (12,-5).
    const Ring outer{{0, -10}, {10, -5}, {10, 5}, {8, 5}, {12, -5}, {20, -10}, {20, 10}, {0, 10}};
    const Ring hole{{1, -1}, {1, 1}, {2, 0}};
    BridgedRing ring = start_ring(outer, {hole});
    ring.bridge_hole(hole);
    ASSERT_EQ(ring.points.size(), 13u);
    EXPECT_EQ(ring.next[1], 8u);
}

TEST(BridgedRing, AReflexVertexHidingTheHitEndBecomesTheBridgeEnd) {
    // The notch vertex (6,3) lies in the triangle of M (2,5), H (10,5) and
    // P (10,0) and is reflex, so the bridge goes to it.
    const Ring outer{{0, 0}, {5, 0}, {6, 3}, {7, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Ring hole{{1, 4}, {1, 6}, {2, 5}};
    BridgedRing ring = start_ring(outer, {hole});
    ring.bridge_hole(hole);
    EXPECT_EQ(ring.next[2], 7u);
    const std::vector<Tri> tris = triangulate(outer, {hole});
    EXPECT_EQ(tris.size(), 7 + 3 + 2 - 2u);
    double sum = 0;
    for (const Tri& t : tris) {
        sum += area(t);
    }
    EXPECT_NEAR(sum, shoelace(outer) + shoelace(hole), 1e-5);
}

// Star-shaped rings around a centre: radii drawn at sorted angles.
Ring star(std::mt19937& rng, Vec2 c, double r_min, double r_max, std::size_t n, bool clockwise) {
    std::uniform_real_distribution<double> radius(r_min, r_max);
    Ring ring;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double r = radius(rng);
        ring.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    if (clockwise) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

TEST(Triangulation, RandomStarRingsWithHolesCoverTheirAreaWithNPlusTwoHMinusTwoTriangles) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 40; ++round) {
        const std::size_t outer_n = 6 + rng() % 150;
        const Ring outer = star(rng, {0, 0}, 60, 100, outer_n, false);
        // Holes on a lattice well inside the outer's inner radius, each of
        // radius below half the spacing, so they never touch.
        std::vector<Ring> holes;
        const std::size_t hole_count = rng() % 9;
        std::vector<Vec2> sites;
        for (int gx = -2; gx <= 2; ++gx) {
            for (int gy = -2; gy <= 2; ++gy) {
                sites.push_back({gx * 16.0, gy * 16.0});
            }
        }
        std::shuffle(sites.begin(), sites.end(), rng);
        std::size_t total = outer_n;
        double expected = shoelace(outer);
        for (std::size_t h = 0; h < hole_count; ++h) {
            const std::size_t n = 3 + rng() % 30;
            holes.push_back(star(rng, sites[h], 2, 7, n, rng() % 2 == 0));
            total += n;
            expected -= std::abs(shoelace(holes.back()));
        }
        const std::vector<Tri> tris = triangulate(outer, holes);
        EXPECT_EQ(tris.size(), total + 2 * hole_count - 2) << "round " << round;
        double sum = 0;
        for (const Tri& t : tris) {
            EXPECT_GE(area(t), -1e-12);
            sum += area(t);
        }
        EXPECT_NEAR(sum, expected, 1e-4) << "round " << round;
    }
}

TEST(Triangulation, RefusesNonFiniteVertices) {
    const Ring square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        Ring outer;
        std::string message;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {NAN, 10}, {0, 10}}, "outer ring vertex 2 is not finite (NaN, 10)"},
        {{{0, 0}, {INFINITY, 0}, {0, 10}}, "outer ring vertex 1 is not finite (inf, 0)"},
    };
    for (const Case& c : cases) {
        const auto result = lib_polygon::triangulate(c.outer, {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, PolygonError::Kind::InvalidArgument);
        EXPECT_NE(result.error().to_string().find(c.message), std::string::npos)
            << result.error().to_string();
    }
    EXPECT_TRUE(lib_polygon::triangulate(square, {}).has_value());
}

TEST(Triangulation, DegenerateRemainderIsDroppedAfterAStall) {
    // The repeated corner stalls the first pass; dropping it lets the second
    // pass finish the ring.
    const std::vector<Tri> tris = triangulate({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, {});
    const std::vector<Tri> expected{{Vec2{0, 10}, Vec2{0, 0}, Vec2{10, 0}},
                                    {Vec2{10, 0}, Vec2{10, 10}, Vec2{0, 10}}};
    EXPECT_EQ(tris, expected);
    EXPECT_TRUE(triangulate({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {}).empty());  // clockwise
}

}  // namespace
}  // namespace lib_polygon::triangulate_test
