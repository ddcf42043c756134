// The statement layer: splitting, dispatch, attributes and the parse's failures.

#include <gtest/gtest.h>

#include "blocks.hpp"
#include "support.hpp"

namespace lib_gerber::statements_test {
namespace {

using test::copper;
using test::outline;
using test::parse_ok;

// A percent sign flips the extended state and is itself dropped from the text. A statement carries
// a leading % when it was read inside an extended block, so callers tell the two kinds apart by
// the first character alone.
TEST(SplitStatements, ExtendedFlagLineBreaksAndTrailingText) {
    EXPECT_EQ(split_statements("%FSLAX26Y26*%"), (std::vector<std::string>{"%FSLAX26Y26"}));
    // Both statements of the block get the prefix, though the text has only one opening percent
    // sign.
    EXPECT_EQ(split_statements("%AMBOX*21,1,$1,$2,0,0,0*%"),
              (std::vector<std::string>{"%AMBOX", "%21,1,$1,$2,0,0,0"}));
    EXPECT_EQ(split_statements("G01X0Y0D02*"), (std::vector<std::string>{"G01X0Y0D02"}));
    // Line breaks vanish inside a statement, so a coordinate pair may span lines. Text after the
    // last star is not a statement and is dropped.
    EXPECT_EQ(split_statements("X100\r\nY200D01*tail"), (std::vector<std::string>{"X100Y200D01"}));
    // The percent sign in the comment opens an extended block: the comment and the move after it
    // come out prefixed. The sign before ADD10C then closes that block, so the definition comes
    // out without a prefix.
    EXPECT_EQ(split_statements("G04 50% done*X1Y1D02*%ADD10C,1*%"),
              (std::vector<std::string>{"%G04 50 done", "%X1Y1D02", "ADD10C,1"}));
    // A star with nothing before it yields no statement, not an empty string.
    EXPECT_TRUE(split_statements("**").empty());
}

TEST(ParseGerber, EmptyOrStarlessTextIsAnEmptyCopperLayer) {
    // The second text never reaches a star, so it holds no statement at all. Such input parses
    // successfully rather than failing.
    for (const char* text : {"", "G04 no star", "\n\r"}) {
        const GerberLayer layer = parse_ok(text);
        EXPECT_TRUE(copper(layer).empty());
        EXPECT_EQ(layer.flashes_without_aperture, 0u);
    }
}

TEST(ParseGerber, FlashAfterEndOfFileCodeIsDrawn) {
    // The D02 only moves, so the single shape can come only from the D03 that follows the first
    // M02.
    const GerberLayer layer =
        parse_ok("%FSLAX26Y26*%%MOMM*%%ADD10C,1*%D10*X100Y100D02*M02*X0Y0D03*M02*");
    ASSERT_EQ(copper(layer).size(), 1u);
    // The 48 vertices are those of the polygon that stands for a round aperture.
    EXPECT_EQ(copper(layer)[0].polygon.vertices().size(), 48u);
}

TEST(ParseGerber, UndefinedApertureCountsFlashes) {
    // The lone D03 flashes too, at the current point.
    const GerberLayer layer = parse_ok("%MOMM*%D10*X0Y0D03*D03*");
    EXPECT_TRUE(copper(layer).empty());
    EXPECT_EQ(layer.flashes_without_aperture, 2u);
    // Skipped flashes share one warning per cause, which carries their count; a skipped flash does
    // not fail the parse.
    EXPECT_EQ(layer.warnings,
              (std::vector<std::string>{"2 flashes skipped: aperture D10 is not defined"}));
    // With no aperture ever selected the cause is worded differently, and a count of one takes the
    // singular.
    EXPECT_EQ(parse_ok("%MOMM*%X0Y0D03*").warnings,
              (std::vector<std::string>{"1 flash skipped: no aperture is selected"}));
}

TEST(ParseGerber, LastGCodeOfAChainWins) {
    // About (1, 0) from (0, 0) to (1, 1): clockwise a quarter through the
    // upper left; counter-clockwise three quarters round through (2, 0).
    const std::string head = "%FSLAX10Y10*%%MOMM*%%ADD10C,0.1*%G54D10*";
    const GerberLayer cw = parse_ok(head + "G01G02X1Y1I1J0D01*");
    const GerberLayer ccw = parse_ok(head + "G01G03X1Y1I1J0D01*");
    ASSERT_EQ(copper(cw).size(), 1u);
    ASSERT_EQ(copper(ccw).size(), 1u);
    const auto cw_box = test::copper_extents(copper(cw));
    const auto ccw_box = test::copper_extents(copper(ccw));
    // The pen is 0.1 wide and adds 0.05 on each side. The clockwise arc reaches no further right
    // than its end at x = 1, the other one passes x = 2.
    EXPECT_NEAR(cw_box.max_x, 1.05, 1e-9);
    EXPECT_NEAR(ccw_box.max_x, 2.05, 1e-9);
}

TEST(ParseGerber, FileFunctionFromAttributesAndComments) {
    // The attribute is also honoured when it stands in a G04 comment marked #@!. A profile's line
    // goes to the outline, and it does so here with no aperture selected.
    const GerberLayer profile = parse_ok("G04 #@! TF.FileFunction,Profile,NP*X0Y0D02*X1Y0D01*");
    ASSERT_EQ(outline(profile).size(), 1u);

    const GerberLayer inner = parse_ok("%TF.FileFunction,Copper,L2,Inr*%%ADD10C,1*%D10*X0Y0D03*");
    ASSERT_EQ(copper(inner).size(), 1u);
    // An inner layer gets the general layer name "copper", which then appears twice in the shape's
    // name; Top and Bot have names of their own.
    EXPECT_EQ(copper(inner)[0].name, "copper-copper-0");
    EXPECT_EQ(copper(inner)[0].attributes.at("layer"), "copper");

    const GerberLayer bottom = parse_ok("%TF.FileFunction,Copper,L4,Bot*%%ADD10C,1*%D10*X0Y0D03*");
    ASSERT_EQ(copper(bottom).size(), 1u);
    EXPECT_EQ(copper(bottom)[0].name, "copper-bottom-0");
}

TEST(ParseGerber, NetsFromObjectAttributesUntilDeleted) {
    const GerberLayer layer = parse_ok(
        "%TF.FileFunction,Copper,L1,Top*%%FSLAX26Y26*%%ADD10C,1*%D10*"
        "X0Y0D03*%TO.N,GND*%X10000000Y0D03*%TO.N,VCC*%X20000000Y0D03*"
        "%TO.N,GND*%X30000000Y0D03*%TD*%X40000000Y0D03*");
    // The flashes come in the order no net, GND, VCC, GND, no net. Shapes are grouped by net and
    // numbered from 0 within each, so the second GND pad stands before the VCC pad. A %TD without
    // a name clears the net, which puts the last flash among the unnamed shapes.
    const auto& shapes = copper(layer);
    ASSERT_EQ(shapes.size(), 5u);
    EXPECT_EQ(shapes[0].name, "copper-top-0");
    EXPECT_EQ(shapes[1].name, "copper-top-1");
    EXPECT_EQ(shapes[2].name, "copper-top-GND-0");
    EXPECT_EQ(shapes[3].name, "copper-top-GND-1");
    EXPECT_EQ(shapes[4].name, "copper-top-VCC-0");
    EXPECT_EQ(shapes[2].attributes,
              (Attributes{{"layer", "top"}, {"net", "GND"}, {"role", "copper"}}));
    // A shape without a net has no "net" key, rather than one with an empty value.
    EXPECT_EQ(shapes[0].attributes, (Attributes{{"layer", "top"}, {"role", "copper"}}));
}

// A file is ended by M02 (or the older M00); one that stops before it is
// cut short, and says at which line it stops.
TEST(ParseGerber, EndOfFileOrWhereTheFileStops) {
    // Four lines, each ended by a line break; the checks below count from this.
    const std::string pad = "%MOMM*%\n%ADD10C,1*%\nD10*\nX0Y0D03*\n";
    EXPECT_EQ(parse_ok(pad + "M02*\n").ends_early_at, std::nullopt);
    EXPECT_EQ(parse_ok(pad + "M00*\nM02*").ends_early_at, std::nullopt);
    // What follows M02 is still read.
    const GerberLayer after = parse_ok(pad + "M02*\nX5000000Y0D03*\n");
    EXPECT_EQ(after.ends_early_at, std::nullopt);
    EXPECT_EQ(copper(after).size(), 2u);
    EXPECT_EQ(parse_ok(pad).ends_early_at, 4u);
    EXPECT_EQ(parse_ok(pad + "X5000Y0D0\n\n  \n").ends_early_at, 5u);
    EXPECT_EQ(parse_ok("").ends_early_at, 0u);
}

TEST(ParseGerber, SpaceBetweenBlocksKeepsTheNextCommand) {
    // The blank and the line break between the blocks must not become part of the next statement,
    // or D11 would stay undefined. The extent of 1.0 is the radius of D11, not the 0.5 of D10.
    const GerberLayer layer = parse_ok("%MOMM*%%ADD10C,1*% \n%ADD11C,2*%D11*X0Y0D03*");
    ASSERT_EQ(copper(layer).size(), 1u);
    EXPECT_DOUBLE_EQ(test::copper_extents(copper(layer)).max_x, 1.0);
}

TEST(ParseGerber, NetNameKeepsCommas) {
    const GerberLayer layer = parse_ok("%ADD10C,1*%D10*%TO.N,A,B*%X0Y0D03*");
    ASSERT_EQ(copper(layer).size(), 1u);
    // Everything after "N," is the net name, so a comma does not cut it short.
    EXPECT_EQ(copper(layer)[0].name, "copper-copper-A,B-0");
}

TEST(ParseGerber, MacroBodiesAcrossBlocks) {
    // The macro's body may follow its name in the same block or stand in a block of its own. Both
    // draw a circle whose diameter is the parameter $1: 0.8 gives an extent of 0.4.
    for (const char* macro : {"%AMDONUT*1,1,$1,0,0*%", "%AMDONUT*%%1,1,$1,0,0*%"}) {
        const GerberLayer layer =
            parse_ok("%MOMM*%" + std::string(macro) + "%ADD20DONUT,0.8*%D20*X0Y0D03*");
        ASSERT_EQ(copper(layer).size(), 1u) << macro;
        const auto box = test::copper_extents(copper(layer));
        EXPECT_NEAR(box.max_x, 0.4, 1e-12);
    }
}

// Coordinates are checked in millimetres after unit conversion: 4000 inches fail as 101600.0. The
// line reported is the one where the statement begins, even if the bad number stands on the next.
// An infinite macro result surfaces at the aperture definition that uses it, and an overlong
// statement is shortened in the message.
TEST(ParseGerber, NumberFailuresEndTheParse) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Each case stands on line 2.
    const Case cases[] = {
        {"D99999999999*", "line 2: statement D99999999999*: number 99999999999 is too large"},
        {"%ADD99999999999C,1*%",
         "line 2: aperture definition %ADD99999999999C,1*%: number 99999999999 is too large"},
        {"%ADD17C,0.5X*%", "line 2: aperture definition %ADD17C,0.5X*%: missing number"},
        {"%ADD125R,0.03260.326*%",
         "line 2: aperture definition %ADD125R,0.03260.326*%: invalid number '0.03260.326'"},
        {"%FSLAX26Y26*%X150000000000D02*",
         "line 2: statement X150000000000D02*: coordinate out of range: 150000.0"},
        {"%FSLAX26Y26*%%MOIN*%\n\nX4000000000D02*",
         "line 4: statement X4000000000D02*: coordinate out of range: 101600.0"},
        {"%FSLAX26Y26*%X0Y0\nI200000000000J0D01*",
         "line 2: statement X0Y0I200000000000J0D01*: coordinate out of range: 200000.0"},
        {"%ADD10C,1e20*%",
         "line 2: aperture definition %ADD10C,1e20*%: coordinate out of range: 1e20"},
        {"%ADD10R,1Xinf*%",
         "line 2: aperture definition %ADD10R,1Xinf*%: coordinate out of range: inf"},
        {"%AMM*1,1,1,1/0,0*%%ADD10M*%",
         "line 2: aperture definition %ADD10M*%: coordinate out of range: inf"},
        {"%SRX0Y1*%", "line 2: step and repeat %SRX0Y1*%: repeat count 0 is below 1"},
        {"%SRX2Y1I1..5*%", "line 2: step and repeat %SRX2Y1I1..5*%: invalid number '1..5'"},
        {"%ADD12C," + std::string(100, '9') + "X*%",
         "line 2: aperture definition %ADD12C," + std::string(53, '9') + "…*%: missing number"},
    };
    // The first line is a complete, valid flash, so each case also shows that a bad number yields
    // an error instead of a layer with what was read before it.
    for (const Case& c : cases) {
        auto layer = parse_gerber(std::string("%MOMM*%%ADD10C,1*%D10*X0Y0D03*\n") + c.text);
        ASSERT_FALSE(layer.has_value()) << c.text;
        EXPECT_EQ(layer.error().kind, GerberError::Kind::InvalidNumber) << c.text;
        EXPECT_EQ(layer.error().to_string(), c.message) << c.text;
    }
}

TEST(ParseGerber, ExactlyTheCoordinateLimitPasses) {
    // Six decimals make this 100000 mm, a value the limit still admits. The limit applies to the
    // coordinate, not to the copper: the pad's edge lies 0.5 mm beyond it.
    const GerberLayer layer = parse_ok("%FSLAX66Y66*%%MOMM*%%ADD10C,1*%D10*X100000000000Y0D03*");
    const auto box = test::copper_extents(copper(layer));
    EXPECT_NEAR(box.max_x, 100000.5, 1e-9);
}

TEST(ParseGerber, DrawnVertexBudget) {
    // Reaching the budget by drawing would hold gigabytes: start the count
    // just below it.
    DrawingState state;
    // 2 GiB over 224 bytes is 9586980 whole vertices. Starting 48 below, the first circle lands
    // exactly on that count and passes; the second would make it 9587028, the figure in the
    // message.
    state.drawn_vertices = kLayerBudgetBytes / kBytesPerDrawnVertex - 48;
    ASSERT_TRUE(add_polygon(state, circle_polygon({}, 1.0)).has_value());
    auto more = add_polygon(state, circle_polygon({}, 1.0));
    ASSERT_FALSE(more.has_value());
    EXPECT_EQ(more.error(),
              GerberError::message("the layer would need more than its memory budget of 2 GiB "
                                   "(224 bytes for each of its 9587028 vertices); split the "
                                   "drawing into smaller files"));
}

}  // namespace
}  // namespace lib_gerber::statements_test
