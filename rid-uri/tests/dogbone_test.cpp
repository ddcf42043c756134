// Corner reliefs and the relieved segment lists of dogbone paths.

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/path/dogbone.hpp"
#include "rid_uri/path/dogbone/joins.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace rid_uri::path::dogbone_test {
namespace {

using path::CutSide;
using path::DogbonePath;
using path::DogboneSettings;
using path::DogboneStyle;
using path::PathSegment;
using path::SegmentList;
using path::testing::expect_point_near;
using path::testing::polyline;
using path::testing::pt;

constexpr double kPi = std::numbers::pi;
const double kSqrt2 = std::sqrt(2.0);

// The outline runs counter-clockwise from the origin and closes back to it. Segment i ends at
// corner i, so corner 0 is (10, 0), corner 1 is (10, 10), corner 2 is (0, 10) and corner 3 is the
// start point (0, 0). The indices in the tests below rest on this order.
SegmentList square10() {
    return polyline({pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10)}, true);
}

SegmentList rectangle(double w, double h) {
    return polyline({pt(0, 0), pt(w, 0), pt(w, h), pt(0, h)}, true);
}

// Also counter-clockwise. Five of its six corners turn left; corner 2 at (20, 20), where the path
// arrives heading left and leaves heading up, turns right and is the reflex one.
SegmentList l_outline() {
    return polyline({pt(0, 0), pt(40, 0), pt(40, 20), pt(20, 20), pt(20, 40), pt(0, 40)}, true);
}

// An empty corner list sets no markers, which leaves every corner that can take a relief selected.
DogboneSettings settings(DogboneStyle style, double d, CutSide side, double ratio,
                         std::vector<Point3D> corners = {}) {
    return DogboneSettings{style, d, side, ratio, std::move(corners)};
}

// Wraps the segments in a closed base path and lays the dogbone over it. No fillet ratio is
// passed, so the path starts with its own default of 0.125, unlike settings(), where the caller
// has to give one.
std::shared_ptr<DogbonePath> dogbone(SegmentList segments, DogboneStyle style, double d,
                                     CutSide side, std::optional<std::string> name = "Outline") {
    auto base = std::make_shared<path::BasePath>(
        path::testing::path_of(std::move(segments), /*closed=*/true, std::move(name)));
    auto path = DogbonePath::create(base, style, d, side);
    // A fatal assertion returns void and would not compile in a function with a result, hence the
    // non-fatal check.
    EXPECT_TRUE(path.has_value());
    return *path;
}

// ---------------------------------------------------------------- reliefs

TEST(DogboneReliefs, CornerStyleOnARectanglePocketCutsAHalfCircleThroughEachCorner) {
    for (const double ratio : {0.0, 0.125}) {
        const auto r = dogbone_reliefs(settings(DogboneStyle::Corner, 6, CutSide::Inside, ratio),
                                       rectangle(50, 30));
        ASSERT_EQ(r.joins.size(), 4u);
        EXPECT_TRUE(r.fallback_corners.empty());
        EXPECT_TRUE(r.skipped_corners.empty());
        // Listed in join order: join i belongs to the end of segment i, so the start point (0, 0)
        // comes last.
        const Point3D corners[] = {pt(50, 0), pt(50, 30), pt(0, 30), pt(0, 0)};
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(r.joins[i].has_value()) << i;
            const CornerJoin& j = *r.joins[i];
            EXPECT_NEAR(j.relief.radius, 3.0, 1e-12);
            EXPECT_NEAR(j.relief.sweep, kPi, 1e-12);
            // The half circle's 6 mm diameter is the hypotenuse of a right triangle whose equal
            // legs lie on the two walls, so each wall loses 6 / sqrt(2) = 4.2426 mm.
            EXPECT_NEAR(j.trim_in, 4.242640687119285, 1e-9);
            EXPECT_NEAR(j.trim_out, 4.242640687119285, 1e-9);
            // Ratio 0.125 still gives no fillets: the seams of an inside
            // relief turn against the path.
            EXPECT_FALSE(j.fillet_in.has_value());
            EXPECT_FALSE(j.fillet_out.has_value());
            // Without fillets nothing shortens the arc, so the relief and its full form are the
            // same.
            EXPECT_EQ(j.relief, j.relief_full);
            // Centre 3 mm from the corner, inside the rectangle.
            EXPECT_NEAR(xy_distance(j.relief.centre, corners[i]), 3.0, 1e-12);
            // The distance alone would also hold for a centre on the far side of the corner. For
            // corner (50, 0) the expected centre is about (47.88, 2.12).
            EXPECT_GT(j.relief.centre.x, 0.0);
            EXPECT_LT(j.relief.centre.x, 50.0);
            EXPECT_GT(j.relief.centre.y, 0.0);
            EXPECT_LT(j.relief.centre.y, 30.0);
        }
    }
}

