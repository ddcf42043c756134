/*
 * Checks how geometry is prepared for drawing, from zoom levels and tolerances through segment
 * bounds and arc flattening to the path, waste, keep-out and move outputs. Small builders make the
 * lines, arcs, squares and drawn paths the tests share. Many expected values are exact, because
 * given end points and axis-aligned corners should come through unrounded. Points computed along
 * an arc are compared with a margin instead.
 */
#include "velloran_ui_canvas/levels/drawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace velloran_ui_canvas::levels::drawing_test {
namespace {

using velloran_client::records::Vec3;

PathSegmentDto line(double x0, double y0, double x1, double y1) {
    PathSegmentDto s;
    s.type = "line";
    s.start = {x0, y0, 0.0};
    s.end = {x1, y1, 0.0};
    return s;
}

// Sets both the centre and the direction. Tests that need an incomplete arc reset one of them
// afterwards.
PathSegmentDto arc(XY start, XY end, XY center, bool clockwise) {
    PathSegmentDto s;
    s.type = "arc";
    s.start = {start.x, start.y, 0.0};
    s.end = {end.x, end.y, 0.0};
    s.center = Vec3{center.x, center.y, 0.0};
    s.clockwise = clockwise;
    return s;
}

// The key differs from the id, so a test can tell which of the two ended up in a result.
DrawnPath drawn(std::string id, std::optional<std::vector<PathSegmentDto>> segments) {
    return {"key-" + id, id, std::move(segments)};
}

// Four lines, each starting where the one before ended and the last returning to the first corner.
std::vector<PathSegmentDto> square(double x0, double y0, double size) {
    return {line(x0, y0, x0 + size, y0), line(x0 + size, y0, x0 + size, y0 + size),
            line(x0 + size, y0 + size, x0, y0 + size), line(x0, y0 + size, x0, y0)};
}

TEST(DrawingLevels, ZoomLevelsAndTheirTolerances) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double zoom;
        int32_t level;
        double tolerance;
    };
    // The level is the whole part of the zoom's base-2 logarithm, and the tolerance is 0.1 halved
    // once per level. Zoom 100 lies between 64 and 128, so it gives level 6. Zero, negative,
    // infinite and NaN zooms fall back to level 0.
    for (const Case& c : {Case{1.0, 0, 0.1}, Case{100.0, 6, 0.2 / 128.0}, Case{nan, 0, 0.1},
                          Case{1.9999, 0, 0.1}, Case{2.0, 1, 0.05}, Case{0.5, -1, 0.2},
                          Case{0.0, 0, 0.1}, Case{-3.0, 0, 0.1}, Case{inf, 0, 0.1}}) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(level_for_zoom(c.zoom), c.level);
        // Exact comparison works because scaling by a power of two does not round, so 0.1 / 64 and
        // 0.2 / 128 are the same double.
        EXPECT_EQ(level_tolerance(level_for_zoom(c.zoom)), c.tolerance);
    }
    // The exponent saturates instead of overflowing.
    EXPECT_EQ(level_tolerance(std::numeric_limits<int32_t>::max()), 0.0);
    EXPECT_EQ(level_tolerance(std::numeric_limits<int32_t>::min()), inf);
}

TEST(DrawingLevels, UnusableTolerancesAreTheFinestLevels) {
    EXPECT_EQ(usable_tolerance(0.0), kFinestTolerance);
    EXPECT_EQ(usable_tolerance(-1.0), kFinestTolerance);
    EXPECT_EQ(usable_tolerance(std::numeric_limits<double>::quiet_NaN()), kFinestTolerance);
    EXPECT_EQ(usable_tolerance(0.25), 0.25);
    EXPECT_EQ(kFinestTolerance, level_tolerance(6));

    // A zero tolerance flattens as the finest level does, and pads by it.
    PointList zero{10.0, 0.0};
    PointList finest{10.0, 0.0};
    flatten_arc(zero, {10, 0}, {-10, 0}, {0, 0}, true, 0.0);
    flatten_arc(finest, {10, 0}, {-10, 0}, {0, 0}, true, kFinestTolerance);
    EXPECT_EQ(zero, finest);
    // The square starts at x = 0, so its lower bound shows the padding alone.
    const auto levels = build_path_levels({drawn("p", square(0, 0, 1))}, -5.0);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].bounds[0], -kFinestTolerance);
}

