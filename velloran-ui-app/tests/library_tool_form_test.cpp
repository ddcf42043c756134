// A tool record as form texts and as a write body, the editors' number
// text, and the checks that turn edited texts back into a record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velloran_ui_app/controllers/library/tool_checks.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"

namespace velloran_ui_app::library_tool_form_test {
namespace {

using namespace controllers::library;
using records::JsonValue;

// The origin id "seed" lets the tests check that origins survive reading, saving and writing.
records::ToolDto tool(std::string kind, JsonValue properties) {
    records::ToolDto t;
    t.id = "t1";
    t.kind = std::move(kind);
    t.properties = std::move(properties);
    t.origin_ids = {"seed"};
    return t;
}

TEST(LibraryFieldNumber, WholeValuesWithoutDecimalsOthersShortestWithoutExponent) {
    // A negative zero keeps its sign. 1e21 is beyond a 64-bit integer (about 9.2e18), so a whole
    // value can't be printed by casting it to one, and 1e-7 is written out in digits. Infinity
    // prints in lower case but NaN as "NaN".
    const std::pair<double, std::string_view> cases[] = {
        {6.0, "6"},
        {-0.0, "-0"},
        {0.0, "0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_field_number(value), text) << text;
    }
}

TEST(LibraryToolForm, EveryKeyIsSetForEveryKind) {
    // The set of keys doesn't depend on the kind: a field that a kind doesn't use is still present
    // with an empty or default text, so looking up one of these keys with `at` can't throw.
    const char* const keys[] = {"name",           "tool_number", "manufacturer",  "part_number",
                                "manual",         "diameter",    "height",        "shank_width",
                                "flutes",         "v_angle",     "tip_diameter",  "taper_angle",
                                "overall_height", "spring",      "scribe",        "max_power",
                                "spot_x",         "spot_y",      "cutting_height"};
    for (const ToolKindTexts& kind : kToolKinds) {
        const FormValues values =
            tool_form_values(ToolRecord::from_library(tool(std::string(kind.id), {})));
        std::vector<std::string> present;
        for (const auto& [key, text] : values)
            present.push_back(key);
        std::vector<std::string> expected(std::begin(keys), std::end(keys));
        // Iterating FormValues gives the keys in sorted order, so the list above is sorted before
        // the two are compared.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(present, expected) << kind.id;
        EXPECT_EQ(values.at("manual"), "false") << kind.id;
        EXPECT_EQ(values.at("spring"), "false") << kind.id;
    }
}

TEST(LibraryToolForm, ValuesShowPerKind) {
    // height 20 and cuttingHeight 0.3 differ, so the text shown tells which of them was read.
    const JsonValue common = {
        {"name", "Bit"},        {"toolNumber", -3},           {"diameter", 6.0},
        {"height", 20},         {"cuttingHeight", 0.3},       {"flutes", 2},
        {"angle", 60.0},        {"spotSizeX", 0.08},          {"maxPower", 1000},
        {"springLoaded", true}, {"nominalScribeWidth", 0.25}, {"manualToolChange", true}};
    // A drag engraver's record takes its height from cuttingHeight, so 0.3 shows under height and
    // cutting_height stays empty; the laser below shows both, 20 and 0.3. max_power is empty
    // because this kind has no laser block.
    const FormValues drag =
        tool_form_values(ToolRecord::from_library(tool("drag_engraver", common)));
    EXPECT_EQ(drag.at("height"), "0.3");
    EXPECT_EQ(drag.at("cutting_height"), "");
    EXPECT_EQ(drag.at("spring"), "true");
    EXPECT_EQ(drag.at("scribe"), "0.25");
    EXPECT_EQ(drag.at("v_angle"), "60");
    EXPECT_EQ(drag.at("tool_number"), "-3");
    EXPECT_EQ(drag.at("manual"), "true");
    EXPECT_EQ(drag.at("max_power"), "");

    // The stored springLoaded and nominalScribeWidth belong to drag engravers: for a laser the
    // flag shows as "false" and the width as empty.
    const FormValues laser = tool_form_values(ToolRecord::from_library(tool("laser", common)));
    EXPECT_EQ(laser.at("height"), "20");
    EXPECT_EQ(laser.at("cutting_height"), "0.3");
    EXPECT_EQ(laser.at("spot_x"), "0.08");
    EXPECT_EQ(laser.at("spot_y"), "");
    EXPECT_EQ(laser.at("max_power"), "1000");
    EXPECT_EQ(laser.at("spring"), "false");
    EXPECT_EQ(laser.at("scribe"), "");
}

TEST(LibraryToolWrite, BodiesCarryTheKindsKeysInOrder) {
    // Holds values for the kinds' own keys, so one missing from a body was left out because of the
    // kind, not for want of a value. manualToolChange isn't set here and still appears in the head
    // below, since the body writes it as false.
    const JsonValue all = {{"name", "Bit"},
                           {"manufacturer", "Acme"},
                           {"partNumber", "P1"},
                           {"toolNumber", 4},
                           {"overallHeight", 50},
                           {"diameter", 6},
                           {"height", 20},
                           {"shankWidth", 6},
                           {"flutes", 2},
                           {"angle", 90},
                           {"tipDiameter", 0.2},
                           {"taperAngle", 5},
                           {"modelName", "Diode"},
                           {"spotSizeX", 0.1},
                           {"spotSizeY", 0.2},
                           {"maxPower", 1000},
                           {"cuttingHeight", 1.5},
                           {"springLoaded", true},
                           {"nominalScribeWidth", 0.3}};
    const std::vector<std::string> head = {"name",       "manufacturer",     "partNumber",
                                           "toolNumber", "manualToolChange", "overallHeight"};
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"flat_endmill", {"diameter", "height", "shankWidth", "flutes"}},
        {"ball_endmill", {"diameter", "height", "shankWidth", "flutes"}},
        {"burr_endmill", {"diameter", "height", "shankWidth", "flutes"}},
        {"vbit", {"angle", "tipDiameter", "height", "shankWidth", "flutes"}},
        {"tapered_ball_endmill", {"tipDiameter", "taperAngle", "height", "shankWidth", "flutes"}},
        {"drill", {"diameter", "angle", "height", "shankWidth", "flutes"}},
        {"laser", {"modelName", "spotSizeX", "spotSizeY", "maxPower", "cuttingHeight"}},
        {"drag_engraver",
         {"angle", "tipDiameter", "cuttingHeight", "shankWidth", "springLoaded",
          "nominalScribeWidth"}},
    };
    // Key order is compared too: the shared keys first, then the kind's own. A vbit, for instance,
    // writes angle, tipDiameter, height, shankWidth and flutes, and its stored diameter of 6 is
    // dropped.
    for (const auto& [kind, own] : cases) {
        const ToolWrite write = tool_write_body(ToolRecord::from_library(tool(kind, all)));
        EXPECT_EQ(write.kind, kind);
        EXPECT_EQ(write.origin_ids, std::vector<std::string>{"seed"});
        std::vector<std::string> keys;
        for (const auto& [key, value] : write.properties.items())
            keys.push_back(key);
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ(keys, expected) << kind;
    }
    // The drag engraver writes its height as its cutting height.
    EXPECT_EQ(tool_write_body(ToolRecord::from_library(tool("drag_engraver", all)))
                  .properties.at("cuttingHeight"),
              JsonValue(1.5));
}

TEST(LibraryToolWrite, AbsentValuesDefaultsAndNonFiniteNumbers) {
    // No manualToolChange: written false; no springLoaded: written false.
    const ToolWrite drag =
        tool_write_body(ToolRecord::from_library(tool("drag_engraver", {{"name", "D"}})));
    EXPECT_EQ(drag.properties,
              (JsonValue{{"name", "D"}, {"manualToolChange", false}, {"springLoaded", false}}));

    // The width has a value but the spring is off, so the body omits it.
    ToolRecord spring_off = ToolRecord::from_library(tool("drag_engraver", {{"name", "D"}}));
    spring_off.spring_loaded = false;
    spring_off.nominal_scribe_width = 0.3;
    EXPECT_FALSE(tool_write_body(spring_off).properties.contains("nominalScribeWidth"));

    // An infinite diameter is written as null under its key. The angle of 90 isn't among a flat
    // endmill's keys and is dropped, and the negative tool number is written as it is.
    ToolRecord flat = ToolRecord::from_library(tool("flat_endmill", {{"name", "F"}}));
    flat.diameter = std::numeric_limits<double>::infinity();
    flat.angle = 90.0;
    flat.tool_number = -7;
    // Having no origin list differs from having an empty one, so nullopt must reach the write
    // unchanged.
    flat.origin_ids = std::nullopt;
    const ToolWrite flat_write = tool_write_body(flat);
    EXPECT_EQ(flat_write.properties, (JsonValue{{"name", "F"},
                                                {"toolNumber", -7},
                                                {"manualToolChange", false},
                                                {"diameter", nullptr}}));
    EXPECT_EQ(flat_write.origin_ids, std::nullopt);

    ToolRecord laser = ToolRecord::from_library(tool("laser", {{"name", "L"}}));
    // The laser kind gets its block even with no laser property stored; the block's empty values
    // add no keys.
    ASSERT_TRUE(laser.laser);
    EXPECT_EQ(tool_write_body(laser).properties,
              (JsonValue{{"name", "L"}, {"manualToolChange", false}}));
    // A laser record without its block must still give a body, so the writer can't assume that the
    // kind implies the block.
    laser.laser.reset();
    laser.overall_height = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(tool_write_body(laser).properties,
              (JsonValue{{"name", "L"}, {"manualToolChange", false}, {"overallHeight", nullptr}}));
}

// Saving: the form texts of a stored tool read back into a record.
FormResult<ToolRecord> save(const records::ToolDto& stored, FormValues values) {
    // Saving takes two steps: the values become texts for the stored kind, then the texts are
    // combined with the stored tool. An error in the first step ends the save and is passed on
    // with its message.
    auto texts = tool_form_texts(parse_tool_kind(stored.kind), values);
    if (!texts)
        return std::unexpected(texts.error());
    return ToolRecord::from_form(stored, *texts);
}

TEST(LibraryToolChecks, FirstFailingCheckGivesTheMessage) {
    const records::ToolDto flat = tool("flat_endmill", {{"name", "Flat"}, {"flutes", 2}});
    const records::ToolDto laser = tool("laser", {{"name", "L"}, {"flutes", 1}});
    const records::ToolDto drag = tool("drag_engraver", {{"name", "D"}});
    const std::string scribe =
        "Nominal scribe width must be positive for a spring-loaded drag engraver";
    struct Case {
        const records::ToolDto* stored;
        FormValues values;
        std::string message;
    };
    // Flutes are checked before the name: "3.5" is reported although the name is empty too.
    // Diameter comes before height, and spot_x before max_power. 2147483648 is one above int32. A
    // flat endmill's max_power isn't checked, so "12.5" passes there but fails for a laser, which
    // needs an integer. "nan" counts as a number but not as positive. Only the exact text "true"
    // turns the spring on, so with "True" the width "abc" raises no error. A drag engraver's
    // diameter is checked although its body doesn't write one.
    const Case cases[] = {
        {&flat, {{"name", ""}, {"flutes", "3.5"}}, "Invalid number format: \"3.5\""},
        {&flat, {{"name", "   "}}, "Name cannot be empty"},
        {&flat,
         {{"name", "F"}, {"diameter", "2,5"}, {"height", "x"}},
         "Invalid number format: \"2,5\""},
        {&flat,
         {{"name", "F"}, {"tool_number", "2147483648"}},
         "Invalid number format: \"2147483648\""},
        {&flat, {{"name", "F"}, {"max_power", "12.5"}}, ""},
        {&laser, {{"name", "L"}, {"max_power", "12.5"}}, "Invalid number format: \"12.5\""},
        {&laser,
         {{"name", "L"}, {"spot_x", "a"}, {"max_power", "b"}},
         "Invalid number format: \"a\""},
        {&drag, {{"name", "D"}, {"spring", "true"}, {"scribe", "0"}}, scribe},
        {&drag, {{"name", "D"}, {"spring", "true"}, {"scribe", "-0.1"}}, scribe},
        {&drag, {{"name", "D"}, {"spring", "true"}, {"scribe", "  "}}, scribe},
        {&drag, {{"name", "D"}, {"spring", "true"}, {"scribe", "nan"}}, scribe},
        {&drag,
         {{"name", "D"}, {"spring", "true"}, {"scribe", "abc"}},
         "Invalid number format: \"abc\""},
        {&drag, {{"name", "D"}, {"spring", "True"}, {"scribe", "abc"}}, ""},
        {&drag,
         {{"name", "D"}, {"spring", "true"}, {"scribe", "0.2"}, {"diameter", "?"}},
         "Invalid number format: \"?\""},
    };
    for (const Case& c : cases) {
        const auto result = save(*c.stored, c.values);
        // An empty message marks a case that has to succeed. error() is evaluated only when that
        // expectation fails, so only when there is an error to read; calling it on a saved record
        // would be undefined.
        if (c.message.empty()) {
            EXPECT_TRUE(result) << c.stored->kind << ": " << result.error();
        } else {
            EXPECT_EQ(result, std::unexpected(c.message)) << c.stored->kind;
        }
    }
}

TEST(LibraryToolChecks, StoredValuesStayWhereTheFormHasNone) {
    records::ToolDto laser = tool("laser", {{"name", "L"}, {"flutes", 1}, {"modelName", "Diode"}});
    // A laser ignores the flutes text, so "abc" is no error and the stored 1 stays; the model name
    // has no form key, so Diode stays as well. The name is trimmed, the manufacturer keeps its
    // spaces, and a blank part number becomes absent. Number texts may have a plus sign or an
    // exponent, or be "inf".
    const auto saved = save(laser, {{"name", " Beam "},
                                    {"flutes", "abc"},
                                    {"spot_x", "0.1"},
                                    {"max_power", "+1000"},
                                    {"manufacturer", " Acme "},
                                    {"part_number", "   "},
                                    {"diameter", "1e-1"},
                                    {"v_angle", "inf"},
                                    {"manual", "true"}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->name, "Beam");
    EXPECT_EQ(saved->kind, ToolKind::Laser);
    EXPECT_EQ(saved->flutes, 1);
    ASSERT_TRUE(saved->laser);
    EXPECT_EQ(*saved->laser, (LaserBlock{"Diode", 0.1, std::nullopt, 1000, std::nullopt}));
    EXPECT_EQ(saved->manufacturer, " Acme ");
    EXPECT_EQ(saved->part_number, std::nullopt);
    EXPECT_EQ(saved->diameter, 0.1);
    EXPECT_EQ(saved->angle, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(saved->manual_tool_change);
    EXPECT_EQ(saved->origin_ids, std::vector<std::string>{"seed"});
    EXPECT_EQ(tool_write_body(*saved).properties.at("spotSizeX"), JsonValue(0.1));

    const records::ToolDto drag =
        tool("drag_engraver", {{"name", "D"}, {"flutes", 4}, {"springLoaded", true}});
    // Without a spring text the stored true becomes false; a flag is not kept as the flutes are.
    // With the spring off, the width "abc" raises no error and is absent from the record.
    const auto spring_off = save(drag, {{"name", "D"}, {"flutes", "x"}, {"scribe", "abc"}});
    ASSERT_TRUE(spring_off) << spring_off.error();
    EXPECT_EQ(spring_off->flutes, 4);
    EXPECT_EQ(spring_off->spring_loaded, false);
    EXPECT_EQ(spring_off->nominal_scribe_width, std::nullopt);
    EXPECT_EQ(spring_off->laser, std::nullopt);

    const records::ToolDto flat = tool("flat_endmill", {{"name", "F"}, {"flutes", 2}});
    // A flat endmill does take its flutes from the form: " 3 " is trimmed and replaces the stored
    // 2.
    const auto flat_saved = save(flat, {{"name", "F"}, {"flutes", " 3 "}, {"tool_number", "-3"}});
    ASSERT_TRUE(flat_saved) << flat_saved.error();
    EXPECT_EQ(flat_saved->flutes, 3);
    EXPECT_EQ(flat_saved->tool_number, -3);
    EXPECT_EQ(flat_saved->spring_loaded, std::nullopt);
}

// The record of such a tool has the kind FlatEndmill, so writing it back would replace the stored
// "router_bit" with another kind. The refusal prevents that and quotes the stored text.
TEST(LibraryToolChecks, AToolOfAnUnknownKindIsRefusedAfterTheNameCheck) {
    const records::ToolDto router = tool("router_bit", {{"name", "R"}, {"spotSizeX", 1}});
    EXPECT_EQ(save(router, {{"name", " "}}), std::unexpected(std::string("Name cannot be empty")));
    EXPECT_EQ(save(router, {{"name", "R"}}),
              std::unexpected(std::string(
                  "Unknown tool kind \"router_bit\": this tool cannot be edited here")));
    // Showing it as a flat endmill stays.
    EXPECT_EQ(ToolRecord::from_library(router).kind, ToolKind::FlatEndmill);
    // Case is ignored when deciding whether a kind is known, so "Flat_Endmill" can be saved.
    EXPECT_TRUE(save(tool("Flat_Endmill", {{"name", "R"}}), {{"name", "R"}}));
}

}  // namespace
}  // namespace velloran_ui_app::library_tool_form_test
