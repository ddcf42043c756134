/*
 * Tests the fitting of lines and circular arcs to point lists, and the circle fits beneath it.
 * Most tests sample a known shape, run fit_arcs with a tolerance and a closed flag, and check the
 * vertices that remain together with the slot that follows each one. Slot i describes the edge
 * from vertex i to the next, which wraps to vertex 0 on a closed path and is a straight filler at
 * the end of an open one. Two helpers state the general promises: expect_sound checks structure,
 * farthest_from_path measures how far the input strays from the result. The circle tests then
 * compare single, three-point and batched fits.
 */
#include "lib_polygon/fitted_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "curve_test_support.hpp"
#include "lib_polygon/flatten.hpp"
#include "lib_polygon/prefix_circles.hpp"

namespace lib_polygon::fitted_path_test {
namespace {

constexpr double kPi = std::numbers::pi;

// Both ends are included, so count points span count - 1 steps: 19 points at 5 degrees cover 90
// degrees. A positive step runs counterclockwise, and a count of zero gives an empty list.
std::vector<Vec2> arc_points(Vec2 c, double r, double start_deg, double step_deg, int count) {
    std::vector<Vec2> points;
    for (int i = 0; i < count; ++i) {
        const double a = (start_deg + step_deg * i) * kPi / 180;
        points.push_back(Vec2{c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return points;
}

// Compares exactly, without a tolerance, because the fit must pick vertices from the input and not
// compute new ones.
bool is_input_point(const std::vector<Vec2>& input, Vec2 p) {
    return std::any_of(input.begin(), input.end(),
                       [&](Vec2 q) { return q.x == p.x && q.y == p.y; });
}

// What every result must keep: one slot per vertex, vertices taken from the
// input, arc ends equally far from the centre.
void expect_sound(const FittedPath& path, const std::vector<Vec2>& input, bool closed, double t) {
    // A failed ASSERT leaves just this helper, not the calling test, but it does keep the loop
    // below from indexing edge_arcs out of range.
    ASSERT_EQ(path.vertices.size(), path.edge_arcs.size());
    const std::size_t n = path.vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(is_input_point(input, path.vertices[i])) << i;
        if (!path.edge_arcs[i].is_active()) {
            continue;
        }
        ASSERT_TRUE(closed || i + 1 < n) << "open paths end with a straight slot";
        const Vec2 c = path.edge_arcs[i].center;
        const Vec2 a = path.vertices[i];
        const Vec2 b = path.vertices[(i + 1) % n];
        // Each end may lie up to t off the fitted radius. With one inside and one outside, their
        // distances from the centre can differ by 2 * t.
        EXPECT_NEAR(std::hypot(a.x - c.x, a.y - c.y), std::hypot(b.x - c.x, b.y - c.y), 2 * t);
    }
}

TEST(FitArcsTest, QuarterCircleBecomesOneArc) {
    // 19 points from 0 to 90 degrees. One arc replaces them all, which leaves the two end points,
    // the arc in slot 0 and the straight filler in slot 1.
    const auto points = arc_points({3, -2}, 10, 0, 5, 19);
    auto path = fit_arcs(points, 0.01, false);
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(path->vertices.size(), 2u);
    EXPECT_EQ(path->vertices[0].x, points.front().x);
    EXPECT_EQ(path->vertices[1].y, points.back().y);
    ASSERT_TRUE(path->edge_arcs[0].is_active());
    EXPECT_FALSE(path->edge_arcs[0].clockwise);
    EXPECT_NEAR(path->edge_arcs[0].center.x, 3, 1e-9);
    EXPECT_NEAR(path->edge_arcs[0].center.y, -2, 1e-9);
    EXPECT_TRUE(path->edge_arcs[1].is_straight());

    // The same points walked backwards must give the same single arc with its direction flag
    // turned round.
    std::vector<Vec2> reversed(points.rbegin(), points.rend());
    auto back = fit_arcs(reversed, 0.01, false);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->vertices.size(), 2u);
    EXPECT_TRUE(back->edge_arcs[0].clockwise);
}

TEST(FitArcsTest, RunsThatAreNotArcsStayStraight) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        // Zero means that the vertex count is left unchecked; the slots must be straight in every
        // case.
        std::size_t vertices;
    };
    std::vector<Vec2> line;
    for (int i = 0; i < 50; ++i) {
        line.push_back(Vec2{i * 0.7, i * 0.3});
    }
    // Bows 0.05 mm from its chord: left to straight edges though it is a
    // perfect arc.
    const auto gentle = arc_points({0, -1000}, 1000, 89.5, 1.0 / 30, 31);
    // Steps of 40 degrees.
    const auto coarse = arc_points({0, 0}, 10, 0, 40, 8);
    // Chords alternating 1 and 6 degrees.
    std::vector<Vec2> uneven;
    double angle = 0;
    for (int i = 0; i < 12; ++i) {
        uneven.push_back(Vec2{10 * std::cos(angle), 10 * std::sin(angle)});
        // The angle starts at 0 and grows by 1, 6, 1, 6 degrees, so all points share one circle
        // and nothing but the spacing can rule out an arc.
        angle += (i % 2 == 0 ? 1.0 : 6.0) * kPi / 180;
    }
    // Three points make no arc, and the middle one stays if it is farther than 0.01 from the chord
    // of its neighbours. At radius 10 and 20 degree steps it stands off 10 * (1 - cos 20°), about
    // 0.6, and stays; at radius 1000 and 0.1 degree steps about 0.0015, and goes.
    const std::vector<Case> cases{
        {"collinear", line, 2},
        {"three on a circle", arc_points({0, 0}, 10, 0, 20, 3), 3},
        {"three on a flat circle", arc_points({0, -1000}, 1000, 89.9, 0.1, 3), 2},
        {"gentle", gentle, 0},
        {"coarse", coarse, 8},
        {"uneven", uneven, 0},
    };
    for (const Case& c : cases) {
        auto path = fit_arcs(c.points, 0.01, false);
        ASSERT_TRUE(path.has_value()) << c.name;
        expect_sound(*path, c.points, false, 0.01);
        EXPECT_TRUE(std::all_of(path->edge_arcs.begin(), path->edge_arcs.end(),
                                [](const EdgeArc& s) { return s.is_straight(); }))
            << c.name;
        if (c.vertices != 0) {
            EXPECT_EQ(path->vertices.size(), c.vertices) << c.name;
        }
    }
}

TEST(FitArcsTest, FullCircleRingBecomesArcsOfAtMostHalfATurn) {
    // The points run from 0 to 355 degrees without repeating the first, so the ring closes over a
    // last gap of 5 degrees. That closing edge is the straight slot expected at the back, and the
    // last input point must survive as its start.
    const auto points = arc_points({5, 5}, 10, 0, 5, 72);
    auto path = fit_arcs(points, 0.01, true);
    ASSERT_TRUE(path.has_value());
    expect_sound(*path, points, true, 0.01);
    const std::size_t n = path->vertices.size();
    std::size_t arcs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!path->edge_arcs[i].is_active()) {
            continue;
        }
        ++arcs;
        const Vec2 c = path->edge_arcs[i].center;
        const Vec2 a = path->vertices[i];
        const Vec2 b = path->vertices[(i + 1) % n];
        double sweep = std::atan2(b.y - c.y, b.x - c.x) - std::atan2(a.y - c.y, a.x - c.x);
        // The ring runs counterclockwise, so a negative difference only means that atan2 jumped
        // from pi to -pi within the arc. Adding a full turn gives the true sweep.
        if (sweep < 0) {
            sweep += 2 * kPi;
        }
        EXPECT_LE(sweep, kPi + 1e-9);
    }
    // The fitted arcs have up to 355 degrees to cover and may take 180 each, so one cannot be
    // enough.
    EXPECT_GE(arcs, 2u);
    EXPECT_TRUE(path->edge_arcs.back().is_straight());
    EXPECT_EQ(path->vertices.back().x, points.back().x);
}

