/*
 * Checks offsetting at three levels: the points placed at one corner, the raw ring built from
 * them, and the finished region after the raw rings are united. The same union also turns an open
 * polyline into a band of given half-width. Most results are compared with areas that follow from
 * geometry, such as perimeter times distance plus corner sectors. Further tests cover the verify
 * option, equal results on several threads, and the rule that an incomplete union must surface as
 * an error.
 */
#include "lib_polygon/offset.hpp"

#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "lib_polygon/boolean.hpp"

namespace lib_polygon::offset_test {
namespace {

using namespace testing;

constexpr double kPi = std::numbers::pi;

void expect_point(Vec2 actual, Vec2 expected, double tol = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
}

// Options other than the join and miter limit, such as verify and execution, stay at their
// defaults.
OffsetOptions with_join(JoinStyle join, double miter_limit = 2.0) {
    OffsetOptions o;
    o.join = join;
    o.miter_limit = miter_limit;
    return o;
}

// Corner (10, 0) of the counter-clockwise square (0,0)–(10,10).
JoinVertex square_corner_vertex() {
    // In order: the vertex, the previous vertex, the unit outward normals of the incoming and
    // outgoing edges, and the arc slots of those two edges. The bottom edge faces (0, −1) and the
    // right edge (1, 0).
    return JoinVertex{{10, 0}, {0, 0}, {0, -1}, {1, 0}, EdgeArc::straight(), EdgeArc::straight()};
}

TEST(OffsetJoinTest, SquareCornerByJoinStyle) {
    const JoinVertex v = square_corner_vertex();
    {
        OffsetRing ring;
        // The corner is moved along each normal to (10, −1) and (11, 0). The arc slot belongs to
        // the edge leaving its point, so slot 0 holds the join arc about the original corner and
        // slot 1 starts the next straight side.
        offset_join(v, {1.0, 0.5, JoinStyle::Round}, std::nullopt, std::nullopt, ring);
        ASSERT_EQ(ring.points.size(), 2u);
        expect_point(ring.points[0], {10, -1});
        EXPECT_EQ(ring.slots[0], EdgeArc::active({10, 0}, false));
        expect_point(ring.points[1], {11, 0});
        EXPECT_TRUE(ring.slots[1].is_straight());
    }
    {
        OffsetRing ring;
        // The two offset lines y = −1 and x = 11 are extended until they cross, so a single point
        // is enough.
        offset_join(v, {1.0, 0.5, JoinStyle::Miter}, std::nullopt, std::nullopt, ring);
        ASSERT_EQ(ring.points.size(), 1u);
        expect_point(ring.points[0], {11, -1});
    }
    {
        OffsetRing ring;
        // The corner is cut square to its bisector at distance 1 from the vertex. On the cut (x −
        // 10) − y = √2, so y = −1 gives x = 10 + √2 − 1, and x = 11 gives y = 1 − √2.
        offset_join(v, {1.0, 0.5, JoinStyle::Square}, std::nullopt, std::nullopt, ring);
        ASSERT_EQ(ring.points.size(), 2u);
        expect_point(ring.points[0], {10.0 + std::sqrt(2.0) - 1.0, -1});
        expect_point(ring.points[1], {11, 1.0 - std::sqrt(2.0)});
    }
    {
        // Concave: the detour through the vertex.
        OffsetRing ring;
        // The two offset edges overlap here, so the ring goes back through the original vertex.
        // The extra loops this makes are left for the later union to remove.
        offset_join(v, {-1.0, 0.5, JoinStyle::Round}, std::nullopt, std::nullopt, ring);
        ASSERT_EQ(ring.points.size(), 3u);
        expect_point(ring.points[0], {10, 1});
        expect_point(ring.points[1], {10, 0});
        expect_point(ring.points[2], {9, 0});
    }
    {
        OffsetRing ring;
        // Below 1e-9 the corner is not moved at all, so the vertex is compared exactly.
        offset_join(v, {5e-10, 0.5, JoinStyle::Round}, std::nullopt, std::nullopt, ring);
        ASSERT_EQ(ring.points.size(), 1u);
        EXPECT_EQ(ring.points[0], (Vec2{10, 0}));
    }
}

TEST(OffsetJoinTest, NearlyStraightTurnsTakeTheMiterDependingOnDistance) {
    const double a = 5.0 * kPi / 180.0;
    const Vec2 f{0, -1};
    const Vec2 g{std::sin(a), -std::cos(a)};  // a left turn of 5°
    const JoinVertex v{{0, 0}, {-10, 0}, f, g, EdgeArc::straight(), EdgeArc::straight()};
    for (JoinStyle style : {JoinStyle::Round, JoinStyle::Square}) {
        OffsetRing ring;
        offset_join(v, {1.0, 0.5, style}, std::nullopt, std::nullopt, ring);
        ASSERT_EQ(ring.points.size(), 1u);
        // The miter tip is the sum of the normals divided by 1 + f·g. For a 5° turn it lies 1/cos
        // 2.5° ≈ 1.00095 from the vertex, barely beyond the arc it replaces.
        expect_point(ring.points[0], (f + g) * (1.0 / (dot(f, g) + 1.0)));
    }
    OffsetRing ring;
    // That excess grows with the distance: at 1000 the tip would overshoot by about 0.95, so the
    // round join needs its two points again.
    offset_join(v, {1000.0, 0.5, JoinStyle::Round}, std::nullopt, std::nullopt, ring);
    EXPECT_EQ(ring.points.size(), 2u);
}

TEST(OffsetJoinTest, ConcaveSpikeUsesTheJoinStyle) {
    // Turning back by 175°: dot ≈ −0.996 ≤ −0.99.
    const double a = 175.0 * kPi / 180.0;
    const Vec2 f{0, -1};
    const Vec2 g{-std::sin(a), -std::cos(a)};
    const JoinVertex v{{0, 0}, {-10, 0}, f, g, EdgeArc::straight(), EdgeArc::straight()};
    // A negative product of distance and cross product marks the corner as concave for this
    // offset. The ordinary concave path would give three points, whereas the spike gives two
    // joined by an arc.
    ASSERT_LT(1.0 * cross(f, g), 0.0);
    OffsetRing ring;
    offset_join(v, {1.0, 0.5, JoinStyle::Round}, std::nullopt, std::nullopt, ring);
    ASSERT_EQ(ring.points.size(), 2u);
    EXPECT_TRUE(ring.slots[0].is_active());
}

TEST(OffsetJoinTest, TangentArcAndLineMeetAtOnePoint) {
    // A counter-clockwise quarter arc about (0, 0) from (0, -5)… ending at
    // (5, 0) with travel +y, followed by a straight edge going +y.
    const JoinVertex v{
        {5, 0}, {0, -5}, {1, 0}, {1, 0}, EdgeArc::active({0, 0}, false), EdgeArc::straight()};
    // The offset arc has radius 6 about (0, 0) and the offset line is x = 6, so they touch at (6,
    // 0) without crossing. Rounding moves a tangent contact much more than a clean crossing, hence
    // the looser tolerance.
    const auto meet = offset_curves_meet(v, 1.0);
    ASSERT_TRUE(meet.has_value());
    expect_point(*meet, {6, 0}, 1e-6);
    OffsetRing ring;
    offset_join(v, {1.0, 0.5, JoinStyle::Round}, std::nullopt, std::nullopt, ring);
    // Since the curves already meet, no join arc is inserted, whatever the style.
    ASSERT_EQ(ring.points.size(), 1u);
    expect_point(ring.points[0], {6, 0}, 1e-6);
}

TEST(OffsetPolygonTest, EarlyOutsAndConcaveJoins) {
    const Polygon sq = square(0, 0, 10, 10);
    // An inset of 5 is half the width, so no area is left and the ring is dropped before any
    // corner is built.
    EXPECT_FALSE(offset_polygon({-5.0, 0.5, JoinStyle::Round}, sq).has_value());
    const auto inset = offset_polygon({-4.9, 0.5, JoinStyle::Round}, sq);
    ASSERT_TRUE(inset.has_value());
    // Four corners, each concave for an inset and so giving three points. The ring still crosses
    // itself at this stage.
    EXPECT_EQ(inset->vertices().size(), 12u);
    // A clockwise ring is never dropped by the early out.
    EXPECT_TRUE(offset_polygon({-50.0, 0.5, JoinStyle::Round}, sq.reversed()).has_value());
    // Built without validation, since a ring of one vertex has no edge to offset.
    const Polygon single = Polygon::from_parts_unchecked({{1, 1}}, {});
    EXPECT_FALSE(offset_polygon({1.0, 0.5, JoinStyle::Round}, single).has_value());
}

TEST(OffsetPolygonTest, CircleKeepsItsCentreAndQuarterArcsStaySeparate) {
    const Polygon circle = *Polygon::circle(0, 0, 5);
    const auto grown = offset_polygon({1.0, 0.5, JoinStyle::Round}, circle);
    ASSERT_TRUE(grown.has_value());
    // Neighbouring quarters share their normal at each vertex, so every join reduces to one point.
    // The arcs must also stay four rather than merge into a full turn.
    ASSERT_EQ(grown->vertices().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(length(grown->vertices()[i]), 6.0, 1e-12);
        EXPECT_TRUE(grown->edge_arc(i).is_active());
        expect_point(grown->edge_arc(i).center, {0, 0}, 1e-12);
    }
    EXPECT_NEAR(grown->signed_area(), 36.0 * kPi, 1e-9);

    // Offset radius 0.005: every arc collapses onto the centre.
    const auto collapsed = offset_polygon({-4.995, 0.5, JoinStyle::Round}, circle);
    ASSERT_TRUE(collapsed.has_value());
    for (size_t i = 0; i < collapsed->vertices().size(); ++i) {
        expect_point(collapsed->vertices()[i], {0, 0}, 1e-12);
        EXPECT_TRUE(collapsed->edge_arc(i).is_straight());
    }
}

TEST(OffsetPolygonTest, FlattenedChordsAreOffsetAsArcs) {
    // A circle of radius 5 cut into 8 chords that remember their arc.
    std::vector<Vec2> pts;
    std::vector<EdgeArc> slots;
    for (int i = 0; i < 8; ++i) {
        const double a = i * kPi / 4.0;
        pts.push_back({5 * std::cos(a), 5 * std::sin(a)});
        // A flattened slot marks a straight chord that still carries the centre and sense of the
        // arc it came from.
        slots.push_back(EdgeArc::flattened({0, 0}, false));
    }
    const Polygon ring = *Polygon::with_arcs(pts, slots);
    const auto grown = offset_polygon({1.0, 0.5, JoinStyle::Round}, ring);
    ASSERT_TRUE(grown.has_value());
    EXPECT_TRUE(grown->has_active_arcs());
    // The full disc of radius 6 has area 113.1. An octagon with corners at that radius has only
    // about 101.8, so this shows that true arcs came back.
    EXPECT_NEAR(grown->signed_area(), 36.0 * kPi, 1e-9);
    for (const Vec2 p : grown->vertices()) {
        EXPECT_NEAR(length(p), 6.0, 1e-9);
    }
}

TEST(OffsetPolygonTest, FlatArcsBecomeStraightAndNearlyConcentricArcsMerge) {
    // A square whose bottom edge is a very large, nearly flat arc.
    {
        // Over a chord of 10 and a radius of about 1e12, the arc bulges by only about 1.25e-11, so
        // treating it as straight loses nothing measurable.
        const Polygon ring =
            *Polygon::with_arcs({{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                {EdgeArc::active({5, 1e12}, false), EdgeArc::straight(),
                                 EdgeArc::straight(), EdgeArc::straight()});
        const auto out = offset_polygon({0.5, 0.5, JoinStyle::Miter}, ring);
        ASSERT_TRUE(out.has_value());
        EXPECT_FALSE(out->has_active_arcs());
    }
    // Two arcs of radius 5 about centres `gap` apart, each sweeping 60°,
    // closed by straight edges through far points; offset by a tiny 1e-6 so
    // that only coalescing acts on them.
    for (const auto& [gap, merged] : {std::pair{0.003, true}, std::pair{0.006, false}}) {
        const Vec2 c1{0, 0};
        const Vec2 c2{gap, 0};
        const Vec2 a{5, 0};
        const Vec2 b{5 * std::cos(kPi / 3), 5 * std::sin(kPi / 3)};
        // Second arc about c2 from b to the point at 120° on its circle; its
        // start b is moved onto c2's circle radius by construction below.
        const double r2 = length(b - c2);
        const Vec2 e = c2 + Vec2{r2 * std::cos(2 * kPi / 3), r2 * std::sin(2 * kPi / 3)};
        const Polygon ring =
            *Polygon::with_arcs({a, b, e, {-10, 0}, {0, -10}},
                                {EdgeArc::active(c1, false), EdgeArc::active(c2, false),
                                 EdgeArc::straight(), EdgeArc::straight(), EdgeArc::straight()});
        const auto out = offset_polygon({1e-6, 0.5, JoinStyle::Miter}, ring);
        ASSERT_TRUE(out.has_value());
        // A merged pair leaves one active slot and a separate pair leaves two. This fixes the
        // limit only to somewhere between a gap of 0.003 and one of 0.006.
        size_t arcs = 0;
        for (const EdgeArc& s : out->edge_arcs()) {
            arcs += s.is_active() ? 1 : 0;
        }
        EXPECT_EQ(arcs, merged ? 1u : 2u) << "gap " << gap;
    }
}

TEST(PolygonOffsetTest, SquareByJoinStyle) {
    const PolygonSet set({square(0, 0, 10, 10)});
    {
        const PolygonSet out = *polygon_offset(set, 1.0, with_join(JoinStyle::Round));
        ASSERT_EQ(out.size(), 1u);
        // Area 100, plus four side strips of 10 × 1, plus four quarter discs that make up one disc
        // of radius 1.
        EXPECT_NEAR(total_area(out), 140.0 + kPi, 1e-9);
        size_t arcs = 0;
        for (const EdgeArc& s : out.polygons()[0].edge_arcs()) {
            arcs += s.is_active() ? 1 : 0;
        }
        EXPECT_EQ(arcs, 4u);
        const BoundingBox b = out.bounds();
        EXPECT_NEAR(b.min_x, -1, 1e-9);
        EXPECT_NEAR(b.max_y, 11, 1e-9);
    }
    {
        // A right-angled tip lies √2 ≈ 1.414 times the distance from its corner, which a limit of
        // 2 allows. The result is a full 12 × 12 square.
        const PolygonSet out = *polygon_offset(set, 1.0, with_join(JoinStyle::Miter, 2.0));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out.polygons()[0].vertices().size(), 4u);
        EXPECT_NEAR(total_area(out), 144.0, 1e-9);
        const BoundingBox b = out.bounds();
        EXPECT_NEAR(b.min_x, -1, 1e-12);
        EXPECT_NEAR(b.min_y, -1, 1e-12);
        EXPECT_NEAR(b.max_x, 11, 1e-12);
        EXPECT_NEAR(b.max_y, 11, 1e-12);
    }
    {
        // A limit of 1.2 squares each corner off: each cut is (√2 − 1)².
        const PolygonSet out = *polygon_offset(set, 1.0, with_join(JoinStyle::Miter, 1.2));
        // The cut removes a right triangle with legs 2 − √2 ≈ 0.586, whose area is about 0.1716,
        // the same as (√2 − 1)². The limit of 1.2 is below 1.414, so this happens at each corner.
        const double cut = (std::sqrt(2.0) - 1.0) * (std::sqrt(2.0) - 1.0);
        EXPECT_NEAR(total_area(out), 144.0 - 4 * cut, 1e-9);
        EXPECT_EQ(out.polygons()[0].vertices().size(), 8u);
    }
    // A region that vanishes is a valid, empty result and not an error.
    EXPECT_TRUE(polygon_offset(set, -5.0, with_join(JoinStyle::Round))->empty());
    {
        // Only a square of side 10 − 9.8 = 0.2 survives, and the detours at its concave corners
        // must be gone after the union.
        const PolygonSet out = *polygon_offset(set, -4.9, with_join(JoinStyle::Round));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(total_area(out), 0.04, 1e-12);
        const BoundingBox b = out.bounds();
        EXPECT_NEAR(b.min_x, 4.9, 1e-12);
        EXPECT_NEAR(b.max_x, 5.1, 1e-12);
        EXPECT_NEAR(b.min_y, 4.9, 1e-12);
        EXPECT_NEAR(b.max_y, 5.1, 1e-12);
    }
}

TEST(PolygonOffsetTest, RoundedSquareGrowsAndLosesItsFilletsUnderAnInset) {
    // The square (0,0)–(10,10) with fillets of radius 1.
    const Polygon rounded = *Polygon::with_arcs(
        {{1, 0}, {9, 0}, {10, 1}, {10, 9}, {9, 10}, {1, 10}, {0, 9}, {0, 1}},
        {EdgeArc::straight(), EdgeArc::active({9, 1}, false), EdgeArc::straight(),
         EdgeArc::active({9, 9}, false), EdgeArc::straight(), EdgeArc::active({1, 9}, false),
         EdgeArc::straight(), EdgeArc::active({1, 1}, false)});
    const PolygonSet set({rounded});
    const PolygonSet grown = polygon_offset_unchecked(set, 1.0, with_join(JoinStyle::Round));
    ASSERT_EQ(grown.size(), 1u);
    // The fillets grow to radius 2 on a 12 × 12 square: 144 − (16 − 4π) = 128 + 4π.
    EXPECT_NEAR(total_area(grown), 128.0 + 4 * kPi, 1e-9);
    // Under an inset of 2 every fillet collapses and is bridged by the
    // crossing of its neighbours' offsets: a sharp square.
    const PolygonSet inset = polygon_offset_unchecked(set, -2.0, with_join(JoinStyle::Round));
    ASSERT_EQ(inset.size(), 1u);
    EXPECT_NEAR(total_area(inset), 36.0, 1e-9);
    EXPECT_FALSE(inset.polygons()[0].has_active_arcs());
    // Looks at the ring before the union: its vertices must already sit at the corners of the
    // square from 2 to 8, so the bridging is done by the ring builder and not by the later
    // clean-up.
    const auto raw = offset_polygon({-2.0, 0.5, JoinStyle::Round}, rounded);
    ASSERT_TRUE(raw.has_value());
    for (const Vec2 p : raw->vertices()) {
        EXPECT_TRUE((std::fabs(p.x - 2) < 1e-9 || std::fabs(p.x - 8) < 1e-9) &&
                    (std::fabs(p.y - 2) < 1e-9 || std::fabs(p.y - 8) < 1e-9));
    }
}

TEST(PolygonOffsetTest, OrientationRuleHolesAndTinyDistances) {
    // Only clockwise rings: offset as if each were an outer ring.
    const PolygonSet cw({square(0, 0, 10, 10).reversed()});
    const PolygonSet grown = polygon_offset_unchecked(cw, 1.0, with_join(JoinStyle::Round));
    ASSERT_EQ(grown.size(), 1u);
    // Only the size of the area is checked, which leaves the orientation of the result open.
    EXPECT_NEAR(std::fabs(total_area(grown)), 140.0 + kPi, 1e-9);

    // A 1 mm hole closes under a 1 mm growth.
    const PolygonSet holed({square(0, 0, 10, 10), square(4.5, 4.5, 5.5, 5.5).reversed()});
    const PolygonSet filled = polygon_offset_unchecked(holed, 1.0, with_join(JoinStyle::Round));
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_GT(filled.polygons()[0].signed_area(), 0.0);

    // A distance below 1e-9 returns the input rings.
    const PolygonSet same = polygon_offset_unchecked(holed, 5e-10, with_join(JoinStyle::Round));
    // Compares the rings themselves and not just the area, so the input must pass through
    // untouched and in the same order.
    EXPECT_EQ(same.polygons(), holed.polygons());
    // Nothing to offset gives an empty set, whatever the distance.
    EXPECT_TRUE(polygon_offset_unchecked(PolygonSet{}, 1.0, {}).empty());
}

TEST(PolygonOffsetTest, VerifyPassesOutwardOffsetsOfConvexRings) {
    const PolygonSet set({square(0, 0, 10, 10), *Polygon::circle(30, 5, 4)});
    for (JoinStyle join : {JoinStyle::Round, JoinStyle::Miter, JoinStyle::Square}) {
        // With verify on, polygon_offset also measures how near the result comes to the input
        // boundary. These cases must pass for every join style, including the inset by 1.
        OffsetOptions o = with_join(join);
        o.verify = true;
        for (double d : {0.5, 2.0, -1.0}) {
            const auto out = polygon_offset(set, d, o);
            ASSERT_TRUE(out.has_value()) << out.error().to_string();
            EXPECT_FALSE(out->empty());
        }
    }
}

TEST(PolygonOffsetTest, OvershootIsReportedWhenAResultVertexNearsTheInput) {
    // A small island that the inset removes lies next to the corner (1, 1)
    // of the inset square: that vertex is only 0.28 from the input boundary.
    const PolygonSet set({square(0, 0, 10, 10), square(1.2, 1.2, 1.3, 1.3)});
    OffsetOptions o = with_join(JoinStyle::Miter);
    // The unchecked form returns the inset square. The small island is 0.1 wide and vanishes, but
    // its boundary still counts when verify measures distances.
    EXPECT_EQ(polygon_offset_unchecked(set, -1.0, o).size(), 1u);
    o.verify = true;
    const auto out = polygon_offset(set, -1.0, o);
    ASSERT_FALSE(out.has_value());
    const PolygonError& e = out.error();
    EXPECT_EQ(e.kind, PolygonError::Kind::OffsetOvershoot);
    expect_point(e.vertex, {1, 1});
    // The nearest input point to (1, 1) is the island's corner (1.2, 1.2), which is 0.2·√2 away.
    EXPECT_NEAR(e.measured, 0.2 * std::sqrt(2.0), 1e-12);
    // The error carries the size of the distance without its sign, although the call passed −1.
    EXPECT_DOUBLE_EQ(e.offset, 1.0);
    EXPECT_EQ(e.to_string(),
              "offset result vertex (1.0, 1.0) is 0.282843 from the input boundary but the "
              "offset distance is 1.000000: the offset gouged 0.717157 inside the true offset");
}

// Convex rings whose corners all turn by more than 10°: with round joins the
// offset area is A + perimeter·r + π·r².
TEST(PolygonOffsetTest, ConvexAreaGrowsBySteinerFormula) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        // Gives 3 to 14 corners. Even 14 gaps of 12° take up only 168° of the full turn, so free
        // stays positive.
        const int n = 3 + static_cast<int>(unit(rng) * 12);
        // Random angles with gaps of at least 12° between neighbours, on an
        // ellipse (convex), so every corner turns by more than 10°.
        std::vector<double> angles;
        const double min_gap = 12.0 * kPi / 180.0;
        const double free = 2 * kPi - n * min_gap;
        std::vector<double> w(n);
        double sum = 0;
        for (double& x : w) {
            // Weights from 0.2 to 1.2 share out the free angle, so no corner takes almost all of
            // it or almost none.
            x = 0.2 + unit(rng);
            sum += x;
        }
        double a = unit(rng) * 2 * kPi;
        const double rx = 5 + 50 * unit(rng);
        const double ry = 5 + 50 * unit(rng);
        std::vector<Vec2> pts;
        for (int i = 0; i < n; ++i) {
            pts.push_back({rx * std::cos(a), ry * std::sin(a)});
            // The minimum gaps and the weighted shares add up to exactly one full turn, so the
            // points go once round the ellipse counter-clockwise.
            a += min_gap + free * w[i] / sum;
        }
        const Polygon ring = *Polygon::create(pts);
        double perimeter = 0;
        bool sharp = true;
        for (int i = 0; i < n; ++i) {
            const Vec2 e0 = pts[(i + 1) % n] - pts[i];
            const Vec2 e1 = pts[(i + 2) % n] - pts[(i + 1) % n];
            perimeter += length(e0);
            // The signed turn at a corner, positive to the left. Stretching a circle into an
            // ellipse changes these angles, so they are measured and a trial with a turn of 10° or
            // less is skipped: a nearly straight corner may get a miter, which adds a little area.
            const double turn = std::atan2(cross(e0, e1), dot(e0, e1));
            sharp = sharp && turn > 10.0 * kPi / 180.0;
        }
        if (!sharp) {
            continue;
        }
        ++checked;
        const double r = 0.1 + 20 * unit(rng);
        const PolygonSet out =
            polygon_offset_unchecked(PolygonSet({ring}), r, with_join(JoinStyle::Round));
        // Each side adds a strip of its length times r, and the corner sectors of a convex ring
        // together turn through 360°, which makes one full disc.
        const double expected = ring.signed_area() + perimeter * r + kPi * r * r;
        EXPECT_NEAR(total_area(out), expected, 1e-9 * expected) << "trial " << trial;
    }
    // The generator must not produce only rings the formula does not cover.
    EXPECT_GT(checked, 30);
}

TEST(PolygonOffsetTest, SerialAndThreadsGiveIdenticalSets) {
    std::vector<Polygon> rings{square(0, 0, 100, 100)};
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            // Hole radii run from 3 to 4 with centres 15 apart. An inset of 1.5 keeps them
            // separate, one of 4 makes the larger ones overlap (4 + 4 on each side is 16 > 15),
            // and growing by 2 only shrinks them.
            rings.push_back(Polygon::circle(10 + 15 * i, 10 + 15 * j, 3 + 0.2 * i)->reversed());
        }
    }
    const PolygonSet set(rings);
    for (double d : {-1.5, -4.0, 2.0}) {
        OffsetOptions serial = with_join(JoinStyle::Round);
        OffsetOptions threads = serial;
        threads.execution = Execution::with_threads(4);
        const PolygonSet a = polygon_offset_unchecked(set, d, serial);
        const PolygonSet b = polygon_offset_unchecked(set, d, threads);
        EXPECT_FALSE(a.empty());
        // Exact comparison, including the order of the rings, so the way work is split must not
        // show in the result.
        EXPECT_EQ(a.polygons(), b.polygons()) << "distance " << d;
    }
}

