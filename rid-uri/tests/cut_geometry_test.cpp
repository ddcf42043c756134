#include "rid_uri/path/cut_geometry.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::path::cut_geometry_test {
namespace {

constexpr double kPi = std::numbers::pi;

Point3D pt(double x, double y, double z = 0) {
    return {x, y, z};
}

CuttingLoop loop_of(std::vector<CutSegment> segments) {
    auto loop = CuttingLoop::create(std::move(segments));
    EXPECT_TRUE(loop);
    return *loop;
}

CuttingLoop square_loop() {
    return loop_of({CutSegment::line(pt(0, 0, -1), pt(10, 0, -1)),
                    CutSegment::line(pt(10, 0, -1), pt(10, 10, -1)),
                    CutSegment::line(pt(10, 10, -1), pt(0, 10, -1)),
                    CutSegment::line(pt(0, 10, -1), pt(0, 0, -1))});
}

double run_length(std::span<const CutSegment> run) {
    double total = 0.0;
    for (const auto& s : cut_segments_to_path(run)) {
        total += s.length();
    }
    return total;
}

TEST(ArcCenterCheck, SnapsSmallErrorsAndRefusesLargeOnes) {
    const Point3D s = pt(0, 0);
    const Point3D e = pt(10, 0);
    auto snapped = check_arc_center(s, e, SegmentArc{pt(5.05, 3, 7), true});
    ASSERT_TRUE(snapped);
    ASSERT_TRUE(snapped->has_value());
    EXPECT_DOUBLE_EQ((*snapped)->center.x, 5.0);
    EXPECT_DOUBLE_EQ((*snapped)->center.y, 3.0);
    EXPECT_EQ((*snapped)->center.z, 7.0);  // carried, not checked
    EXPECT_TRUE((*snapped)->clockwise);

    auto refused = check_arc_center(s, e, SegmentArc{pt(5.15, 3, 0), false});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              CamError::invalid_state(
                  "Arc center adjustment 0.1500mm exceeds maximum 0.1000mm — arc geometry is "
                  "invalid (start=Point3D(x=0.0, y=0.0, z=0.0), end=Point3D(x=10.0, y=0.0, "
                  "z=0.0), center=Point3D(x=5.15, y=3.0, z=0.0))"));

    // Straight stays straight.
    EXPECT_EQ(check_arc_center(s, e, std::nullopt).value(), std::nullopt);
    // A tiny arc whose start lies on its centre is cut straight.
    EXPECT_EQ(check_arc_center(s, pt(0.0005, 0), SegmentArc{pt(0.00025, 0.0002), false}).value(),
              std::nullopt);
    // Start equal to end: straight with the centre there, else a whole turn.
    EXPECT_EQ(check_arc_center(s, s, SegmentArc{pt(0.0004, 0), false}).value(), std::nullopt);
    const SegmentArc away{pt(5, 0, 1), true};
    EXPECT_EQ(check_arc_center(s, s, away).value(), away);
    // Coordinates near the top of the range do not overflow the midpoint.
    const double big = 1e308;
    auto huge = check_arc_center(pt(big, 0), pt(big, 2), SegmentArc{pt(big, 1), false});
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->has_value());
}

