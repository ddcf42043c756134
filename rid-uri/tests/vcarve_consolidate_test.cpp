/*
 * Tests how medial-axis branches, each a path with a radius per point, become V-bit cuts.
 * branch_samples turns radii into heights, z_control_points picks the samples between which the
 * height runs straight, and fit_branch_moves covers the XY track with lines and arcs split at
 * those points. consolidate_medial_axis runs the whole chain for each depth level and adds its
 * counts to the optimizer's diagnostics. The early tests check one stage on small profiles that
 * can be worked by hand; the last sends seeded random regions through every stage. The rule that
 * runs through them is that the control line may pass at most 1e-6 below a sample.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/polygon.hpp"
#include "path_test_support.hpp"
#include "rid_uri/operation/vcarve/medial/consolidate.hpp"
#include "rid_uri/operation/vcarve/medial/profile.hpp"
#include "rid_uri/operation/vcarve/medial/region_input.hpp"
#include "rid_uri/operation/vcarve/medial/xy_fit.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::operation::vcarve::medial::vcarve_consolidate_test {
namespace {

using lib_base::Uuid;
using path::PathPtr;
using path::PathSegment;
using path::testing::pt;
using toolpath::plan::CutSegment;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;

constexpr double kPi = std::numbers::pi;

// The defaults give a sharp 90 degree V, whose depth equals the radius. Many expected heights
// below rely on that.
std::shared_ptr<const tool::Tool> vbit(double angle = 90.0, double tip = 0.0,
                                       double height = 10.0) {
    return tool::VBit::create(Uuid::new_v4(), "V", tool::EndmillDims{1, height, 40, 6, 2}, angle,
                              tip)
        .value();
}

PathPtr open_polyline(const std::vector<lib_polygon::Vec2>& points) {
    path::SegmentList segments;
    // Comparing i + 1 with the size, rather than i with size - 1, keeps an empty list from
    // wrapping the unsigned value. Fewer than two points give no segments.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        segments.push_back(
            PathSegment::line(pt(points[i].x, points[i].y), pt(points[i + 1].x, points[i + 1].y)));
    }
    return std::make_shared<path::BasePath>(
        path::BasePath::create(std::nullopt, std::move(segments), false));
}

// Points every `step_degrees` on the circle of radius r about the origin,
// from angle a0 (degrees) over `sweep` degrees.
std::vector<lib_polygon::Vec2> arc_points(double r, double a0, double sweep, double step) {
    std::vector<lib_polygon::Vec2> points;
    // Rounding the quotient keeps a step from being lost to floating-point error. The result has n
    // + 1 points, so 90 degrees at step 1 gives indices 0 to 90. The sweep must be at least half a
    // step, or n is 0 and the division below yields NaN; a negative sweep runs clockwise.
    const int n = static_cast<int>(std::lround(std::abs(sweep) / step));
    for (int i = 0; i <= n; ++i) {
        const double a = (a0 + sweep * i / n) * kPi / 180.0;
        points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return points;
}

// Samples at constant height along the points.
std::vector<Sample> flat_samples(const std::vector<lib_polygon::Vec2>& points, double z) {
    std::vector<Sample> samples;
    double s = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            s += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        }
        // The fields are x, y, radius, height and distance along the path. Radius 1 with height -1
        // is exactly the full depth of the default V below a surface at 0, so such samples leave
        // no headroom.
        samples.push_back({points[i].x, points[i].y, 1.0, z, s});
    }
    return samples;
}

// Samples one unit apart along X with the given heights and radius 1.
std::vector<Sample> profile(const std::vector<double>& z) {
    std::vector<Sample> samples;
    for (size_t i = 0; i < z.size(); ++i) {
        // The distance equals the index, so weights along a control line can be read straight from
        // the sample numbers.
        samples.push_back({static_cast<double>(i), 0.0, 1.0, z[i], static_cast<double>(i)});
    }
    return samples;
}

ControlPoints controls_at(const std::vector<Sample>& samples, std::vector<size_t> indices) {
    ControlPoints c;
    // Heights are read before the indices are moved away. Each index must lie inside samples.
    for (size_t i : indices) {
        c.heights.push_back(samples[i].z);
    }
    c.indices = std::move(indices);
    return c;
}

// The largest depth of the control line below a sample.
double worst_gouge(const std::vector<Sample>& samples, const ControlPoints& controls) {
    const ControlLine line(samples, controls);
    // A positive result means the line passes below some sample and would cut too deep there; a
    // line that stays on or above them gives zero or less. The start value of -1 is the lowest
    // result possible.
    double worst = -1.0;
    for (const Sample& s : samples) {
        worst = std::max(worst, s.z - line.at(s.s));
    }
    return worst;
}

TEST(BranchSamples, DepthsRoundDownToTheDepthStepAndStopAtTheLevel) {
    const auto tool = vbit();  // 90 degrees, tip 0: the depth at width 2r is r
    struct Row {
        double radius;
        double level;
        double z;
    };
    // With the surface at 5, radius 0.123 has its depth rounded down to 0.1 and gives 4.9. Radius
    // 1 stays above level 2 and gives 4.0, while radius 3 is stopped by level 1 and also gives
    // 4.0.
    const std::vector<Row> rows = {{0.123, 2.0, 4.9}, {1.0, 2.0, 4.0}, {3.0, 1.0, 4.0}};
    for (const Row& row : rows) {
        const BranchRecord branch{{row.radius, row.radius}, open_polyline({{0, 0}, {3, 4}}), 1.0};
        const auto samples = branch_samples(branch, *tool, 5.0, row.level, 0.1);
        ASSERT_EQ(samples.size(), 2U);
        EXPECT_NEAR(samples[0].z, row.z, 1e-12) << row.radius;
        // The segment from (0, 0) to (3, 4) has length 5.
        EXPECT_DOUBLE_EQ(samples[1].s, 5.0);
    }
}

TEST(BranchSamples, TrimToTheTipAtBothEnds) {
    const auto tool = vbit();
    // 0.05, 0.2, 0.3 with a 0.1 tip: the cut starts a third of the way to
    // the second point.
    const BranchRecord rising{{0.05, 0.2, 0.3}, open_polyline({{0, 0}, {3, 0}, {6, 0}}), 0.3};
    // The radius reaches 0.1 at (0.1 - 0.05) / (0.2 - 0.05) = 1/3 of the first segment, so x is 1.
    // That crossing takes the place of the narrow end point, and the count stays at three.
    const auto samples = branch_samples(rising, *tool, 0.0, 1.0, 0.1);
    ASSERT_EQ(samples.size(), 3U);
    EXPECT_NEAR(samples[0].x, 1.0, 1e-12);
    EXPECT_EQ(samples[0].r, 0.1);
    // Both ends narrow: a crossing inserted at each; a dip in the middle stays.
    const BranchRecord both{
        {0.0, 0.4, 0.05, 0.4, 0.2}, open_polyline({{0, 0}, {4, 0}, {5, 0}, {6, 0}, {8, 0}}), 0.4};
    // The first radius climbs from 0 to 0.4 over 4 units and crosses 0.1 at x = 1. The last radius
    // is 0.2, already above 0.1, so that end stays at x = 8. The 0.05 in the middle is kept
    // because trimming works only inward from the ends.
    const auto trimmed = branch_samples(both, *tool, 0.0, 1.0, 0.1);
    ASSERT_EQ(trimmed.size(), 5U);
    EXPECT_NEAR(trimmed[0].x, 1.0, 1e-12);
    EXPECT_EQ(trimmed[2].r, 0.05);
    EXPECT_EQ(trimmed[4].x, 8.0);
    // Radii that never reach the tip, and a short radius list repeating.
    EXPECT_TRUE(
        branch_samples({{0.05, 0.09}, open_polyline({{0, 0}, {1, 0}}), 0.09}, *tool, 0, 1, 0.1)
            .empty());
    const auto repeated =
        branch_samples({{0.5}, open_polyline({{0, 0}, {1, 0}, {2, 0}}), 0.5}, *tool, 0, 1, 0.1);
    ASSERT_EQ(repeated.size(), 3U);
    EXPECT_EQ(repeated[2].r, 0.5);
}

TEST(TurningPoints, CountOnlyChangesBeyondTheThreshold) {
    // A change equal to the threshold does not count, only a larger one. The values 0.25 and 0.375
    // are exact in binary, so rounding cannot blur this boundary.
    EXPECT_TRUE(turning_points(profile({0, 0.25, 0}), 0.25).empty());
    EXPECT_EQ(turning_points(profile({0, 0.375, 0}), 0.25), (std::vector<size_t>{1}));
    // Falling, then rising past the threshold; the last extreme is no turn.
    EXPECT_EQ(turning_points(profile({0, -1, -1.5, -1.25, 0, 0.5, -2}), 0.25),
              (std::vector<size_t>{2, 5}));
}

TEST(ZControlPoints, AFlatBranchKeepsItsEnds) {
    const auto samples = flat_samples(arc_points(5, 0, 90, 1), -1.0);
    const ControlPoints c = z_control_points(samples, Tolerances{});
    EXPECT_EQ(c.indices, (std::vector<size_t>{0, 90}));
    EXPECT_EQ(c.heights, (std::vector<double>{-1.0, -1.0}));
}

TEST(ZControlPoints, AGougeAboveOneMicrometreGetsAPoint) {
    // With raises forbidden, the only way to clear a bump is to give it a control point of its
    // own.
    Tolerances no_raise;
    no_raise.max_raise = 0.0;
    EXPECT_EQ(z_control_points(profile({0, 2e-6, 0}), no_raise).indices,
              (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(z_control_points(profile({0, 1e-6, 0}), no_raise).indices,
              (std::vector<size_t>{0, 2}));
    // With a raise allowed the ends lift instead: both by the excess.
    const ControlPoints raised = z_control_points(profile({0, 2e-6, 0}), Tolerances{});
    // Lifting both ends by 2e-6 makes the line level with the bump. The whole excess is removed,
    // not just the part above the 1e-6 allowance.
    EXPECT_EQ(raised.indices, (std::vector<size_t>{0, 2}));
    EXPECT_NEAR(raised.heights[0], 2e-6, 1e-15);
    EXPECT_NEAR(raised.heights[1], 2e-6, 1e-15);
}

TEST(ZControlPoints, ARaiseOnOneSideIsCheaperWhenTheExcessSitsThere) {
    // The bump sits next to the end: lifting the end alone costs less than
    // lifting both.
    Tolerances t;
    t.significance_threshold = 1.0;
    // Sample 3 lies three quarters of the way to the end, so lifting the end by h lifts the line
    // there by 0.75 h. Clearing 0.01 takes h = 0.0133 at one end, against 0.01 at each of two
    // ends.
    const ControlPoints c = z_control_points(profile({0, 0, 0, 0.01, 0}), t);
    EXPECT_EQ(c.indices, (std::vector<size_t>{0, 4}));
    EXPECT_EQ(c.heights[0], 0.0);
    EXPECT_NEAR(c.heights[1], 0.01 / 0.75, 1e-12);
    EXPECT_LE(worst_gouge(profile({0, 0, 0, 0.01, 0}), c), 1e-6);
}

TEST(ZControlPoints, WithoutRaisesEveryHeightIsItsSamples) {
    // The fixed seed gives the same profiles on each run with the same standard library.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> height(-3.0, 0.0);
    Tolerances t;
    t.max_raise = 0.0;
    int checked = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Lengths run from 2 to 41, so the first and last samples are always distinct.
        std::vector<double> z(2 + trial % 40);
        for (double& v : z) {
            // Snapping to multiples of 0.05 produces equal neighbours and plateaus, which
            // unrounded random heights would hardly ever contain.
            v = std::floor(height(random) / 0.05) * 0.05;
        }
        const auto samples = profile(z);
        const ControlPoints c = z_control_points(samples, t);
        ASSERT_EQ(c.indices.front(), 0U);
        ASSERT_EQ(c.indices.back(), z.size() - 1);
        for (size_t i = 0; i < c.indices.size(); ++i) {
            // Exact equality holds because a height that is never raised is the sample's own
            // value, not a computed one.
            ASSERT_EQ(c.heights[i], samples[c.indices[i]].z);
        }
        ASSERT_LE(worst_gouge(samples, c), 1e-6);
        ++checked;
    }
    EXPECT_EQ(checked, 200);
}

// The surface is at 0 by default, and 1000 is the feed rate each fitted move should carry.
BranchFit fit_of(const tool::Tool& tool, double top = 0.0) {
    return BranchFit{tool, top, 1000.0, Tolerances{}};
}

TEST(XyFit, AQuarterCircleIsOneArc) {
    const auto tool = vbit();
    const auto samples = flat_samples(arc_points(5, 0, 90, 1), -1.0);
    OptimizerDiagnostics d;
    // A move holds only its target, so the start of the arc is the first sample. The arc's centre
    // takes the height of the flat branch.
    const auto moves = fit_branch_moves(samples, controls_at(samples, {0, 90}), fit_of(*tool), d);
    ASSERT_EQ(moves.size(), 1U);
    EXPECT_EQ(moves[0].type, MoveType::ArcCcw);
    EXPECT_NEAR(moves[0].target.x, 0.0, 1e-12);
    EXPECT_NEAR(moves[0].target.y, 5.0, 1e-12);
    EXPECT_EQ(moves[0].target.z, -1.0);
    ASSERT_TRUE(moves[0].arc_center.has_value());
    EXPECT_NEAR(moves[0].arc_center->x, 0.0, 1e-9);
    EXPECT_NEAR(moves[0].arc_center->y, 0.0, 1e-9);
    EXPECT_EQ(moves[0].arc_center->z, -1.0);
    EXPECT_EQ(moves[0].feed_rate, 1000.0);

    // Run the other way it turns clockwise; a control point inside splits it.
    std::vector<lib_polygon::Vec2> back = arc_points(5, 90, -90, 1);
    const auto reversed = flat_samples(back, -1.0);
    OptimizerDiagnostics e;
    // The split at sample 40 leaves arcs of 40 and 50 degrees. Both bow enough to be fitted as
    // arcs again, so two are emitted.
    const auto split =
        fit_branch_moves(reversed, controls_at(reversed, {0, 40, 90}), fit_of(*tool), e);
    ASSERT_EQ(split.size(), 2U);
    EXPECT_EQ(split[0].type, MoveType::ArcCw);
    EXPECT_EQ(split[1].type, MoveType::ArcCw);
    EXPECT_EQ(e.emitted_arcs, 2U);
}

TEST(XyFit, ThreeCollinearSamplesAreOneLine) {
    const auto tool = vbit();
    const auto samples = flat_samples({{0, 0}, {1, 1}, {2, 2}}, -1.0);
    // The fit takes the points and one tolerance for each of them. Points on a straight line
    // define no circle, so the arc is refused and one line covers the span.
    XyFit fit{{{0, 0}, {1, 1}, {2, 2}}, {0.005, 0.005, 0.005}, 0.005, 0.005};
    EXPECT_FALSE(fit.fits_arc(0, 2));
    OptimizerDiagnostics d;
    const auto moves = fit_branch_moves(samples, controls_at(samples, {0, 2}), fit_of(*tool), d);
    ASSERT_EQ(moves.size(), 1U);
    EXPECT_EQ(moves[0].type, MoveType::Linear);
    EXPECT_EQ(d.dp_lines, 1U);
    EXPECT_EQ(d.total_dp_parts, 1U);
}

TEST(XyFit, NoArcOverAChordShorterThanATenthOfAMillimetre) {
    const auto tool = vbit();
    // The chord is 2 * 0.06 * sin(40 degrees), about 0.077, which is under the 0.1 limit. The
    // geometric check still accepts the arc below, so it is the choice of moves that rules it out,
    // and not fits_arc.
    const auto points = arc_points(0.06, 0, 80, 10);
    const auto samples = flat_samples(points, -1.0);
    XyFit fit{points, std::vector<double>(points.size(), 0.005), 0.005, 0.005};
    EXPECT_TRUE(fit.fits_arc(0, points.size() - 1));
    OptimizerDiagnostics d;
    const auto moves =
        fit_branch_moves(samples, controls_at(samples, {0, points.size() - 1}), fit_of(*tool), d);
    EXPECT_EQ(d.dp_arcs, 0U);
    for (const ToolMove& m : moves) {
        EXPECT_EQ(m.type, MoveType::Linear);
    }
}

TEST(XyFit, FitsArcRefusesWhatIsNoArc) {
    // At one degree per step there are 91 points, so 90 is the last valid index. Over indices 0 to
    // 2 the arc rises only about 0.0008 above its chord.
    const auto points = arc_points(5, 0, 90, 1);
    XyFit fit{points, std::vector<double>(points.size(), 0.005), 0.005, 0.005};
    EXPECT_TRUE(fit.fits_arc(0, 90));
    EXPECT_FALSE(fit.fits_arc(0, 1));   // two samples
    EXPECT_FALSE(fit.fits_arc(0, 2));   // bows less than the sagitta threshold
    EXPECT_FALSE(fit.fits_arc(0, 91));  // past the end
    XyFit bumped = fit;
    // Sample 45 sits at 45 degrees, so a shift of 0.01 in x moves it about 0.007 off the circle,
    // more than its tolerance of 0.005.
    bumped.points[45].x += 0.01;
    EXPECT_FALSE(bumped.fits_arc(0, 90));
    // A tolerance list too short counts as 0 for the samples past it.
    XyFit short_list = fit;
    // Samples 10 to 90 now have tolerance 0, which even points computed on the true circle do not
    // meet.
    short_list.tolerances.resize(10);
    EXPECT_FALSE(short_list.fits_arc(0, 90));
    EXPECT_EQ(short_list.effective_tolerance(50), 0.0);
}

TEST(XyFit, CountersOfASplitArcByHand) {
    // A quarter circle at one degree, flat, with a control point at sample 2:
    // one arc piece from 0 to 90 (2 moves: the control point inside costs
    // one); its first sub-span of 3 samples bows too little to be an arc
    // again and is a line; every sample has no headroom.
    const auto tool = vbit();
    const auto samples = flat_samples(arc_points(5, 0, 90, 1), -1.0);
    OptimizerDiagnostics d;
    const auto moves =
        fit_branch_moves(samples, controls_at(samples, {0, 2, 90}), fit_of(*tool), d);
    ASSERT_EQ(moves.size(), 2U);
    EXPECT_EQ(moves[0].type, MoveType::Linear);
    EXPECT_EQ(moves[1].type, MoveType::ArcCcw);
    // The dp counters describe the pieces chosen before control points split them, the emitted
    // counters the moves that come out. One dp arc therefore ends as a line and an arc, while
    // dp_lines keeps its default.
    OptimizerDiagnostics expected;
    expected.tight_headroom = 91;
    expected.total_dp_parts = 1;
    expected.dp_arcs = 1;
    expected.sub_arc_fails = 1;
    expected.emitted_lines = 1;
    expected.emitted_arcs = 1;
    EXPECT_EQ(d, expected);

    // A sub-span of two samples is a line without a failed refit.
    OptimizerDiagnostics two;
    // The spans hold 45, 2 and 46 samples and become arc, line and arc.
    const auto pieces =
        fit_branch_moves(samples, controls_at(samples, {0, 44, 45, 90}), fit_of(*tool), two);
    ASSERT_EQ(pieces.size(), 3U);
    EXPECT_EQ(pieces[1].type, MoveType::Linear);
    EXPECT_EQ(two.sub_arc_fails, 0U);
    EXPECT_EQ(two.emitted_arcs, 2U);
    EXPECT_EQ(two.emitted_lines, 1U);
}

TEST(XyFit, HeadroomBelowTheToleranceIsCounted) {
    // A dip the control line bridges: the cut is narrower there than the V,
    // so those samples have headroom; the rest have none.
    const auto tool = vbit();
    auto samples = profile({-1, -1, -1.2, -1, -1});
    ControlPoints c;
    c.indices = {0, 4};
    c.heights = {-1, -1};
    OptimizerDiagnostics d;
    fit_branch_moves(samples, c, fit_of(*tool), d);
    // The control line lies at -1 throughout, so only the sample at -1.2 is clear of it, by 0.2.
    // The other four touch it and are counted.
    EXPECT_EQ(d.tight_headroom, 4U);
}

// A constant radius makes the branch flat. The radius is also passed as the branch depth, which
// holds only for the sharp 90 degree V.
std::vector<BranchRecord> quarter_branch(double radius) {
    const auto points = arc_points(5, 0, 90, 1);
    return {
        BranchRecord{std::vector<double>(points.size(), radius), open_polyline(points), radius}};
}

TEST(ConsolidateMedialAxis, CountsEveryCounterOfAFlatArcBranch) {
    ConsolidationContext context{vbit(), 800.0, 0.0};
    MedialAxisOptimizer optimizer(Tolerances{});
    // The level is deeper than the branch, whose depth is 1, so a single pass reaches full depth
    // at z = -1.
    const double levels[] = {2.0};
    const auto groups =
        consolidate_medial_axis(optimizer, quarter_branch(1.0), levels, context, 0.1);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1U);
    const auto& cut = (*groups)[0].paths.at(0);
    EXPECT_FALSE(cut.is_loop());
    ASSERT_EQ(cut.segments().size(), 1U);
    const CutSegment& arc = cut.segments()[0];
    EXPECT_TRUE(arc.is_arc());
    EXPECT_FALSE(arc.clockwise);
    EXPECT_NEAR(arc.start.x, 5.0, 1e-12);
    EXPECT_EQ(arc.start.z, -1.0);
    EXPECT_NEAR(arc.end.y, 5.0, 1e-12);
    EXPECT_FALSE((*groups)[0].keep_order);

    // Of the 91 samples only the two ends are control points, so the one dp arc is emitted
    // unsplit.
    OptimizerDiagnostics expected;
    expected.branches = 1;
    expected.total_points = 91;
    expected.total_control_points = 2;
    expected.total_dp_parts = 1;
    expected.dp_arcs = 1;
    expected.emitted_arcs = 1;
    expected.tight_headroom = 91;
    EXPECT_EQ(optimizer.diagnostics(), expected);

    // The counters add up over a second call on the same optimizer.
    ASSERT_TRUE(consolidate_medial_axis(optimizer, quarter_branch(1.0), levels, context, 0.1));
    EXPECT_EQ(optimizer.diagnostics().branches, 2U);
}

// A straight branch whose radius rises to `peak` in the middle.
std::vector<BranchRecord> tent(double peak) {
    std::vector<lib_polygon::Vec2> points;
    std::vector<double> radii;
    for (int i = 0; i <= 20; ++i) {
        points.push_back({0.5 * i, 0.0});
        // The radius falls evenly from the peak to 0.15 at both ends. That is above the 0.1
        // minimum radius used with it, so nothing is trimmed. With peak 0.8 each step changes the
        // radius by 0.065.
        radii.push_back(peak - std::abs(i - 10) * (peak - 0.15) / 10.0);
    }
    return {BranchRecord{radii, open_polyline(points), peak}};
}

double lowest_z(const toolpath::plan::CuttingGroup& group) {
    // Only the first path is searched. On a straight move the lowest point is one of its ends, so
    // checking the ends is enough. Without segments the huge start value comes back and fails the
    // upper bounds below.
    double z = 1e9;
    for (const CutSegment& s : group.paths.at(0).segments()) {
        z = std::min({z, s.start.z, s.end.z});
    }
    return z;
}

TEST(ConsolidateMedialAxis, CutsABranchAtEveryLevelItGoesBelow) {
    ConsolidationContext context{vbit(), 800.0, 0.0};
    {
        MedialAxisOptimizer optimizer(Tolerances{});
        // Depth 0.8 is already reached within level 1.0, so level 2.0 has nothing left to cut and
        // adds no group.
        const double levels[] = {1.0, 2.0};
        const auto groups = consolidate_medial_axis(optimizer, tent(0.8), levels, context, 0.1);
        ASSERT_TRUE(groups.has_value());
        ASSERT_EQ(groups->size(), 1U);
    }
    {
        MedialAxisOptimizer optimizer(Tolerances{});
        // Here 0.8 goes below the first level, so the branch is cut once down to 0.5 and again to
        // its full depth.
        const double levels[] = {0.5, 1.0};
        const auto groups = consolidate_medial_axis(optimizer, tent(0.8), levels, context, 0.1);
        ASSERT_TRUE(groups.has_value());
        ASSERT_EQ(groups->size(), 2U);
        // The first never below the level, the second down to the full depth
        // (the control line may ride up to the largest raise above either).
        EXPECT_GE(lowest_z((*groups)[0]), -0.5 - 1e-9);
        // The upper bounds leave 0.05 for a raised line. The lower bounds leave only 1e-9 for
        // rounding, since going deeper would be a gouge.
        EXPECT_LE(lowest_z((*groups)[0]), -0.45);
        EXPECT_GE(lowest_z((*groups)[1]), -0.8 - 1e-9);
        EXPECT_LE(lowest_z((*groups)[1]), -0.75);
    }
}

TEST(ConsolidateMedialAxis, RefusesLevelsThatDoNotAscendFromZero) {
    ConsolidationContext context{vbit(), 800.0, 0.0};
    MedialAxisOptimizer optimizer(Tolerances{});
    struct Row {
        std::vector<double> levels;
        const char* message;
    };
    // The rows cover a negative first level, a descending pair and NaN. Every ordered comparison
    // with NaN is false, so a test for "smaller than the one before" alone would let it through.
    const std::vector<Row> rows = {
        {{-0.5, 1.0}, "V-carve depth levels must ascend and be at least 0, got -0.5"},
        {{1.0, 0.5}, "V-carve depth levels must ascend and be at least 0, got 0.5 after 1.0"},
        {{1.0, std::nan("")},
         "V-carve depth levels must ascend and be at least 0, got NaN after 1.0"},
    };
    for (const Row& row : rows) {
        const auto groups = consolidate_medial_axis(optimizer, tent(0.8), row.levels, context, 0.1);
        ASSERT_FALSE(groups.has_value());
        EXPECT_EQ(groups.error(), CamError::invalid_argument(row.message));
    }
    // A refused call must leave the counters untouched. The same optimizer serves all rows, so a
    // single stray count would show here.
    EXPECT_EQ(optimizer.diagnostics(), OptimizerDiagnostics{});
}

// A rounded rectangle with holes: circles of arcs and small squares, none
// touching another or the outline.
struct Region {
    PathPtr boundary;
    std::vector<PathPtr> holes;
};

// The result is unwrapped twice, so the polygon must both convert without error and yield a path.
PathPtr polygon_path(const lib_polygon::Polygon& polygon) {
    return std::make_shared<path::BasePath>(
        path::BasePath::from_polygon(polygon, std::nullopt, nullptr).value().value());
}

Region random_region(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double w = 10 + 30 * unit(random);
    const double h = 6 + 20 * unit(random);
    // The shorter side is at least 6 and r is at most 0.3 of it plus 0.5, which is less than half.
    // The straight edges between the corners therefore keep a positive length.
    const double r = std::min(w, h) * 0.3 * unit(random) + 0.5;
    // The outline runs counter-clockwise from the bottom edge. Edge i starts at vertex i, so the
    // odd edges are the rounded corners; for example, edge 1 goes from (w - r, 0) to (w, r) around
    // (w - r, r).
    std::vector<lib_polygon::Vec2> v{{r, 0},     {w - r, 0}, {w, r},     {w, h - r},
                                     {w - r, h}, {r, h},     {0, h - r}, {0, r}};
    std::vector<lib_polygon::EdgeArc> arcs(8, lib_polygon::EdgeArc::straight());
    arcs[1] = lib_polygon::EdgeArc::active({w - r, r}, false);
    arcs[3] = lib_polygon::EdgeArc::active({w - r, h - r}, false);
    arcs[5] = lib_polygon::EdgeArc::active({r, h - r}, false);
    arcs[7] = lib_polygon::EdgeArc::active({r, r}, false);
    Region region{polygon_path(lib_polygon::Polygon::with_arcs(v, arcs).value()), {}};

    struct Disc {
        double x, y, r;
    };
    std::vector<Disc> placed;
    // Truncation gives 0 to 3 holes. The attempt limit ends the search when the region has no room
    // left, so fewer may be placed.
    const int wanted = static_cast<int>(unit(random) * 4);
    for (int attempt = 0; attempt < 50 && static_cast<int>(placed.size()) < wanted; ++attempt) {
        // Braced initialisers are evaluated left to right, so the three draws keep a fixed order
        // and a seed keeps giving the same disc. The same draws passed as function arguments would
        // have no such guarantee.
        const Disc d{r + 1 + (w - 2 * r - 2) * unit(random), r + 1 + (h - 2 * r - 2) * unit(random),
                     0.4 + 1.6 * unit(random)};
        const bool inside =
            d.x - d.r > 0.5 && d.x + d.r < w - 0.5 && d.y - d.r > 0.5 && d.y + d.r < h - 0.5;
        // The first disc passes because all_of is true for an empty list. Later ones need a gap of
        // more than 0.5 to each disc already placed.
        const bool apart = std::all_of(placed.begin(), placed.end(), [&](const Disc& o) {
            return std::hypot(d.x - o.x, d.y - o.y) > d.r + o.r + 0.5;
        });
        if (!inside || !apart) {
            continue;
        }
        placed.push_back(d);
        // The size is read after the disc is added, so the first and third holes are circles and
        // the second is a square.
        if (placed.size() % 2 == 0) {
            // The square's corners lie 0.7 * sqrt(2), about 0.99, of the disc radius from its
            // centre. The square stays inside the disc, and the clearances checked above hold for
            // it too.
            const double s = d.r * 0.7;
            // The corners are listed clockwise, opposite to the outline.
            region.holes.push_back(polygon_path(lib_polygon::Polygon::create({{d.x - s, d.y - s},
                                                                              {d.x - s, d.y + s},
                                                                              {d.x + s, d.y + s},
                                                                              {d.x + s, d.y - s}})
                                                    .value()));
        } else {
            region.holes.push_back(
                polygon_path(lib_polygon::Polygon::circle(d.x, d.y, d.r).value().reversed()));
        }
    }
    return region;
}

TEST(ConsolidateMedialAxis, NoControlLineGoesBelowASampleOfARandomRegion) {
    std::mt19937_64 random(2024);
    const std::vector<std::shared_ptr<const tool::Tool>> tools{vbit(60), vbit(90), vbit(120, 0.4)};
    const std::vector<Tolerances> modes{
        Tolerances::for_state({}), Tolerances{0.02, 0.02, 0.003, 0.003, 0.005},
        Tolerances{0.1, 0.1, 0.008, 0.008, 0.02}, Tolerances{0.05, 0.0, 0.005, 0.005, 0.01}};
    int checked = 0;
    int cuts = 0;
    // Three tools and four tolerance sets share no common factor, so twelve trials pair each tool
    // with each set exactly once.
    for (int trial = 0; trial < 12; ++trial) {
        const Region region = random_region(random);
        const auto branches = medial_axis_of_region(trial % 2 == 0, *region.boundary, region.holes);
        ASSERT_TRUE(branches.has_value()) << branches.error().message();
        const auto& tool = tools[trial % tools.size()];
        const Tolerances& tolerances = modes[trial % modes.size()];
        // The tool with a 0.4 tip raises the minimum radius to 0.2; the sharp ones use 0.1.
        const double min_radius = std::max(tool->tip_diameter() / 2.0, 0.1);
        std::vector<BranchRecord> records;
        for (const MedialPath& m : *branches) {
            double depth = 0.0;
            for (double r : m.radii) {
                // A width for which the tool gives no height counts as 0 and leaves the depth as
                // it is.
                depth = std::max(depth, tool->height_for_width(2 * r).value_or(0.0));
            }
            records.push_back({m.radii, m.path, depth});
        }
        const std::vector<double> levels{0.7, 1.4, 20.0};
        for (double level : levels) {
            for (const BranchRecord& b : records) {
                // Every branch is sampled at every level here, even where a shallower level
                // already reached its full depth, so this loop can check more lines than there are
                // groups later. The surface height of 1.0 matches the context passed to the
                // consolidation.
                const auto samples = branch_samples(b, *tool, 1.0, level, min_radius);
                // Trimming can remove a branch that is narrower than the minimum radius, and fewer
                // than two samples leave no line to check.
                if (samples.size() < 2) {
                    continue;
                }
                const ControlPoints c = z_control_points(samples, tolerances);
                ASSERT_LE(worst_gouge(samples, c), 1e-6) << "trial " << trial;
                ++checked;
            }
        }
        MedialAxisOptimizer optimizer(tolerances);
        const auto groups =
            consolidate_medial_axis(optimizer, records, levels, {tool, 500.0, 1.0}, min_radius);
        ASSERT_TRUE(groups.has_value()) << groups.error().message();
        cuts += static_cast<int>(groups->size());
        const OptimizerDiagnostics d = optimizer.diagnostics();
        EXPECT_EQ(d.dp_arcs + d.dp_lines, d.total_dp_parts);
        // The branch counter counts cuts, not records: a branch cut at two levels adds two, just
        // as it adds two groups.
        EXPECT_EQ(d.branches, groups->size());
    }
    // The checks above would also pass if trimming or skipping left nothing to test, so these
    // minimums make sure that enough lines and cuts were really produced.
    EXPECT_GT(checked, 100);
    EXPECT_GT(cuts, 30);
}

}  // namespace
}  // namespace rid_uri::operation::vcarve::medial::vcarve_consolidate_test