// Seen from outside, the corners of a counter-clockwise rectangle all stick out, so a tool passing
// around them reaches the corner points and needs no relief.
TEST(DogboneReliefs, OutsideCutOfAConvexRectangleRelievesNothing) {
    const auto r = dogbone_reliefs(settings(DogboneStyle::Corner, 6, CutSide::Outside, 0.125),
                                   rectangle(50, 30));
    for (const auto& j : r.joins) {
        EXPECT_FALSE(j.has_value());
    }
}

TEST(DogboneReliefs, LOutlineRelievesOnlyTheReflexCornerWithFillets) {
    const auto r =
        dogbone_reliefs(settings(DogboneStyle::Corner, 6, CutSide::Outside, 0.125), l_outline());
    // There is one entry per corner, relieved or not, so an index into joins stays an index into
    // the corners.
    ASSERT_EQ(r.joins.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(r.joins[i].has_value(), i == 2) << i;
    }
    const CornerJoin& j = *r.joins[2];
    // The centre lies 3 mm from (20, 20) on the diagonal of the open quadrant: 20 + 3 / sqrt(2) =
    // 22.1213.
    EXPECT_NEAR(j.relief_full.centre.x, 22.1213, 1e-4);
    EXPECT_NEAR(j.relief_full.centre.y, 22.1213, 1e-4);
    // The path turns right here, and the relief turns with it: a clockwise arc has a negative
    // sweep.
    EXPECT_LT(j.relief_full.sweep, 0.0);
    ASSERT_TRUE(j.fillet_in.has_value());
    ASSERT_TRUE(j.fillet_out.has_value());
    // The fillet radius is the ratio times the diameter: 0.125 * 6 = 0.75.
    EXPECT_NEAR(j.fillet_in->radius, 0.75, 1e-9);
    EXPECT_NEAR(j.fillet_out->radius, 0.75, 1e-9);
    // The fillet touches the wall y = 20 from below, so its centre is at y = 19.25, and it touches
    // the relief circle from outside, 3 + 0.75 = 3.75 from that centre. The height difference is
    // 2.8713, which leaves sqrt(3.75^2 - 2.8713^2) = 2.4121 along the wall. The trim is then
    // 2.1213 + 2.4121 = 4.5334, against 4.2426 without the fillet.
    EXPECT_NEAR(j.trim_in - j.relief_trim_in, 0.2907, 1e-4);
    EXPECT_NEAR(j.trim_out - j.relief_trim_out, 0.2907, 1e-4);
    EXPECT_NEAR(j.trim_in, 4.5334, 1e-4);
    EXPECT_NEAR(j.trim_out, 4.5334, 1e-4);
    // The fillets meet the wall where the trim ends and the relief where it
    // was shortened.
    expect_point_near(j.fillet_in->start, pt(20 + j.trim_in, 20));
    expect_point_near(j.fillet_in->end, j.relief.start);
    expect_point_near(j.fillet_out->start, j.relief.end);
    expect_point_near(j.fillet_out->end, pt(20, 20 + j.trim_out));
    // Shortening the relief moves its ends along the same circle, so they keep the 3 mm radius.
    EXPECT_NEAR(xy_distance(j.relief.start, j.relief.centre), 3.0, 1e-9);
    EXPECT_LT(j.relief.sweep, 0.0);
    // The fillets take a piece off both ends of the half circle, which keeps its direction but
    // sweeps less.
    EXPECT_LT(std::fabs(j.relief.sweep), std::fabs(j.relief_full.sweep));
}