TEST(DrawingLevels, SegmentBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        PathSegmentDto segment;
        Bounds bounds;
    };
    // These two keep one of the fields an arc needs and lack the other. Either way the bounds must
    // come from the end points only.
    PathSegmentDto no_center = arc({10, 0}, {0, 10}, {0, 0}, false);
    no_center.center.reset();
    PathSegmentDto no_sense = arc({10, 0}, {0, 10}, {0, 0}, false);
    no_sense.clockwise.reset();
    // Still carries a centre and a direction, so it shows that the type decides. Treated as an arc
    // it would reach -10.
    PathSegmentDto typed_line = arc({10, 0}, {0, 10}, {0, 0}, true);
    typed_line.type = "line";
    // The same two ends give different boxes depending on direction: counter-clockwise the arc
    // stays in one quadrant, clockwise it also passes (0,-10) and (-10,0). A full turn is
    // recognised even when its ends differ by 1e-10. A NaN end leaves only the start point in the
    // box.
    const Case cases[] = {
        {"ccw quarter", arc({10, 0}, {0, 10}, {0, 0}, false), {0, 0, 10, 10}},
        {"cw three quarters", arc({10, 0}, {0, 10}, {0, 0}, true), {-10, -10, 10, 10}},
        {"full turn", arc({3, 2}, {3, 2}, {1, 2}, false), {-1, 0, 3, 4}},
        {"full turn clockwise", arc({3, 2}, {3, 2 + 1e-10}, {1, 2}, true), {-1, 0, 3, 4}},
        {"half turn over the top", arc({5, 0}, {-5, 0}, {0, 0}, false), {-5, 0, 5, 5}},
        {"arc without centre", no_center, {0, 0, 10, 10}},
        {"arc without sense", no_sense, {0, 0, 10, 10}},
        {"line typed", typed_line, {0, 0, 10, 10}},
        {"line", line(4, -1, -2, 3), {-2, -1, 4, 3}},
        {"NaN end", line(4, -1, nan, nan), {4, -1, 4, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bounds b = segment_bounds(c.segment);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(b[i], c.bounds[i], 1e-9) << i;
        }
    }
}

// The largest distance between the exact arc and each chord: for a chord of
// two points on the circle, the radius less the distance to its midpoint.
double worst_sagitta(const PointList& points, XY center, double r) {
    double worst = 0.0;
    // Steps one point, or two values, at a time, and stops at the last pair of neighbouring
    // points.
    for (size_t i = 0; i + 3 < points.size(); i += 2) {
        const double mx = (points[i] + points[i + 2]) / 2.0;
        const double my = (points[i + 1] + points[i + 3]) / 2.0;
        worst = std::max(worst, r - std::hypot(mx - center.x, my - center.y));
    }
    return worst;
}

// Sweeps over scale, radius, angle, direction and tolerance, and checks both sides of the bargain:
// the chords stay close enough to the arc, and there are no more of them than needed.
TEST(DrawingLevels, FlattenedArcsStayWithinTheToleranceAtEveryScale) {
    const double pi = std::numbers::pi;
    int checked = 0;
    for (double scale : {1e-4, 1e-2, 1.0, 1e2, 1e4}) {
        for (double radius : {0.05, 1.0, 7.5, 300.0}) {
            for (double sweep : {0.1, pi / 2.0, 2.0, pi, 4.5, 2.0 * pi - 0.01, 2.0 * pi}) {
                for (bool ccw : {true, false}) {
                    for (double tolerance : {0.001, 0.1, 2.0}) {
                        // Radius, tolerance and centre scale together, so each shape is tried at
                        // very different magnitudes.
                        const double r = radius * scale;
                        const double t = tolerance * scale;
                        const XY center{3.0 * scale, -2.0 * scale};
                        // Starting off the axes keeps the quarter points from falling on round
                        // coordinates.
                        const double a0 = 0.7;
                        const double a1 = a0 + (ccw ? sweep : -sweep);
                        const XY start{center.x + r * std::cos(a0), center.y + r * std::sin(a0)};
                        // A full turn reuses the start itself, because recomputing it from the
                        // angle could round to a slightly different point.
                        const XY end = sweep == 2.0 * pi ? start
                                                         : XY{center.x + r * std::cos(a1),
                                                              center.y + r * std::sin(a1)};
                        // flatten_arc only appends, so the caller puts the start in first.
                        PointList points{start.x, start.y};
                        flatten_arc(points, start, end, center, ccw, t);
                        SCOPED_TRACE(testing::Message()
                                     << "scale " << scale << " r " << r << " sweep " << sweep
                                     << " ccw " << ccw << " t " << t);
                        // The exact end, appended as given; the start not
                        // repeated.
                        ASSERT_GE(points.size(), 4u);
                        EXPECT_EQ(points[points.size() - 2], end.x);
                        EXPECT_EQ(points.back(), end.y);
                        EXPECT_FALSE(points[2] == start.x && points[3] == start.y);
                        const size_t chords = points.size() / 2 - 1;
                        // At least one chord per quarter turn (the sweep
                        // between the computed ends may differ from the
                        // nominal one by a rounding either way).
                        const double quarters = sweep / (pi / 2.0);
                        EXPECT_GE(chords, static_cast<size_t>(std::ceil(quarters - 1e-9)));
                        // Within the tolerance, up to the rounding of points
                        // computed at this radius.
                        EXPECT_LE(worst_sagitta(points, center, r), t + 1e-12 * r);
                        // The fewest chords that do so: one fewer would not.
                        if (chords > static_cast<size_t>(std::ceil(quarters + 1e-9))) {
                            const double wider = sweep / static_cast<double>(chords - 1);
                            EXPECT_GT(r * (1.0 - std::cos(wider / 2.0)), t * (1.0 - 1e-9));
                        }
                        ++checked;
                    }
                }
            }
        }
    }
    // The loops make 5 * 4 * 7 * 2 * 3 = 840 combinations, so this fails if a list is cut down
    // much.
    EXPECT_GT(checked, 800);
}