TEST(OpenPolylineTest, EmptyPointsAndStadium) {
    const StrokeOptions round_caps{2.0, CapStyle::Round, StrokeJoin::Miter};
    // No points give an empty set, and so does a half-width of 1e-9 on the next segment, which is
    // too thin to count.
    EXPECT_TRUE(offset_open_polyline({}, 1.0, round_caps).empty());
    const std::vector<Vec2> seg{{0, 0}, {10, 0}};
    EXPECT_TRUE(offset_open_polyline(seg, 1e-9, round_caps).empty());

    // Repeated points have no direction to widen along, so the run becomes a disc of radius 2 with
    // area 4π.
    const std::vector<Vec2> dot_run{{3, 4}, {3, 4}, {3, 4}};
    const PolygonSet circle = offset_open_polyline(dot_run, 2.0, round_caps);
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_NEAR(total_area(circle), 4 * kPi, 1e-9);

    const PolygonSet stadium = offset_open_polyline(seg, 1.0, round_caps);
    ASSERT_EQ(stadium.size(), 1u);
    // A strip of 10 × 2 plus a half disc of radius 1 at each end.
    EXPECT_NEAR(total_area(stadium), 20.0 + kPi, 1e-9);
    const BoundingBox b = stadium.bounds();
    EXPECT_NEAR(b.min_x, -1, 1e-9);
    EXPECT_NEAR(b.max_x, 11, 1e-9);
    EXPECT_NEAR(b.min_y, -1, 1e-9);
    EXPECT_NEAR(b.max_y, 1, 1e-9);
}