TEST(DogboneReliefs, CornersThatCannotTakeAReliefStaySharp) {
    // A 20 degree turn, a corner between a line and an arc, and an arc.
    SegmentList shallow = polyline(
        {pt(0, 0), pt(10, 0), pt(20, std::tan(20 * kPi / 180) * 10), pt(10, 20), pt(0, 20)}, true);
    // Corner 0 at (10, 0) is the 20 degree turn and stays sharp. Corner 1 turns by about 101
    // degrees and is relieved under the same settings, so the angle makes the difference.
    auto r = dogbone_reliefs(settings(DogboneStyle::Corner, 1, CutSide::Inside, 0), shallow);
    EXPECT_FALSE(r.joins[0].has_value());
    EXPECT_TRUE(r.joins[1].has_value());

    // The polyline is left open so that the arc and the last line can be appended; together they
    // close the loop by hand.
    SegmentList with_arc = polyline({pt(0, 0), pt(10, 0), pt(10, 10)}, false);
    with_arc.push_back(PathSegment::arc_from_end_points(pt(10, 10), pt(0, 10), pt(5, 10), false));
    with_arc.push_back(PathSegment::line(pt(0, 10), pt(0, 0)));
    r = dogbone_reliefs(settings(DogboneStyle::Corner, 1, CutSide::Inside, 0), with_arc);
    // Corners 0 and 3 join two lines and are relieved. Corners 1 and 2 are the two ends of the
    // arc. Corner 3 joins the last segment back to the first, so the list is treated as a loop.
    EXPECT_TRUE(r.joins[0].has_value());
    EXPECT_FALSE(r.joins[1].has_value());
    EXPECT_FALSE(r.joins[2].has_value());
    EXPECT_TRUE(r.joins[3].has_value());
}

TEST(DogboneReliefs, MarkersSelectTheNearestCornersWithTheLowerIndexOnATie) {
    // Markers need not lie on the path: (9.9, 10.2) is nearest to corner 1 and (0.5, -1) to corner
    // 3, and the two corners without a marker stay sharp.
    auto r = dogbone_reliefs(
        settings(DogboneStyle::Corner, 2, CutSide::Inside, 0, {pt(9.9, 10.2), pt(0.5, -1)}),
        square10());
    EXPECT_FALSE(r.joins[0].has_value());
    EXPECT_TRUE(r.joins[1].has_value());  // (10, 10)
    EXPECT_FALSE(r.joins[2].has_value());
    EXPECT_TRUE(r.joins[3].has_value());  // (0, 0)

    // Exactly between (10, 0) and (10, 10): corner 0 ends at (10, 0).
    r = dogbone_reliefs(settings(DogboneStyle::Corner, 2, CutSide::Inside, 0, {pt(10, 5)}),
                        square10());
    // Both corners are 5 mm from the marker, and one marker selects one corner, so the lower index
    // wins.
    EXPECT_TRUE(r.joins[0].has_value());
    EXPECT_FALSE(r.joins[1].has_value());
}