TEST(DrawingLevels, ACoarseToleranceStillStepsEveryQuarterTurn) {
    PointList half{5.0, 0.0};
    // A tolerance of 10 on a radius of 5 would accept a single chord. The half turn still gets
    // two, through (0,5), which makes three points or six values.
    flatten_arc(half, {5, 0}, {-5, 0}, {0, 0}, true, 10.0);
    ASSERT_EQ(half.size(), 6u);
    EXPECT_NEAR(half[2], 0.0, 1e-12);
    EXPECT_NEAR(half[3], 5.0, 1e-12);
    EXPECT_EQ(half[4], -5.0);
    EXPECT_EQ(half[5], 0.0);

    // Ends within 1e-9 of each other: a full circle through four quarters.
    PointList full{5.0, 0.0};
    // Five points make ten values. The turn is clockwise, so the first quarter lands at (0,-5),
    // and the last point is the given end rather than the start.
    flatten_arc(full, {5, 0}, {5, 1e-10}, {0, 0}, false, 10.0);
    ASSERT_EQ(full.size(), 10u);
    EXPECT_NEAR(full[3], -5.0, 1e-12);
    EXPECT_EQ(full[9], 1e-10);
}

// The exact arc flattening, the fixed-step sampling and the outline lines must all agree on the
// plain chord.
TEST(DrawingLevels, AnArcWithoutCentreIsItsChordEverywhere) {
    PathSegmentDto broken = arc({10, 0}, {0, 10}, {0, 0}, false);
    broken.center.reset();
    const std::vector<PathSegmentDto> segments{broken};
    EXPECT_EQ(flatten_segments(segments, 0.01), (PointList{10, 0, 0, 10}));
    EXPECT_EQ(path_polyline(segments), (PointList{10, 0, 0, 10}));
    const auto levels = build_path_levels({drawn("p", segments)}, 0.5);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].points, (PointList{10, 0, 0, 10}));
    // The box of the two ends, widened by the tolerance of 0.5 on every side.
    EXPECT_EQ(levels[0].bounds, (Bounds{-0.5, -0.5, 10.5, 10.5}));
    const auto lines = path_outline_lines(levels);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (OutlineLine{10.0f, 0.0f, 0.0f, 10.0f, kOutlineColour}));
}

TEST(DrawingLevels, FlattenSegmentsRunsThroughEveryEndWithoutCheckingJoins) {
    EXPECT_FALSE(flatten_segments({}, 0.1).has_value());
    const std::vector<PathSegmentDto> segments{line(0, 0, 1, 0), line(5, 5, 6, 5),
                                               arc({6, 5}, {6, 5}, {5, 5}, false)};
    const auto points = flatten_segments(segments, 10.0);
    ASSERT_TRUE(points.has_value());
    // One starting point, one end for each line and four quarter points for the full circle make
    // seven points.
    EXPECT_EQ(points->size(), 2u * (1 + 1 + 1 + 4));
    // The second line starts at (5,5), away from the end of the first. Only its end is added, so
    // the gap is bridged from (1,0) straight to (6,5).
    EXPECT_EQ((PointList{(*points)[0], (*points)[1], (*points)[2], (*points)[3], (*points)[4],
                         (*points)[5]}),
              (PointList{0, 0, 1, 0, 6, 5}));
}

