/*
 * Pins the string-keyed property interface of the tool classes: which descriptors a tool lists,
 * what get_property returns, and which set_property calls are accepted or refused. A fresh Kit is
 * built at the start of each test, so writes made in one test cannot show up in another. Most
 * tests are tables walked by a loop, with the tools borrowed from the Kit as raw pointers.
 * Property names, doc texts and error messages are compared word for word, so rewording them in
 * the tool code means changing the tables here too.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rid_uri/tool/tool.hpp"

namespace rid_uri::tool::tool_properties_test {
namespace {

using property::PropertyValue;
using V = property::PropertyValue;

// Fills the struct by position with a fixed overall height of 50, shank of 6 and 2 flutes. The
// Reads test expects that 50 and 2 back from the flat end mill, so changing them here breaks its
// table.
EndmillDims dims(double diameter, double height = 20.0) {
    return EndmillDims{diameter, height, 50.0, 6.0, 2};
}

// The burr is a second FlatEndmill and the spring-loaded engraver a second DragEngraver, so
// variants of one class are covered as well as separate classes. Where a factory returns a result,
// `.value()` unwraps it, so the arguments have to be ones that factory accepts. LaserTool::create
// hands back the pointer directly.
struct Kit {
    std::shared_ptr<Tool> flat = FlatEndmill::create(Uuid::new_v4(), "F", dims(6)).value();
    std::shared_ptr<Tool> ball = BallEndmill::create(Uuid::new_v4(), "B", dims(6)).value();
    std::shared_ptr<Tool> burr = FlatEndmill::create_burr(Uuid::new_v4(), "Bu", dims(3)).value();
    // The diameter passed is 0 because a V-bit works out its own from angle, tip and height: 2 * 5
    // * tan(45°) = 10 here.
    std::shared_ptr<Tool> vbit = VBit::create(Uuid::new_v4(), "V", dims(0, 5), 90.0, 0.0).value();
    std::shared_ptr<Tool> tapered =
        TaperedBallEndmill::create(Uuid::new_v4(), "T", 1.0, 10.0, dims(0, 10)).value();
    std::shared_ptr<Tool> drill = TwistDrill::create(Uuid::new_v4(), "D", dims(4), 118).value();
    // By position: model name, spot size in X and Y, maximum power, cutting height, overall
    // height.
    std::shared_ptr<Tool> laser =
        LaserTool::create(Uuid::new_v4(), "L", LaserSpec{"K40", 0.1, 0.2, 1000, 2, 5});
    // The 0 near the end leaves the overall height unset, so it falls back to the cutting height
    // of 1, which is what Reads expects. The nominal width of 0.0 reads back as no value on this
    // rigid tool, while the spring-loaded one reports its 0.3.
    std::shared_ptr<Tool> rigid =
        DragEngraver::create(std::nullopt, "R", DragSpec{false, 0.0, 90, 0.2, 1, 0, 3}).value();
    std::shared_ptr<Tool> spring =
        DragEngraver::create(std::nullopt, "S", DragSpec{true, 0.3, 90, 0.2, 1, 0, 3}).value();
};

// Keeps the order of the descriptors, so comparing the result with a list of names checks the
// sequence as well as the membership.
std::vector<std::string> names(const std::vector<property::PropertyDescriptor>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) {
        out.push_back(d.name);
    }
    return out;
}

using Names = std::vector<std::string>;

// Compares both descriptor lists of each tool in the Kit. The V-bit and the tapered ball mill list
// no diameter, since theirs is not a free input, yet Reads shows that the V-bit still answers a
// read of that key. A list therefore does not name every readable property.
TEST(ToolProperties, DescriptorListsOfEveryKind) {
    Kit k;
    const Names endmill = {"name", "diameter", "height", "shankWidth", "flutes"};
    const Names bookkeeping = {"manufacturer", "partNumber", "toolNumber", "manualToolChange"};
    const Names spindle_second = {"manufacturer", "partNumber", "toolNumber", "manualToolChange",
                                  "overallHeight"};
    const struct {
        const Tool* tool;
        Names first;
        Names second;
    } cases[] = {
        {k.flat.get(), endmill, spindle_second},
        {k.ball.get(), endmill, spindle_second},
        {k.burr.get(), endmill, spindle_second},
        {k.vbit.get(),
         {"name", "height", "shankWidth", "flutes", "angle", "tipDiameter"},
         spindle_second},
        {k.tapered.get(),
         {"name", "height", "shankWidth", "flutes", "tipDiameter", "taperAngle"},
         spindle_second},
        {k.drill.get(),
         {"name", "diameter", "height", "shankWidth", "flutes", "angle"},
         spindle_second},
        {k.laser.get(),
         {"name", "spotSizeX", "spotSizeY", "maxPower"},
         {"manufacturer", "partNumber", "toolNumber", "manualToolChange", "modelName",
          "cuttingHeight", "overallHeight"}},
        {k.rigid.get(),
         {"name", "springLoaded", "nominalScribeWidth", "angle", "tipDiameter", "cuttingHeight",
          "shankWidth"},
         {"manufacturer", "partNumber", "toolNumber", "manualToolChange", "overallHeight"}},
        {k.spring.get(),
         {"name", "springLoaded", "nominalScribeWidth", "angle", "tipDiameter", "cuttingHeight",
          "shankWidth"},
         {"manufacturer", "partNumber", "toolNumber", "manualToolChange", "overallHeight"}},
    };
    for (const auto& c : cases) {
        // Names the tool kind in a failure, as the messages in the loops below print the property
        // name alone.
        SCOPED_TRACE(std::string(c.tool->kind_name()));
        EXPECT_EQ(names(c.tool->property_descriptors()), c.first);
        const auto second = c.tool->extra_property_descriptors();
        EXPECT_EQ(names(second), c.second);
        for (const auto& d : c.tool->property_descriptors()) {
            EXPECT_FALSE(d.nullable) << d.name;
        }
        // Just these three text properties may be null. The test goes by name and not by position
        // because modelName occurs in the laser's list only, between the shared keys and the
        // heights.
        for (const auto& d : second) {
            const bool nullable =
                d.name == "manufacturer" || d.name == "partNumber" || d.name == "modelName";
            EXPECT_EQ(d.nullable, nullable) << d.name;
        }
    }
}

// The indices rest on the order fixed by the test above: in the drill's list 4 is flutes and the
// last entry is angle, and in the laser's extra list 2, 3 and 4 are toolNumber, manualToolChange
// and modelName. Inserting a descriptor shifts them.
TEST(ToolProperties, DescriptorDetails) {
    Kit k;
    const auto drill = k.drill->property_descriptors();
    EXPECT_EQ(drill.back().type, "double");
    EXPECT_EQ(drill.back().units, "deg");
    EXPECT_EQ(drill.back().default_value, V::of_double(118.0));
    EXPECT_EQ(drill.back().doc, "Included angle of the point (degrees)");
    EXPECT_EQ(drill[0].type, "string");
    EXPECT_EQ(drill[0].doc, "Display name for this tool");
    EXPECT_EQ(drill[4].type, "int");
    // A count has no unit, which is reported as an absent value.
    EXPECT_EQ(drill[4].units, std::nullopt);
    const auto laser = k.laser->extra_property_descriptors();
    EXPECT_EQ(laser[2].default_value, V::of_int(0));
    EXPECT_EQ(laser[3].default_value, V::of_bool(false));
    EXPECT_EQ(laser[4].default_value, V::of_text(""));
    EXPECT_EQ(laser[4].doc, "Laser model name");
    // The default belongs to the property and not to the tool at hand: this laser holds 1000, yet
    // its descriptor still says 255.
    EXPECT_EQ(k.laser->property_descriptors()[3].default_value, V::of_int(255));
    EXPECT_EQ(k.tapered->property_descriptors()[4].doc,
              "Ball tip diameter (mm; ball radius = \u00bd\u00b7)");
    EXPECT_EQ(k.flat->extra_property_descriptors()[4].doc,
              "Overall tool reach including shank; defaults to cutting height when unset");
}

// Separates two outcomes that are easy to mix up: a known property that is unset succeeds and
// yields no value, while an unknown key is an error.
TEST(ToolProperties, Reads) {
    Kit k;
    // Set through the typed setters and read back by key, which shows that both routes reach the
    // same state. The manufacturer stays unset to supply the no-value case.
    k.flat->set_tool_number(7);
    k.flat->set_part_number("PN");
    const struct {
        const Tool* tool;
        const char* key;
        property::OptionalValue want;
    } cases[] = {
        {k.flat.get(), "name", V::of_text("F")},
        {k.flat.get(), "diameter", V::of_double(6.0)},
        {k.flat.get(), "overallHeight", V::of_double(50.0)},
        {k.flat.get(), "flutes", V::of_int(2)},
        {k.flat.get(), "toolNumber", V::of_int(7)},
        {k.flat.get(), "partNumber", V::of_text("PN")},
        {k.flat.get(), "manufacturer", std::nullopt},
        {k.flat.get(), "manualToolChange", V::of_bool(false)},
        {k.vbit.get(), "diameter", V::of_double(k.vbit->as<VBit>()->dims().diameter)},
        {k.vbit.get(), "angle", V::of_double(90.0)},
        {k.vbit.get(), "tipDiameter", V::of_double(0.0)},
        {k.tapered.get(), "taperAngle", V::of_double(10.0)},
        {k.drill.get(), "angle", V::of_double(118.0)},
        {k.laser.get(), "modelName", V::of_text("K40")},
        {k.laser.get(), "maxPower", V::of_int(1000)},
        {k.laser.get(), "spotSizeY", V::of_double(0.2)},
        {k.laser.get(), "overallHeight", V::of_double(5.0)},
        {k.rigid.get(), "nominalScribeWidth", std::nullopt},
        {k.spring.get(), "nominalScribeWidth", V::of_double(0.3)},
        {k.rigid.get(), "springLoaded", V::of_bool(false)},
        {k.rigid.get(), "overallHeight", V::of_double(1.0)},
        {k.rigid.get(), "shankWidth", V::of_double(3.0)},
    };
    for (const auto& c : cases) {
        auto got = c.tool->get_property(c.key);
        // Stops the test before the dereference below if the read failed. The streamed text is
        // evaluated only on failure, so error() is not called on a successful result.
        ASSERT_TRUE(got) << c.tool->kind_name() << " " << c.key << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.tool->kind_name() << " " << c.key;
    }
    // Keys are case-sensitive and belong to a tool kind: "Name" and "toolnumber" fail on a tool
    // that has name and toolNumber, and "angle" exists on the drill but not on the flat end mill.
    // Derived sizes such as "ballRadius" are no key even on the ball end mill.
    const struct {
        const Tool* tool;
        const char* key;
    } unknown[] = {
        {k.laser.get(), "flutes"},    {k.rigid.get(), "diameter"}, {k.flat.get(), "Name"},
        {k.flat.get(), "toolnumber"}, {k.flat.get(), "angle"},     {k.ball.get(), "ballRadius"},
    };
    for (const auto& c : unknown) {
        auto got = c.tool->get_property(c.key);
        ASSERT_FALSE(got) << c.key;
        EXPECT_EQ(got.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(got.error().message(), fmt::format("Unknown property '{}'", c.key));
    }
}

// Runs all writes in order on one tool, so the checks after the loop see the last accepted value
// of each property and would notice a refused write that changed something.
TEST(ToolProperties, BookkeepingWrites) {
    Kit k;
    Tool& t = *k.flat;
    // 4294967296 is 2^32, one more than 32 unsigned bits can hold, and has to be refused instead
    // of wrapping to 0. No conversion takes place either: the double 3.0 is not an integer here.
    // The integer and boolean messages print the optional around the value (Some or None) because
    // null is refused there, while the string messages print the bare value because null is a
    // legal write.
    const struct {
        const char* key;
        property::OptionalValue value;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"toolNumber", V::of_int(3), nullptr},
        {"toolNumber", V::of_int(4294967296LL), "Property 'toolNumber' out of range: 4294967296"},
        {"toolNumber", V::of_double(3.0),
         "Property 'toolNumber' requires an integer, got: Some(Double(3.0))"},
        {"toolNumber", std::nullopt, "Property 'toolNumber' requires an integer, got: None"},
        {"manufacturer", V::of_text("Amana"), nullptr},
        {"manufacturer", V::of_text(""), nullptr},
        {"manufacturer", V::of_double(1.5),
         "Property 'manufacturer' requires a string, got: Double(1.5)"},
        {"partNumber", V::of_int(7), "Property 'partNumber' requires a string, got: Int(7)"},
        {"partNumber", V::of_text("46200"), nullptr},
        {"manualToolChange", V::of_bool(true), nullptr},
        {"manualToolChange", V::of_text("yes"),
         "Property 'manualToolChange' requires a boolean, got: Some(Text(\"yes\"))"},
        {"manualToolChange", std::nullopt,
         "Property 'manualToolChange' requires a boolean, got: None"},
        {"Name", V::of_text("x"), "Unknown property 'Name'"},
        {"toolnumber", V::of_int(1), "Unknown property 'toolnumber'"},
    };
    for (const auto& c : cases) {
        auto r = t.set_property(c.key, c.value);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << c.key << ": " << r.error().message();
        } else {
            ASSERT_FALSE(r) << c.key;
            EXPECT_EQ(r.error().kind(), CamError::Kind::InvalidArgument);
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
    EXPECT_EQ(t.tool_number(), 3);  // the refused writes left it
    EXPECT_EQ(t.manufacturer(), "");
    EXPECT_EQ(t.part_number(), "46200");
    EXPECT_TRUE(t.manual_tool_change());
    // Null clears a text property. The read afterwards still succeeds, and value() unwraps the
    // result, leaving the empty optional to compare.
    ASSERT_TRUE(t.set_property("manufacturer", std::nullopt));
    EXPECT_EQ(t.get_property("manufacturer").value(), std::nullopt);
}

// A known but frozen property fails with InvalidState, unlike the InvalidArgument of an unknown
// key. The message depends on which layer refuses: the V-bit's height gets the shared end mill
// wording, its tipDiameter the VBit wording, and both name VBit as the class to construct.
TEST(ToolProperties, GeometryAndNameAreImmutable) {
    Kit k;
    const struct {
        Tool* tool;
        const char* key;
        const char* message;
    } cases[] = {
        {k.drill.get(), "angle",
         "Drill geometry field 'angle' is immutable; construct a new TwistDrill to change it"},
        {k.drill.get(), "height",
         "Drill geometry field 'height' is immutable; construct a new TwistDrill to change it"},
        {k.ball.get(), "height",
         "Endmill geometry field 'height' is immutable; construct a new BallEndmill to change it"},
        {k.vbit.get(), "height",
         "Endmill geometry field 'height' is immutable; construct a new VBit to change it"},
        {k.vbit.get(), "tipDiameter",
         "VBit geometry field 'tipDiameter' is immutable; construct a new VBit to change it"},
        {k.tapered.get(), "taperAngle",
         "TaperedBallEndmill geometry field 'taperAngle' is immutable; construct a new "
         "TaperedBallEndmill to change it"},
        {k.flat.get(), "overallHeight",
         "Endmill geometry field 'overallHeight' is immutable; construct a new FlatEndmill to "
         "change it"},
        {k.laser.get(), "modelName",
         "LaserTool field 'modelName' is immutable; construct a new LaserTool to change it"},
        {k.rigid.get(), "nominalScribeWidth",
         "DragEngraver field 'nominalScribeWidth' is immutable; construct a new DragEngraver to "
         "change it"},
        {k.burr.get(), "name", "Property 'name' is immutable; construct a new tool to change it"},
        {k.laser.get(), "name", "Property 'name' is immutable; construct a new tool to change it"},
    };
    for (const auto& c : cases) {
        // The same text goes to numeric and text properties alike. Getting the immutability
        // message for "angle" shows that this refusal comes before any check of the value's type.
        auto r = c.tool->set_property(c.key, V::of_text("valid text"));
        ASSERT_FALSE(r) << c.key;
        EXPECT_EQ(r.error().kind(), CamError::Kind::InvalidState);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // A laser knows no endmill key: writing one is an unknown property.
    EXPECT_EQ(k.laser->set_property("flutes", V::of_int(2)).error().message(),
              "Unknown property 'flutes'");
}

}  // namespace
}  // namespace rid_uri::tool::tool_properties_test