TEST(LoopRestart, RotateAndRestartAtPoints) {
    const CuttingLoop square = square_loop();
    auto same = rotate_loop_to(square, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->run().get(), square.run().get());
    EXPECT_EQ(rotate_loop_to(square, 4).error(),
              CamError::invalid_argument("startIndex 4 out of range [0, 4)"));
    auto second = rotate_loop_to(square, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->segments()[0], square.segments()[2]);
    EXPECT_EQ(second->segments()[3], square.segments()[1]);

    EXPECT_EQ(restart_loop_at_point(square, 4, pt(0, 0)).error(),
              CamError::invalid_argument("segment 4 out of range"));
    // Within 1e-6 of segment 1's end: no split, start at segment 2.
    auto at_end = restart_loop_at_point(square, 1, pt(10, 10 - 5e-7, -1));
    ASSERT_TRUE(at_end);
    EXPECT_EQ(at_end->segments().size(), 4u);
    EXPECT_EQ(at_end->segments()[0], square.segments()[2]);
    // The last segment's end wraps to the very same loop.
    auto wrapped = restart_loop_at_point(square, 3, pt(0, 0, -1));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->run().get(), square.run().get());
    // A point inside a segment splits it; the point keeps its own Z.
    auto split = restart_loop_at_point(square, 2, pt(4, 10, -3));
    ASSERT_TRUE(split);
    EXPECT_EQ(toolpath::plan::plan_segments_points(split->segments()),
              (std::vector<Point3D>{pt(4, 10, -3), pt(0, 10, -1), pt(0, 0, -1), pt(10, 0, -1),
                                    pt(10, 10, -1), pt(4, 10, -3)}));

    // Split halves of an arc keep its centre, turn and power.
    const CuttingLoop circle =
        loop_of({CutSegment::arc(pt(5, 0), pt(-5, 0), pt(0, 0), false, 300),
                 CutSegment::arc(pt(-5, 0), pt(5, 0), pt(0, 0), false, 300)});
    auto on_arc = restart_loop_at_point(circle, 0, pt(0, 5));
    ASSERT_TRUE(on_arc);
    ASSERT_EQ(on_arc->segments().size(), 3u);
    EXPECT_EQ(on_arc->segments()[0], CutSegment::arc(pt(0, 5), pt(-5, 0), pt(0, 0), false, 300));
    EXPECT_EQ(on_arc->segments()[2], CutSegment::arc(pt(5, 0), pt(0, 5), pt(0, 0), false, 300));
}

TEST(CutQueries, ClosestPointDistanceAndEntryRestart) {
    const CuttingLoop square = square_loop();
    auto near = closest_point_on_cut(square, 5, -3);
    ASSERT_TRUE(near);
    EXPECT_EQ(*near, (CutPoint{0, pt(5, 0, -1), 9.0}));
    auto corner = closest_point_on_cut(square, 12, 12);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->segment_index, 1u);  // the first of equally near segments

    // A line of length 2, then a quarter arc of radius 1 from (3, 0) to (2, 1).
    const std::vector<CutSegment> run{CutSegment::line(pt(0, 0), pt(2, 0)),
                                      CutSegment::line(pt(2, 0), pt(3, 0)),
                                      CutSegment::arc(pt(3, 0), pt(2, 1), pt(2, 0), false)};
    auto at_angle = [](double degrees) {
        const double a = degrees * kPi / 180.0;
        return pt(2 + 2 * std::cos(a), 2 * std::sin(a));
    };
    const Point3D inside = at_angle(45);
    const Point3D past_end = at_angle(100);
    const Point3D before_start = at_angle(-10);
    EXPECT_NEAR(distance_along_cut(run, 2, inside.x, inside.y), 3 + kPi / 4, 1e-12);
    EXPECT_NEAR(distance_along_cut(run, 2, past_end.x, past_end.y), 3 + kPi / 2, 1e-12);
    EXPECT_NEAR(distance_along_cut(run, 2, before_start.x, before_start.y), 3, 1e-12);
    EXPECT_DOUBLE_EQ(distance_along_cut(run, 0, 1.5, 4), 1.5);
    EXPECT_DOUBLE_EQ(distance_along_cut(run, 0, -1, 0), 0.0);           // clamped to the start
    EXPECT_NEAR(distance_along_cut(run, 3, 0, 0), 3 + kPi / 2, 1e-12);  // past the last

    // A line is cut as it is; a loop starts where its entry ended.
    auto line = CuttingLine::create(std::vector<CutSegment>(run.begin(), run.end()));
    ASSERT_TRUE(line);
    auto same_line = restart_at_entry_end(*line, pt(1, 0));
    ASSERT_TRUE(same_line);
    EXPECT_EQ(same_line->run().get(), line->run().get());
    auto restarted = restart_at_entry_end(square, pt(10, 4, -1));
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(restarted->is_loop());
    EXPECT_EQ(restarted->segments().size(), 5u);
    EXPECT_EQ(restarted->segments()[0].start, pt(10, 4, -1));
}