TEST(DogboneReliefs, ReliefsThatDoNotFitFallBackToANotchOrAreSkipped) {
    // 10 x 1: the corner relief needs 1.414 on the 1 mm walls.
    auto r =
        dogbone_reliefs(settings(DogboneStyle::Corner, 2, CutSide::Inside, 0), rectangle(10, 1));
    // A corner that falls back still gets a join; the list records that its relief is not in the
    // requested style.
    EXPECT_EQ(r.fallback_corners.size(), 4u);
    EXPECT_TRUE(r.skipped_corners.empty());
    for (const auto& j : r.joins) {
        ASSERT_TRUE(j.has_value());
        // The notch sits on the 10 mm wall.
        EXPECT_NEAR(j->relief_trim_in + j->relief_trim_out, 2.0, 1e-12);
        EXPECT_NEAR(std::fabs(j->relief.sweep), kPi, 1e-12);
    }
    EXPECT_EQ(r.joins[0]->relief_trim_in, 2.0);   // corner (10, 0): long wall incoming
    EXPECT_EQ(r.joins[1]->relief_trim_out, 2.0);  // corner (10, 1): long wall outgoing

    // A diameter longer than both walls.
    r = dogbone_reliefs(settings(DogboneStyle::Corner, 12, CutSide::Inside, 0), rectangle(10, 1));
    // Neither form fits now: the corner relief would take 12 / sqrt(2) = 8.49 mm of a 1 mm wall,
    // and the notch 12 mm of a 10 mm one. Such a corner is listed as skipped and not as a
    // fallback.
    EXPECT_EQ(r.skipped_corners.size(), 4u);
    EXPECT_TRUE(r.fallback_corners.empty());
    expect_point_near(r.skipped_corners[0], pt(10, 0));
    for (const auto& j : r.joins) {
        EXPECT_FALSE(j.has_value());
    }
}

// Horizontal and Vertical name the direction in which the notch bulges, not the wall it sits on: a
// horizontal notch cuts sideways into a vertical wall.
TEST(DogboneReliefs, WallNotchStylesPickTheirWall) {
    struct Case {
        DogboneStyle style;
        bool on_vertical_wall;
    };
    // 20 x 10: the vertical walls are the short ones.
    const Case cases[] = {{DogboneStyle::Horizontal, true},
                          {DogboneStyle::Vertical, false},
                          {DogboneStyle::LongWall, false},
                          {DogboneStyle::ShortWall, true}};
    const SegmentList rect = rectangle(20, 10);
    for (const Case& c : cases) {
        const auto r = dogbone_reliefs(settings(c.style, 2, CutSide::Inside, 0), rect);
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(r.joins[i].has_value());
            const ReliefArc& a = r.joins[i]->relief;
            // The notch's chord lies along its wall.
            const bool vertical = std::fabs(a.start.x - a.end.x) < 1e-12;
            EXPECT_EQ(vertical, c.on_vertical_wall) << static_cast<int>(c.style) << " " << i;
            // And bulges out of the pocket.
            const Point3D mid = a.to_segment().point_at(0.5);
            // The radius is 1, so the arc's midpoint lies 1 mm beyond its wall. At corner (20, 0)
            // a notch on the right wall has its midpoint at (21, 1). The 0.5 margin tells this
            // from a point on the wall.
            EXPECT_TRUE(mid.x < -0.5 || mid.x > 20.5 || mid.y < -0.5 || mid.y > 10.5);
        }
    }
}

TEST(DogboneReliefs, ReliefArcTurnsTheWayThroughItsViaPoint) {
    // The arguments are centre, start, end and via point. The quarter turn from (1, 0) to (0, 1)
    // passes the direction of (0.7, 0.7), so the short counter-clockwise way is taken.
    const ReliefArc ccw = relief_arc(pt(0, 0), pt(1, 0), pt(0, 1), {0.7, 0.7});
    EXPECT_NEAR(ccw.sweep, kPi / 2, 1e-15);
    // This via point lies off that quarter, so the arc goes the other way round, through 270
    // degrees clockwise.
    const ReliefArc cw = relief_arc(pt(0, 0), pt(1, 0), pt(0, 1), {-0.7, -0.7});
    EXPECT_NEAR(cw.sweep, -3 * kPi / 2, 1e-15);
    // Coinciding ends: a full turn, clockwise unless the via point lies at
    // the start.
    const ReliefArc full = relief_arc(pt(0, 0), pt(1, 0), pt(1, 0), {0, 1});
    EXPECT_EQ(full.sweep, -2 * kPi);
    // The via point (2, 0) is twice as far out as the start but in the same direction from the
    // centre, so it counts as lying at the start.
    EXPECT_EQ(relief_arc(pt(0, 0), pt(1, 0), pt(1, 0), {2, 0}).sweep, 2 * kPi);
    EXPECT_EQ(full.radius, 1.0);
}

