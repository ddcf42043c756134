// Drawing operations and layer assembly: strokes, arcs, regions, polarity,
// nets, holes and outline chains.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "drawing.hpp"
#include "support.hpp"

namespace lib_gerber::drawing_test {
namespace {

using lib_polygon::Vec2;
using test::copper;
using test::outline;
using test::parse_ok;

// Millimetres with three decimals: X1000 is 1 mm.
constexpr const char* kHead = "%FSLAX33Y33*%%MOMM*%";

TEST(ArcPoints, SegmentCounts) {
    const auto full = arc_points({1, 0}, {1, 0}, {0, 0}, true);
    EXPECT_EQ(full.size(), 49u);
    EXPECT_NEAR(full[1].y, -std::sin(std::numbers::pi / 24), 1e-15);  // clockwise
    const auto quarter = arc_points({1, 0}, {0, 1}, {0, 0}, false);
    EXPECT_EQ(quarter.size(), 13u);
    EXPECT_NEAR(quarter.back().x, 0.0, 1e-15);
    const auto three_quarters = arc_points({1, 0}, {0, 1}, {0, 0}, true);
    EXPECT_EQ(three_quarters.size(), 37u);
    // Tiny sweeps still get two segments.
    EXPECT_EQ(arc_points({1, 0}, {std::cos(0.01), std::sin(0.01)}, {0, 0}, false).size(), 3u);
}

TEST(Drawing, RegionOfFivePoints) {
    DrawingState state;
    state.region_mode = true;
    ASSERT_TRUE(move_to(state, 0, 0).has_value());
    for (Vec2 p : {Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}, Vec2{0, 0}}) {
        ASSERT_TRUE(interpolate(state, p.x, p.y, {}, {}).has_value());
    }
    ASSERT_TRUE(close_region(state).has_value());
    ASSERT_EQ(state.groups.size(), 1u);
    ASSERT_EQ(state.groups[0].polygons.size(), 1u);
    EXPECT_EQ(state.groups[0].polygons[0].vertices().size(), 5u);
}

TEST(Drawing, PenStrokeIsARectangleAndTwoCaps) {
    DrawingState state;
    auto entry = define_aperture("ADD10C,0.2", {}, 1.0);
    state.current_aperture = (*entry)->aperture;
    ASSERT_TRUE(interpolate(state, 10, 0, {}, {}).has_value());
    const auto& polygons = state.groups.at(0).polygons;
    ASSERT_EQ(polygons.size(), 3u);
    double min_y = INFINITY, max_y = -INFINITY;
    for (Vec2 v : polygons[0].vertices()) {
        min_y = std::min(min_y, v.y);
        max_y = std::max(max_y, v.y);
    }
    EXPECT_DOUBLE_EQ(min_y, -0.1);
    EXPECT_DOUBLE_EQ(max_y, 0.1);
    EXPECT_GT(polygons[0].signed_area(), 0.0);
    EXPECT_EQ(polygons[1].vertices().size(), 48u);
    EXPECT_EQ(polygons[2].vertices()[0], (Vec2{10.1, 0}));

    // A zero-length stroke: two caps, no rectangle.
    DrawingState dot;
    dot.current_aperture = (*entry)->aperture;
    ASSERT_TRUE(interpolate(dot, 0, 0, {}, {}).has_value());
    EXPECT_EQ(dot.groups.at(0).polygons.size(), 2u);
}

TEST(ParseGerber, RegionsOpenAndClosed) {
    const std::string square = "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*X0Y1000D01*X0Y0D01*";
    const GerberLayer closed = parse_ok(kHead + square + "G37*");
    ASSERT_EQ(copper(closed).size(), 1u);
    EXPECT_DOUBLE_EQ(copper(closed)[0].polygon.signed_area(), 1.0);
    // Never closed, or too short: nothing.
    EXPECT_TRUE(copper(parse_ok(kHead + square)).empty());
    EXPECT_TRUE(copper(parse_ok(std::string(kHead) + "G36*X0Y0D02*X1000Y0D01*G37*")).empty());
    // A D02 inside the region closes the first contour and starts another.
    const GerberLayer two =
        parse_ok(kHead + square + "X5000Y0D02*X6000Y0D01*X6000Y1000D01*X5000Y1000D01*G37*");
    EXPECT_EQ(copper(two).size(), 2u);
}

TEST(ParseGerber, ArcsStrokesAndApertureWidths) {
    // G02 with J missing has J = 0: a clockwise half circle about (1, 0)
    // over the top, a half ring of radii 0.9 and 1.1 with its two caps.
    const GerberLayer half =
        parse_ok(std::string(kHead) + "%ADD10C,0.2*%D10*X0Y0D02*G02X2000Y0I1000D01*");
    EXPECT_NEAR(test::copper_area(copper(half)),
                std::numbers::pi / 2 * (1.1 * 1.1 - 0.9 * 0.9) + std::numbers::pi * 0.01, 2e-3);
    EXPECT_NEAR(test::copper_extents(copper(half)).max_y, 1.1, 1e-3);
    // A rectangle aperture sweeps its rectangle along the line.
    const GerberLayer rect = parse_ok(std::string(kHead) + "%ADD11R,2X1*%D11*X0Y0D02*X10000Y0D01*");
    const auto box = test::copper_extents(copper(rect));
    EXPECT_DOUBLE_EQ(box.max_y, 0.5);
    EXPECT_DOUBLE_EQ(box.max_x, 11.0);
    EXPECT_NEAR(test::copper_area(copper(rect)), 12.0, 1e-9);
    // Macro apertures have width 0: lines leave no trace, flashes do.
    const std::string macro = std::string(kHead) + "%AMBOX*21,1,1,1,0,0,0*%%ADD12BOX*%D12*";
    EXPECT_TRUE(copper(parse_ok(macro + "X0Y0D02*X5000Y0D01*")).empty());
    EXPECT_EQ(copper(parse_ok(macro + "X0Y0D03*")).size(), 1u);
    // Without an aperture a D01 draws and counts nothing.
    const GerberLayer bare = parse_ok(std::string(kHead) + "X0Y0D02*X5000Y0D01*");
    EXPECT_TRUE(copper(bare).empty());
    EXPECT_EQ(bare.flashes_without_aperture, 0u);
}

TEST(ParseGerber, PolarityAndOverlaps) {
    const std::string pads = std::string(kHead) + "%ADD10C,1*%D10*";
    // Overlapping flashes of one net merge; apart they are two shapes.
    EXPECT_EQ(copper(parse_ok(pads + "X0Y0D03*X500Y0D03*")).size(), 1u);
    const GerberLayer apart = parse_ok(pads + "X0Y0D03*X5000Y0D03*");
    ASSERT_EQ(copper(apart).size(), 2u);
    EXPECT_EQ(copper(apart)[1].name, "copper-copper-1");
    // Clear objects alone draw nothing; under a net they carry none.
    EXPECT_TRUE(copper(parse_ok(pads + "%TO.N,GND*%%LPC*%X0Y0D03*")).empty());
}

// The copper of a layer is the union of its dark objects, whatever their
// nets, each clear object removing what was drawn before it and nothing
// drawn after: a pad inside a pour is one area with it, so that isolation
// follows the union's boundary and never cuts the pad off its pour.
TEST(ParseGerber, CopperIsTheUnionOfDarkObjectsClearedInFileOrder) {
    const double pad = 24 * std::sin(2 * std::numbers::pi / 48);
    // A 20 mm square pour (a region) and round pads of 2 mm (48-gons of
    // area `pad`): one inside it, one across its right edge, one apart.
    const std::string pour = "G36*X0Y0D02*X20000Y0D01*X20000Y20000D01*X0Y20000D01*X0Y0D01*G37*";
    const std::string pads = "%ADD10C,2*%D10*X10000Y10000D03*X20000Y10000D03*X40000Y0D03*";
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a pour of no net, pads of one",
         pour + "%TO.N,GND*%" + pads,
         {"copper-top-GND-0", "copper-top-GND-1"},
         {}},
        {"a pour and its pads of one net, drawn apart",
         "%TO.N,GND*%" + pour + "%TD*%%TO.N,GND*%" + pads,
         {"copper-top-GND-0", "copper-top-GND-1"},
         {}},
        {"pads drawn before the pour", pads + pour, {"copper-top-0", "copper-top-1"}, {}},
        {"a pour of one net, pads of another",
         "%TO.N,GND*%" + pour + "%TO.N,VCC*%" + pads,
         {"copper-top-0", "copper-top-VCC-0"},
         {"1 copper shape joins the copper of several nets (GND and VCC): named without a "
          "net"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GerberLayer layer =
            parse_ok(std::string(kHead) + "%TF.FileFunction,Copper,L1,Top*%" + c.text);
        const auto& shapes = copper(layer);
        std::vector<std::string> names;
        for (const CopperShape& shape : shapes) {
            names.push_back(shape.name);
        }
        EXPECT_EQ(names, c.names);
        // The pour with the pad across its edge, and the pad apart: no
        // shape overlaps another, so their areas add up to the union's.
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_NEAR(shapes[0].polygon.signed_area(), 400 + pad / 2, 1e-6);
        EXPECT_TRUE(shapes[0].holes.empty());
        EXPECT_NEAR(shapes[1].polygon.signed_area(), pad, 1e-9);
        EXPECT_EQ(layer.warnings, c.warnings);
    }

    // Clear polarity in file order. A dark square, a clear square inside
    // it, a dark pad inside the clear one: a ring and the pad.
    const std::string square = "%ADD11R,4X4*%%ADD12R,2X2*%%ADD13C,1*%";
    const GerberLayer ring =
        parse_ok(std::string(kHead) + square + "D11*X0Y0D03*%LPC*%D12*X0Y0D03*%LPD*%D13*X0Y0D03*");
    ASSERT_EQ(copper(ring).size(), 2u);
    EXPECT_EQ(copper(ring)[0].holes.size(), 1u);
    EXPECT_NEAR(test::copper_area(copper(ring)), 16 - 4 + 6 * std::sin(2 * std::numbers::pi / 48),
                1e-9);
    // Clear then dark on one spot: the dark object drawn last is there; a
    // clear object drawn after it removes it, and it alone.
    const std::string pad_a = std::string(kHead) + "%ADD10C,1*%D10*";
    EXPECT_EQ(copper(parse_ok(pad_a + "%LPC*%X0Y0D03*%LPD*%X0Y0D03*")).size(), 1u);
    EXPECT_TRUE(copper(parse_ok(pad_a + "X0Y0D03*%LPC*%X0Y0D03*")).empty());
    const GerberLayer twice =
        parse_ok(pad_a + "X0Y0D03*%LPC*%X0Y0D03*%LPD*%X5000Y0D03*%LPC*%X9000Y0D03*");
    ASSERT_EQ(copper(twice).size(), 1u);
    EXPECT_DOUBLE_EQ(test::copper_extents(copper(twice)).min_x, 4.5);
}

TEST(ParseGerber, LargeGroupsUniteAcrossChunks) {
    // 131 × 130 overlapping unit squares at a 0.75 mm pitch, hundreds of
    // leaves of the union's tree: one sheet of 98.5 × 97.75 mm.
    std::string text = std::string(kHead) + "%ADD10R,1X1*%D10*";
    for (int row = 0; row < 130; ++row) {
        for (int column = 0; column < 131; ++column) {
            text += "X" + std::to_string(750 * column) + "Y" + std::to_string(750 * row) + "D03*";
        }
    }
    const GerberLayer layer = parse_ok(text);
    ASSERT_EQ(copper(layer).size(), 1u);
    EXPECT_NEAR(copper(layer)[0].polygon.signed_area(), 98.5 * 97.75, 1e-6);
    EXPECT_TRUE(copper(layer)[0].holes.empty());
}

TEST(ParseGerber, DarkRingKeepsItsHole) {
    const GerberLayer layer =
        parse_ok(std::string(kHead) +
                 "G36*X0Y0D02*X4000Y0D01*X4000Y4000D01*X0Y4000D01*X0Y0D01*G37*"
                 "%LPC*%G36*X1000Y1000D02*X3000Y1000D01*X3000Y3000D01*X1000Y3000D01*"
                 "X1000Y1000D01*G37*");
    ASSERT_EQ(copper(layer).size(), 1u);
    const CopperShape& shape = copper(layer)[0];
    EXPECT_DOUBLE_EQ(shape.polygon.signed_area(), 16.0);
    ASSERT_EQ(shape.holes.size(), 1u);
    EXPECT_DOUBLE_EQ(shape.holes[0].signed_area(), -4.0);
    EXPECT_DOUBLE_EQ(test::copper_area(copper(layer)), 12.0);
}

TEST(ParseGerber, ModalOperationCodesOfOlderFiles) {
    const std::string pen = std::string(kHead) + "%ADD10C,0.2*%D10*";
    // After D01 a coordinate-only statement draws on.
    const GerberLayer drawn = parse_ok(pen + "X0Y0D02*X10000Y0D01*X10000Y10000*");
    const auto box = test::copper_extents(copper(drawn));
    EXPECT_DOUBLE_EQ(box.max_y, 10.1);
    // After D02 or D03 it only moves.
    const GerberLayer moved = parse_ok(pen + "X0Y0D02*X10000Y0*X10000Y10000D01*");
    EXPECT_DOUBLE_EQ(test::copper_extents(copper(moved)).min_x, 9.9);
    const GerberLayer flashed = parse_ok(pen + "X0Y0D03*X10000Y0*");
    EXPECT_EQ(copper(flashed).size(), 1u);
    // A lone D01 sets the code too (its dot at the origin lies inside the line).
    const GerberLayer lone = parse_ok(pen + "X0Y0D02*D01*X10000Y0*G04 x*M30*");
    EXPECT_DOUBLE_EQ(test::copper_extents(copper(lone)).max_x, 10.1);
}

TEST(ParseGerber, DeprecatedUnitCodes) {
    const GerberLayer inches = parse_ok("%FSLAX24Y24*%G70*%ADD10C,0.1*%D10*X10000Y0D03*");
    EXPECT_DOUBLE_EQ(test::copper_extents(copper(inches)).max_x, 25.4 + 1.27);
    const GerberLayer mm = parse_ok("%FSLAX24Y24*%G70*G71*%ADD10C,1*%D10*X10000Y0D03*");
    EXPECT_DOUBLE_EQ(test::copper_extents(copper(mm)).max_x, 1.5);
}

TEST(ParseGerber, OutlineChains) {
    const std::string head = std::string(kHead) + "%TF.FileFunction,Profile,NP*%";
    const GerberLayer square =
        parse_ok(head + "X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y10000D01*X0Y0D01*");
    ASSERT_EQ(outline(square).size(), 1u);
    const OutlinePath& path = outline(square)[0];
    EXPECT_EQ(path.name, "outline-0");
    EXPECT_EQ(path.vertices.size(), 5u);
    EXPECT_EQ(path.edge_arcs.size(), 5u);
    for (const auto& arc : path.edge_arcs) {
        EXPECT_TRUE(arc.is_straight());
    }
    EXPECT_TRUE(path.closed);
    EXPECT_EQ(path.attributes, (Attributes{{"layer", "outline"}, {"role", "outline"}}));

    const GerberLayer open = parse_ok(head + "X0Y0D02*X10000Y0D01*X10000Y10000D01*X20Y0D01*");
    EXPECT_FALSE(outline(open)[0].closed);

    const GerberLayer arcs = parse_ok(head +
                                      "X0Y0D02*G03X10000Y0I5000J0D01*"
                                      "X20000Y0D02*G01X30000Y0D01*");
    ASSERT_EQ(outline(arcs).size(), 2u);
    EXPECT_EQ(outline(arcs)[1].name, "outline-1");
    const auto& arc = outline(arcs)[0].edge_arcs[0];
    EXPECT_TRUE(arc.is_active());
    EXPECT_EQ(arc.center, (Vec2{5, 0}));
    EXPECT_FALSE(arc.clockwise);

    EXPECT_TRUE(outline(parse_ok(head + "%ADD10C,1*%D10*X0Y0D03*")).empty());

    // A circle drawn as one arc back to its start (a mounting hole cut out
    // of the board, as a board program plots it) is two half turns, in the
    // turn it is drawn; an edge from a vertex to itself would have no length.
    for (const bool clockwise : {false, true}) {
        const GerberLayer circle =
            parse_ok(head + "X13000Y5000D02*G75*" + (clockwise ? "G02*" : "G03*") +
                     "X13000Y5000I-3000J0D01*G01*");
        ASSERT_EQ(outline(circle).size(), 1u);
        const OutlinePath& ring = outline(circle)[0];
        EXPECT_EQ(ring.vertices, (std::vector<Vec2>{{13, 5}, {7, 5}, {13, 5}}));
        ASSERT_EQ(ring.edge_arcs.size(), 3u);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_TRUE(ring.edge_arcs[k].is_active());
            EXPECT_EQ(ring.edge_arcs[k].center, (Vec2{10, 5}));
            EXPECT_EQ(ring.edge_arcs[k].clockwise, clockwise);
        }
        EXPECT_TRUE(ring.edge_arcs[2].is_straight());
        EXPECT_TRUE(ring.closed);
    }
}

}  // namespace
}  // namespace lib_gerber::drawing_test