TEST(OffsetJunctions, MitreEndsAndReversal) {
    // Left of a square corner: the mitre point lies 1 from both edges.
    const std::vector<CutSegment> corner{CutSegment::line(pt(-10, 0), pt(0, 0)),
                                         CutSegment::line(pt(0, 0, -2), pt(10, 0, -2)),
                                         CutSegment::line(pt(10, 0, -2), pt(10, 10, -2)),
                                         CutSegment::line(pt(10, 10, -2), pt(10, 20, -2))};
    OffsetVertexIter it(corner, false, 5, 1.0, 0, 5);
    std::vector<std::optional<Point3D>> points;
    while (auto step = it.next()) {
        points.push_back(step->point);
    }
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], pt(0, 1, 0));    // first junction: normal of segment 1
    EXPECT_EQ(points[1], pt(9, 1, -2));   // mitre
    EXPECT_EQ(points[2], pt(9, 10, -2));  // straight on: plain normal
    EXPECT_EQ(points[3], std::nullopt);   // no segment after the last
    EXPECT_EQ(points[4], std::nullopt);

    // The last junction (k + 2 = E) takes segment k's end normal, right side.
    OffsetVertexIter last(corner, true, 4, 1.0, 2, 3);
    EXPECT_EQ(last.next()->point, pt(11, 10, -2));
    EXPECT_FALSE(last.next());

    // A reversal offsets along the second segment's normal only.
    const std::vector<CutSegment> back{
        CutSegment::line(pt(-5, 0), pt(0, 0)), CutSegment::line(pt(0, 0), pt(10, 0)),
        CutSegment::line(pt(10, 0), pt(0, 0)), CutSegment::line(pt(0, 0), pt(0, 5))};
    OffsetVertexIter reversal(back, false, 5, 2.0, 1, 2);
    EXPECT_EQ(reversal.next()->point, pt(10, -2, 0));

    // Arc tangents: a clockwise arc ending at (0, 1) around the origin runs
    // along +x there; a zero-length line has no direction.
    const std::vector<CutSegment> arc{
        CutSegment::line(pt(-1, 5), pt(-1, 0)),
        CutSegment::arc(pt(-1, 0), pt(0, 1), pt(0, 0), true), CutSegment::line(pt(0, 1), pt(5, 1)),
        CutSegment::line(pt(5, 1), pt(5, 1)), CutSegment::line(pt(5, 1), pt(9, 1))};
    OffsetVertexIter around(arc, false, 6, 0.5, 1, 4);
    EXPECT_EQ(around.next()->point, pt(0, 1.5, 0));
    EXPECT_EQ(around.next()->point, std::nullopt);
    EXPECT_EQ(around.next()->point, std::nullopt);
    EXPECT_FALSE(around.next());
}

// Random closed runs of lines and arcs through points around a circle.
std::vector<CutSegment> random_loop(std::mt19937_64& rng, double scale) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 3 + static_cast<int>(unit(rng) * 6);
    std::vector<Point3D> vertices;
    for (int i = 0; i < n; ++i) {
        const double a = (i + 0.1 + 0.8 * unit(rng)) * 2 * kPi / n;
        const double r = (30 + 20 * unit(rng)) * scale;
        vertices.push_back(pt(r * std::cos(a), r * std::sin(a), -scale * 3 * unit(rng)));
    }
    std::vector<CutSegment> run;
    for (int i = 0; i < n; ++i) {
        const Point3D& a = vertices[i];
        const Point3D& b = vertices[(i + 1) % n];
        if (unit(rng) < 0.5) {
            run.push_back(CutSegment::line(a, b));
            continue;
        }
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double chord = std::hypot(dx, dy);
        const double s = (unit(rng) < 0.5 ? -1 : 1) * chord * (0.2 + 2 * unit(rng));
        const Point3D c = pt((a.x + b.x) / 2 - dy / chord * s, (a.y + b.y) / 2 + dx / chord * s, 0);
        run.push_back(CutSegment::arc(a, b, c, unit(rng) < 0.5));
    }
    return run;
}

