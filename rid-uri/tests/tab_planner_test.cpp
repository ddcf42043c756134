/*
 * Checks the tab planner in three stages: validating tab settings, placing tabs along a path as
 * distances from its start, and turning those distances into a cut whose Z rises over the tabs.
 * Small builders make paths and settings, and two wrappers unwrap the planner's results, so most
 * tests compare plain vectors. The intervals from the second stage are the input of the third. The
 * last test runs the whole chain on random loops and compares the cut with a height profile
 * computed independently here. Distances are in mm, and on a closed path they wrap at the path
 * length.
 */
#include "rid_uri/operation/contour/tab_planner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace rid_uri::operation::tab_planner_test {
namespace {

using path::BasePath;
using path::PathSegment;
using toolpath::plan::CutSegment;

// Serves both as a bad input and as a "nothing found" result. NaN compares false with everything,
// so an expectation that receives it fails instead of passing by chance.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Joins the points in order with straight lines. A closed path gets its last side here, so the
// caller must not repeat the first point at the end. At least one point is needed when closed is
// true, because front() and back() are read.
BasePath polyline(const std::vector<Point3D>& points, bool closed) {
    path::SegmentList segments;
    // Written as i + 1 < size, not i < size - 1, because the unsigned subtraction would wrap round
    // for an empty list.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        segments.push_back(PathSegment::line(points[i], points[i + 1]));
    }
    if (closed) {
        segments.push_back(PathSegment::line(points.back(), points.front()));
    }
    return BasePath::create("p", std::move(segments), closed);
}

// The 100 mm square from the origin, counter-clockwise: L = 400, corners at
// 0, 100, 200 and 300.
BasePath square() {
    return polyline({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, true);
}

// The height is fixed at a valid 2, so a problem reported for these settings comes from the count
// or the width.
Tabs automatic(uint64_t count, double width, bool split = false) {
    return Tabs{.mode = TabMode::Auto,
                .auto_count = count,
                .width = width,
                .height = 2,
                .manual_positions = {},
                .split_faces = split};
}

// Passes the path's own length and closedness, which tab_positions takes as separate arguments. A
// refusal is recorded as a failure and gives an empty list, so the calling test goes on to its
// comparison without reading a missing value.
std::vector<double> positions(const BasePath& p, const Tabs& tabs) {
    auto out = tab_positions(p, tabs, p.length(), p.closed());
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::vector<double>{});
}

std::vector<TabInterval> intervals(const BasePath& p, const Tabs& tabs, double tool,
                                   TabFace face = TabFace::Whole) {
    auto out = tab_intervals(p, tabs, tool, face);
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::vector<TabInterval>{});
}

// The problems are compared as whole lists, so their order counts as well as their text: width
// comes before height, and height before the count.
TEST(TabProblems, ReportsEachBadValueInOrder) {
    struct Case {
        Tabs tabs;
        std::vector<std::string> problems;
    };
    // No positions are given, which is the one thing wrong with these settings.
    Tabs manual{.mode = TabMode::Manual, .width = 4, .height = 2};
    // Split faces double the count before it is compared with the limit: 5001 becomes 10002.
    // Without splitting, 10000 is still accepted, so the limit itself is allowed.
    const std::string too_many =
        "Tabs would need 10002 tabs on one path, more than the limit of 10000; lower the tab count";
    // The first case shows that switched-off tabs are not checked at all, since a negative width
    // and a NaN height give no problem there.
    const std::vector<Case> cases = {
        {Tabs{.mode = TabMode::Off, .width = -1, .height = kNaN}, {}},
        {automatic(4, 5), {}},
        {automatic(0, 0), {"Tab width must be positive", "Auto tabs must have at least 1 tab"}},
        {Tabs{.mode = TabMode::Auto, .auto_count = 1, .width = kNaN, .height = kInf},
         {"Tab width must be positive", "Tab height must be positive"}},
        {Tabs{.mode = TabMode::Auto, .auto_count = 1, .width = 3, .height = -1},
         {"Tab height must be positive"}},
        {manual, {"Manual tabs must have at least one position"}},
        {automatic(5001, 4, true), {too_many}},
        {automatic(10000, 4), {}},
        // The doubled count saturates in the message instead of wrapping to 0.
        {automatic(UINT64_MAX, 4, true),
         {"Tabs would need 18446744073709551615 tabs on one path, more than the limit of 10000; "
          "lower the tab count"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tab_problems(c.tabs), c.problems);
    }
    // The generation check returns at most one message and is narrower than tab_problems: it
    // reports the count limit and a bad height, but lets a width of 0 pass.
    EXPECT_EQ(tab_generation_problem(automatic(5001, 4, true)), too_many);
    EXPECT_EQ(tab_generation_problem(Tabs{.mode = TabMode::Auto, .auto_count = 1, .height = 1}),
              std::nullopt)
        << "a width of 0 is the checks' matter";
    EXPECT_EQ(tab_generation_problem(
                  Tabs{.mode = TabMode::Auto, .auto_count = 1, .width = 1, .height = kNaN}),
              "Tab height must be positive");
    // The same limit also stops tab_intervals itself, so a caller that skipped the checks gets an
    // InvalidArgument error with the same text instead of ten thousand tabs.
    const BasePath p = square();
    const auto refused = tab_intervals(p, automatic(5001, 4, true), 3, TabFace::Whole);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), too_many);
}