TEST(FitArcsTest, DuplicatesAndTrivialInputs) {
    auto empty = fit_arcs({}, 0.01, false);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->vertices.empty());
    EXPECT_TRUE(empty->edge_arcs.empty());

    // Offsets of 1e-10 and 5e-10 count as the same point, so three entries collapse to one vertex.
    // It still gets its slot, as sizes must match.
    const std::vector<Vec2> same{{1, 1}, {1 + 1e-10, 1}, {1, 1 - 5e-10}};
    auto one = fit_arcs(same, 0.01, false);
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->vertices.size(), 1u);
    EXPECT_TRUE(one->edge_arcs[0].is_straight());

    // Duplicates inside the run do not break the arc; the repeated first
    // point of a closed ring is dropped.
    auto points = arc_points({0, 0}, 10, 0, 5, 19);
    // Places a copy of point 6 right behind it. A zero-length step there must not be read as
    // uneven spacing, which would split the arc.
    points.insert(points.begin() + 7, points[6]);
    auto path = fit_arcs(points, 0.01, false);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->vertices.size(), 2u);

    const std::vector<Vec2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    auto ring = fit_arcs(square, 0.01, true);
    ASSERT_TRUE(ring.has_value());
    EXPECT_EQ(ring->vertices.size(), 4u);
}

