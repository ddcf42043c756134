/*
 * Checks path geometry and its helpers through small literal cases: building arcs, measuring and
 * reversing paths, comparing ids, converting cutting paths and writing numbers as text. The tests
 * build their input with the fixtures of the support header and compare segments, sweeps and
 * strings with values worked out by hand. Exact comparison is used where the result must be
 * bit-equal, a tolerance where angles or sums round. No state passes between the tests. One test
 * runs a second thread, to cover reading a name while it is being written.
 */
#include "rid_uri/path/path.hpp"

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/units.hpp"

namespace rid_uri::path::path_test {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;

TEST(PathSegment, ArcFromEndPoints) {
    struct Case {
        Point3D start;
        Point3D end;
        bool clockwise;
        double sweep;
    };
    const Point3D c = pt(0, 0);
    // From angle 0 to pi/2 the counter-clockwise sweep is pi/2; the same ends taken clockwise go
    // the long way round, pi/2 - 2 pi = -3 pi/2. The sign of the sweep therefore carries the
    // direction.
    const Case cases[] = {
        {pt(1, 0), pt(0, 1), false, kPi / 2},
        {pt(1, 0), pt(0, 1), true, -3 * kPi / 2},
        {pt(0, 1), pt(1, 0), true, -kPi / 2},
        {pt(0, 1), pt(1, 0), false, 3 * kPi / 2},
        // Coinciding ends make a full circle in the turn asked for.
        {pt(1, 0), pt(1, 0), false, 2 * kPi},
        {pt(1, 0), pt(1, 0), true, -2 * kPi},
        {pt(-1, 0), pt(1, 0), false, kPi},
        {pt(-1, 0), pt(1, 0), true, -kPi},
    };
    for (const Case& k : cases) {
        const PathSegment s = PathSegment::arc_from_end_points(k.start, k.end, c, k.clockwise);
        EXPECT_TRUE(s.is_arc());
        EXPECT_NEAR(s.sweep, k.sweep, 1e-12) << k.start.to_string() << k.end.to_string();
        EXPECT_EQ(s.radius, 1.0);
        EXPECT_EQ(s.start_angle, std::atan2(k.start.y, k.start.x));
        EXPECT_EQ(s.clockwise(), k.clockwise);
    }
    // Radius: the mean of both distances, never below 1e-10 and never overflowing.
    EXPECT_EQ(PathSegment::arc_from_end_points(pt(1, 0), pt(0, 3), c, false).radius, 2.0);
    // With all three points equal both distances are 0, so the lower bound becomes the radius.
    EXPECT_EQ(PathSegment::arc_from_end_points(c, c, c, false).radius, 1e-10);
    const double huge = 1e308;
    // Adding the two distances before halving would give 2e308, beyond the largest double, and so
    // infinity.
    EXPECT_EQ(PathSegment::arc_from_end_points(pt(huge, 0), pt(0, huge), c, false).radius, huge);
}

// The line rises 12 over a 3-4-5 triangle: its length is 5, where a 3D length would be 13. Points
// along it still interpolate z.
TEST(PathSegment, LengthAndPointsIgnoreZForLength) {
    const PathSegment line = PathSegment::line(pt(0, 0, 0), pt(3, 4, 12));
    EXPECT_EQ(line.length(), 5.0);
    expect_point_near(line.point_at(0.5), pt(1.5, 2, 6));
    // Parameters outside 0 to 1 are held at the ends and do not extrapolate.
    EXPECT_EQ(line.point_at(-1), line.start);
    EXPECT_EQ(line.point_at(2), line.end);
    const PathSegment arc =
        PathSegment::arc_from_end_points(pt(2, 0, -1), pt(-2, 0, -3), pt(0, 0, 7), false);
    EXPECT_NEAR(arc.length(), 2 * kPi, 1e-12);
    // Half of the half turn from (2, 0) ends at (0, 2). The z is midway between the ends, (-1 - 3)
    // / 2 = -2, and the centre's z of 7 plays no part.
    expect_point_near(arc.point_at(0.5), pt(0, 2, -2));
}

// Whole numbers keep a ".0", and very small or large values switch to an exponent without a plus
// sign or padding.
TEST(Point3D, TextForm) {
    EXPECT_EQ(pt(1, -2.5, 0).to_string(), "Point3D(x=1.0, y=-2.5, z=0.0)");
    EXPECT_EQ(pt(1e-5, 1.5e16, 123.25).to_string(), "Point3D(x=1e-5, y=1.5e16, z=123.25)");
}

TEST(BasePath, OrientationCountsArcAreas) {
    // Two chords that run clockwise closed by a counter-clockwise r = 5 arc.
    SegmentList segments = polyline({pt(3, 4), pt(4.5, 0), pt(3, -4)}, false);
    segments.push_back(PathSegment::arc_from_end_points(pt(3, -4), pt(3, 4), pt(0, 0), false));
    // The corner points alone give an area of -6, which is clockwise. The cap between the arc and
    // its chord adds 12.5 * (1.8546 - 0.96) = 11.18, so the total is 5.18 and the direction flips.
    EXPECT_NEAR(segments_signed_area(segments), 5.18, 0.005);
    EXPECT_FALSE(path_of(segments, true).is_clockwise());

    EXPECT_FALSE(square().is_clockwise());
    EXPECT_TRUE(square().reversed().is_clockwise());
    // An empty path has no area and counts as counter-clockwise.
    EXPECT_FALSE(path_of({}, true).is_clockwise());
    // A NaN area counts as clockwise.
    const double nan = std::nan("");
    // Comparisons with NaN are false, so testing for an area below zero would give the opposite
    // answer here.
    EXPECT_TRUE(path_of(polyline({pt(nan, 0), pt(1, 1), pt(0, 1)}, true), true).is_clockwise());
}

TEST(BasePath, ReversalTurnsEverySegmentAbout) {
    SegmentList segments{
        PathSegment::line(pt(0, 0, 1), pt(10, 0, 2)),
        PathSegment::arc_from_end_points(pt(10, 0, 2), pt(10, 10, 3), pt(10, 5, 9), false)};
    const BasePath path = path_of(segments, false).with_attributes({{"id", "a"}});
    const BasePath back = path.reversed();
    ASSERT_EQ(back.segments()->size(), 2u);
    // The last segment comes first after the reversal, so index 0 is the arc.
    const PathSegment& arc = (*back.segments())[0];
    EXPECT_TRUE(arc.is_arc());
    EXPECT_EQ(arc.start, pt(10, 10, 3));
    EXPECT_EQ(arc.end, pt(10, 0, 2));
    EXPECT_EQ(arc.center, pt(10, 5, 9));
    // The arc ran from -pi/2 up to pi/2 about its centre, a sweep of +pi. Going back negates it.
    EXPECT_NEAR(arc.sweep, -kPi, 1e-12);
    EXPECT_EQ((*back.segments())[1], PathSegment::line(pt(10, 0, 2), pt(0, 0, 1)));
    // A path without a name is reversed into the literal text "null_reversed", not into another
    // unnamed path.
    EXPECT_EQ(back.name(), "null_reversed");
    EXPECT_NE(back.id(), path.id());
    EXPECT_EQ(back.id().version(), 4);
    EXPECT_FALSE(back.closed());
    EXPECT_EQ(*back.attributes(), *path.attributes());

    const BasePath circle =
        path_of({PathSegment::arc_from_end_points(pt(1, 0), pt(1, 0), pt(0, 0), false)}, true, "c");
    const BasePath turned = circle.reversed();
    // The ends of a full circle coincide before and after, so only the sign of the sweep can show
    // that it was turned.
    EXPECT_EQ((*turned.segments())[0].sweep, -2 * kPi);
    EXPECT_EQ(turned.name(), "c_reversed");
}

TEST(BasePath, DuplicateTextAndNames) {
    const BasePath two = path_of(polyline({pt(0, 0), pt(1, 0)}, true), true);
    EXPECT_EQ(two.fmt(),
              "BasePath[id=" + two.id().to_string() + ", name=null, segments=2, closed=true]");
    BasePath named = square(false, "outline").with_attributes({{"class", "cut"}});
    // The square has all four edges even when its closed flag is false, hence 4 * 10.
    EXPECT_EQ(named.length(), 40.0);
    const BasePath copy = named.duplicate();
    EXPECT_NE(copy.id(), named.id());
    EXPECT_EQ(copy.name(), "outline");
    EXPECT_EQ(*copy.segments(), *named.segments());
    EXPECT_EQ(copy.attributes()->at("class"), "cut");
    // Clearing the original's name must not reach the copy made before it.
    named.set_name(std::nullopt);
    EXPECT_EQ(named.name(), std::nullopt);
    EXPECT_EQ(copy.name(), "outline");
    EXPECT_EQ(path_of({}, false, std::nullopt).duplicate().name(), std::nullopt);
    EXPECT_EQ(path_of({}, false).length(), 0.0);
}

TEST(BasePath, NameIsGuardedAgainstConcurrentWriters) {
    auto path = std::make_shared<BasePath>(square());
    // The writer joins in its destructor, before the path declared above it is released. It also
    // holds its own reference to the path.
    std::jthread writer([path] {
        for (int i = 0; i < 2000; ++i)
            path->set_name("n" + std::to_string(i));
    });
    for (int i = 0; i < 2000; ++i) {
        const auto name = path->name();
        // The name starts as "square" and is only ever replaced by another text, so a reader must
        // find one each time.
        ASSERT_TRUE(name.has_value());
    }
}

TEST(BasePath, IdOrderReadsHalvesAsSignedBigEndian) {
    std::array<uint8_t, 16> high{};
    // Read as a signed 64-bit number, a first half starting with 0xff is negative, so it sorts
    // below 0. An unsigned or bytewise comparison would sort it above.
    high[0] = 0xff;
    std::array<uint8_t, 16> low{};
    low[0] = 0x00;
    low[15] = 0x01;
    const BasePath a(Uuid(high), std::nullopt, SegmentList{}, false);
    const BasePath b(Uuid(low), std::nullopt, SegmentList{}, false);
    EXPECT_EQ(a.cmp_id(b), std::strong_ordering::less);
    EXPECT_EQ(b.cmp_id(a), std::strong_ordering::greater);
    EXPECT_EQ(a.cmp_id(a), std::strong_ordering::equal);
    // Equal first halves: the second half decides, again signed.
    std::array<uint8_t, 16> second = low;
    // The second half now has its sign bit set and sorts below the 1 held by b.
    second[8] = 0x80;
    const BasePath c(Uuid(second), std::nullopt, SegmentList{}, false);
    EXPECT_EQ(c.cmp_id(b), std::strong_ordering::less);
}

TEST(PathConversion, CuttingPathBecomesAPath) {
    using toolpath::plan::CutSegment;
    // The second piece ends at z -2 while the first starts at -1. The closed flag comes from the
    // argument, not from whether the ends meet.
    const std::vector<CutSegment> pieces{
        CutSegment::line(pt(0, 0, -1), pt(10, 0, -1)),
        CutSegment::arc(pt(10, 0, -1), pt(0, 0, -2), pt(5, 0, -7), true),
    };
    const BasePath path = cutting_path_to_base_path(pieces, true);
    EXPECT_EQ(path.name(), "cutting-path");
    EXPECT_TRUE(path.closed());
    EXPECT_TRUE(path.attributes()->empty());
    ASSERT_EQ(path.segments()->size(), 2u);
    EXPECT_EQ((*path.segments())[0], PathSegment::line(pt(0, 0, -1), pt(10, 0, -1)));
    const PathSegment& arc = (*path.segments())[1];
    EXPECT_EQ(arc.center, pt(5, 0, -7));
    EXPECT_EQ(arc.end, pt(0, 0, -2));
    // Clockwise from angle 0 to pi is pi - 2 pi = -pi.
    EXPECT_NEAR(arc.sweep, -kPi, 1e-12);
    EXPECT_FALSE(cutting_path_to_base_path(pieces, false).closed());
}

TEST(DecimalText, FormatDecimal) {
    using rid_uri::format_decimal;
    // The double nearest 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67. The digits of the short decimal form are rounded instead, with halves going away from
    // zero.
    EXPECT_EQ(format_decimal(2.675, 2), "2.68");
    EXPECT_EQ(format_decimal(1.005, 2), "1.01");
    EXPECT_EQ(format_decimal(0.125, 2), "0.13");
    EXPECT_EQ(format_decimal(9.996, 2), "10.00");
    EXPECT_EQ(format_decimal(0.00005, 4), "0.0001");
    EXPECT_EQ(format_decimal(0.00004, 4), "0.0000");
    EXPECT_EQ(format_decimal(0.0006, 2), "0.00");
    // The sign survives even when every digit rounds to zero.
    EXPECT_EQ(format_decimal(-0.00004, 4), "-0.0000");
    EXPECT_EQ(format_decimal(-0.0, 4), "-0.0000");
    EXPECT_EQ(format_decimal(123.456, 0), "123");
    // Rounding halves to even would give "0".
    EXPECT_EQ(format_decimal(0.5, 0), "1");
    // Large values are written out in full, with no exponent.
    EXPECT_EQ(format_decimal(1e21, 4), "1000000000000000000000.0000");
    EXPECT_EQ(format_decimal(12, 4), "12.0000");
    EXPECT_EQ(format_decimal(std::nan(""), 4), "NaN");
    EXPECT_EQ(format_decimal(-INFINITY, 4), "-Infinity");
}

}  // namespace
}  // namespace rid_uri::path::path_test