TEST(TabPositions, SquareSpacingFacesAndCorners) {
    const BasePath p = square();
    // On a closed path the ideal positions are (i + 0.5) · L / n. With L = 400 and n = 4 the
    // spacing is 100 and the first tab sits at 50, the middle of a side, so no tab has to move off
    // a corner.
    EXPECT_EQ(positions(p, automatic(4, 5)), (std::vector<double>{50, 150, 250, 350}));
    EXPECT_EQ(intervals(p, automatic(4, 5), 3),
              (std::vector<TabInterval>{{46, 54}, {146, 154}, {246, 254}, {346, 354}}));

    // Split faces double the count; each face keeps every other tab.
    const Tabs split = automatic(2, 5, true);
    // A count of 2 with split faces is placed as 4 tabs, giving the same positions as the unsplit
    // count of 4 above.
    EXPECT_EQ(positions(p, split), (std::vector<double>{50, 150, 250, 350}));
    // The own face takes the tabs with even index, 50 and 250, and the other face takes 150 and
    // 350. Between them the two faces use each position once.
    EXPECT_EQ(intervals(p, split, 3, TabFace::Own),
              (std::vector<TabInterval>{{46, 54}, {246, 254}}));
    EXPECT_EQ(intervals(p, split, 3, TabFace::Other),
              (std::vector<TabInterval>{{146, 154}, {346, 354}}));

    // Two tabs fall on the corners at 100 and 300: candidates 20 to 180 in
    // steps of 5; 50 and 150 clear the corners by 50 alike and lie equally
    // far from the ideal, so the first found stays.
    EXPECT_EQ(positions(p, automatic(2, 5)), (std::vector<double>{50, 250}));
    // No candidate clears half of a 120 mm tab: the ideal positions stay.
    EXPECT_EQ(positions(p, automatic(2, 120)), (std::vector<double>{100, 300}));
    // A count of 0 is a reported problem in tab_problems, yet placing it is no error here and
    // simply gives no tabs.
    EXPECT_TRUE(positions(p, automatic(0, 5)).empty());
    EXPECT_TRUE(intervals(p, Tabs{.mode = TabMode::Off, .width = 5}, 3).empty());
}