TEST(OpenPolylineTest, CapsAndJoinsOnAnElbow) {
    const std::vector<Vec2> seg{{0, 0}, {10, 0}};
    // Square caps lengthen the strip by the half-width at both ends, giving 12 × 2 = 24. Butt caps
    // stop at the end points, giving 10 × 2 = 20.
    EXPECT_NEAR(
        total_area(offset_open_polyline(seg, 1.0, {2.0, CapStyle::Square, StrokeJoin::Miter})),
        24.0, 1e-9);
    EXPECT_NEAR(
        total_area(offset_open_polyline(seg, 1.0, {2.0, CapStyle::Butt, StrokeJoin::Miter})), 20.0,
        1e-9);

    // A left turn of 90°: the inner sides overlap by 1, the outer corner
    // adds a quarter disc, a unit square or half of it.
    const std::vector<Vec2> elbow{{0, 0}, {10, 0}, {10, 10}};
    struct Case {
        StrokeJoin join;
        double miter_limit;
        double corner;
    };
    // The last figure is what the outer corner adds. A miter limit of 1.2 is below the √2 of a
    // right angle, so that case falls back to the bevel's half square.
    for (const Case& c : {Case{StrokeJoin::Round, 2.0, kPi / 4}, Case{StrokeJoin::Miter, 2.0, 1.0},
                          Case{StrokeJoin::Miter, 1.2, 0.5}, Case{StrokeJoin::Bevel, 2.0, 0.5}}) {
        const PolygonSet out =
            offset_open_polyline(elbow, 1.0, {c.miter_limit, CapStyle::Round, c.join});
        ASSERT_EQ(out.size(), 1u);
        // Two arms of 20 less their overlap of 1 give 39, and the two round caps give π.
        EXPECT_NEAR(total_area(out), 39.0 + kPi + c.corner, 1e-9)
            << static_cast<int>(c.join) << " limit " << c.miter_limit;
    }
    // A full reversal with round joins: the band's end is a half disc.
    const std::vector<Vec2> back{{0, 0}, {10, 0}, {5, 0}};
    const PolygonSet out =
        offset_open_polyline(back, 1.0, {2.0, CapStyle::Butt, StrokeJoin::Round});
    // The second leg goes back over the first, so it adds no area and its butt end is hidden
    // inside the band. What remains is the 10 × 2 strip plus the half disc at x = 10.
    EXPECT_NEAR(total_area(out), 20.0 + kPi / 2, 1e-9);
}

