// Inputs that once made the sweep run forever or accept non-finite values:
// every run ends (a run that did not would meet the test's time-out), with the right answer or a
// reported failure, and non-finite input is refused with an error naming the value.

#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "boolean_test_support.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/line_intersector.hpp"
#include "lib_polygon/offset.hpp"

namespace lib_polygon::boolean_robustness_test {
namespace {

using namespace testing;

constexpr FillRule kRules[] = {FillRule::NonZero, FillRule::EvenOdd, FillRule::Positive,
                               FillRule::Negative};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An edge exactly as tall as the horizontal tolerance.
TEST(BooleanRobustness, EdgeAsTallAsTheToleranceEndsInEveryOperationAndRule) {
    const Polygon ring = *Polygon::create({{0, 1e-9}, {0, 0}, {-12, 0}, {8, 8}, {8, 0}});
    for (BooleanOp op : kOps) {
        for (FillRule rule : kRules) {
            Clipper c;
            c.add_paths(std::vector<Polygon>{ring}, PathRole::Subject);
            const auto result = polygon_boolean_checked(c, op, rule);
            ASSERT_TRUE(result.has_value()) << result.error().to_string();
            // The clip family is empty; the ring's own sense decides the
            // signed rules.
            const bool ccw = ring.signed_area() > 0;
            const bool filled = op != BooleanOp::Intersection && is_inside(ccw ? 1 : -1, rule);
            // Within the tolerance band along the boundary: the 1e-9 step
            // may be taken as flat.
            EXPECT_NEAR(total_area(*result), filled ? std::fabs(ring.signed_area()) : 0.0, 1e-7)
                << static_cast<int>(op) << " " << static_cast<int>(rule);
        }
    }
}

TEST(BooleanRobustness, WideningAShortBackwardsStepEnds) {
    const std::vector<Vec2> line{{0, 0}, {-1e-9, 0}, {0, -16}};
    StrokeOptions options;
    options.cap = CapStyle::Butt;
    const PolygonSet band = offset_open_polyline(line, 2, options);
    // Two butt-capped 2 mm bands of 1e-9 and 16 mm meeting at a sharp corner.
    EXPECT_NEAR(total_area(band), 4 * 16 + 4 * 2, 4 * 2 + 1e-6);
    EXPECT_GT(total_area(band), 4 * 16 - 1e-6);
}

// A polygon that holds a non-finite value, built the way the module's own
// producers build theirs (the checked constructors refuse it).
Polygon unchecked(std::vector<Vec2> v, std::vector<EdgeArc> arcs = {}) {
    return Polygon::from_parts_unchecked(std::move(v), std::move(arcs));
}

TEST(BooleanRobustness, NonFiniteInputIsRefusedNamingTheValue) {
    const Polygon good = square(0, 0, 10, 10);
    struct Case {
        Polygon ring;
        std::string message;
    };
    const std::vector<Case> cases{
        {unchecked({{0, 0}, {kNaN, 0}, {5, 5}}), "vertex 1 of ring 1 is not finite (NaN, 0)"},
        {unchecked({{0, 0}, {4, -kInf}, {5, 5}}), "vertex 1 of ring 1 is not finite (4, -inf)"},
        {unchecked({{0, 0}, {4, 0}, {5, 5}},
                   {EdgeArc::straight(), EdgeArc::active({kInf, 1}, false), EdgeArc::straight()}),
         "arc centre of edge 1 of ring 1 is not finite (inf, 1)"},
    };
    for (const Case& c : cases) {
        for (BooleanOp op : kOps) {
            Clipper clipper;
            clipper.add_paths(std::vector<Polygon>{good, c.ring}, PathRole::Subject);
            const auto result = polygon_boolean_checked(clipper, op, FillRule::NonZero);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, PolygonError::Kind::InvalidArgument);
            EXPECT_EQ(result.error().message, c.message);
            EXPECT_FALSE(clipper.succeeded());
        }
        const auto as_clip =
            polygon_difference_checked(std::vector<Polygon>{good}, std::vector<Polygon>{c.ring});
        ASSERT_FALSE(as_clip.has_value());
        EXPECT_EQ(as_clip.error().kind, PolygonError::Kind::InvalidArgument);
        // The plain forms return nothing rather than a region without the ring.
        EXPECT_TRUE(
            polygon_union(std::vector<Polygon>{good}, std::vector<Polygon>{c.ring}).empty());

        const auto offset = polygon_offset(PolygonSet({good, c.ring}), 1, OffsetOptions{});
        ASSERT_FALSE(offset.has_value());
        EXPECT_EQ(offset.error().kind, PolygonError::Kind::InvalidArgument);
        EXPECT_EQ(offset.error().message, c.message);
    }
}

TEST(BooleanRobustness, NonFiniteNumbersAreRefusedAtEveryEntryPoint) {
    EXPECT_EQ(Polygon::create({{0, 0}, {kNaN, 1}, {2, 2}}).error().message,
              "vertex 1 is not finite (NaN, 1)");
    EXPECT_EQ(Polygon::circle(0, 0, kInf).error().message, "radius is not finite (inf)");
    EXPECT_EQ(Polygon::circle(kNaN, 0, 1).error().kind, PolygonError::Kind::InvalidArgument);
    EXPECT_EQ(Polygon::with_arcs({{0, 0}, {1, 0}},
                                 {EdgeArc::active({0.5, kNaN}, false), EdgeArc::straight()})
                  .error()
                  .message,
              "arc centre of edge 0 is not finite (0.5, NaN)");

    const PolygonSet set({square(0, 0, 10, 10)});
    for (double d : {kNaN, kInf, -kInf}) {
        const auto offset = polygon_offset(set, d, OffsetOptions{});
        ASSERT_FALSE(offset.has_value());
        EXPECT_EQ(offset.error().kind, PolygonError::Kind::InvalidArgument);
        EXPECT_NE(offset.error().message.find("offset distance is not finite"), std::string::npos);
        EXPECT_TRUE(polygon_offset_unchecked(set, d, OffsetOptions{}).empty());
    }

    const std::vector<Vec2> line{{0, 0}, {10, 0}};
    const std::vector<Vec2> bad_line{{0, 0}, {kNaN, 0}, {10, 0}};
    EXPECT_TRUE(offset_open_polyline(line, kInf, StrokeOptions{}).empty());
    EXPECT_TRUE(offset_open_polyline(bad_line, 1, StrokeOptions{}).empty());

    EXPECT_EQ(set.locate_point_checked(kNaN, 5, FillRule::NonZero).error().message,
              "point is not finite (NaN, 5)");
    EXPECT_EQ(set.locate_point(kNaN, 5, FillRule::NonZero), PointLocation::Outside);
    EXPECT_EQ(*set.locate_point_checked(5, 5, FillRule::NonZero), PointLocation::Inside);
    EXPECT_EQ(set.clip_line_checked({0, 5}, {kInf, 5}, FillRule::NonZero).error().message,
              "segment end is not finite (inf, 5)");
    EXPECT_TRUE(set.clip_line({0, 5}, {kInf, 5}, FillRule::NonZero).empty());
    EXPECT_EQ(set.clip_line_checked({-5, 5}, {15, 5}, FillRule::NonZero)->size(), 1u);
    EXPECT_TRUE(segment_crossings(set, {kNaN, 5}, {15, 5}).empty());
}

// Finite input whose offset overflows (coordinates near 1e300 came back as
// NaN vertices reported a success) is refused naming the value; just inside
// the limit the offset is still finite.
TEST(BooleanRobustness, OffsetInputBeyondTheRangeIsRefusedNamingTheValue) {
    const struct {
        std::vector<Polygon> rings;
        double distance;
        std::string message;
    } cases[] = {
        {{square(0, 0, 10, 10), square(0, 0, 1e300, 1e300)},
         1,
         "vertex 1 of ring 1 is beyond 1e+150 in magnitude (1e+300, 0), where offsetting "
         "overflows"},
        {{unchecked(
             {{0, 0}, {4, 0}, {5, 5}},
             {EdgeArc::straight(), EdgeArc::active({-3e200, 1}, true), EdgeArc::straight()})},
         -0.5,
         "arc centre of edge 1 of ring 0 is beyond 1e+150 in magnitude (-3e+200, 1)"},
        {{square(0, 0, 10, 10)}, 2e300, "offset distance is beyond 1e+150 in magnitude (2e+300)"},
    };
    for (const auto& c : cases) {
        for (JoinStyle join : {JoinStyle::Round, JoinStyle::Square, JoinStyle::Miter}) {
            OffsetOptions options;
            options.join = join;
            const auto offset = polygon_offset(PolygonSet(c.rings), c.distance, options);
            ASSERT_FALSE(offset.has_value()) << c.message;
            EXPECT_EQ(offset.error().kind, PolygonError::Kind::InvalidArgument);
            EXPECT_NE(offset.error().message.find(c.message), std::string::npos)
                << offset.error().message;
        }
    }
    const auto band =
        offset_open_polyline_checked(std::vector<Vec2>{{0, 0}, {1e300, 0}}, 1, StrokeOptions{});
    ASSERT_FALSE(band.has_value());
    EXPECT_EQ(band.error().message,
              "point 1 is beyond 1e+150 in magnitude (1e+300, 0), where offsetting overflows");

    const auto inside = polygon_offset(PolygonSet({square(0, 0, 1e149, 1e149)}), 1e148, {});
    ASSERT_TRUE(inside.has_value()) << inside.error().message;
    ASSERT_FALSE(inside->empty());
    for (const Polygon& p : inside->polygons()) {
        for (const Vec2 v : p.vertices()) {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        }
    }
}

TEST(BooleanRobustness, OverflowingResultIsAnError) {
    // Coordinates near the top of the double range: the sweep's slopes and
    // crossings overflow, and the run must not report the result a success.
    const Polygon a = *Polygon::create(
        {{-1.7e308, -1.7e308}, {1.7e308, -1.6e308}, {1.6e308, 1.7e308}, {-1.7e308, 1.5e308}});
    const Polygon b =
        *Polygon::create({{-1.7e308, 0}, {0, -1.7e308}, {1.7e308, 1e308}, {0, 1.7e308}});
    for (BooleanOp op : kOps) {
        Clipper clipper;
        clipper.add_paths(std::vector<Polygon>{a}, PathRole::Subject);
        clipper.add_paths(std::vector<Polygon>{b}, PathRole::Clip);
        const auto result = polygon_boolean_checked(clipper, op, FillRule::NonZero);
        if (!result) {
            continue;
        }
        for (const Polygon& p : result->polygons()) {
            for (const Vec2 v : p.vertices()) {
                EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
            }
        }
    }
}

// Found by the fuzzer: a spike, a zero-length edge and a two-point ring of
// exact arcs. In the exclusive or, two hot edges touch on the same side of
// their rings, where no join can be made; the engine once joined them anyway
// and read a point through a stale index. The run now reports a failure; the
// other operations, which meet no such join, still succeed.
TEST(BooleanRobustness, TouchingJoinOnOneSideOfTwoRingsIsAReportedFailure) {
    const std::vector<Polygon> a{unchecked({{0, 0}, {7654.272, 0}, {0, 0}, {617.28, 2469.12}}),
                                 unchecked({{0, 0},
                                            {0, -63209.472},
                                            {-63209.472, 0},
                                            {-63209.472, 7901.184},
                                            {-319997.952, -317297.352},
                                            {-317297.352, -317297.352}})};
    const std::vector<Polygon> b{unchecked({{-317297.352, -317297.352},
                                            {-317297.352, -317297.352},
                                            {316047.36, -102715.392},
                                            {316047.36, 316047.36},
                                            {-379256.832, 0},
                                            {-495305.472, -376787.712},
                                            {0, 3935.16},
                                            {3703.68, 1234.56},
                                            {0, 0},
                                            {0, 0},
                                            {0, -3950.592},
                                            {740.736, 0}}),
                                 unchecked({{-379256.832, -379256.832}, {-379256.832, 0}},
                                           {EdgeArc::active({379256.832, -189628.416}, false),
                                            EdgeArc::active({-1137770.496, -189628.416}, false)})};
    const auto area_of = [](const std::vector<Polygon>& subject, const std::vector<Polygon>& clip,
                            BooleanOp op) -> std::optional<double> {
        Clipper clipper;
        clipper.add_paths(subject, PathRole::Subject);
        clipper.add_paths(clip, PathRole::Clip);
        const auto result = polygon_boolean_checked(clipper, op, FillRule::EvenOdd);
        if (!result) {
            EXPECT_NE(result.error().kind, PolygonError::Kind::InvalidArgument);
            return std::nullopt;
        }
        return total_area(*result);
    };
    EXPECT_EQ(area_of(a, b, BooleanOp::Xor), std::nullopt);
    for (const BooleanOp op : {BooleanOp::Union, BooleanOp::Intersection, BooleanOp::Difference}) {
        const auto area = area_of(a, b, op);
        ASSERT_TRUE(area.has_value()) << static_cast<int>(op);
        EXPECT_TRUE(std::isfinite(*area) && *area > 0) << static_cast<int>(op);
    }
}

// A thread keeps the engine of its last run for the next one: what a run
// returns must not depend on the runs before it on its thread, whether those
// succeeded, failed or were refused, were larger or smaller.
TEST(BooleanRobustness, RunsAfterOtherRunsOnOneThreadGiveTheSameAnswers) {
    struct Case {
        std::vector<Polygon> subject;
        std::vector<Polygon> clip;
        BooleanOp op;
        FillRule rule;
    };
    const auto dense_ring = [](size_t vertices, uint64_t seed) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> unit(0, 100);
        std::vector<Vec2> v;
        for (size_t k = 0; k < vertices; ++k) {
            v.push_back({std::round(unit(rng) * 1000) / 1000, std::round(unit(rng) * 1000) / 1000});
        }
        return unchecked(v);
    };
    const Polygon far_a = *Polygon::create(
        {{-1.7e308, -1.7e308}, {1.7e308, -1.6e308}, {1.6e308, 1.7e308}, {-1.7e308, 1.5e308}});
    const Polygon far_b =
        *Polygon::create({{-1.7e308, 0}, {0, -1.7e308}, {1.7e308, 1e308}, {0, 1.7e308}});
    const std::vector<Case> cases{
        {{dense_ring(200, 17)}, {dense_ring(200, 19)}, BooleanOp::Union, FillRule::EvenOdd},
        {{square(0, 0, 2, 2)},
         {unchecked({{1, 1}, {kNaN, 1}, {3, 3}})},
         BooleanOp::Union,
         FillRule::NonZero},
        {{dense_ring(50, 17)}, {dense_ring(50, 19)}, BooleanOp::Intersection, FillRule::EvenOdd},
        {{far_a}, {far_b}, BooleanOp::Xor, FillRule::NonZero},
        {{*Polygon::circle(0, 0, 2)},
         {square(0, 0, 3, 3)},
         BooleanOp::Difference,
         FillRule::NonZero},
        {{square(0, 0, 2, 2), square(2, 0, 4, 2)},
         {square(1, 1, 3, 3)},
         BooleanOp::Xor,
         FillRule::EvenOdd},
        {{dense_ring(30, 5)}, {}, BooleanOp::Union, FillRule::NonZero},
    };
    // Everything a run returns, bit for bit.
    struct Outcome {
        std::vector<uint64_t> bits;
        bool succeeded = false;
        std::string failure;
        bool operator==(const Outcome&) const = default;
    };
    const auto outcome = [](const Case& c) {
        Clipper clipper;
        clipper.add_paths(c.subject, PathRole::Subject);
        clipper.add_paths(c.clip, PathRole::Clip);
        const PolygonSet set = polygon_boolean(clipper, c.op, c.rule);
        Outcome o;
        const auto add = [&](double v) {
            uint64_t b = 0;
            std::memcpy(&b, &v, sizeof b);
            o.bits.push_back(b);
        };
        for (const Polygon& p : set.polygons()) {
            o.bits.push_back(p.vertices().size());
            for (const Vec2 v : p.vertices()) {
                add(v.x);
                add(v.y);
            }
            for (const EdgeArc& a : p.edge_arcs()) {
                o.bits.push_back(static_cast<uint64_t>(a.kind));
                add(a.center.x);
                add(a.center.y);
                o.bits.push_back(a.clockwise ? 1 : 0);
            }
        }
        o.succeeded = clipper.succeeded();
        if (const auto f = clipper.failure()) {
            o.failure = f->to_string();
        }
        return o;
    };
    // Each case alone, on a thread of its own.
    std::vector<Outcome> alone(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        std::jthread([&, i] { alone[i] = outcome(cases[i]); }).join();
    }
    EXPECT_TRUE(alone[0].succeeded && !alone[0].bits.empty());
    EXPECT_FALSE(alone[1].succeeded);
    EXPECT_FALSE(alone[1].failure.empty());
    // Then one after another on this thread, forward twice and back.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const size_t i = pass < 2 ? k : cases.size() - 1 - k;
            EXPECT_TRUE(outcome(cases[i]) == alone[i]) << "case " << i << ", pass " << pass;
        }
    }
}

}  // namespace
}  // namespace lib_polygon::boolean_robustness_test