TEST(DogboneReliefs, TwoDecimalText) {
    // Halves round away from zero (0.125 gives 0.13 and -0.125 gives -0.13), trailing zeros of the
    // fraction and a bare point are dropped, and a negative value that rounds to nothing loses its
    // sign.
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5"},       {2.0, "2"},        {0.125, "0.13"}, {-0.001, "0"},
        {12.3456, "12.35"}, {-0.125, "-0.13"}, {100.0, "100"},  {-3.1, "-3.1"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_two_decimals(value), text) << value;
    }
}

// ---------------------------------------------------------------- joins

TEST(DogboneJoins, SquarePocketGetsFourWallsAndFourHalfCircles) {
    const SegmentList out =
        dogbone::dogbone_joins(settings(DogboneStyle::Corner, 2, CutSide::Inside, 0), square10());
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t i = 0; i < 8; i += 2) {
        EXPECT_FALSE(out[i].is_arc());
        // Each end of a wall gives up 2 / sqrt(2) = 1.4142 mm, leaving 7.1716 of the 10 mm.
        EXPECT_NEAR(out[i].length(), 10 - 2 * kSqrt2, 1e-12);
        ASSERT_TRUE(out[i + 1].is_arc());
        EXPECT_NEAR(out[i + 1].radius, 1.0, 1e-12);
        EXPECT_NEAR(out[i + 1].sweep, kPi, 1e-12);
        // The path stays connected.
        expect_point_near(out[i].end, out[i + 1].start);
        // The modulo brings the last arc, at (0, 0), back to the first wall, which now starts at
        // (1.4142, 0).
        expect_point_near(out[i + 1].end, out[(i + 2) % 8].start);
    }
    // Walls sit at even indices and the relief of corner k at 2k + 1, so index 3 is the corner
    // (10, 10).
    const PathSegment& at_corner = out[3];
    expect_point_near(at_corner.start, pt(10, 10 - kSqrt2));
    expect_point_near(at_corner.end, pt(10 - kSqrt2, 10));
    expect_point_near(at_corner.center, pt(10 - kSqrt2 / 2, 10 - kSqrt2 / 2));
    // The middle of the half circle is the corner point itself.
    expect_point_near(at_corner.point_at(0.5), pt(10, 10));
}

TEST(DogboneJoins, NothingToRelieveGivesTheBaseSegments) {
    const SegmentList base = square10();
    EXPECT_EQ(dogbone::dogbone_joins(settings(DogboneStyle::Corner, 2, CutSide::Outside, 0), base),
              base);
    // Two segments come back unchanged, although they meet at a right angle that the same settings
    // relieve in the whole square.
    const SegmentList two(base.begin(), base.begin() + 2);
    EXPECT_EQ(dogbone::dogbone_joins(settings(DogboneStyle::Corner, 2, CutSide::Inside, 0), two),
              two);
}