TEST(DrawingLevels, PathPolylineSamplesArcsAtThreeDegrees) {
    EXPECT_TRUE(path_polyline({}).empty());
    // A quarter turn: 30 steps, radius interpolated from 10 to 20.
    const auto points = path_polyline({arc({10, 0}, {0, 20}, {0, 0}, false)});
    ASSERT_EQ(points.size(), 2u * 31);
    // The first step covers a thirtieth of the radius difference as well as 3° of the angle.
    EXPECT_NEAR(std::hypot(points[2], points[3]), 10.0 + 10.0 / 30.0, 1e-9);
    EXPECT_NEAR(std::atan2(points[3], points[2]), std::numbers::pi / 60.0, 1e-9);
    EXPECT_EQ(points[60], 0.0);
    EXPECT_EQ(points[61], 20.0);
    // Coinciding ends become a full turn through the normalisation.
    EXPECT_EQ(path_polyline({arc({1, 0}, {1, 0}, {0, 0}, true)}).size(), 2u * 121);
}

TEST(DrawingLevels, PathLevelsSkipPathsWithoutGeometry) {
    const auto levels = build_path_levels({drawn("a", square(0, 0, 2)), drawn("none", std::nullopt),
                                           drawn("empty", {{}}), drawn("b", square(5, 5, 1))},
                                          0.25);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].key, "key-a");
    EXPECT_EQ(levels[0].path_id, "a");
    EXPECT_EQ(levels[0].bounds, (Bounds{-0.25, -0.25, 2.25, 2.25}));
    EXPECT_EQ(levels[1].path_id, "b");
    // Two squares of four sides each.
    EXPECT_EQ(path_outline_lines(levels).size(), 8u);
}

TEST(DrawingLevels, WasteAreasAreLabelledByTheirPlaceInTheList) {
    // Two paths share the id "hole" at different places, which shows which one a waste area picks
    // up.
    const std::vector<DrawnPath> paths{drawn("hole", square(2, 2, 1)), drawn("bare", std::nullopt),
                                       drawn("hole", square(9, 9, 1))};
    const std::array<double, 4> stock{0, 0, 10, 8};
    std::vector<WasteAreaDto> areas(4);
    areas[0].path_ids = {"missing"};
    areas[0].side = "OUTSIDE";  // the stock ring alone is not drawn
    areas[1].path_ids = {"bare"};
    areas[2].path_ids = {"missing", "hole"};
    areas[2].side = "OUTSIDE";
    areas[3].path_ids = {"hole"};
    areas[3].side = "outside";  // not exactly "OUTSIDE"
    // The first two areas have no path with geometry and are dropped. The others keep the numbers
    // of their places in the input, so the labels begin at 2.
    const auto levels = build_waste_levels(paths, areas, stock, 0.5);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].label, "waste-2");
    ASSERT_EQ(levels[0].rings.size(), 2u);
    // The first drawn path of that id, then the stock after it.
    EXPECT_EQ(levels[0].rings[0][0], 2.0);
    // The stock's corners 0, 0, 10, 8 become a closed ring that repeats its first point.
    EXPECT_EQ(levels[0].rings[1], (PointList{0, 0, 10, 0, 10, 8, 0, 8, 0, 0}));
    // The box covers both rings, and here the stock ring decides it.
    EXPECT_EQ(levels[0].bounds, (Bounds{-0.5, -0.5, 10.5, 8.5}));
    EXPECT_EQ(levels[1].label, "waste-3");
    EXPECT_EQ(levels[1].rings.size(), 1u);
    EXPECT_EQ(levels[1].bounds, (Bounds{1.5, 1.5, 3.5, 3.5}));
}

