/*
 * Checks how point runs become lines and arcs, and how a linker joins pass pieces into cuts. The
 * fitting tests compare known shapes with exact results, then measure random curves against the
 * 0.01 tolerance using distance_to. The linker tests set its public state by hand (current,
 * pending and linked), call one step and look at what that step leaves behind. Link arcs are
 * checked through the points they append to current.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/circular_arc.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/fit_cut_segments.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/pass_linker.hpp"

namespace rid_uri::operation::pocket::clearing::hsm::hsm_fit_link_test {
namespace {

using lib_polygon::Vec2;
using toolpath::plan::CutSegment;

constexpr double kPi = std::numbers::pi;

// Points include both ends, and the sign of sweep sets the direction. Rounding the step count up
// keeps the spacing at or below the request: a quarter of radius 10 at 0.2 is 15.7 long, giving 79
// steps and 80 points. The sweep must not be zero, as it would leave n at 0 and divide by it.
std::vector<Vec2> arc_points(Vec2 c, double r, double a0, double sweep, double spacing) {
    const int n = static_cast<int>(std::ceil(std::abs(sweep) * r / spacing));
    std::vector<Vec2> out;
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

double arc_turn(const CutSegment& s) {
    return std::abs(lib_polygon::sweep_angle({s.start.x, s.start.y}, {s.end.x, s.end.y},
                                             {s.center.x, s.center.y}, s.clockwise));
}

// Distance from p to a fitted segment (arcs by their swept part only).
double distance_to(const CutSegment& s, Vec2 p) {
    const Vec2 a{s.start.x, s.start.y};
    const Vec2 b{s.end.x, s.end.y};
    if (!s.is_arc()) {
        const Vec2 d = b - a;
        const double l2 = lib_polygon::length_squared(d);
        // The nearest point is clamped to the segment, and a zero-length line falls back to its
        // start instead of dividing by zero.
        const double t = l2 > 0 ? std::clamp(lib_polygon::dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
        return lib_polygon::length(p - (a + d * t));
    }
    const Vec2 c{s.center.x, s.center.y};
    const double r = lib_polygon::length(a - c);
    const double sign = s.clockwise ? -1.0 : 1.0;
    const double a_start = std::atan2(a.y - c.y, a.x - c.x);
    const double a_p = std::atan2(p.y - c.y, p.x - c.x);
    // The radial distance holds only where the arc really passes. For a counter-clockwise arc from
    // (10, 0) to (0, 10), the point (-10, 0) is on the same circle but outside the sweep, so its
    // distance is 14.1 to the nearer end, not 0.
    if (lib_polygon::angular_distance(a_start, a_p, sign) <= arc_turn(s)) {
        return std::abs(lib_polygon::length(p - c) - r);
    }
    return std::min(lib_polygon::length(p - a), lib_polygon::length(p - b));
}

TEST(FitCutSegments, ExamplesOfLinesAndArcs) {
    // One point, or points that coincide, have no length to cut, so the result is empty even when
    // closed.
    EXPECT_TRUE(fit_cut_segments(std::vector<Vec2>{{1, 1}}, false).empty());
    EXPECT_TRUE(fit_cut_segments(std::vector<Vec2>{{1, 1}, {1, 1}}, true).empty());

    auto collinear = fit_cut_segments(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}, false);
    ASSERT_EQ(collinear.size(), 1u);
    EXPECT_EQ(collinear[0], CutSegment::line({0, 0, 0}, {2, 0, 0}));

    // A quarter circle of radius 10 every 0.2 mm: one arc, in the points' sense.
    for (const double sweep : {kPi / 2, -kPi / 2}) {
        auto quarter = fit_cut_segments(arc_points({3, 4}, 10, 0.3, sweep, 0.2), false);
        ASSERT_EQ(quarter.size(), 1u);
        EXPECT_TRUE(quarter[0].is_arc());
        EXPECT_EQ(quarter[0].clockwise, sweep < 0);
        EXPECT_NEAR(quarter[0].center.x, 3, 1e-6);
        EXPECT_NEAR(quarter[0].center.y, 4, 1e-6);
    }

    // A whole circle needs at least three arcs, each under 3 radians.
    auto circle = arc_points({0, 0}, 10, 0, 2 * kPi, 0.2);
    // arc_points ends where it began; the repeated point is dropped because the closed flag
    // already adds the way back to the first point.
    circle.pop_back();
    auto full = fit_cut_segments(circle, true);
    // Two arcs would need pi each, above the limit of 3 radians, while three need only about 2.09.
    ASSERT_GE(full.size(), 3u);
    for (const auto& s : full) {
        ASSERT_TRUE(s.is_arc());
        EXPECT_LT(arc_turn(s), 3.0);
    }
    // Compared exactly: a closed fit must return to the very same coordinates, not merely near
    // them.
    EXPECT_EQ(full.back().end, full.front().start);

    // A closed square of its corners: four lines back to the first corner.
    auto square = fit_cut_segments(std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    ASSERT_EQ(square.size(), 4u);
    for (const auto& s : square) {
        EXPECT_FALSE(s.is_arc());
    }
    EXPECT_EQ(square[3].end, (Point3D{0, 0, 0}));

    // A 6° turn after a 0.05 mm step: within the chord, but 5.7° off the last step.
    auto kink = fit_cut_segments(std::vector<Vec2>{{0, 0}, {1, 0}, {1.0497, 0.00523}}, false);
    // The middle point is only about 0.005 off the chord from first to last, within the 0.01
    // tolerance, so distance alone would merge all three into one line. The direction of the last
    // step is what forces the split at (1, 0).
    ASSERT_EQ(kink.size(), 2u);
    EXPECT_EQ(kink[0].end, (Point3D{1, 0, 0}));

    // Radius 6000 is beyond the arc limit: lines only.
    auto flat = fit_cut_segments(arc_points({0, -6000}, 6000, kPi / 2 - 0.01, -0.02, 0.2), false);
    // The run is 120 long and bows 120² / (8 * 6000) = 0.3 from its chord, far over the tolerance,
    // so a single line can't cover it either.
    ASSERT_GT(flat.size(), 1u);
    for (const auto& s : flat) {
        EXPECT_FALSE(s.is_arc());
    }
}

TEST(FitCutSegments, RandomRunsStayWithinTheToleranceAndJoin) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int checked = 0;
    for (int run = 0; run < 200; ++run) {
        std::vector<Vec2> pts;
        Vec2 p{unit(rng) * 100, unit(rng) * 100};
        double heading = unit(rng) * 2 * kPi;
        // The curve kind repeats every third run and closing every fifth, so each kind is tried
        // both open and closed.
        const int kind = run % 3;
        const int n = 20 + static_cast<int>(unit(rng) * 300);
        for (int i = 0; i < n; ++i) {
            pts.push_back(p);
            if (kind == 0) {
                heading += (unit(rng) - 0.5) * 0.1;  // a wandering smooth curve
            } else if (kind == 1) {
                heading += 0.02 + 0.03 * std::sin(i * 0.05);  // a varying spiral
            } else {
                heading += (unit(rng) - 0.5) * 2.0;  // a jagged scribble
            }
            const double step = kind == 2 ? unit(rng) * 2.0 : 0.2;
            p = p + Vec2{std::cos(heading), std::sin(heading)} * step;
        }
        const bool closed = run % 5 == 0;
        auto segs = fit_cut_segments(pts, closed);
        ASSERT_FALSE(segs.empty());
        for (size_t i = 1; i < segs.size(); ++i) {
            // Exact equality matters, because a rounding gap between two segments would break the
            // path into separate moves.
            ASSERT_EQ(segs[i].start, segs[i - 1].end);
        }
        EXPECT_EQ(segs.front().start, (Point3D{pts[0].x, pts[0].y, 0}));
        for (const auto& s : segs) {
            EXPECT_EQ(s.start.z, 0.0);
            if (s.is_arc()) {
                EXPECT_LT(arc_turn(s), 3.0);
            }
        }
        for (const Vec2 q : pts) {
            double best = 1e300;
            for (const auto& s : segs) {
                best = std::min(best, distance_to(s, q));
            }
            // Each input point must lie near some segment of the fit; the extra 1e-9 only absorbs
            // rounding in the measurement.
            ASSERT_LE(best, 0.01 + 1e-9);
            ++checked;
        }
    }
    // Runs hold 20 to 319 points, so 200 of them normally give over 30000 checks, and the bound
    // catches a generator that yields far fewer.
    EXPECT_GT(checked, 10000);
}

TEST(PassLinker, FlushAndClose) {
    std::vector<PassPiece> pieces;
    std::vector<std::vector<size_t>> parents;
    PassLinker linker(pieces, parents, 2.0);

    // Nothing pending, nothing built: nothing changes.
    ASSERT_TRUE(linker.close_pending_loop());
    EXPECT_TRUE(linker.cuts.empty());

    for (const auto& points :
         {std::vector<Vec2>{{1, 1}}, std::vector<Vec2>{{1, 1}, {1, 1.0000001}}}) {
        linker.current = points;
        // A lone point, or two points 1e-7 apart, are too short to make a cut. Flushing still
        // succeeds and empties current, so the leftovers can't leak into the next polyline.
        ASSERT_TRUE(linker.flush_line());
        EXPECT_TRUE(linker.cuts.empty());
        EXPECT_TRUE(linker.current.empty());
    }

    // A square pending whose first point ends the current polyline: cut once
    // round and back to its first point, as one line.
    linker.current = {{-5, 0}, {0, 0}};
    linker.pending = std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    linker.pending_index = 0;
    ASSERT_TRUE(linker.close_pending_loop());
    EXPECT_FALSE(linker.pending);
    EXPECT_TRUE(linker.current.empty());
    ASSERT_EQ(linker.cuts.size(), 1u);
    EXPECT_FALSE(linker.cuts[0].is_loop());
    const auto segs = linker.cuts[0].segments();
    // Lead-in and four sides make five moves, but (-5, 0) to (0, 0) to (10, 0) is straight and
    // merges into one line of length 15.
    ASSERT_EQ(segs.size(), 4u);  // the lead-in runs on along the first side
    EXPECT_EQ(segs.front().start, (Point3D{-5, 0, 0}));
    EXPECT_EQ(segs.back().end, (Point3D{0, 0, 0}));
}

// A link arc has to arrive at next[0] = (0, 0) heading along +x, so its centre lies on x = 0 at
// height (x² + y²) / (2y) for a start (x, y). From (-1, 1) that is 1, a quarter turn. From (-1,
// 0.1) it is 5.05, a turn of about 11°. With y = 0 no such circle exists. From (0, -3.9) it is a
// half circle whose sagitta, 1.95, exceeds half the stepover, 1.
TEST(PassLinker, LinkArcs) {
    struct Case {
        const char* name;
        std::vector<std::vector<Vec2>> linked;
        std::vector<Vec2> expected_start;  // empty: no arc
        size_t count;
    };
    const std::vector<Vec2> next{{0, 0}, {0.2, 0}};
    const std::vector<Case> cases{
        {"quarter turn from behind and above", {{{-1, 1}}}, {{-1, 1}}, 8},
        {"point on the entry line", {{{-1, 0}}}, {}, 0},
        {"point ahead needs a near-full turn", {{{1, 0.1}}}, {}, 0},
        {"point behind gives a short arc", {{{-1, 0.1}}}, {{-1, 0.1}}, 6},
        {"too far", {{{-5, 0.1}}}, {}, 0},
        {"sagitta above half the stepover", {{{0, -3.9}}}, {}, 0},
        {"equal sagittas keep the earlier piece", {{{-1, 1}}, {{-1, 1}}}, {{-1, 1}}, 8},
        {"the smaller sagitta wins", {{{-1, 1}}, {{-1, 0.1}}}, {{-1, 0.1}}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PassPiece> pieces;
        for (const auto& pts : c.linked) {
            pieces.push_back({pts, 0, false});
        }
        std::vector<std::vector<size_t>> parents(pieces.size());
        PassLinker linker(pieces, parents, 2.0);
        linker.add_link_arc(next);  // nothing linked yet
        EXPECT_TRUE(linker.current.empty());
        for (size_t i = 0; i < pieces.size(); ++i) {
            linker.linked.push_back(i);
        }
        // The arc must still come from the valid entries before it, so a stale index neither
        // crashes the search nor ends it without a result.
        linker.linked.push_back(99);  // beyond the pieces: skipped
        linker.add_link_arc(next);
        ASSERT_EQ(linker.current.size(), c.count);
        // Cases without an arc leave expected_start empty, so its first element may be read only
        // when points are expected.
        if (c.count > 0) {
            EXPECT_EQ(linker.current[0], c.expected_start[0]);
        }
    }

    // The worked quarter turn: centre (0, 1), radius 1, counter-clockwise.
    std::vector<PassPiece> pieces{{{{-1, 1}}, 0, false}};
    std::vector<std::vector<size_t>> parents(1);
    PassLinker linker(pieces, parents, 2.0);
    linker.linked = {0};
    linker.add_link_arc(next);
    ASSERT_EQ(linker.current.size(), 8u);
    for (size_t j = 1; j < 8; ++j) {
        // Point j lies j / 8 of the way round: j = 0 is the start (-1, 1), and j = 8 would be (0,
        // 0). That end point is left out because it is already the first point of next, and adding
        // it here would duplicate it.
        const double a = kPi + (kPi / 2) * static_cast<double>(j) / 8.0;
        EXPECT_NEAR(linker.current[j].x, std::cos(a), 1e-12);
        EXPECT_NEAR(linker.current[j].y, 1 + std::sin(a), 1e-12);
    }
}

}  // namespace
}  // namespace rid_uri::operation::pocket::clearing::hsm::hsm_fit_link_test