TEST(DogboneJoins, HorizontalNotchAtTheTopRightCorner) {
    const SegmentList out = dogbone::dogbone_joins(
        settings(DogboneStyle::Horizontal, 2, CutSide::Inside, 0), square10());
    // Find the wall up the right side.
    bool found = false;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        // The exact comparison works because the notch trims this wall along its own line and
        // leaves x at 10. The upward direction sets it apart from other lines.
        if (!out[i].is_arc() && out[i].start.x == 10 && out[i].end.x == 10 &&
            out[i].end.y > out[i].start.y) {
            found = true;
            // The wall loses the whole diameter at its upper end: 10 - 2 = 8.
            expect_point_near(out[i].end, pt(10, 8));
            const PathSegment& notch = out[i + 1];
            ASSERT_TRUE(notch.is_arc());
            expect_point_near(notch.center, pt(10, 9));
            expect_point_near(notch.end, pt(10, 10));
            expect_point_near(notch.point_at(0.5), pt(11, 9));
            // The top wall starts at the corner itself.
            expect_point_near(out[i + 2].start, pt(10, 10));
        }
    }
    // The checks above run only if the wall is met, so without this the test would pass when it is
    // missing.
    EXPECT_TRUE(found);
}

TEST(DogboneJoins, ShortWallsOfANarrowPocketBecomeSlots) {
    // Two 2 mm notches need 4 mm on a 3 mm wall, so they overlap and merge into one slot spanning
    // the wall. What remains between two quarter arcs of radius 1 is a line of 3 - 2 = 1 mm.
    const SegmentList out = dogbone::dogbone_joins(
        settings(DogboneStyle::ShortWall, 2, CutSide::Inside, 0), rectangle(3, 10));
    ASSERT_EQ(out.size(), 8u);
    // The bottom wall: quarter arc, 1 mm line 1 mm below, quarter arc.
    ASSERT_TRUE(out[0].is_arc());
    EXPECT_NEAR(std::fabs(out[0].sweep), kPi / 2, 1e-12);
    expect_point_near(out[0].start, pt(0, 0));
    expect_point_near(out[0].end, pt(1, -1));
    ASSERT_FALSE(out[1].is_arc());
    expect_point_near(out[1].start, pt(1, -1));
    expect_point_near(out[1].end, pt(2, -1));
    ASSERT_TRUE(out[2].is_arc());
    expect_point_near(out[2].end, pt(3, 0));
    // The long walls stay whole.
    EXPECT_EQ(out[3], PathSegment::line(pt(3, 0), pt(3, 10)));
    EXPECT_EQ(out[7], PathSegment::line(pt(0, 10), pt(0, 0)));
}

TEST(DogboneJoins, FilletsShortenTheWallsBesideTheRelief) {
    const auto plain =
        dogbone::dogbone_joins(settings(DogboneStyle::Corner, 6, CutSide::Outside, 0), l_outline());
    const auto filleted = dogbone::dogbone_joins(
        settings(DogboneStyle::Corner, 6, CutSide::Outside, 0.125), l_outline());
    // wall, wall, wall(trimmed), relief, wall(trimmed), wall ...
    ASSERT_EQ(plain.size(), 7u);
    // Six walls and one relief make 7 segments; the two fillets make 9.
    ASSERT_EQ(filleted.size(), 9u);
    const double added = 0.2907;
    EXPECT_NEAR(plain[2].length() - filleted[2].length(), added, 1e-4);
    EXPECT_TRUE(filleted[3].is_arc());
    EXPECT_NEAR(filleted[3].radius, 0.75, 1e-9);
    EXPECT_NEAR(filleted[5].radius, 0.75, 1e-9);
    // The wall after the relief moves from index 4 to 6, because a fillet now stands on either
    // side of the relief.
    EXPECT_NEAR(plain[4].length() - filleted[6].length(), added, 1e-4);
    for (std::size_t i = 0; i < filleted.size(); ++i) {
        expect_point_near(filleted[i].end, filleted[(i + 1) % filleted.size()].start, 1e-9);
    }
}

TEST(DogboneJoins, AStackedDogboneRelievesNoCornerTwice) {
    auto inner = dogbone(square10(), DogboneStyle::Corner, 2, CutSide::Inside);
    auto outer = DogbonePath::create(inner, DogboneStyle::Horizontal, 2, CutSide::Inside);
    ASSERT_TRUE(outer.has_value());
    // The inner layer turned the four corners into joints between a line and an arc, which take no
    // relief, so the outer layer hands on the same segments despite its different style.
    EXPECT_EQ(*(*outer)->segments(), *inner->segments());
}

