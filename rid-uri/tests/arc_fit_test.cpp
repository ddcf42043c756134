#include "rid_uri/toolpath/plan/arc_fit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "rid_uri/path/cut_geometry.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/path/path_position.hpp"
#include "rid_uri/toolpath/plan/arc_check.hpp"
#include "toolpath/plan/arc_fit_search.hpp"

namespace rid_uri::toolpath::plan::arc_fit_test {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<Point3D> circle_points(size_t count, double radius, double turn = 2 * kPi,
                                   double z0 = 0.0, double z1 = 0.0) {
    std::vector<Point3D> points;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(count);
        points.push_back(
            {radius * std::cos(turn * t), radius * std::sin(turn * t), z0 + (z1 - z0) * t});
    }
    return points;
}

CuttingGroup group_of(CuttingPath cut) {
    return CuttingGroup::create({std::move(cut)}).value();
}

CuttingPath ring(const std::vector<Point3D>& points) {
    return CuttingLoop::from_vertices(points, std::nullopt).value();
}

CuttingPath open_line(const std::vector<Point3D>& points, uint8_t side = 2) {
    auto line =
        CuttingLine::create(CuttingLine::from_vertices(points, std::nullopt, std::nullopt).value())
            .value();
    line.compensation_side = side;
    return line;
}

size_t arc_count(const CuttingPath& cut) {
    size_t arcs = 0;
    for (const CutSegment& s : cut.segments()) {
        arcs += s.is_arc() ? 1 : 0;
    }
    return arcs;
}