// Automatic tabs should sit on straight stretches away from corners, so this covers what counts as
// a corner and what an arc does to a candidate.
TEST(TabPositions, ArcsAndGentleTurnsAreKeptApart) {
    // A rectangle 0..40 × 0..20 whose right side is a half circle about
    // (40, 10): L = 40 + 10π + 40 + 20. The arc span is clearance 0, a turn of
    // 20° is no corner.
    const double pi = std::numbers::pi;
    path::SegmentList s = {
        PathSegment::line({0, 0, 0}, {40, 0, 0}),
        PathSegment::arc_from_end_points({40, 0, 0}, {40, 20, 0}, {40, 10, 0}, false),
        PathSegment::line({40, 20, 0}, {0, 20, 0}), PathSegment::line({0, 20, 0}, {0, 0, 0})};
    const BasePath rounded = BasePath::create("r", s, true);
    const double length = 100 + 10 * pi;
    ASSERT_NEAR(rounded.length(), length, 1e-9);
    // One tab: ideal L / 2 = 65.7 lies on the arc (40 .. 71.4); the best
    // candidate is the one farthest from every corner (0, 40, 71.4, 111.4).
    const auto one = positions(rounded, automatic(1, 4));
    ASSERT_EQ(one.size(), 1u);
    // The ideal position is on the arc, so this fails if the tab is left where the even spacing
    // put it.
    EXPECT_FALSE(one[0] >= 40.0 && one[0] <= 40.0 + 10 * pi) << one[0];
    // Half the 4 mm width must fit between the tab and any corner, hence the 2.0. Both 0 and the
    // full length are listed because they are the same corner, met from either side of the seam.
    for (const double corner : {0.0, 40.0, 40.0 + 10 * pi, 80.0 + 10 * pi, length}) {
        EXPECT_GE(std::abs(one[0] - corner), 2.0) << one[0];
    }

    // A zigzag whose joints turn by 20°: no corners, so the ideal stays.
    const double a = 20.0 * pi / 180.0;
    // Two pieces of 10 mm with one joint. On an open path tab i is ideally at i · L / n, so the
    // second of two tabs falls at 1 · 20 / 2 = 10, exactly on the joint.
    const BasePath gentle =
        polyline({{0, 0, 0}, {10, 0, 0}, {10 + 10 * std::cos(a), 10 * std::sin(a), 0}}, false);
    // Compared without a tolerance: a tab that is not moved must keep its computed value to the
    // last bit.
    EXPECT_EQ(positions(gentle, automatic(2, 50))[1], gentle.length() / 2);
}

TEST(TabIntervals, WrapClipAndMerge) {
    const BasePath p = square();
    // A manual tab 1 mm after the start: h = 2.5 + 1.5 crosses the start.
    Tabs manual{.mode = TabMode::Manual, .width = 5, .height = 2, .manual_positions = {{1, -3, 0}}};
    // The manual point lies 3 mm off the path and is projected onto it, landing at s = 1. The raw
    // interval is -3 to 5, so the part below 0 comes back as 397 to 400.
    EXPECT_EQ(intervals(p, manual, 3), (std::vector<TabInterval>{{0, 5}, {397, 400}}));
    // Just before the end: the part past the end goes to the start.
    manual.manual_positions = {{0, 2, 0}};
    // This point is on the last side, which runs down to the origin, so s = 398. The raw interval
    // 394 to 402 is cut at 400 and the remaining 2 mm start again at 0.
    EXPECT_EQ(intervals(p, manual, 3), (std::vector<TabInterval>{{0, 2}, {394, 400}}));

    // On an open path the first AUTO tab sits at 0 and is clipped there.
    const BasePath line = polyline({{0, 0, 0}, {90, 0, 0}}, false);
    EXPECT_EQ(positions(line, automatic(3, 5)), (std::vector<double>{0, 30, 60}));
    // The first raw interval is -4 to 4. An open path has no seam to wrap over, so the negative
    // part is dropped instead of appearing at 86 to 90.
    EXPECT_EQ(intervals(line, automatic(3, 5), 3),
              (std::vector<TabInterval>{{0, 4}, {26, 34}, {56, 64}}));

    // Overlapping and touching intervals join; others keep their order.
    EXPECT_EQ(merge_intervals({{10, 12}, {0, 2}, {2, 4}, {11, 15}, {20, 21}}),
              (std::vector<TabInterval>{{0, 4}, {10, 15}, {20, 21}}));
    // A lone interval comes back as given, even when its end lies before its start.
    EXPECT_EQ(merge_intervals({{3, 1}}), (std::vector<TabInterval>{{3, 1}}));
}