std::optional<std::pair<double, double>> direction(const CutSegment& s, bool at_end) {
    if (!s.is_arc()) {
        const double l = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
        return std::pair{(s.end.x - s.start.x) / l, (s.end.y - s.start.y) / l};
    }
    const Point3D& p = at_end ? s.end : s.start;
    const double rx = p.x - s.center.x;
    const double ry = p.y - s.center.y;
    const double r = std::hypot(rx, ry);
    return s.clockwise ? std::pair{ry / r, -rx / r} : std::pair{-ry / r, rx / r};
}

TEST(CutGeometryProperties, RandomLineAndArcLoops) {
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int restarts = 0;
    int mitres = 0;
    for (double scale : {1e-3, 1.0, 1e3}) {
        for (int trial = 0; trial < 60; ++trial) {
            const std::vector<CutSegment> run = random_loop(rng, scale);
            const CuttingLoop loop = loop_of(run);
            const size_t n = run.size();
            const double length = run_length(run);
            const double tolerance = 1e-9 * scale * 100;

            // The distance at each segment end is the prefix length.
            const SegmentList path = cut_segments_to_path(run);
            double prefix = 0.0;
            for (size_t i = 0; i < n; ++i) {
                prefix += path[i].length();
                EXPECT_NEAR(distance_along_cut(run, i, run[i].end.x, run[i].end.y), prefix,
                            tolerance);
            }

            // Restarting inside a segment keeps the length and the points.
            const size_t i = static_cast<size_t>(unit(rng) * n) % n;
            const Point3D p = path[i].point_at(0.1 + 0.8 * unit(rng));
            auto restarted = restart_loop_at_point(loop, i, p);
            ASSERT_TRUE(restarted);
            EXPECT_NEAR(run_length(restarted->segments()), length, tolerance);
            std::vector<Point3D> expected{p};
            for (size_t k = 1; k <= n; ++k) {
                expected.push_back(run[(i + k) % n].start);
            }
            expected.push_back(p);
            EXPECT_EQ(toolpath::plan::plan_segments_points(restarted->segments()), expected);
            ++restarts;

            // Mitre points lie at the offset from both tangent lines.
            const double offset = scale * (0.5 + unit(rng));
            const bool right = unit(rng) < 0.5;
            OffsetVertexIter it(run, right, n + 1, offset, 1, n - 1);
            for (size_t k = 1; k + 1 < n; ++k) {
                const auto step = it.next();
                ASSERT_TRUE(step && step->point);
                const auto ua = direction(run[k], true);
                const auto ub = direction(run[k + 1], false);
                if (ua->first * ub->first + ua->second * ub->second < -0.9) {
                    continue;  // nearly turning back: the mitre is far out
                }
                const double qx = step->point->x - run[k].end.x;
                const double qy = step->point->y - run[k].end.y;
                const double sign = right ? -1.0 : 1.0;
                // Signed distance from each tangent line, positive on the side.
                EXPECT_NEAR(sign * (ua->first * qy - ua->second * qx), offset, tolerance);
                EXPECT_NEAR(sign * (ub->first * qy - ub->second * qx), offset, tolerance);
                ++mitres;
            }
        }
    }
    EXPECT_GT(restarts, 150);
    EXPECT_GT(mitres, 150);
}

}  // namespace
}  // namespace rid_uri::path::cut_geometry_test