TEST(ArcFit, DefaultsAndClosedRings) {
    const ArcFitSettings defaults;
    EXPECT_EQ(defaults.xy_tolerance, 0.01);
    EXPECT_EQ(defaults.z_tolerance, 0.01);
    EXPECT_EQ(defaults.min_arc_length, 0.1);
    EXPECT_DOUBLE_EQ(defaults.min_arc_angle, 15.0 * kPi / 180.0);

    // Without a project nothing is refitted.
    const auto fine = group_of(ring(circle_points(256, 10)));
    const auto kept = fit_cut_arcs(std::nullopt, {fine});
    EXPECT_EQ(kept[0].paths[0].run(), fine.paths[0].run());

    // A unit square's corners lie on a circle, but the circle bulges far
    // beyond the tolerance over each side.
    const auto square = group_of(ring({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(fit_cut_arcs(defaults, {square})[0].paths[0].run(), square.paths[0].run());

    // 256 points on a radius-10 circle: two arcs, never one (a ring's chord
    // is zero). 64 points bulge 0.012 mm over each chord: kept as lines.
    const auto fitted = fit_cut_arcs(defaults, {fine});
    ASSERT_TRUE(fitted[0].paths[0].is_loop());
    EXPECT_EQ(fitted[0].paths[0].segments().size(), 2u);
    EXPECT_EQ(arc_count(fitted[0].paths[0]), 2u);
    for (const CutSegment& s : fitted[0].paths[0].segments()) {
        EXPECT_EQ(s.center.z, 0.0);
        EXPECT_NEAR(std::hypot(s.center.x, s.center.y), 0.0, 1e-6);
    }
    const auto coarse = group_of(ring(circle_points(64, 10)));
    EXPECT_EQ(fit_cut_arcs(defaults, {coarse})[0].paths[0].run(), coarse.paths[0].run());
}

TEST(ArcFit, OpenCutsPowersAndMixedRuns) {
    const ArcFitSettings s;
    // A refitted open cut is a new line: it takes no compensation.
    const auto half = group_of(open_line(circle_points(120, 15, kPi), 0));
    const auto refit = fit_cut_arcs(s, {half});
    EXPECT_GE(arc_count(refit[0].paths[0]), 1u);
    EXPECT_EQ(refit[0].paths[0].compensation_side(), CuttingLine::kNoCompensation);

    // Per-segment powers are never refitted.
    const auto points = circle_points(120, 15, kPi);
    std::vector<std::optional<uint32_t>> powers(points.size() - 1, 500u);
    auto powered = CuttingLine::create(
                       CuttingLine::from_vertices(points, std::nullopt, std::span(powers)).value())
                       .value();
    const auto burn = group_of(powered);
    EXPECT_EQ(fit_cut_arcs(s, {burn})[0].paths[0].run(), burn.paths[0].run());

    // An arc already present is kept; the straight runs beside it are fitted
    // on their own, a run of two lines kept as it is.
    std::vector<CutSegment> mixed;
    mixed.push_back(CutSegment::arc({20, 0, 0}, {-20, 0, 0}, {0, 0, 0}, false));
    const auto lower = circle_points(150, 20, kPi);
    for (size_t i = 0; i + 1 < lower.size(); ++i) {
        const auto a = Point3D{-lower[i].x, -lower[i].y, 0};
        const auto b = Point3D{-lower[i + 1].x, -lower[i + 1].y, 0};
        mixed.push_back(CutSegment::line(a, b));
    }
    mixed.push_back(CutSegment::line(mixed.back().end, {20, 0, 0}));
    const auto cut = group_of(CuttingLoop::create(mixed).value());
    const auto out = fit_cut_arcs(s, {cut})[0].paths[0];
    ASSERT_TRUE(out.is_loop());
    EXPECT_EQ(out.segments().front(), mixed.front());
    EXPECT_LT(out.segments().size(), 10u);
    EXPECT_GE(arc_count(out), 2u);

    std::vector<CutSegment> short_run = {
        CutSegment::arc({0, 0, 0}, {10, 0, 0}, {5, 0, 0}, true),
        CutSegment::line({10, 0, 0}, {11, 0, 0}), CutSegment::line({11, 0, 0}, {12, 0.5, 0}),
        CutSegment::arc({12, 0.5, 0}, {0, 0, 0}, {6, 0.25, 0}, true)};
    const auto two = group_of(CuttingLoop::create(short_run).value());
    EXPECT_EQ(fit_cut_arcs(s, {two})[0].paths[0].run(), two.paths[0].run());
}

TEST(ArcFit, AZDipKeepsItsLowestPoint) {
    // Half a circle of radius 20 whose Z goes down 1 mm and back up.
    auto points = circle_points(201, 20, kPi);
    for (size_t i = 0; i < points.size(); ++i) {
        points[i].z = -1.0 + std::abs(static_cast<double>(i) - 100.0) / 100.0;
    }
    const auto fitted = fit_polyline(ArcFitSettings{}, points);
    ASSERT_TRUE(fitted);
    bool lowest = false;
    for (const Point3D& v : fitted->vertices) {
        lowest = lowest || v == points[100];
    }
    EXPECT_TRUE(lowest);
    // Three points or fewer are never fitted.
    EXPECT_FALSE(fit_polyline(ArcFitSettings{}, std::span(points).first(3)));
}

// The height at which the fitted edge a -> b passes over the XY of p, as the
// machine moves along it: a line's Z advances with the distance along it, a
// helix's with the angle turned (G2/G3 with Z).
double motion_height(const Point3D& p, const Point3D& a, const Point3D& b,
                     const std::optional<SegmentArc>& arc) {
    double t = 0.0;
    if (arc) {
        const double start = std::atan2(a.y - arc->center.y, a.x - arc->center.x);
        const double end = std::atan2(b.y - arc->center.y, b.x - arc->center.x);
        const double at = std::atan2(p.y - arc->center.y, p.x - arc->center.x);
        const auto turn = [&](double from, double to) {
            double d = arc->clockwise ? from - to : to - from;
            while (d < 0.0) {
                d += 2 * kPi;
            }
            return d;
        };
        t = turn(start, at) / turn(start, end);
    } else {
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    }
    return a.z + (b.z - a.z) * std::clamp(t, 0.0, 1.0);
}

TEST(ArcFit, FittedMovesPassNoLowerThanThePointsTheyReplace) {
    // The points of a cut are as low as the tool may go: on a surface
    // finish, where the cutter rests on the model. A fitted move may pass
    // above one within the Z tolerance, never below it.
    const ArcFitSettings s;
    struct Case {
        const char* name;
        std::vector<Point3D> points;
    };
    std::vector<Case> cases;
    {
        // A stretch climbing a rim round a hole (radius 12, a quarter turn),
        // its points dense where it climbs: Z rises 1 mm evenly by index,
        // so a ramp by index fits it exactly, but the helix the machine
        // cuts rises evenly with the angle and passes 0.3 mm under the
        // dense points.
        std::vector<Point3D> climb;
        for (size_t i = 0; i <= 40; ++i) {
            const double angle =
                i <= 20 ? 0.005 * static_cast<double>(i) : 0.1 + 0.0685 * (i - 20.0);
            climb.push_back({12.0 * std::cos(angle), 12.0 * std::sin(angle), i / 40.0});
        }
        cases.push_back({"climb dense at its foot", climb});
    }
    {
        // A straight stretch over a ridge 8 um high, then round a bend: the
        // ridge lies within the Z tolerance of the straight move between
        // the stretch's ends, which would cut it off.
        std::vector<Point3D> row;
        for (size_t i = 0; i <= 20; ++i) {
            const double x = static_cast<double>(i) * 0.5;
            row.push_back({x, 0.0, -2.0 + 0.008 * (1.0 - std::abs(x - 5.0) / 5.0)});
        }
        for (size_t i = 1; i <= 60; ++i) {
            const double angle = -kPi / 2.0 + kPi / 2.0 * static_cast<double>(i) / 60.0;
            row.push_back({10.0 + 10.0 * std::cos(angle), 10.0 + 10.0 * std::sin(angle), -2.0});
        }
        cases.push_back({"straight over a ridge, then a bend", row});
    }
    {
        // A level waterline lifted 8 um in the middle of a half turn.
        auto lifted = circle_points(61, 10.0, kPi);
        for (size_t i = 25; i <= 35; ++i) {
            lifted[i].z = 0.008;
        }
        cases.push_back({"waterline lifted in the middle", lifted});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each still fitted with arcs where its points allow them.
        const auto fitted = fit_polyline(s, c.points);
        ASSERT_TRUE(fitted);
        size_t at = 0;
        double deepest = -1.0;
        for (size_t k = 0; k + 1 < fitted->vertices.size(); ++k) {
            while (at < c.points.size() && !(c.points[at] == fitted->vertices[k])) {
                ++at;
            }
            ASSERT_LT(at, c.points.size());
            for (size_t i = at + 1;
                 i < c.points.size() && !(c.points[i] == fitted->vertices[k + 1]); ++i) {
                const double under =
                    c.points[i].z - motion_height(c.points[i], fitted->vertices[k],
                                                  fitted->vertices[k + 1], fitted->arcs[k]);
                deepest = std::max(deepest, under);
                EXPECT_LE(-under, s.z_tolerance + 1e-9) << "point " << i;
            }
        }
        EXPECT_LE(deepest, 1e-6);
    }
}

TEST(ArcFit, SnapAndArcTests) {
    const auto points = circle_points(60, 5, kPi / 2);
    // A centre off the bisector moves onto it.
    const auto snapped = snap_arc_center(points, 0, 59, {0.3, -0.1});
    ASSERT_TRUE(snapped);
    const double r1 = std::hypot(points[0].x - snapped->center.x, points[0].y - snapped->center.y);
    const double r2 =
        std::hypot(points[59].x - snapped->center.x, points[59].y - snapped->center.y);
    EXPECT_NEAR(r1, r2, 1e-9);
    EXPECT_FALSE(snap_arc_center(points, 0, 59, {points[0].x, points[0].y}));

    EXPECT_TRUE(arc_fits_points(0.01, 0.01, points, 0, 59, {0, 0}, 5.0));
    EXPECT_FALSE(arc_fits_points(0.01, 0.01, points, 0, 59, {0, 0}, 5.02));
    const auto items = expand_arc_span(ArcFitSettings{}, points, 0, 59);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].end, 59u);
    ASSERT_TRUE(items[0].arc);
    EXPECT_FALSE(items[0].arc->clockwise);
}

// A ring whose points stand a little off their circle (well within the
// tolerance), its end radii differing by up to 0.0008 mm, like a waterline
// round a propeller's 4 mm fillet. The fitted arcs are cut round the centre
// the arc check takes (on their ends' bisector), and split anywhere along
// the ring, as an entry's end splits a loop it restarts at, every piece
// passes the check: a piece 0.002 mm long at an arc's end once asked to
// move its centre 0.6 mm and failed the job.
TEST(ArcFit, FittedArcsSplitAnywhereKeepTheirCentres) {
    const Point3D centre{400.0, 30.0, 0.0};
    std::vector<Point3D> points;
    for (size_t i = 0; i < 120; ++i) {
        const double a = 2.0 * kPi * static_cast<double>(i) / 120.0;
        const double r = 4.0 + 0.0004 * std::sin(2.3 * static_cast<double>(i));
        points.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a), -27.6});
    }
    const auto fitted = fit_cut_arcs(ArcFitSettings{}, {group_of(ring(points))});
    const CuttingPath& cut = fitted[0].paths[0];
    ASSERT_TRUE(cut.is_loop());
    ASSERT_GT(arc_count(cut), 0u);
    for (const CutSegment& s : cut.segments()) {
        if (!s.is_arc()) {
            continue;
        }
        const auto checked = check_arc_center(s.start, s.end, SegmentArc{s.center, s.clockwise});
        ASSERT_TRUE(checked) << checked.error().message();
        ASSERT_TRUE(*checked);
        EXPECT_LE(std::hypot((*checked)->center.x - s.center.x, (*checked)->center.y - s.center.y),
                  1e-9);
    }

    const path::SegmentList along = path::cut_segments_to_path(cut.segments());
    double length = 0.0;
    std::vector<double> ends;
    for (const path::PathSegment& s : along) {
        length += s.length();
        ends.push_back(length);
    }
    size_t splits = 0;
    for (const double end : ends) {
        for (const double before : {0.002, 0.05, 1.0}) {
            const auto at = path::position_at_distance(along, true, end - before);
            ASSERT_TRUE(at);
            const auto point = path::point_on_path(*at, along);
            ASSERT_TRUE(point);
            const auto restarted = path::restart_at_entry_end(cut, *point);
            ASSERT_TRUE(restarted) << restarted.error().message();
            for (const CutSegment& s : restarted->segments()) {
                if (s.is_arc()) {
                    const auto checked =
                        check_arc_center(s.start, s.end, SegmentArc{s.center, s.clockwise});
                    EXPECT_TRUE(checked) << checked.error().message();
                }
            }
            ++splits;
        }
    }
    EXPECT_GE(splits, 6u);
}