TEST(FitArcsTest, SeamCleanUpDropsCollinearStart) {
    // The ring starts in the middle of the right side, between (4, 0) and (4, 4). Simplifying from
    // first to last point cannot remove the start, so this needs a step of its own at the seam;
    // afterwards (4, 4) is first and (4, 0) last.
    const std::vector<Vec2> square{{4, 2}, {4, 4}, {0, 4}, {0, 0}, {4, 0}};
    auto ring = fit_arcs(square, 0.01, true);
    ASSERT_TRUE(ring.has_value());
    ASSERT_EQ(ring->vertices.size(), 4u);
    EXPECT_EQ(ring->vertices[0].x, 4);
    EXPECT_EQ(ring->vertices[0].y, 4);
    EXPECT_EQ(ring->vertices[3].y, 0);

    // The last vertex lying on the closing line goes too.
    const std::vector<Vec2> tail{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}};
    auto cleaned = fit_arcs(tail, 0.01, true);
    ASSERT_TRUE(cleaned.has_value());
    EXPECT_EQ(cleaned->vertices.size(), 4u);
}

TEST(FitArcsTest, MixedDrawingKeepsLinesAndArcs) {
    // A slot: straight side, half circle, straight side, half circle.
    std::vector<Vec2> points;
    for (int i = 0; i < 10; ++i) {
        points.push_back(Vec2{i * 5.0, -10});
    }
    // 46 points at 4 degrees cover the full half turn from (50, -10) to (50, 10).
    for (const Vec2& p : arc_points({50, 0}, 10, -90, 4, 46)) {
        points.push_back(p);
    }
    for (int i = 9; i >= 0; --i) {
        points.push_back(Vec2{i * 5.0, 10});
    }
    // Here 45 points stop at 266 degrees, one step short of (0, -10), which is already the first
    // point of the ring. The arc's first point, on the other hand, repeats the end of the upper
    // side up to rounding and has to be merged.
    for (const Vec2& p : arc_points({0, 0}, 10, 90, 4, 45)) {
        points.push_back(p);
    }
    auto path = fit_arcs(points, 0.01, true);
    ASSERT_TRUE(path.has_value());
    expect_sound(*path, points, true, 0.01);
    const auto arcs = std::count_if(path->edge_arcs.begin(), path->edge_arcs.end(),
                                    [](const EdgeArc& s) { return s.is_active(); });
    EXPECT_GE(arcs, 2);
    // Leaves room for each of the four pieces to break once more, yet fails if a side or a half
    // circle stays in many short edges.
    EXPECT_LE(path->vertices.size(), 8u) << test::describe(*path);
}

TEST(FitArcsTest, LongRunsSimplify) {
    // Every point of a zigzag stands out from its neighbours' chord; the
    // simplification peels it one point at a time, as deep as the run is long.
    std::vector<Vec2> zigzag;
    for (int i = 0; i < 5000; ++i) {
        zigzag.push_back(Vec2{i * 1.0, (i % 2) * 0.5});
    }
    auto path = fit_arcs(zigzag, 0.01, false);
    ASSERT_TRUE(path.has_value());
    // Neighbours on both sides lie 0.5 off, far beyond the tolerance of 0.01, so not one point may
    // go.
    EXPECT_EQ(path->vertices.size(), zigzag.size());

    std::vector<Vec2> bump;
    for (int i = 0; i < 200000; ++i) {
        // Flat but for one peak next to the end. The peak and its two neighbours at 199997 and
        // 199999 must stay, and with the start point that makes four vertices.
        bump.push_back(Vec2{static_cast<double>(i), i == 199998 ? 1.0 : 0.0});
    }
    auto bump_path = fit_arcs(bump, 0.01, false);
    ASSERT_TRUE(bump_path.has_value());
    ASSERT_EQ(bump_path->vertices.size(), 4u);
    EXPECT_EQ(bump_path->vertices[1].x, 199997);
}