// Z of the cut at distance s along it, linear along each piece.
double cut_z_at(const std::vector<CutSegment>& run, double s) {
    // The distance covered by the segments before the current one.
    double t = 0.0;
    for (const CutSegment& seg : run) {
        double l = std::hypot(seg.end.x - seg.start.x, seg.end.y - seg.start.y);
        if (seg.is_arc()) {
            const double r = std::hypot(seg.start.x - seg.center.x, seg.start.y - seg.center.y);
            double a0 = std::atan2(seg.start.y - seg.center.y, seg.start.x - seg.center.x);
            double a1 = std::atan2(seg.end.y - seg.center.y, seg.end.x - seg.center.x);
            // Measured in the direction of travel, so the sweep of either kind of arc should be
            // positive.
            double sweep = seg.clockwise ? a0 - a1 : a1 - a0;
            // atan2 jumps from π to -π, which can make the difference negative. A
            // counter-clockwise arc from 170° to -170° gives -340°, and one full turn added makes
            // it the true 20°.
            while (sweep < 0) {
                sweep += 2 * std::numbers::pi;
            }
            l = r * sweep;
        }
        // The last segment also takes any s beyond the summed length, because rounding in the sum
        // may leave it slightly short of the path's own length.
        if (s <= t + l || &seg == &run.back()) {
            // A segment with no XY length would divide by zero, so its start height is used.
            const double f = l > 0 ? std::clamp((s - t) / l, 0.0, 1.0) : 0.0;
            return seg.start.z + f * (seg.end.z - seg.start.z);
        }
        t += l;
    }
    // Reached only for an empty run; the NaN then fails the caller's comparison.
    return kNaN;
}

// The profile straight from its definition, over every interval and shift.
double profile(const std::vector<TabInterval>& tabs, double length, double floor, double top,
               double s) {
    double d = kInf;
    for (const TabInterval& t : tabs) {
        // Each interval is also tried one path length earlier and later, so a tab near the end of
        // the loop still raises the ramp just after its start.
        for (const double k : {-length, 0.0, length}) {
            // One of the two differences is positive when s lies outside the interval, and that is
            // the distance to it. Inside, both are at most 0 and the distance is 0.
            d = std::min(d, std::max({0.0, t.start + k - s, s - t.end - k}));
        }
    }
    return std::max(floor, top - kTabRampSlope * d);
}

// The gap between the two tabs is 2 mm, too short for the ramps to reach the floor, so they have
// to meet in the middle.
TEST(TabbedCut, PeaksMidGapAndNeverDigsBelowTheFloor) {
    const BasePath p = square();
    const std::vector<TabInterval> tabs = {{40, 45}, {47, 52}};
    const auto cut = tabbed_cut(p, -5, 0, tabs);
    ASSERT_TRUE(cut.has_value() && cut->is_loop());
    double peak_x = kNaN;
    double peak_z = -kInf;
    for (const CutSegment& seg : cut->segments()) {
        EXPECT_GE(seg.start.z, -5.0);
        // Looks only at points strictly inside the gap, leaving out the tab edges, which lie at
        // the full top height.
        if (seg.start.x > 45 && seg.start.x < 47 && seg.start.z > peak_z) {
            peak_x = seg.start.x;
            peak_z = seg.start.z;
        }
    }
    // The point 46 is 1 mm from both 45 and 47, so the ramps meet there one slope's worth below
    // the top of 0. Without a segment boundary at that point the cut would run straight across the
    // gap.
    EXPECT_DOUBLE_EQ(peak_x, 46.0);
    EXPECT_DOUBLE_EQ(peak_z, 0.0 - kTabRampSlope * 1.0);

    // A tab top at the floor leaves the loop flat.
    const auto flat = tabbed_cut(p, -5, -5, tabs);
    ASSERT_TRUE(flat.has_value());
    for (const CutSegment& seg : flat->segments()) {
        EXPECT_EQ(seg.start.z, -5.0);
    }
    // No intervals: the plain cut at the floor.
    const auto plain = tabbed_cut(p, -2, 0, {});
    ASSERT_TRUE(plain.has_value());
    // With nothing to raise, the four sides stay unsplit and only take the floor as their Z.
    EXPECT_EQ(plain->segments().size(), 4u);
    EXPECT_EQ(plain->segments()[2].start, (Point3D{100, 100, -2}));
}