// The distance from a point to an edge of the fitted chain.
double off_edge(const Point3D& p, const Point3D& a, const Point3D& b,
                const std::optional<SegmentArc>& arc) {
    if (arc) {
        const double r = (std::hypot(a.x - arc->center.x, a.y - arc->center.y) +
                          std::hypot(b.x - arc->center.x, b.y - arc->center.y)) /
                         2.0;
        return std::abs(std::hypot(p.x - arc->center.x, p.y - arc->center.y) - r);
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST(ArcFitProperties, InputsStayWithinToleranceOfTheOutput) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const ArcFitSettings s;
    size_t arcs = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<Point3D> chain;
        const double radius = 1.0 + 40.0 * unit(rng);
        const double noise = 0.004 * unit(rng);
        const size_t count = 20 + static_cast<size_t>(400 * unit(rng));
        const int shape = trial % 3;
        for (size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(count);
            const double angle = 3.0 * kPi * t;
            // Arcs, spirals (growing radius) and Z ramps.
            const double r = shape == 1 ? radius * (1.0 + t) : radius;
            const double z = shape == 2 ? -3.0 * t : 0.0;
            chain.push_back({r * std::cos(angle) + noise * (unit(rng) - 0.5),
                             r * std::sin(angle) + noise * (unit(rng) - 0.5), z});
        }
        const auto fitted = fit_polyline(s, chain);
        if (!fitted) {
            continue;
        }
        ASSERT_EQ(fitted->arcs.size() + 1, fitted->vertices.size());
        // Every output vertex is an input point, in order; the inputs between
        // two of them lie within tolerance of the edge joining them.
        size_t at = 0;
        for (size_t k = 0; k + 1 < fitted->vertices.size(); ++k) {
            while (at < chain.size() && !(chain[at] == fitted->vertices[k])) {
                ++at;
            }
            ASSERT_LT(at, chain.size()) << "trial " << trial;
            size_t next = at + 1;
            while (next < chain.size() && !(chain[next] == fitted->vertices[k + 1])) {
                ASSERT_LE(off_edge(chain[next], fitted->vertices[k], fitted->vertices[k + 1],
                                   fitted->arcs[k]),
                          s.xy_tolerance + 1e-9)
                    << "trial " << trial;
                ++next;
            }
            ASSERT_LT(next, chain.size()) << "trial " << trial;
            arcs += fitted->arcs[k] ? 1 : 0;
            at = next;
        }
    }
    EXPECT_GT(arcs, 60u);
}