// ---------------------------------------------------------------- the path

TEST(DogbonePathTest, CreationChecksDiameterFirstThenClosedBase) {
    auto open = std::make_shared<path::BasePath>(path::testing::square(/*closed=*/false));
    // The base is open and the diameter is zero, so both checks would fail; the message shows
    // which one runs first.
    auto r = DogbonePath::create(open, DogboneStyle::Corner, 0.0, CutSide::Inside);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CamError::invalid_argument("Diameter must be positive"));
    // NaN is neither positive nor at or below zero, so a test written as d <= 0 would let it
    // through.
    r = DogbonePath::create(open, DogboneStyle::Corner, std::nan(""), CutSide::Inside);
    EXPECT_EQ(r.error().message(), "Diameter must be positive");
    r = DogbonePath::create(open, DogboneStyle::Corner, 3.175, CutSide::Inside);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CamError::invalid_argument("Dogbone modifier requires a closed path"));
}

TEST(DogbonePathTest, NameTextFormAndIdentityFollowTheBase) {
    auto unnamed = dogbone(square10(), DogboneStyle::Corner, 3, CutSide::Inside, std::nullopt);
    // A base without a name shows up as the text "null" in front of the style suffix.
    EXPECT_EQ(unnamed->name(), "null (corner-dogbone)");
    EXPECT_TRUE(
        unnamed->fmt().starts_with("DogbonePath[style=Corner, diameter=3.0, base=BasePath["))
        << unnamed->fmt();

    auto path = dogbone(square10(), DogboneStyle::LongWall, 2, CutSide::Inside);
    EXPECT_EQ(path->name(), "Outline (long-wall-dogbone)");
    // The name is stored in the base. The dogbone passes the new one down and adds its suffix on
    // reading, so the suffix does not pile up.
    path->set_name("Pocket");
    EXPECT_EQ(path->base()->name(), "Pocket");
    EXPECT_EQ(path->name(), "Pocket (long-wall-dogbone)");
    // The layer has no identity of its own: it shares the base's id and compares equal to it, yet
    // it is not itself a plain base path.
    EXPECT_EQ(path->id(), path->base()->id());
    EXPECT_EQ(path->cmp_id(*path->base()), std::strong_ordering::equal);
    EXPECT_EQ(path->as_dogbone(), path.get());
    EXPECT_EQ(path->as_base_path(), nullptr);
}

TEST(DogbonePathTest, FilletRatioIsCheckedAndDropsTheCache) {
    auto path = dogbone(l_outline(), DogboneStyle::Corner, 6, CutSide::Outside);
    EXPECT_EQ(path->fillet_ratio(), 0.125);
    const auto before = path->segments();
    EXPECT_EQ(path->segments(), before);  // cached: the same slice
    // The valid range includes 0 and excludes 0.5, at which the fillet radius would equal the
    // relief radius.
    for (const double bad : {0.5, -0.1, std::nan("")}) {
        auto r = path->set_fillet_ratio(bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), CamError::Kind::InvalidArgument);
    }
    EXPECT_EQ(path->set_fillet_ratio(0.5).error().message(),
              "Fillet ratio must be in [0, 0.5), got 0.5");
    // A refused ratio leaves the settings and the cached segments as they were.
    EXPECT_EQ(path->segments(), before);
    ASSERT_TRUE(path->set_fillet_ratio(0.0).has_value());
    const auto after = path->segments();
    EXPECT_NE(after, before);
    // Six walls and one relief without fillets, as in the join test above.
    EXPECT_EQ(after->size(), 7u);
}