// The largest distance of an input point from the fitted edge over it: the
// path's vertices are input points in order, so each edge covers the input
// points between its two ends.
double farthest_from_path(const FittedPath& path, const std::vector<Vec2>& input) {
    double farthest = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i + 1 < path.vertices.size(); ++i) {
        const Vec2 a = path.vertices[i];
        const Vec2 b = path.vertices[i + 1];
        // Moves to the edge's start by exact comparison. k is kept from edge to edge: the loop
        // below stops on b, which is the next edge's a, so shared points are measured against both
        // edges and the whole walk stays linear.
        while (k < input.size() && !(input[k].x == a.x && input[k].y == a.y)) {
            ++k;
        }
        for (; k < input.size(); ++k) {
            const Vec2 p = input[k];
            double d;
            if (path.edge_arcs[i].is_active()) {
                const Vec2 c = path.edge_arcs[i].center;
                // Measures against the whole circle, with the radius taken from the edge's start;
                // whether p lies within the arc's sweep is not tested.
                d = std::abs(std::hypot(p.x - c.x, p.y - c.y) - std::hypot(a.x - c.x, a.y - c.y));
            } else {
                const double dx = b.x - a.x;
                const double dy = b.y - a.y;
                const double l2 = dx * dx + dy * dy;
                // Clamping measures to the segment and not to its endless line, so a point beyond
                // an end counts with its full overshoot. A zero-length edge falls back to the
                // distance from a.
                const double u =
                    l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0;
                d = std::hypot(p.x - (a.x + u * dx), p.y - (a.y + u * dy));
            }
            farthest = std::max(farthest, d);
            if (p.x == b.x && p.y == b.y) {
                break;
            }
        }
    }
    // A vertex that is missing from the rest of the input, or out of order, drives k to
    // input.size() and fails here as well.
    EXPECT_EQ(k + 1, input.size()) << "the path ends at the last input point";
    return farthest;
}

TEST(FitArcsTest, FlatSidesOfLongThinEllipses) {
    // Sampled this finely, every seed on the flat sides of these ellipses
    // grows over thousands of points before it is refused as too straight.
    // Tried one by one, the seeds of the two take eleven minutes under the
    // sanitizers, past the test time-out; each fit takes about half a second.
    struct Case {
        double b;
        std::size_t vertices;
    };
    const std::vector<Case> cases{{0.1, 13}, {0.3, 29}};
    for (const Case& c : cases) {
        auto ellipse = EllipticalArc::create(0, 0, 1e5, c.b, 0, 0, 2 * kPi);
        ASSERT_TRUE(ellipse.has_value());
        const auto points = ellipse->flatten(2e-5);
        ASSERT_TRUE(points.has_value());
        // Pins the size of the job. A deviation of 2e-5 at half-axis 1e5 gives steps of 2 * acos(1
        // - 2e-10), about 4e-5 radians, hence 157080 segments and one point more.
        ASSERT_EQ(points->size(), 157081u);
        auto path = fit_arcs(*points, 0.01, false);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->vertices.size(), c.vertices) << test::describe(*path);
        // The added 1e-9 absorbs rounding at coordinates as large as 1e5.
        EXPECT_LE(farthest_from_path(*path, *points), 0.01 + 1e-9) << c.b;
    }
}