// An open path can be cut plainly but not with tabs. The NaN top is tried on the closed square, so
// that refusal comes from the height and not from the path being open.
TEST(TabbedCut, OpenPathsAndBadHeightsAreRefused) {
    const BasePath line = polyline({{0, 0, 0}, {50, 0, 0}}, false);
    const auto plain = tabbed_cut(line, -1, 0, {});
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->is_loop());
    const auto refused = tabbed_cut(line, -1, 0, std::vector<TabInterval>{{10, 14}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_FALSE(tabbed_cut(square(), -1, kNaN, std::vector<TabInterval>{{10, 14}}).has_value());
}

// A star-shaped loop of lines and arcs about the origin.
BasePath random_loop(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> corners(3, 9);
    std::uniform_real_distribution<double> radius(20, 50);
    std::uniform_real_distribution<double> unit(0, 1);
    const int n = corners(rng);
    std::vector<Point3D> points;
    for (int i = 0; i < n; ++i) {
        // Each corner stays in the middle 60 % of its own 1/n slice of the turn. Neighbours are
        // therefore at least 0.4 of a slice apart and the angles keep rising, so no two corners
        // coincide.
        const double a = 2 * std::numbers::pi * (i + 0.2 + 0.6 * unit(rng)) / n;
        const double r = radius(rng);
        points.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    path::SegmentList segments;
    for (int i = 0; i < n; ++i) {
        const Point3D& a = points[i];
        // The modulo joins the last corner back to the first, which closes the loop.
        const Point3D& b = points[(i + 1) % n];
        if (unit(rng) < 0.4) {
            // The centre on the chord's bisector, bulging either way.
            const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
            // The offset is the chord turned by 90° and scaled by k, between -1 and 1, so the
            // centre is equally far from both ends as an arc requires. At k = 0 it is the chord's
            // midpoint and the arc is a half circle.
            const double k = 2.0 * unit(rng) - 1.0;
            const Point3D c{mx + k * (a.y - b.y), my + k * (b.x - a.x), 0};
            segments.push_back(PathSegment::arc_from_end_points(a, b, c, unit(rng) < 0.5));
        } else {
            segments.push_back(PathSegment::line(a, b));
        }
    }
    return BasePath::create("loop", std::move(segments), true);
}

TEST(TabbedCut, PropertyRandomLoopsFollowTheProfile) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937_64 rng(20261214);
    std::uniform_int_distribution<uint64_t> count(1, 8);
    std::uniform_real_distribution<double> size(0.5, 6);
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        const BasePath p = random_loop(rng);
        const double length = p.length();
        // Every third round splits the faces. The intervals are still taken for the whole cut, so
        // those rounds carry double the drawn count, up to 16 tabs.
        const Tabs tabs = automatic(count(rng), size(rng), round % 3 == 0);
        const auto at = positions(p, tabs);
        for (const double s : at) {
            EXPECT_GE(s, 0.0);
            EXPECT_LT(s, length);
        }
        const auto merged = intervals(p, tabs, size(rng));
        for (size_t i = 0; i < merged.size(); ++i) {
            EXPECT_LE(merged[i].start, merged[i].end);
            if (i > 0) {
                // Strictly less, because intervals that only touch should already have been
                // joined.
                EXPECT_LT(merged[i - 1].end, merged[i].start);
            }
        }
        const auto cut = tabbed_cut(p, -3, -0.5, merged);
        ASSERT_TRUE(cut.has_value());
        const std::vector<CutSegment> run(cut->segments().begin(), cut->segments().end());
        for (double s = 0.0; s < length; s += 0.01) {
            ASSERT_NEAR(cut_z_at(run, s), profile(merged, length, -3, -0.5, s), 1e-6)
                << "round " << round << " at " << s << " of " << length;
            ++checked;
        }
    }
    // Guards against a loop that passes by checking nothing. At 0.01 mm a sample, 100000 samples
    // need 1000 mm of path, or 25 mm per loop on average.
    EXPECT_GT(checked, 100000);
}

}  // namespace
}  // namespace rid_uri::operation::tab_planner_test