TEST(DogbonePathTest, DerivedPathsArePlainPathsOfTheReliefGeometry) {
    auto path = dogbone(square10(), DogboneStyle::Corner, 2, CutSide::Inside);
    // The copy holds the relief arcs as ordinary segments under a new id, so it no longer depends
    // on the dogbone's settings or its base.
    const path::BasePath copy = path->duplicate();
    EXPECT_EQ(copy.as_dogbone(), nullptr);
    EXPECT_EQ(*copy.segments(), *path->segments());
    EXPECT_EQ(copy.name(), "Outline (corner-dogbone)");
    EXPECT_NE(copy.id(), path->id());

    const path::BasePath rev = path->reversed();
    EXPECT_EQ(rev.name(), "Outline (corner-dogbone)_reversed");
    EXPECT_TRUE(rev.is_clockwise());
    EXPECT_FALSE(path->is_clockwise());
    // Four walls of 7.1716 and four half circles of radius 1, pi each, give about 41.25.
    EXPECT_NEAR(path->length(), 4 * (10 - 2 * kSqrt2) + 4 * kPi, 1e-9);

    auto reordered = path->reordered_from(path::PathPosition{1, 0.5, 0});
    ASSERT_TRUE(reordered.has_value());
    EXPECT_EQ(reordered->name(), "Outline (corner-dogbone)_reordered");
    EXPECT_NEAR(reordered->length(), path->length(), 1e-9);
}

TEST(DogbonePathTest, CornerMarkersSelectCornersAndDropTheCache) {
    auto path = dogbone(square10(), DogboneStyle::Corner, 2, CutSide::Inside);
    // This read fills the cache, so the count below would still be 8 if set_corners() kept the old
    // result.
    EXPECT_EQ(path->segments()->size(), 8u);
    path->set_corners({pt(9.9, 10.2)});
    EXPECT_EQ(path->corners().size(), 1u);
    // Four walls and the one relief at (10, 10).
    EXPECT_EQ(path->segments()->size(), 5u);
}

TEST(DogbonePathTest, AnOuterDogboneFollowsChangesOfAnInnerOne) {
    auto inner = dogbone(square10(), DogboneStyle::Corner, 2, CutSide::Inside);
    inner->set_corners({pt(10, 10)});
    auto outer = DogbonePath::create(inner, DogboneStyle::Corner, 2, CutSide::Inside);
    ASSERT_TRUE(outer.has_value());
    // Three corners left for the outer layer.
    EXPECT_EQ((*outer)->segments()->size(), 5u + 3u);
    // An empty list selects the corners again without markers, so the inner layer yields 8
    // segments by itself and leaves the outer one no sharp corner.
    inner->set_corners({});
    EXPECT_EQ((*outer)->segments()->size(), 8u);
}

TEST(DogbonePathTest, ACachedResultAlwaysMatchesTheLatestSettings) {
    auto path = dogbone(square10(), DogboneStyle::Corner, 2, CutSide::Inside);
    std::atomic<bool> stop{false};
    // The reader keeps filling the cache while the main thread changes the settings. A list worked
    // out from older settings must not end up cached once newer ones are in place.
    std::thread reader([&] {
        while (!stop.load()) {
            (void)path->segments();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Switching between one marked corner and none changes the result between 5 and 8
        // segments, so a stale list shows. The last pass, i = 1999, leaves no markers and a ratio
        // of 0.1.
        path->set_corners(i % 2 == 0 ? std::vector<Point3D>{pt(0, 0)} : std::vector<Point3D>{});
        (void)path->set_fillet_ratio(i % 3 == 0 ? 0.0 : 0.1);
    }
    // The flag has to be set before join(), or the reader would never leave its loop.
    stop = true;
    reader.join();
    // Computed directly from the final settings, past the cache, and compared by content.
    const auto expected = dogbone::dogbone_joins(path->settings(), *path->base()->segments());
    EXPECT_EQ(*path->segments(), expected);
}

}  // namespace
}  // namespace rid_uri::path::dogbone_test