TEST(DrawingLevels, KeepOutsByShape) {
    const std::vector<DrawnPath> paths{drawn("clamp-path", square(1, 1, 3))};
    // Five entries give three levels. A path shape with no path id, or with an id that matches no
    // drawn path, is left out.
    std::vector<KeepOutDto> keep_outs(5);
    keep_outs[0].id = "r";
    keep_outs[0].shape = "RECTANGLE";
    keep_outs[0].x0 = 1;
    keep_outs[0].y0 = 2;
    keep_outs[0].x1 = 4;
    keep_outs[0].y1 = 6;
    keep_outs[0].margin = 100;  // not applied
    keep_outs[1].id = "c";
    keep_outs[1].shape = "CIRCLE";
    keep_outs[1].x0 = 10;
    keep_outs[1].y0 = 10;
    keep_outs[1].radius = 2;
    keep_outs[2].id = "no-path";
    keep_outs[2].shape = "PATH";
    keep_outs[3].id = "p";
    keep_outs[3].shape = "PATH";
    keep_outs[3].path_id = "clamp-path";
    keep_outs[4].id = "gone";
    keep_outs[4].shape = "PATH";
    keep_outs[4].path_id = "missing";
    const auto levels = build_keep_out_levels(paths, keep_outs, 0.1);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].label, "keep-out-r");
    EXPECT_EQ(levels[0].rings[0], (PointList{1, 2, 4, 2, 4, 6, 1, 6, 1, 2}));
    EXPECT_EQ(levels[1].label, "keep-out-c");
    const PointList& circle = levels[1].rings[0];
    // The circle starts at centre x plus radius, 10 + 2, and must come back to exactly that point
    // so the ring closes.
    EXPECT_EQ(circle[0], 12.0);
    EXPECT_EQ(circle[circle.size() - 2], 12.0);
    EXPECT_EQ(circle.back(), 10.0);
    // The lowest y is taken from the points themselves, because the bounds follow the flattened
    // ring and a computed point may miss 8 by a rounding.
    double low = circle[1];
    for (size_t i = 1; i < circle.size(); i += 2) {
        low = std::min(low, circle[i]);
    }
    EXPECT_EQ(levels[1].bounds[1], low - 0.1);
    EXPECT_EQ(levels[1].bounds[0], 8.0 - 0.1);
    EXPECT_EQ(levels[2].label, "keep-out-p");
    EXPECT_EQ(levels[2].bounds, (Bounds{0.9, 0.9, 4.1, 4.1}));
}

TEST(DrawingLevels, MoveLinesCarryTheMovesColourAndCutting) {
    // One straight move and the same half turn in both directions, each with its own colour to
    // follow through to the lines.
    const MoveSegment straight{{}, MoveDirection::Straight, {0, 0}, {3, 4}, 0xFF112233, true};
    const MoveSegment half{{0, 0}, MoveDirection::CounterClockwise, {5, 0}, {-5, 0}, 0xFF445566,
                           false};
    const MoveSegment clockwise{{0, 0}, MoveDirection::Clockwise, {5, 0}, {-5, 0}, 1, false};
    const auto lines = move_segment_lines({straight, half, clockwise}, 100.0);
    // At this coarse tolerance each half turn still has two quarter chords, so the count is 1 + 2
    // + 2.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (MoveLine{0, 0, 3, 4, 0xFF112233, true}));
    EXPECT_EQ(lines[1].colour, 0xFF445566u);
    EXPECT_FALSE(lines[1].cutting);
    EXPECT_NEAR(lines[1].y1, 5.0f, 1e-6f);   // over the top
    EXPECT_NEAR(lines[3].y1, -5.0f, 1e-6f);  // under the bottom
    EXPECT_EQ(lines[4].x1, -5.0f);
    // A finer tolerance, as many lines as the flattening gives points.
    PointList arc_points{5, 0};
    flatten_arc(arc_points, {5, 0}, {-5, 0}, {0, 0}, true, 0.001);
    // n points along the arc are joined by n - 1 lines.
    EXPECT_EQ(move_segment_lines({half}, 0.001).size(), arc_points.size() / 2 - 1);
}

TEST(DrawingLevels, CanvasColourWordsHoldRedFirst) {
    // Red and blue trade places while alpha and green stay: 40 6E A0 C8 becomes 40 C8 A0 6E. A
    // grey, with equal channels, does not change.
    EXPECT_EQ(canvas_colour_word(0x406EA0C8u), 0x40C8A06Eu);
    EXPECT_EQ(canvas_colour_word(0xFF7A7A7Au), 0xFF7A7A7Au);
}

}  // namespace
}  // namespace velloran_ui_canvas::levels::drawing_test