TEST(ArcFitProperties, FastSearchesAnswerAsTheDefinition) {
    // A level chain's spans are judged from sums grown point by point, or
    // slid along the chain, with a bound on their rounding; wherever the
    // bound is too loose to decide, the span is fitted in full. The
    // partition leaves out the nodes that a lower bound on the spans still
    // needed shows off every shortest partition, the bound read from each
    // node's reach bounded by a failing end near its neighbour's. Far from
    // the origin (where fit_circle's centroid rounds most), on shallow and
    // tight arcs with tangent runs between them and on spirals (whose
    // reaches change from node to node, as the pockets' clearing spirals'
    // do), noisy enough that spans end near the tolerance, the fit must be
    // the plain definition's to the bit: every span fitted in full, every
    // node expanded.
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const ArcFitSettings s;
    size_t arcs = 0;
    for (const bool spiral : {false, true}) {
        for (const double offset : {0.0, 900.0, 2.5e4, -3.0e5}) {
            for (const double radius : {0.3, 4.0, 60.0, 2500.0}) {
                for (const double noise : {0.0, 0.008, 0.019}) {
                    const size_t count = 300 + static_cast<size_t>(300 * unit(rng));
                    const double turn = std::min(3.0 * kPi, 400.0 / radius);
                    std::vector<Point3D> chain;
                    for (size_t i = 0; i < count; ++i) {
                        const double t = static_cast<double>(i) / static_cast<double>(count);
                        const double a = turn * t;
                        // Sides between the arcs: a run along the tangent
                        // every hundred points; or a spiral whose radius
                        // grows by half over the chain.
                        const double bend = !spiral && (i / 100) % 2 == 1 ? 0.0 : 1.0;
                        const double r = spiral ? radius * (1.0 + 0.5 * t) : radius;
                        chain.push_back({offset + r * std::cos(a * bend + (1 - bend) * 0.5) +
                                             noise * (unit(rng) - 0.5),
                                         offset * 0.5 + r * std::sin(a) + noise * (unit(rng) - 0.5),
                                         -1.0});
                    }
                    const auto fast = fit_polyline_with(s, chain, ReachSearch::Doubling);
                    const auto plain = fit_polyline_with(s, chain, ReachSearch::DoublingFitted);
                    SCOPED_TRACE(std::string(spiral ? "spiral" : "arcs") + " offset " +
                                 std::to_string(offset) + " radius " + std::to_string(radius) +
                                 " noise " + std::to_string(noise));
                    ASSERT_EQ(fast.has_value(), plain.has_value());
                    if (!fast) {
                        continue;
                    }
                    ASSERT_EQ(fast->vertices.size(), plain->vertices.size());
                    for (size_t k = 0; k < fast->vertices.size(); ++k) {
                        EXPECT_EQ(fast->vertices[k], plain->vertices[k]) << k;
                    }
                    for (size_t k = 0; k < fast->arcs.size(); ++k) {
                        ASSERT_EQ(fast->arcs[k].has_value(), plain->arcs[k].has_value()) << k;
                        if (fast->arcs[k]) {
                            EXPECT_EQ(std::bit_cast<uint64_t>(fast->arcs[k]->center.x),
                                      std::bit_cast<uint64_t>(plain->arcs[k]->center.x));
                            EXPECT_EQ(std::bit_cast<uint64_t>(fast->arcs[k]->center.y),
                                      std::bit_cast<uint64_t>(plain->arcs[k]->center.y));
                            EXPECT_EQ(fast->arcs[k]->clockwise, plain->arcs[k]->clockwise);
                            ++arcs;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(arcs, 200u);
}

// Every segment of the fitted cuts, one a line, its numbers as their
// shortest round-trip texts: each cut after a "loop" or "line" line, from
// "from" its start, then "L" and a line's end, or "A", an arc's end, its
// centre and its turn ("from" again where a segment does not start at the
// end of the one before).
std::string cuts_text(const std::vector<CuttingGroup>& groups) {
    std::string text;
    const auto add_point = [&text](const Point3D& p) {
        for (const double v : {p.x, p.y, p.z}) {
            text += " " + rid_uri::test_support::number_text(v);
        }
    };
    for (const CuttingGroup& group : groups) {
        text += "group\n";
        for (const CuttingPath& cut : group.paths) {
            text += cut.is_loop() ? "loop\n" : "line\n";
            std::optional<Point3D> at;
            for (const CutSegment& seg : cut.segments()) {
                const auto same = [](const Point3D& a, const Point3D& b) {
                    return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
                           std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y) &&
                           std::bit_cast<uint64_t>(a.z) == std::bit_cast<uint64_t>(b.z);
                };
                if (!at || !same(*at, seg.start)) {
                    text += "from";
                    add_point(seg.start);
                    text += "\n";
                }
                text += seg.is_arc() ? "A" : "L";
                add_point(seg.end);
                if (seg.is_arc()) {
                    add_point(seg.center);
                    text += seg.clockwise ? " cw" : " ccw";
                }
                text += "\n";
                at = seg.end;
            }
        }
    }
    return text;
}

// A counter-clockwise rounded rectangle as a dense polyline: sides sampled
// every `side_step`, corners every `corner_step` of their arc length.
std::vector<Point3D> rounded_ring(double w, double h, double r, double side_step,
                                  double corner_step, double z = 0.0) {
    std::vector<Point3D> points;
    const auto side = [&](Point3D a, Point3D b) {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const size_t steps = std::max<size_t>(1, static_cast<size_t>(length / side_step));
        for (size_t i = 0; i < steps; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(steps);
            points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, z});
        }
    };
    const auto corner = [&](double cx, double cy, double a0) {
        const size_t steps = std::max<size_t>(2, static_cast<size_t>(r * kPi / 2.0 / corner_step));
        for (size_t i = 0; i < steps; ++i) {
            const double a = a0 + kPi / 2.0 * static_cast<double>(i) / static_cast<double>(steps);
            points.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
        }
    };
    side({r, 0, z}, {w - r, 0, z});
    corner(w - r, r, -kPi / 2.0);
    side({w, r, z}, {w, h - r, z});
    corner(w - r, h - r, 0.0);
    side({w - r, h, z}, {r, h, z});
    corner(r, h - r, kPi / 2.0);
    side({0, h - r, z}, {0, r, z});
    corner(r, r, kPi);
    return points;
}

TEST(ArcFitPinned, RefitOutputStaysAsPinned) {
    // Speed work on the refit must not change a single output bit: long
    // dense arcs, noisy circles whose spans fail and restart, mixed rings of
    // sides and corners as the pocket offsets give them (the plate's rounded
    // pocket and outline at several step-overs), runs between exact arcs, Z
    // ramps and spirals, each held as text as fitted when pinned.
    std::mt19937 rng(147);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto noisy = [&](std::vector<Point3D> points, double noise) {
        for (Point3D& p : points) {
            p.x += noise * (unit(rng) - 0.5);
            p.y += noise * (unit(rng) - 0.5);
        }
        return points;
    };
    std::vector<std::pair<const char*, std::vector<CuttingGroup>>> cases;
    cases.push_back({"long arcs",
                     {group_of(ring(circle_points(6000, 60.0))),
                      group_of(open_line(circle_points(3000, 150.0, 1.5 * kPi))),
                      group_of(ring(circle_points(900, 0.8)))}});
    cases.push_back({"noisy circles",
                     {group_of(ring(noisy(circle_points(2500, 30.0), 0.012))),
                      group_of(ring(noisy(circle_points(1500, 8.0), 0.03))),
                      group_of(open_line(noisy(circle_points(800, 3.0, 3 * kPi), 0.02)))}});
    {
        // Offset rings of the plate's rounded pocket (35 x 20, corners 4)
        // and of its outline (120 x 80, corners 8), the cutter's radius
        // inside and then a quarter of its diameter at a time, sampled as an
        // offsetting engine flattens them.
        std::vector<CuttingPath> pocket;
        std::vector<CuttingPath> outline;
        for (double inset = 3.175; inset < 9.5; inset += 1.5875) {
            const double r = std::max(4.0 - inset, 0.5);
            pocket.push_back(ring(rounded_ring(35 - 2 * inset, 20 - 2 * inset, r, 0.5, 0.02)));
        }
        for (double inset = -3.175; inset < 20.0; inset += 3.175) {
            const double r = std::max(8.0 - inset, 0.5);
            outline.push_back(
                ring(rounded_ring(120 - 2 * inset, 80 - 2 * inset, r, 0.25, 0.01, -1.5875)));
        }
        cases.push_back({"plate offset rings",
                         {CuttingGroup::create(std::move(pocket)).value(),
                          CuttingGroup::create(std::move(outline)).value()}});
    }
    {
        // Line runs between exact arcs: only the runs are refitted.
        std::vector<CutSegment> segments;
        const auto quarter = circle_points(200, 10.0, kPi / 2.0);
        for (size_t i = 0; i + 1 < quarter.size(); ++i) {
            segments.push_back(CutSegment::line(quarter[i], quarter[i + 1]));
        }
        const Point3D a = quarter.back();
        const Point3D b{-10.0, 0.0, 0.0};
        segments.push_back(CutSegment::arc(a, b, {0, 0, 0}, false));
        const auto lower = circle_points(300, 10.0, kPi);
        for (size_t i = 0; i + 1 < lower.size(); ++i) {
            const Point3D p{-lower[i].x, -lower[i].y, 0.0};
            const Point3D q{-lower[i + 1].x, -lower[i + 1].y, 0.0};
            segments.push_back(CutSegment::line(p, q));
        }
        const Point3D last{-lower.back().x, -lower.back().y, 0.0};
        segments.push_back(CutSegment::line(last, quarter.front()));
        cases.push_back(
            {"mixed runs", {group_of(CuttingLoop::create(std::move(segments)).value())}});
    }
    {
        std::vector<Point3D> spiral;
        std::vector<Point3D> helix;
        for (size_t i = 0; i < 4000; ++i) {
            const double t = static_cast<double>(i) / 4000.0;
            const double a = 8.0 * kPi * t;
            spiral.push_back({(5.0 + 20.0 * t) * std::cos(a), (5.0 + 20.0 * t) * std::sin(a), 0});
            helix.push_back({12.0 * std::cos(a), 12.0 * std::sin(a), -6.0 * t});
        }
        cases.push_back(
            {"spirals and ramps", {group_of(open_line(spiral)), group_of(open_line(helix))}});
    }
    // Each case's cuts as tests/data/arc_fit/<case>.txt holds them.
    for (const auto& [name, groups] : cases) {
        SCOPED_TRACE(name);
        std::string file = name;
        std::replace(file.begin(), file.end(), ' ', '-');
        rid_uri::test_support::expect_text_as_file(
            cuts_text(fit_cut_arcs(ArcFitSettings{}, groups)), "arc_fit/" + file + ".txt");
    }
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::arc_fit_test
