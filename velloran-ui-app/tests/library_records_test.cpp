// Tool kinds, the typed records read from library items, and the preset
// readers.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velloran_ui_app/controllers/library/preset_readers.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"

namespace velloran_ui_app::library_records_test {
namespace {

using namespace controllers::library;
using records::JsonValue;

records::ToolDto tool(std::string kind, JsonValue properties) {
    records::ToolDto t;
    t.id = "t1";
    t.kind = std::move(kind);
    t.properties = std::move(properties);
    return t;
}

records::ToolPresetDto preset(JsonValue properties, std::string tool_id = "t1") {
    records::ToolPresetDto p;
    p.id = "p1";
    p.tool_id = std::move(tool_id);
    p.properties = std::move(properties);
    return p;
}

// The text is lower-cased and must then equal an id exactly: "Drag_Engraver" matches, while a
// hyphen or a space at either end does not. Without a match the result is a flat endmill, so the
// caller can't tell an unknown kind from a real flat endmill by the result.
TEST(LibraryToolKinds, KindTextsReadInLowerCaseOrAsAFlatEndmill) {
    const std::pair<const char*, ToolKind> cases[] = {
        {"LASER", ToolKind::Laser},
        {"Laser", ToolKind::Laser},
        {"laser", ToolKind::Laser},
        {"VBIT", ToolKind::VBit},
        {"Drag_Engraver", ToolKind::DragEngraver},
        {"tapered_ball_endmill", ToolKind::TaperedBallEndmill},
        {"v-bit", ToolKind::FlatEndmill},
        {"twist_drill", ToolKind::FlatEndmill},
        {"", ToolKind::FlatEndmill},
        {" laser", ToolKind::FlatEndmill},
        {"laser ", ToolKind::FlatEndmill},
        {"router", ToolKind::FlatEndmill},
        // A dotted capital I lower-cases to i and a combining dot: no id.
        {"DR\xC4\xB0LL", ToolKind::FlatEndmill},
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(parse_tool_kind(text), kind) << text;
    }
}

TEST(LibraryToolKinds, EveryKindHasItsIdNameAndGroupInListingOrder) {
    // The row index must equal the enum value, so rows and enumerators have to be reordered
    // together. Each id must also parse back to its kind, which requires ids in lower case, since
    // parsing lower-cases its input.
    for (size_t i = 0; i < kToolKinds.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(kToolKinds[i].kind), i);
        EXPECT_EQ(parse_tool_kind(kToolKinds[i].id), kToolKinds[i].kind);
    }
    // The group label is a plural and the display name a singular, except for the tapered ball,
    // where both are the same text.
    EXPECT_EQ(tool_kind_group_label(ToolKind::TaperedBallEndmill), "Tapered Ball");
    EXPECT_EQ(tool_kind_display_name(ToolKind::TaperedBallEndmill), "Tapered Ball");
    EXPECT_EQ(tool_kind_group_label(ToolKind::DragEngraver), "Drag Engravers");
    EXPECT_EQ(tool_kind_display_name(ToolKind::DragEngraver), "Drag Engraver");
    EXPECT_EQ(tool_kind_id(ToolKind::VBit), "vbit");
    EXPECT_EQ(tool_kind_group_label(ToolKind::VBit), "V-Bits");
}

TEST(LibraryToolRecord, PropertiesReadByTheirTypeOrStayAbsent) {
    struct Case {
        JsonValue properties;
        std::optional<int32_t> tool_number;
        std::optional<double> diameter;
        std::optional<int32_t> flutes;
    };
    // Integer fields need a JSON integer within int32: 12.0 and 3000000000 (above 2147483647) read
    // as absent instead of being rounded or cut, while -2147483648 just fits. Doubles take either
    // number form, so 6 gives 6.0. Strings, null and booleans are not converted.
    const Case cases[] = {
        {{{"toolNumber", 12}, {"diameter", 6}}, 12, 6.0, std::nullopt},
        {{{"toolNumber", 12.0}, {"diameter", 6.35}}, std::nullopt, 6.35, std::nullopt},
        {{{"toolNumber", 3000000000LL}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"toolNumber", -2147483648LL}, {"flutes", 2}},
         std::numeric_limits<int32_t>::min(),
         std::nullopt,
         2},
        {{{"toolNumber", "12"}, {"diameter", "6"}, {"flutes", 3.0}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {{{"toolNumber", nullptr}, {"diameter", true}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const ToolRecord r = ToolRecord::from_library(tool("flat_endmill", c.properties));
        EXPECT_EQ(r.tool_number, c.tool_number) << c.properties.dump();
        EXPECT_EQ(r.diameter, c.diameter) << c.properties.dump();
        EXPECT_EQ(r.flutes, c.flutes) << c.properties.dump();
    }
}

TEST(LibraryToolRecord, TextsFlagsAndOriginsHaveTheirDefaults) {
    // A wrong type gives the default: the number 5 leaves the name empty, not "5", and the string
    // "true" leaves the flag false.
    records::ToolDto t = tool("ball_endmill", {{"name", 5}, {"manualToolChange", "true"}});
    t.origin_ids = {"a", "b"};
    const ToolRecord r = ToolRecord::from_library(t);
    EXPECT_EQ(r.kind, ToolKind::BallEndmill);
    EXPECT_EQ(r.name, "");
    EXPECT_FALSE(r.manual_tool_change);
    EXPECT_EQ(r.origin_ids, (std::vector<std::string>{"a", "b"}));
    // A tool without origins gives a present, empty list; nullopt would compare unequal to it. The
    // empty braces pass a default-constructed JSON value, which from_library has to accept as
    // properties.
    EXPECT_EQ(ToolRecord::from_library(tool("drill", {})).origin_ids, std::vector<std::string>{});
    EXPECT_EQ(ToolRecord::from_library(tool("drill", {{"manufacturer", " Acme "}})).manufacturer,
              " Acme ");
}

TEST(LibraryToolRecord, KindDecidesTheLaserBlockAndTheDragEngraverFields) {
    // One property set is read under three kinds, so each difference below comes from the kind
    // alone.
    const JsonValue properties = {{"height", 5},
                                  {"cuttingHeight", 0.2},
                                  {"spotSizeX", 0.1},
                                  {"maxPower", 1000},
                                  {"modelName", "Diode"},
                                  {"springLoaded", true},
                                  {"nominalScribeWidth", 0.3}};
    const ToolRecord flat = ToolRecord::from_library(tool("flat_endmill", properties));
    EXPECT_EQ(flat.laser, std::nullopt);
    EXPECT_EQ(flat.height, 5.0);
    EXPECT_EQ(flat.spring_loaded, std::nullopt);
    EXPECT_EQ(flat.nominal_scribe_width, std::nullopt);

    // For a drag engraver the height comes from cuttingHeight (0.2), and the stored height of 5 is
    // not used.
    const ToolRecord drag = ToolRecord::from_library(tool("drag_engraver", properties));
    EXPECT_EQ(drag.height, 0.2);
    EXPECT_EQ(drag.laser, std::nullopt);
    EXPECT_EQ(drag.spring_loaded, true);
    EXPECT_EQ(drag.nominal_scribe_width, 0.3);

    const ToolRecord laser = ToolRecord::from_library(tool("LASER", properties));
    EXPECT_EQ(laser.kind, ToolKind::Laser);
    EXPECT_EQ(laser.height, 5.0);
    // Stops the test before the dereference below, which is undefined on an empty optional.
    // spotSizeY isn't stored, so the block's third value is absent while the block itself exists.
    ASSERT_TRUE(laser.laser);
    EXPECT_EQ(*laser.laser, (LaserBlock{"Diode", 0.1, std::nullopt, 1000, 0.2}));
    EXPECT_EQ(laser.spring_loaded, std::nullopt);

    // A springLoaded of the wrong type is absent, not false as with manualToolChange.
    EXPECT_EQ(
        ToolRecord::from_library(tool("drag_engraver", {{"springLoaded", "true"}})).spring_loaded,
        std::nullopt);
}

TEST(LibraryPresetRecord, ReadsEveryValueAndTheEntryStrategy) {
    const JsonValue properties = {
        {"name", "Oak rough"},  {"materials", "Oak, Ash"},
        {"hFeedRate", 1200},    {"rpm", 12000.0},
        {"numPasses", 3},       {"springPass", true},
        {"direction", "climb"}, {"minBridgeXY", 0.5},
        {"power", -4},          {"entryStrategy", {{"type", "ramp"}, {"ramp_angle", 3}}},
    };
    const PresetRecord r = PresetRecord::from_library(preset(properties, "tool-9"));
    EXPECT_EQ(r.tool_id, "tool-9");
    EXPECT_EQ(r.name, "Oak rough");
    EXPECT_EQ(r.materials, "Oak, Ash");
    EXPECT_EQ(r.h_feed_rate, 1200.0);
    // 12000.0 is a JSON float, so the integer field rpm is absent, while the integer 1200 is
    // accepted for the feed rate, a double.
    EXPECT_EQ(r.rpm, std::nullopt);
    EXPECT_EQ(r.num_passes, 3);
    EXPECT_EQ(r.power, -4);
    EXPECT_EQ(r.spring_pass, true);
    EXPECT_EQ(r.direction, "climb");
    EXPECT_EQ(r.min_bridge_xy, 0.5);
    EXPECT_EQ(r.entry_strategy, (records::PresetEntryStrategy{"ramp", 3.0}));

    // The strategy exists only when the entry is an object with a non-null type. A numeric type is
    // kept as text, 7 as "7"; an angle that isn't a number, here "3", is dropped without dropping
    // the strategy.
    const std::pair<JsonValue, std::optional<records::PresetEntryStrategy>> entries[] = {
        {JsonValue{{"type", nullptr}}, std::nullopt},
        {JsonValue::object(), std::nullopt},
        {JsonValue("ramp"), std::nullopt},
        {JsonValue{{"type", "plunge"}}, records::PresetEntryStrategy{"plunge", std::nullopt}},
        {JsonValue{{"type", 7}, {"ramp_angle", "3"}},
         records::PresetEntryStrategy{"7", std::nullopt}},
    };
    for (const auto& [entry, expected] : entries) {
        EXPECT_EQ(PresetRecord::from_library(preset({{"entryStrategy", entry}})).entry_strategy,
                  expected)
            << entry.dump();
    }
}

TEST(LibraryPresetRecord, NewRecordsSetOnlyTheirFields) {
    const PresetRecord empty = PresetRecord::empty("t", "New", std::nullopt);
    // Comparing with a default record that has two fields set also catches a factory that fills in
    // others.
    PresetRecord expected;
    expected.tool_id = "t";
    expected.name = "New";
    EXPECT_EQ(empty, expected);

    const PresetRecord laser =
        PresetRecord::laser("t", "Cut", "MDF", 600.0, 800, 2, "", std::nullopt);
    expected.materials = "MDF";
    expected.name = "Cut";
    expected.h_feed_rate = 600.0;
    expected.power = 800;
    expected.num_passes = 2;
    // An empty laser mode is a present value and must not turn into nullopt. tool_id is still the
    // one set above, as the expected record is reused.
    expected.laser_mode = "";
    EXPECT_EQ(laser, expected);
}

TEST(LibraryPresetReaders, MaterialsAreTheTrimmedNamesOfOneString) {
    // Names are split at commas and trimmed of spaces and tabs, and empty ones are dropped; order
    // and duplicates stay, so Oak comes twice. A JSON array gives no names, as the property is
    // read as one string.
    const std::pair<JsonValue, std::vector<std::string>> cases[] = {
        {JsonValue{{"materials", " Oak ,, MDF,\t,Oak"}}, {"Oak", "MDF", "Oak"}},
        {JsonValue{{"materials", " , ,"}}, {}},
        {JsonValue{{"materials", JsonValue::array({"Oak", "MDF"})}}, {}},
        {JsonValue{{"materials", nullptr}}, {}},
        {JsonValue::object(), {}},
    };
    for (const auto& [properties, names] : cases) {
        EXPECT_EQ(preset_materials(preset(properties)), names) << properties.dump();
    }
}

TEST(LibraryPresetReaders, NoReplicaGivesNoPresets) {
    // A null replica has to be tested for before it is used; the result is then an empty list, not
    // a failure.
    EXPECT_TRUE(library_presets_for_tool(nullptr, "t1").empty());
}

}  // namespace
}  // namespace velloran_ui_app::library_records_test
