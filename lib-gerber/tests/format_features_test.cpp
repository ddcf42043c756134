// Small files for what the Gerber format defines beyond the plain pads and
// tracks: macro variables, exposure-off primitives, the vector, lower-left,
// thermal and moiré primitives, operations without coordinates, step and
// repeat, negative images, units from G70/G71, and what the reader skips and
// says so. Each expected area and box is worked out from the file's numbers;
// round shapes are 48-gons with a vertex on each axis.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "blocks.hpp"
#include "layer.hpp"
#include "lib_polygon/boolean.hpp"
#include "support.hpp"

namespace lib_gerber::format_features_test {
namespace {

using test::copper;
using test::parse_ok;

// Millimetres with three decimals: X1000 is 1 mm.
const std::string kHead = "%FSLAX33Y33*%%MOMM*%";

// The area of the 48-gon inscribed in a circle of radius r.
double circle_area(double r) {
    return 24.0 * r * r * std::sin(2.0 * std::numbers::pi / 48.0);
}

struct Expected {
    double area;
    test::Extents box;
};

void expect_layer(const GerberLayer& layer, const Expected& expected, double area_tolerance,
                  double box_tolerance = 1e-9) {
    const auto& shapes = copper(layer);
    ASSERT_FALSE(shapes.empty());
    EXPECT_NEAR(test::copper_area(shapes), expected.area, area_tolerance);
    const test::Extents box = test::copper_extents(shapes);
    EXPECT_NEAR(box.min_x, expected.box.min_x, box_tolerance);
    EXPECT_NEAR(box.min_y, expected.box.min_y, box_tolerance);
    EXPECT_NEAR(box.max_x, expected.box.max_x, box_tolerance);
    EXPECT_NEAR(box.max_y, expected.box.max_y, box_tolerance);
    EXPECT_TRUE(layer.warnings.empty()) << layer.warnings.front();
}

TEST(MacroVariables, AssignmentsAreEvaluatedInOrder) {
    // $3 = 2/2 = 1 and $4 = 1 × 0.8: a centre line 1 × 0.8. Then $1 is
    // halved in place and read again by the circle: diameter 1 at (3, 0).
    const GerberLayer layer =
        parse_ok(kHead +
                 "%AMPAD*$3=$1/2*$4=$2x0.8*21,1,$3,$4,0,0,0*$1=$1/2*1,1,$1,3,0*%"
                 "%ADD10PAD,2X1*%D10*X0Y0D03*");
    expect_layer(layer, {0.8 + circle_area(0.5), {-0.5, -0.5, 3.5, 0.5}}, 1e-12);
    ASSERT_EQ(copper(layer).size(), 2u);
}

TEST(MacroExposure, ExposureOffClearsWhatTheMacroDrewBefore) {
    // A disc of diameter 4 with an exposure-off disc of diameter 2: a ring
    // with its hole, however the flash lands on the copper around it.
    const std::string ring = "%AMRING*1,1,$1,0,0*1,0,$2,0,0*%%ADD10RING,4X2*%";
    const GerberLayer layer = parse_ok(kHead + ring + "D10*X0Y0D03*");
    expect_layer(layer, {circle_area(2.0) - circle_area(1.0), {-2, -2, 2, 2}}, 1e-9);
    ASSERT_EQ(copper(layer).size(), 1u);
    EXPECT_EQ(copper(layer)[0].holes.size(), 1u);

    // Exposure off clears only the macro's own earlier primitives: a pad
    // flashed earlier on the same spot keeps the centre.
    const GerberLayer over = parse_ok(kHead + ring + "%ADD11C,1*%D11*X0Y0D03*D10*X0Y0D03*");
    expect_layer(over, {circle_area(2.0) - circle_area(1.0) + circle_area(0.5), {-2, -2, 2, 2}},
                 1e-9);

    // A primitive after the exposure-off one draws again.
    const GerberLayer refilled =
        parse_ok(kHead + "%AMRE*1,1,4,0,0*1,0,2,0,0*21,1,0.5,0.5,0,0,0*%%ADD12RE*%D12*X0Y0D03*");
    expect_layer(refilled, {circle_area(2.0) - circle_area(1.0) + 0.25, {-2, -2, 2, 2}}, 1e-9);

    // Clearing everything leaves no aperture.
    const GerberLayer cleared =
        parse_ok(kHead + "%AMNONE*1,1,2,0,0*1,0,3,0,0*%%ADD13NONE*%D13*X0Y0D03*");
    EXPECT_TRUE(copper(cleared).empty());
    EXPECT_EQ(cleared.flashes_without_aperture, 1u);
}

TEST(MacroNames, NamesInWordsDefineTheirApertures) {
    // Mentor Expedition names its macros in words, with spaces and slashes
    // (gerbv's amacro-ref/1.grb): its fiducials, obstructs and LFPAK pads
    // were skipped as undefined apertures. The name runs to the comma.
    struct Case {
        const char* macro;
        const char* definition;
    };
    const Case cases[] = {
        {"VB_Custom_Obstruct Trace/Via Round 5.0 Both",
         "VB_Custom_Obstruct Trace/Via Round 5.0 Both,0X1X0"},
        {"VB_Custom_Fiducial Mimot Dot 1.0 Copper", "VB_Custom_Fiducial Mimot Dot 1.0 Copper ,1"},
        {"PAD", "PAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macro);
        const GerberLayer layer = parse_ok(kHead + "%AM" + c.macro + "*1,1,2,0,0*%%ADD10" +
                                           c.definition + "*%" + "D10*X5000Y0D03*");
        expect_layer(layer, {circle_area(1.0), {4, -1, 6, 1}}, 1e-9);
        EXPECT_EQ(layer.flashes_without_aperture, 0u);
    }
}

TEST(MacroPrimitives, VectorAndLowerLeftLines) {
    // 2: a vector line 0.5 wide from (0, 0) to (4, 0).
    expect_layer(parse_ok(kHead + "%AMV*2,1,0.5,0,0,4,0,0*%%ADD10V*%D10*X0Y0D03*"),
                 {2.0, {0, -0.25, 4, 0.25}}, 1e-12);
    // 22: a 3 × 2 rectangle whose lower left corner is (1, 1), flashed at
    // (10, 0); turned by 90° about the macro origin, it spans x −3 to −1.
    expect_layer(parse_ok(kHead + "%AML*22,1,3,2,1,1,0*%%ADD10L*%D10*X10000Y0D03*"),
                 {6.0, {11, 1, 14, 3}}, 1e-12);
    expect_layer(parse_ok(kHead + "%AML*22,1,3,2,1,1,90*%%ADD10L*%D10*X0Y0D03*"),
                 {6.0, {-3, 1, -1, 4}}, 1e-12);
}

TEST(MacroPrimitives, Thermal) {
    // Outer diameter 4, inner 2, gaps 0.5 wide: four quarter rings. Each gap
    // removes 0.5 × 1 from the ring on both sides of the centre; a gap edge
    // meets the outer circle at x = √(2² − 0.25²).
    const GerberLayer layer = parse_ok(kHead + "%AMT*7,0,0,4,2,0.5,0*%%ADD10T*%D10*X0Y0D03*");
    const double reach = std::sqrt(4.0 - 0.0625);
    const double area = std::numbers::pi * (4.0 - 1.0) - 4.0 * 0.5 * 1.0;
    expect_layer(layer, {area, {-reach, -reach, reach, reach}}, 0.005 * area, 2e-3);
    EXPECT_EQ(copper(layer).size(), 4u);
    for (const CopperShape& shape : copper(layer)) {
        EXPECT_TRUE(shape.holes.empty());
    }
}

TEST(MacroPrimitives, Moire) {
    // Rings of outer diameter 4 and 2, 0.5 thick with 0.5 gaps, and a cross
    // hair 0.1 thick and 5 long: the cross hair crosses each ring twice per
    // bar and the bars overlap in the innermost hole.
    const GerberLayer layer =
        parse_ok(kHead + "%AMM*6,0,0,4,0.5,0.5,2,0.1,5,0*%%ADD10M*%D10*X0Y0D03*");
    const double rings = std::numbers::pi * ((4.0 - 2.25) + (1.0 - 0.25));
    const double area = rings + 2 * 0.5 - 2 * 0.1 * 2.0 - 0.01;
    expect_layer(layer, {area, {-2.5, -2.5, 2.5, 2.5}}, 0.005 * area);
}

TEST(Flashes, D03WithoutCoordinatesFlashesAtTheCurrentPoint) {
    const GerberLayer layer =
        parse_ok(kHead + "%ADD10C,1*%D10*X1000Y2000D02*D03*X5000Y2000D02*D03*");
    expect_layer(layer, {2 * circle_area(0.5), {0.5, 1.5, 5.5, 2.5}}, 1e-12);
    EXPECT_EQ(copper(layer).size(), 2u);
}

TEST(Operations, D01AndD02WithoutCoordinatesActAtTheCurrentPoint) {
    // A lone D01 is a line of no length: the round pen's dot, as a flash of
    // it would be. The dot at (1, 2) lies apart from the line drawn after
    // the lone D02 at (5, 2), which starts from there.
    const GerberLayer dot =
        parse_ok(kHead + "%ADD10C,1*%D10*X1000Y2000D02*D01*X5000Y2000D02*D02*X9000D01*");
    expect_layer(dot, {circle_area(0.5) + (4.0 + circle_area(0.5)), {0.5, 1.5, 9.5, 2.5}}, 1e-9);
    EXPECT_EQ(copper(dot).size(), 2u);

    // In a region a lone D02 closes the contour drawn so far (the square
    // 10 × 10) and starts the next at the current point (0, 10): the
    // triangle (0, 10), (0, 20), (10, 20). Read as one contour the six
    // points would cross themselves.
    const GerberLayer regions =
        parse_ok(kHead + "G36*X0Y0D02*X10000Y0D01*Y10000D01*X0D01*D02*Y20000D01*X10000D01*G37*");
    expect_layer(regions, {100.0 + 50.0, {0.0, 0.0, 10.0, 20.0}}, 1e-9);

    // In an outline a lone D02 ends the chain there.
    const GerberLayer profile = parse_ok(kHead +
                                         "%TF.FileFunction,Profile,NP*%%ADD10C,0.1*%D10*"
                                         "X0Y0D02*X10000Y0D01*D02*Y10000D01*");
    const auto* chains = profile.items.outline();
    ASSERT_NE(chains, nullptr);
    ASSERT_EQ(chains->paths.size(), 2u);
    EXPECT_EQ(chains->paths[0].vertices.size(), 2u);
    EXPECT_EQ(chains->paths[1].vertices.front(), (lib_polygon::Vec2{10.0, 0.0}));
    EXPECT_EQ(chains->paths[1].vertices.back(), (lib_polygon::Vec2{10.0, 10.0}));
}

TEST(StepAndRepeat, RepeatsTheBlock) {
    // Three copies 5 mm apart along x, two 4 mm apart along y, of a 1 mm
    // pad and a 2 mm track of a 0.2 mm pen; what follows %SR% once.
    const std::string block =
        "%ADD10C,1*%%ADD11C,0.2*%%SRX3Y2I5.0J4.0*%D10*X0Y0D03*D11*X2000Y0D02*X4000Y0D01*";
    const double track = 2 * 0.2 + circle_area(0.1);
    const GerberLayer layer = parse_ok(kHead + block + "%SR*%D10*X0Y10000D03*");
    expect_layer(layer, {7 * circle_area(0.5) + 6 * track, {-0.5, -0.5, 14.1, 10.5}}, 1e-9);
    EXPECT_EQ(copper(layer).size(), 13u);
    // A block still open at the end of the file is repeated too.
    const GerberLayer open = parse_ok(kHead + block);
    expect_layer(open, {6 * circle_area(0.5) + 6 * track, {-0.5, -0.5, 14.1, 4.5}}, 1e-9);
    // Inches: the steps are in the file's unit.
    const GerberLayer inch =
        parse_ok("%FSLAX24Y24*%%MOIN*%%ADD10R,0.1X0.1*%%SRX2Y1I1J0*%D10*X0Y0D03*%SR*%");
    expect_layer(inch, {2 * 2.54 * 2.54, {-1.27, -1.27, 25.4 + 1.27, 1.27}}, 1e-9);

    // Copies past the limits are refused before they are made, naming the
    // %SR that began the block (closed here by the end of the file).
    const struct {
        std::string repeat;
        std::string message;
    } refused[] = {
        {"%SRX10000Y10000I0.001J0.001*%",
         "line 2: step and repeat %SRX10000Y10000I0.001J0.001*%: 100000000 copies of a block of "
         "48 vertices would need about 1025391 MiB more, beyond the layer's memory budget of 2 GiB "
         "(2047 MiB left); import one copy of the block"},
        {"%SRX4Y1I99999J0*%",
         "line 2: step and repeat %SRX4Y1I99999J0*%: step and repeat places copies beyond the "
         "coordinate limit"},
    };
    for (const auto& c : refused) {
        auto layer = parse_gerber(kHead + "%ADD10C,1*%\n" + c.repeat + "D10*X0Y0D03*");
        ASSERT_FALSE(layer.has_value()) << c.repeat;
        EXPECT_EQ(layer.error().to_string(), c.message);
    }
}

TEST(Union, PilesOfPolygonsAreUnitedQuickly) {
    // A block repeated 40 times with no step, one pad flashed 4,000 times
    // and a track drawn back and forth 800 times: each is what one copy
    // draws. Coincident edges are the union's slowest input (tens of
    // seconds for these under the sanitizers): copies without a step are
    // not made, and repeated polygons are dropped before the union.
    const GerberLayer in_place =
        parse_ok(kHead + "%ADD10C,1*%%SRX1Y40I0J0*%D10*X0Y0D03*X3000Y0D03*%SR*%");
    expect_layer(in_place, {2 * circle_area(0.5), {-0.5, -0.5, 3.5, 0.5}}, 1e-12);
    std::string flashes = kHead + "%ADD10C,1*%D10*X0Y0D03*";
    std::string strokes = kHead + "%ADD10C,1*%D10*X0Y0D02*";
    for (int k = 0; k < 4000; ++k) {
        flashes += "D03*";
    }
    for (int k = 0; k < 400; ++k) {
        strokes += "X1000Y0D01*X0Y0D01*";
    }
    expect_layer(parse_ok(flashes), {circle_area(0.5), {-0.5, -0.5, 0.5, 0.5}}, 1e-12);
    expect_layer(parse_ok(strokes), {1.0 + circle_area(0.5), {-0.5, -0.5, 1.5, 0.5}}, 1e-12);

    // A pad stepped 400 times a micrometre apart: every copy crosses every
    // other, which one sweep over all of them pays for with the square of
    // the count. The union is the pad swept along the 0.399 mm it moves
    // (its area grows by its width, 1 mm, times that) less the notches
    // between neighbouring copies, far below 1e-4 mm².
    const GerberLayer pile = parse_ok(kHead + "%ADD10C,1*%%SRX1Y400I0J0.001*%D10*X0Y0D03*%SR*%");
    expect_layer(pile, {circle_area(0.5) + 1.0 * 0.399, {-0.5, -0.5, 0.5, 0.5 + 0.399}}, 1e-4);
    EXPECT_EQ(copper(pile).size(), 1u);

    // The same cycle from another vertex is a repeat; the first is kept,
    // the order of the rest too.
    using lib_polygon::Polygon;
    const Polygon square = *Polygon::create({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const Polygon turned = *Polygon::create({{1, 1}, {0, 1}, {0, 0}, {1, 0}});
    const Polygon other = *Polygon::create({{0, 0}, {2, 0}, {2, 1}, {0, 1}});
    std::vector<Polygon> polygons{square, other, turned, other, square};
    drop_repeated_polygons(polygons);
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[0].vertices(), square.vertices());
    EXPECT_EQ(polygons[1].vertices(), other.vertices());
}

// The copper of a drawing as one sweep over every drawn polygon unites it:
// its area, outer rings and holes.
struct OneSweep {
    double area = 0.0;
    size_t outers = 0;
    size_t holes = 0;
};

OneSweep one_sweep(const std::string& text) {
    OneSweep sweep;
    const auto drawing = read_drawing(text);
    EXPECT_TRUE(drawing.has_value());
    if (!drawing) {
        return sweep;
    }
    lib_polygon::Clipper clipper;
    for (const DrawnGroup& group : drawing->groups) {
        if (group.dark) {
            clipper.add_paths(group.polygons, lib_polygon::PathRole::Subject);
        }
    }
    const auto united = lib_polygon::polygon_boolean_checked(clipper, lib_polygon::BooleanOp::Union,
                                                             lib_polygon::FillRule::NonZero);
    EXPECT_TRUE(united.has_value());
    if (!united) {
        return sweep;
    }
    for (const lib_polygon::Polygon& ring : united->polygons()) {
        sweep.area += ring.signed_area();
        ++(ring.signed_area() > 0.0 ? sweep.outers : sweep.holes);
    }
    return sweep;
}

TEST(Union, GroupsOfMeetingPolygonsUniteAsOneSweepWould) {
    // The reader unites apart the groups of polygons whose boxes meet and
    // takes a lone pad as it stands; neither may change the copper.
    // Pads on a grid from (x, y), `columns` a row, `step` apart.
    auto flashes = [](const std::string& aperture, int count, int columns, int step, int x, int y) {
        std::string text = aperture;
        for (int k = 0; k < count; ++k) {
            text += "X" + std::to_string(x + step * (k % columns)) + "Y" +
                    std::to_string(y + step * (k / columns)) + "D03*";
        }
        return text;
    };
    std::string long_tracks = "%ADD10C,0.1*%D10*";
    for (int k = 0; k < 70; ++k) {
        const std::string y = "Y" + std::to_string(1000 * k);
        long_tracks += "X0" + y + "D02*X50000" + y + "D01*";
    }
    const struct {
        const char* name;
        std::string body;
        size_t shapes;
        size_t holes;
    } cases[] = {
        // Each pad meets the next; the first and last boxes do not meet.
        {"pads in a chain", "%ADD10R,1X1*%D10*X0Y0D03*X900Y0D03*X1800Y0D03*", 1, 0},
        // Two diamonds whose boxes meet while the shapes lie apart.
        {"boxes meet, shapes apart", "%ADD10P,1X4*%D10*X0Y0D03*X800Y800D03*", 2, 0},
        // A track from the middle of a pad to the middle of a via: both
        // round ends lie inside.
        {"track from pad to via",
         "%ADD10C,1.2*%%ADD11C,0.25*%%ADD12C,0.6*%D10*X0Y0D03*D11*X0Y0D02*X2000Y0D01*D12*D03*", 1,
         0},
        // A track's end that only touches a pad's edge from inside.
        {"track end on a pad's edge",
         "%ADD10R,1X1*%%ADD11C,0.2*%D10*X0Y0D03*D11*X400Y0D02*X1500Y0D01*", 1, 0},
        // Regions alone that are not star-shaped: a U, and a bow tie whose
        // two halves turn opposite ways (together they enclose nothing).
        {"U-shaped region alone",
         "G36*X0Y0D02*X3000Y0D01*X3000Y3000D01*X2000Y3000D01*X2000Y1000D01*X1000Y1000D01*"
         "X1000Y3000D01*X0Y3000D01*X0Y0D01*G37*",
         1, 0},
        {"bow tie alone", "G36*X0Y0D02*X2000Y2000D01*X2000Y0D01*X0Y2000D01*X0Y0D01*G37*", 2, 0},
        // A pad in the hole of a ring: two islands, one hole.
        {"pad in a ring's hole", "%ADD10C,3X2*%%ADD11C,0.5*%D10*X0Y0D03*D11*X0Y0D03*", 2, 1},
        // 300 small pads apart in one cell of the grid (set by 301 large
        // pads elsewhere) are united together, each its own island.
        {"crowded cell",
         flashes("%ADD10C,0.01*%D10*", 300, 20, 50, 0, 0) +
             flashes("%ADD11C,1*%D11*", 301, 1, -3000, -5000, 0),
         601, 0},
        // More long boxes than the grid takes: the whole list is one group.
        {"many long tracks", long_tracks + flashes("%ADD11C,0.3*%D11*", 200, 10, 2000, 60000, 0),
         270, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = kHead + c.body + "M02*";
        const OneSweep expected = one_sweep(text);
        const GerberLayer layer = parse_ok(text);
        const auto& shapes = copper(layer);
        EXPECT_NEAR(test::copper_area(shapes), expected.area, 1e-9 * std::max(1.0, expected.area));
        size_t holes = 0;
        for (const CopperShape& shape : shapes) {
            holes += shape.holes.size();
        }
        EXPECT_EQ(shapes.size(), expected.outers);
        EXPECT_EQ(holes, expected.holes);
        EXPECT_EQ(shapes.size(), c.shapes);
        EXPECT_EQ(holes, c.holes);
    }
}

TEST(NegativeImage, IsTheExtentLessTheFeatures) {
    // Two 2 mm square pads 10 mm apart and a region 0.5 mm wide between
    // them: the extent (−1, −1) to (11, 1) less the pads and the region,
    // two strips from x 1 to 9, above and below the region.
    const GerberLayer layer =
        parse_ok(kHead +
                 "%IPNEG*%%ADD10R,2X2*%D10*X0Y0D03*X10000Y0D03*"
                 "G36*X0Y-250D02*X10000Y-250D01*X10000Y250D01*X0Y250D01*X0Y-250D01*G37*");
    expect_layer(layer, {24.0 - 8.0 - 8 * 0.5, {1, -1, 9, 1}}, 1e-9);
    EXPECT_EQ(copper(layer).size(), 2u);
    EXPECT_EQ(copper(layer)[0].name, "copper-copper-0");
    // %IPPOS% is the plain image.
    expect_layer(parse_ok(kHead + "%IPPOS*%%ADD10R,2X2*%D10*X0Y0D03*"), {4.0, {-1, -1, 1, 1}},
                 1e-12);
}

TEST(Units, G70AndG71WithoutMOHoldFromTheStart) {
    // The aperture is defined before the G70 and is read in inches too.
    const GerberLayer inch = parse_ok("%FSLAX24Y24*%%ADD10R,0.1X0.1*%G70*D10*X10000Y0D03*");
    expect_layer(inch, {2.54 * 2.54, {25.4 - 1.27, -1.27, 25.4 + 1.27, 1.27}}, 1e-12);
    const GerberLayer mm = parse_ok("%FSLAX24Y24*%%ADD10R,1X1*%G71*D10*X10000Y0D03*");
    expect_layer(mm, {1.0, {0.5, -0.5, 1.5, 0.5}}, 1e-12);
    // With a %MO the deprecated code acts only from where it stands.
    const GerberLayer mode = parse_ok("%FSLAX24Y24*%%MOMM*%%ADD10R,1X1*%G70*D10*X10000Y0D03*");
    expect_layer(mode, {1.0, {24.9, -0.5, 25.9, 0.5}}, 1e-12);
}

TEST(Arcs, SingleQuadrantOffsetsAreMagnitudes) {
    // G74: from (1, 0) counter-clockwise to (0, 1) with offsets 1 and 0 the
    // centre is (0, 0), a quarter turn, not (2, 0) as the signs would say.
    // A quarter ring of radii 0.9 and 1.1 and the pen's two half caps.
    const std::string arc = "%ADD10C,0.2*%D10*X1000Y0D02*G03X0Y1000I1000J0D01*";
    const GerberLayer layer = parse_ok(kHead + "G74*" + arc);
    const double area = std::numbers::pi / 4 * (1.1 * 1.1 - 0.9 * 0.9) + circle_area(0.1);
    expect_layer(layer, {area, {-0.1, -0.1, 1.1, 1.1}}, 0.01 * area);
    // G75 reads the offsets as signed: about (2, 0), from angle 180°
    // counter-clockwise round to where (0, 1) lies, through (3, 0).
    const GerberLayer multi = parse_ok(kHead + "G75*" + arc);
    EXPECT_NEAR(test::copper_extents(copper(multi)).max_x, 3.1, 1e-3);
}

TEST(Arcs, LegacyFilesAreSingleQuadrant) {
    // A board's legacy arc with unsigned offsets and neither G74 nor G75:
    // from (2700, 8072) counter-clockwise to (2521, 8251) with I 179 (J
    // missing, so 0). Single quadrant, the centre is (2521, 8072), 179 from
    // both ends; read as signed offsets it would be (2879, 8072), 400 from
    // the end.
    const std::string head = "%FSLAX24Y24*%%MOIN*%%TF.FileFunction,Profile,NP*%";
    const std::string arc = "X2700Y8072D02*G03X2521Y8251I179D01*";
    const auto centre = [](const GerberLayer& layer) {
        const std::vector<OutlinePath>& paths = test::outline(layer);
        return paths.empty() ? lib_polygon::Vec2{} : paths[0].edge_arcs[0].center;
    };
    const double in = 25.4e-4;
    const GerberLayer legacy = parse_ok(head + arc);
    EXPECT_NEAR(centre(legacy).x, 2521 * in, 1e-12);
    EXPECT_NEAR(centre(legacy).y, 8072 * in, 1e-12);
    EXPECT_TRUE(legacy.warnings.empty());
    EXPECT_EQ(centre(parse_ok(head + "G74*" + arc)), centre(legacy));
    // G75 still reads them as signed; the end then lies off the circle, a
    // warning naming the line.
    const GerberLayer multi = parse_ok(head + "G75*\n" + arc);
    EXPECT_NEAR(centre(multi).x, 2879 * in, 1e-12);
    EXPECT_EQ(multi.warnings,
              (std::vector<std::string>{"1 arc ends off the circle through its start (line 2): "
                                        "drawn on that circle, as far round as the end"}));

    // A legacy file's arc back to its start is the full circle it draws;
    // after G74 it has no length.
    const std::string circle =
        "%FSLAX33Y33*%%MOMM*%%ADD10C,0.2*%D10*X1000Y0D02*G02X1000Y0I-1000J0D01*";
    EXPECT_NEAR(test::copper_extents(copper(parse_ok(circle))).min_x, -1.1, 1e-3);
    EXPECT_NEAR(test::copper_extents(copper(parse_ok("G74*" + circle))).min_x, 0.9, 1e-3);
}

TEST(Coordinates, IncrementalNotationAddsToTheCurrentPoint) {
    const std::string pads = "%MOMM*%%ADD10R,0.2X0.2*%D10*";
    const Expected three = {3 * 0.04, {0.9, 0.4, 3.1, 1.1}};
    // Flashes at (1, 1), (3, 1) and (3, 0.5).
    expect_layer(parse_ok("%FSLIX33Y33*%" + pads + "X1000Y1000D03*X2000D03*Y-500D03*"), three,
                 1e-12);
    // G91 and G90 switch within the file.
    expect_layer(
        parse_ok("%FSLAX33Y33*%" + pads + "G91*X1000Y1000D03*X2000Y0D03*G90*X3000Y500D03*"), three,
        1e-12);
}

TEST(Warnings, WhatIsSkippedIsCountedPerApertureAndReason) {
    const GerberLayer layer =
        parse_ok(kHead +
                 "%AMBAD*9,1,2,3*%%ADD12BAD*%%AMBOX*21,1,1,1,0,0,0*%%ADD13BOX*%"
                 "D12*X0Y0D03*X1000Y0D03*X2000Y0D03*"
                 "D13*X0Y0D02*X5000Y0D01*%OFA0.5B0*%%OFA0B0*%%SFA1B1*%"
                 "%ABD14*%D13*X0Y0D03*%AB*%D14*X9000Y0D03*");
    EXPECT_EQ(layer.warnings, (std::vector<std::string>{
                                  "3 flashes of aperture D12 skipped: macro primitive 9 is not "
                                  "supported",
                                  "1 stroke with aperture D13 skipped: a macro aperture draws no "
                                  "lines",
                                  "1 %OF command skipped: image offset is not supported",
                                  "1 flash of aperture D14 skipped: aperture blocks are not "
                                  "supported",
                              }));
    // The block's own flash is not drawn.
    EXPECT_TRUE(copper(layer).empty());

    // A line that does not read, or too few values, is not drawn either.
    const GerberLayer bad =
        parse_ok(kHead + "%AMQ*1,1,(,0,0*%%ADD12Q*%%AMR*21,1,1*%%ADD13R*%D12*X0Y0D03*D13*X0Y0D03*");
    EXPECT_EQ(bad.warnings,
              (std::vector<std::string>{
                  "1 flash of aperture D12 skipped: macro line '1,1,(,0,0' does not read",
                  "1 flash of aperture D13 skipped: macro primitive 21 has too few values"}));
}

}  // namespace
}  // namespace lib_gerber::format_features_test