TEST(FitArcsTest, RunsThatDoubleBackKeepTheirTips) {
    // Out 2.5 mm and back within 0.0005 mm of the way out: every point lies
    // within t of the line through the run's ends, none near its segment.
    const std::vector<Vec2> needle{{0, 0},      {1, 0},      {2, 0},       {3, 0},
                                   {2, 0.0005}, {1, 0.0005}, {0.5, 0.0005}};
    auto open = fit_arcs(needle, 0.01, false);
    ASSERT_TRUE(open.has_value());
    // The line through both ends passes x = 3 at y = 0.003, within the tolerance of the tip. A
    // test against that line would drop the tip and lose 2.5 mm; distance to the segment keeps it.
    EXPECT_EQ(open->vertices, (std::vector<Vec2>{{0, 0}, {3, 0}, {0.5, 0.0005}}));

    // The same tip at the seam of a ring.
    const std::vector<Vec2> ring{{10, 0}, {0, 0}, {0, 1}, {5, 0.0005}};
    auto closed = fit_arcs(ring, 0.01, true);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->vertices, ring);

    // Three quarters of a 2 mm by 0.04 mm ellipse, round both tips, as an
    // importer samples it.
    auto ellipse = EllipticalArc::create(0, 0, 1, 0.02, 0.4, 0.3, 1.5 * kPi);
    ASSERT_TRUE(ellipse.has_value());
    const auto points = ellipse->flatten(0.00125);
    ASSERT_TRUE(points.has_value());
    for (const double t : {0.005, 0.01}) {
        auto path = fit_arcs(*points, t, false);
        ASSERT_TRUE(path.has_value());
        EXPECT_LE(farthest_from_path(*path, *points), t + 1e-12) << t;
    }
}

TEST(FitArcsTest, ToleranceMustBePositive) {
    // NaN compares false with everything, so a check written as t <= 0 would let it through.
    for (double t : {0.0, -1.0, std::nan("")}) {
        auto path = fit_arcs(std::vector<Vec2>{{0, 0}, {1, 1}}, t, false);
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error().kind, PolygonError::Kind::InvalidArgument);
    }
    // The tolerance is refused even for a single point, where there is nothing to simplify.
    auto zero = fit_arcs(std::vector<Vec2>{{0, 0}}, 0.0, false);
    EXPECT_EQ(zero.error().message, "tolerance must be > 0, got 0");
    auto negative = fit_arcs(std::vector<Vec2>{{0, 0}}, -0.5, false);
    EXPECT_EQ(negative.error().message, "tolerance must be > 0, got -0.5");
}

TEST(FitClosedPolygonTest, BuildsPolygonOrPassesErrorsOn) {
    auto circle = fit_closed_polygon(arc_points({0, 0}, 10, 0, 5, 72), 0.01);
    ASSERT_TRUE(circle.has_value());
    EXPECT_TRUE(circle->has_active_arcs());
    // Exact arcs but for the straight closing chord over the seam.
    EXPECT_NEAR(circle->signed_area(), kPi * 100, 0.01);

    // The two equal points merge into one vertex, and the polygon's own error must come back
    // unchanged.
    auto dot = fit_closed_polygon(std::vector<Vec2>{{1, 1}, {1, 1}}, 0.01);
    ASSERT_FALSE(dot.has_value());
    EXPECT_EQ(dot.error().message, "Polygon requires at least 2 vertices, got 1");
}

TEST(CircleTest, FitCircle) {
    // A small radius far from the origin: squared coordinates reach millions, so a fit that did
    // not guard its precision would miss 1e-6.
    auto exact = fit_circle(arc_points({1000, -2000}, 7, 10, 17, 9));
    ASSERT_TRUE(exact.has_value());
    EXPECT_NEAR(exact->center.x, 1000, 1e-6);
    EXPECT_NEAR(exact->center.y, -2000, 1e-6);
    EXPECT_NEAR(exact->radius, 7, 1e-6);

    struct Case {
        std::vector<Vec2> points;
        std::string message;
    };
    const std::vector<Case> cases{
        {{{0, 0}, {1, 1}}, "need at least 3 points, got 2"},
        {{{0, 0}, {1, 1}, {2, 2}}, "degenerate point configuration (collinear or coincident)"},
        {{{1, 1}, {1, 1}, {1, 1}, {1, 1}},
         "degenerate point configuration (collinear or coincident)"},
    };
    for (const Case& c : cases) {
        auto fit = fit_circle(c.points);
        ASSERT_FALSE(fit.has_value());
        EXPECT_EQ(fit.error().message, c.message);
    }
}