// A union cut short is never handed out as the offset or the band: the
// checked forms fail, the unchecked ones stop the sanitizer tree.
TEST(OffsetFailureTest, AnIncompleteUnionIsAnErrorNeverASmallerRegion) {
    const PolygonSet square_set({square(0, 0, 10, 10)});
    const std::vector<Vec2> seg{{0, 0}, {10, 0}};
    const StrokeOptions round_caps{2.0, CapStyle::Round, StrokeJoin::Miter};
    const OffsetOptions options{};

    // First shows that these inputs succeed normally, so the failures below come from the forced
    // cut alone.
    ASSERT_TRUE(polygon_offset(square_set, 1.0, options).has_value());
    const auto band = offset_open_polyline_checked(seg, 1.0, round_caps);
    ASSERT_TRUE(band.has_value());
    EXPECT_EQ(band->polygons(), offset_open_polyline(seg, 1.0, round_caps).polygons());
    EXPECT_TRUE(offset_open_polyline_checked({}, 1.0, round_caps)->empty());

    {
        // Makes the next boolean run on this thread report itself incomplete, for as long as the
        // object is in scope. The error must come back as a value, with no partial region in its
        // place.
        ScopedIncompleteBooleanRuns cut_short(1);
        const auto grown = polygon_offset(square_set, 1.0, options);
        ASSERT_FALSE(grown.has_value());
        EXPECT_EQ(grown.error().to_string(),
                  "degenerate input: the union of the offset rings could not be completed");
    }
    {
        ScopedIncompleteBooleanRuns cut_short(1);
        const auto widened = offset_open_polyline_checked(seg, 1.0, round_caps);
        ASSERT_FALSE(widened.has_value());
        EXPECT_EQ(widened.error().to_string(),
                  "degenerate input: the union of the widened outline could not be completed");
    }
    // Only the runs asked for, and only on this thread.
    {
        ScopedIncompleteBooleanRuns cut_short(1);
        // The first call uses up the single forced failure, so the second one succeeds although
        // the guard is still in scope.
        EXPECT_FALSE(polygon_offset(square_set, 1.0, options).has_value());
        EXPECT_TRUE(polygon_offset(square_set, 1.0, options).has_value());
    }
#if defined(VELLORAN_CHECKS)
    // The threadsafe style starts the test binary afresh for each death test instead of only
    // forking, which matters when the process may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so the guard has to be created inside it, right
    // before the call it should affect. The text is matched against what the child writes to
    // standard error.
    EXPECT_DEATH(
        {
            ScopedIncompleteBooleanRuns cut_short(1);
            (void)polygon_offset_unchecked(square_set, 1.0, options);
        },
        "the union of the offset rings could not be completed");
    EXPECT_DEATH(
        {
            ScopedIncompleteBooleanRuns cut_short(1);
            (void)offset_open_polyline(seg, 1.0, round_caps);
        },
        "the union of the widened outline could not be completed");
#endif
}

}  // namespace
}  // namespace lib_polygon::offset_test