// The arc refit fits span after span from one point with fit_prefix_circles
// and relies on every circle and every refusal being fit_circle's own.
TEST(CircleTest, PrefixCirclesAreFitCircleBitForBit) {
    // The seed fixes the random engine, but normal_distribution may yield other values under
    // another standard library. That does no harm, since both fits get the same points. Each
    // noisy_arc call draws on, so equal arguments still give different points.
    std::mt19937_64 random(147);
    std::normal_distribution<double> noise(0.0, 1e-3);
    auto noisy_arc = [&](Vec2 c, double r, int count) {
        std::vector<Vec2> points = arc_points(c, r, 20, 0.7, count);
        for (Vec2& p : points) {
            p.x += noise(random);
            p.y += noise(random);
        }
        return points;
    };
    // The first four points are collinear, so runs of 3 and 4 must be refused and a run of 5
    // accepted: a refusal must not stick to longer runs. The next list does the same with
    // coincident points, and the third brings in a NaN from run 4 on.
    std::vector<Vec2> collinear_then_bent{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 0}, {6, -3}};
    std::vector<Vec2> coincident_then_apart{{1, 1}, {1, 1}, {1, 1}, {2, 5}, {4, 1}, {0, 3}};
    std::vector<Vec2> with_nan{{0, 0}, {1, 2}, {3, 1}, {std::nan(""), 0}, {5, 5}, {6, 1}};
    struct Case {
        std::vector<Vec2> points;
        std::vector<std::size_t> counts;
    };
    // The counts also come unsorted, with gaps, covering the whole list and below the minimum of
    // three, so results must not depend on rising order.
    const std::vector<Case> cases{
        {noisy_arc({512.25, -380.5}, 45.0, 210), {101, 102, 103, 104}},
        {noisy_arc({512.25, -380.5}, 45.0, 210), {3, 7, 15, 31, 63, 127, 200, 210, 4}},
        {noisy_arc({-2e4, 3e4}, 1e3, 60), {60, 2, 5, 59, 0, 1}},
        {arc_points({0, 0}, 7, 0, 1.0, 40), {40, 39, 38}},
        {collinear_then_bent, {3, 4, 5, 6, 7}},
        {coincident_then_apart, {3, 4, 5, 6}},
        {with_nan, {3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // A default-constructed expected holds a value, so a slot left unwritten for a refused run
        // would show up in the has_value comparison.
        std::vector<std::expected<Circle, PolygonError>> batched(c.counts.size());
        fit_prefix_circles(c.points, c.counts, batched);
        for (std::size_t k = 0; k < c.counts.size(); ++k) {
            SCOPED_TRACE(::testing::Message()
                         << c.points.size() << " points, run of " << c.counts[k]);
            const auto alone = fit_circle(std::span(c.points).first(c.counts[k]));
            ASSERT_EQ(batched[k].has_value(), alone.has_value());
            if (!alone) {
                EXPECT_EQ(batched[k].error().message, alone.error().message);
                continue;
            }
            // Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal, and it also
            // lets two identical NaNs match.
            EXPECT_EQ(std::bit_cast<uint64_t>(batched[k]->center.x),
                      std::bit_cast<uint64_t>(alone->center.x));
            EXPECT_EQ(std::bit_cast<uint64_t>(batched[k]->center.y),
                      std::bit_cast<uint64_t>(alone->center.y));
            EXPECT_EQ(std::bit_cast<uint64_t>(batched[k]->radius),
                      std::bit_cast<uint64_t>(alone->radius));
        }
    }
}

TEST(CircleTest, ThroughThreePoints) {
    auto circle = circle_through_points({10, 0}, {0, 10}, {-10, 0});
    ASSERT_TRUE(circle.has_value());
    EXPECT_NEAR(circle->center.x, 0, 1e-12);
    EXPECT_NEAR(circle->center.y, 0, 1e-12);
    EXPECT_NEAR(circle->radius, 10, 1e-12);
    auto line = circle_through_points({0, 0}, {1, 1}, {2, 2});
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().message, "points are collinear or coincident");

    auto ccw = CircularArc::through_points({10, 0}, {0, 10}, {-10, 0});
    ASSERT_TRUE(ccw.has_value());
    EXPECT_NEAR(ccw->start_angle, 0, 1e-12);
    EXPECT_NEAR(ccw->sweep, kPi, 1e-12);
    // Same ends as before; the middle point alone decides the direction, so passing through (0,
    // -10) turns the sweep negative.
    auto cw = CircularArc::through_points({10, 0}, {0, -10}, {-10, 0});
    ASSERT_TRUE(cw.has_value());
    EXPECT_NEAR(cw->sweep, -kPi, 1e-12);
    auto bad = CircularArc::through_points({0, 0}, {0, 0}, {1, 0});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "Points are collinear or coincident");
}

}  // namespace
}  // namespace lib_polygon::fitted_path_test
