// The tool and preset records: preset bags read from write requests and
// written back, the tool record of every kind, and the constructors of the
// eight kinds from a property list with the first problem they report.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/http/tools/tool_kinds.hpp"
#include "velloran_server/http/tools/tool_records.hpp"
#include "velloran_server/json/text.hpp"
#include "velloran_server/records/tool_record.hpp"

namespace velloran_server::http::tools::tool_records_test {
namespace {

namespace prop = rid_uri::property;
namespace tool = rid_uri::tool;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using prop::PropertyValue;
using V = prop::PropertyValue;

// The id is fixed and in lower case so that the expected record texts below can be plain literals.
// Parsing runs during static initialisation, and value() throws there if the text were not a valid
// id.
const Uuid kPresetId = Uuid::parse("0b7c9d1e-2f3a-4b5c-8d6e-7f8091a2b3c4").value();
// Upper case on purpose: a request may spell the id this way, yet the record shows it in lower
// case, so the tests can tell a parsed and rewritten id from one copied through as text.
const char* const kToolId = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";

// Both forms of a preset's record: the text written, after checking that
// the value form writes the same bytes.
std::string preset_text(const tool::ToolPreset& preset) {
    // The record is built once and then written in two ways, so a difference found below lies in
    // the writers and not in how the preset was read. With project_meta_lookup both meta flags
    // come out false, as the literal in the conversion test shows.
    const records::ToolPresetDto record = tool_preset_to_json(preset, project_meta_lookup);
    std::string text;
    records::write_tool_preset_dto(text, record);
    // EXPECT rather than ASSERT, because the function returns a string and a fatal assertion needs
    // a void function. Every test that calls this helper thereby also checks that the two writers
    // agree.
    EXPECT_EQ(json::to_text(records::tool_preset_dto_to_value(record)), text);
    return text;
}

// Comparing parsed properties is looser than comparing text: the JSON library treats 4 and 4.0 as
// equal. Member order still counts, since ordered_json keeps its members in a sequence and
// compares them as such.
Json preset_properties(const tool::ToolPreset& preset) {
    return Json::parse(preset_text(preset))["properties"];
}

// Callers pass nested braces, which the JSON library turns into an object when each inner list is
// a pair starting with a string. That is why an empty bag or a list value has to be spelled
// Json::object() or Json::array(...).
Json write_body(Json properties) {
    return Json{{"tool_id", kToolId}, {"properties", std::move(properties)}};
}

// Each case fails on its whole message, so these texts are part of the contract with clients. A
// tool_id of the wrong type reads as missing, while a name of the wrong type gets its own message;
// a name made of blanks, including a no-break space, counts as missing.
TEST(ToolPresetFromRequest, RefusesTheFirstProblemInRequestOrder) {
    struct Case {
        Json body;
        std::string message;
    };
    // The integer cases sit around the 64-bit limit: 9223372036854775808 is one more than the
    // largest int64_t, so it is refused while converting. 3000000000 fits in 64 bits and converts,
    // then fails in the setter with a different message. In the case that starts with foo, the
    // unknown name would fail in its setter, but rpm's bad text is met earlier, during conversion.
    const std::vector<Case> cases = {
        {Json{{"properties", {{"name", "P"}}}}, "tool_id is required"},
        {Json{{"tool_id", 5}, {"properties", {{"name", "P"}}}}, "tool_id is required"},
        {Json{{"tool_id", "x"}, {"properties", {{"name", "P"}}}}, "tool_id must be a valid UUID"},
        {Json{{"tool_id", kToolId}}, "properties bag is required"},
        {Json{{"tool_id", kToolId}, {"properties", Json::array()}}, "properties bag is required"},
        {write_body(Json::object()), "properties.name is required"},
        {write_body({{"name", nullptr}}), "properties.name is required"},
        {write_body({{"name", " \t\u00a0"}}), "properties.name is required"},
        {write_body({{"name", 5}}), "name requires a string"},
        {write_body({{"name", "P"}, {"rpm", "18000"}}), "rpm requires an integer"},
        {write_body({{"name", "P"}, {"rpm", 1e19}}), "rpm requires an integer"},
        {write_body({{"name", "P"}, {"rpm", 9223372036854775808u}}), "rpm requires an integer"},
        {write_body({{"name", "P"}, {"useChiploadFeed", 1}}), "useChiploadFeed requires a boolean"},
        {write_body({{"name", "P"}, {"hFeedRate", "fast"}}), "hFeedRate requires a number"},
        {write_body({{"name", "P"}, {"coolant", "flood"}}),
         "coolant must be one of: off, stream, mist, air"},
        {write_body({{"name", "P"}, {"leadType", "spiral"}}),
         "leadType must be one of: none, arc, tangent, perpendicular"},
        {write_body({{"name", "P"}, {"direction", 1}}), "direction requires a string enum value"},
        // The entry strategy by the reader of the setup and operation routes.
        {write_body({{"name", "P"}, {"entryStrategy", "ramp"}}),
         "entryStrategy must be an EntryStrategy object or null"},
        {write_body({{"name", "P"}, {"entryStrategy", Json::object()}}),
         "invalid entryStrategy: entry strategy type must be plunge | ramp | slot | helix, got: "
         "null"},
        {write_body({{"name", "P"}, {"entryStrategy", {{"type", "zigzag"}}}}),
         "invalid entryStrategy: entry strategy type must be plunge | ramp | slot | helix, got: "
         "zigzag"},
        {write_body({{"name", "P"}, {"entryStrategy", {{"type", 1}}}}),
         "invalid entryStrategy: type must be a string"},
        {write_body({{"name", "P"}, {"entryStrategy", {{"type", "ramp"}, {"ramp_angle", -4}}}}),
         "invalid entryStrategy: Ramp angle must be positive, got: -4"},
        {write_body(
             {{"name", "P"}, {"entryStrategy", {{"type", "ramp"}, {"ramp_angle", "steep"}}}}),
         "invalid entryStrategy: ramp_angle must be a number"},
        {write_body({{"name", "P"}, {"materials", Json::array({"MDF"})}}),
         "materials requires a string"},
        {write_body({{"name", "P"}, {"foo", 1}}), "Unknown property 'foo' on BaseToolPreset"},
        // The whole bag converts before any setter runs.
        {write_body({{"foo", 1}, {"name", "P"}, {"rpm", "x"}}), "rpm requires an integer"},
        // A value the setter cannot store.
        {write_body({{"name", "P"}, {"rpm", 3000000000}}),
         "Property 'rpm' out of range: 3000000000"},
    };
    for (const Case& c : cases) {
        const auto built = tool_preset_from_request(c.body, kPresetId);
        // Must be fatal: reading error() from a result that holds a preset is undefined. The
        // dumped body names the failing case, since all cases share one loop.
        ASSERT_FALSE(built) << c.body.dump();
        EXPECT_EQ(built.error(), c.message) << c.body.dump();
    }
}

// The request order is scrambled and the spellings mixed, so that the record's order and lower
// case must come from the descriptors and the writer and not from the request.
TEST(ToolPresetFromRequest, ConvertsByDescriptorAndWritesBackInLowerCase) {
    const auto built = tool_preset_from_request(write_body({{"stepover", 0.4},
                                                            {"entryStrategy", {{"type", "RAMP"}}},
                                                            {"coolant", "Mist"},
                                                            {"rpm", 18000.9},
                                                            {"hFeedRate", 1200},
                                                            {"direction", "climb"},
                                                            {"leadType", "Arc"},
                                                            {"laserMode", "ENGRAVE"},
                                                            {"springPass", true},
                                                            {"name", "  Oak roughing "}}),
                                                kPresetId);
    ASSERT_TRUE(built) << built.error();
    // Two dereferences: the first takes the owning pointer out of the result, the second reaches
    // the preset. The reference stays valid as long as built is in scope.
    const tool::ToolPreset& preset = **built;
    EXPECT_EQ(preset.id(), kPresetId);
    // The blank test on names only decides whether a name is present. The outer spaces are kept as
    // sent, so storing a trimmed name would break this line.
    EXPECT_EQ(preset.name(), "  Oak roughing ");
    EXPECT_EQ(preset.tool_id(), Uuid::parse(kToolId).value());
    // A request carries just the tool's id, so the preset knows which tool it belongs to but holds
    // no tool object.
    EXPECT_EQ(preset.tool(), nullptr);
    // An integer property drops the fraction instead of rounding: 18000.9 gives 18000, where
    // rounding would give 18001. The next line shows the opposite direction, an integer 1200
    // stored as the double 1200.0 because the descriptor asks for a double.
    EXPECT_EQ(preset.get_property("rpm").value(), V::of_int(18000));
    EXPECT_EQ(preset.get_property("hFeedRate").value(), V::of_double(1200.0));
    EXPECT_EQ(preset.get_property("coolant").value(), V::of_coolant(prop::Coolant::Mist));
    // The request named a type without a ramp_angle, so the angle falls back to 3.0 degrees.
    EXPECT_EQ(preset.get_property("entryStrategy").value(),
              V::of_entry(prop::EntryStrategy::ramp(3.0)));
    // Every other property has no value.
    EXPECT_EQ(preset.get_property("vFeedRate").value(), std::nullopt);

    // `name` first, then descriptor order whatever the request's order;
    // numbers in their short form.
    EXPECT_EQ(preset_text(preset),
              "{\"id\":\"0b7c9d1e-2f3a-4b5c-8d6e-7f8091a2b3c4\","
              "\"tool_id\":\"1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d\","
              "\"properties\":{\"name\":\"  Oak roughing \",\"hFeedRate\":1200.0,\"rpm\":18000,"
              "\"stepover\":0.4,\"direction\":\"climb\","
              "\"entryStrategy\":{\"type\":\"ramp\",\"ramp_angle\":3.0},\"coolant\":\"mist\","
              "\"springPass\":true,\"leadType\":\"arc\",\"laserMode\":\"engrave\"},"
              "\"meta\":{\"is_default\":false,\"is_user_modified\":false}}");

    // The record read back as a write request gives the same values.
    const Json record = Json::parse(preset_text(preset));
    // The request's own spellings are gone by now, so this shows that the written form is stable:
    // reading it and writing it again changes nothing. The fields are compared as well as the
    // text, because a value lost by the writer would be missing from both texts.
    const auto again = tool_preset_from_request(
        Json{{"tool_id", record["tool_id"]}, {"properties", record["properties"]}}, kPresetId);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)->fields(), preset.fields());
    EXPECT_EQ(preset_text(**again), preset_text(preset));
}

// Each case follows one strategy through reading, storing and writing. The type is matched
// whatever its case, and the angle is kept for ramp, slot and helix.
TEST(ToolPresetFromRequest, EntryStrategies) {
    struct Case {
        Json entry;
        prop::EntryStrategy expected;
        Json written;
    };
    // The plunge case sends an angle of 7, which is dropped and written as null. A ramp whose
    // angle is null is treated like one without an angle and gets 3.0. An integer angle such as 4
    // is stored as 4.0.
    const std::vector<Case> cases = {
        {{{"type", "plunge"}, {"ramp_angle", 7}},
         prop::EntryStrategy::plunge(),
         {{"type", "plunge"}, {"ramp_angle", nullptr}}},
        {{{"type", "Ramp"}, {"ramp_angle", 5.5}},
         prop::EntryStrategy::ramp(5.5),
         {{"type", "ramp"}, {"ramp_angle", 5.5}}},
        {{{"type", "ramp"}, {"ramp_angle", nullptr}},
         prop::EntryStrategy::ramp(3.0),
         {{"type", "ramp"}, {"ramp_angle", 3.0}}},
        {{{"type", "SLOT"}, {"ramp_angle", 4}},
         prop::EntryStrategy::slot(4.0),
         {{"type", "slot"}, {"ramp_angle", 4.0}}},
        {{{"type", "helix"}, {"ramp_angle", 10}},
         prop::EntryStrategy::helix(10.0),
         {{"type", "helix"}, {"ramp_angle", 10.0}}},
    };
    for (const Case& c : cases) {
        const auto built = tool_preset_from_request(
            write_body({{"name", "P"}, {"entryStrategy", c.entry}}), kPresetId);
        ASSERT_TRUE(built) << built.error();
        EXPECT_EQ((*built)->get_property("entryStrategy").value(), V::of_entry(c.expected))
            << c.entry.dump();
        EXPECT_EQ(preset_properties(**built)["entryStrategy"], c.written) << c.entry.dump();
    }
    // The engine's strategies that no request can set travel as a plunge.
    for (const auto& entry : {prop::EntryStrategy::laser(), prop::EntryStrategy::none()}) {
        // Both strategies collapse to the same JSON, so a preset holding one of them comes back
        // from a write and read as a plunge. The conversion is called directly because no request
        // body can produce these values.
        EXPECT_EQ(tool_property_value_to_json(V::of_entry(entry)),
                  (Json{{"type", "plunge"}, {"ramp_angle", nullptr}}));
    }
}

// The alias is resolved on the bag before conversion, so it affects both the stored value and the
// order in which later problems are found.
TEST(ToolPresetFromRequest, MaterialAliasAndClearing) {
    // `material` alone becomes `materials`.
    auto built =
        tool_preset_from_request(write_body({{"name", "P"}, {"material", "MDF"}}), kPresetId);
    ASSERT_TRUE(built) << built.error();
    // A single text becomes a list with one entry, since the field holds a list of material names.
    EXPECT_EQ((*built)->fields().materials, std::vector<std::string>{"MDF"});

    // With both, `material` wins.
    built = tool_preset_from_request(
        write_body({{"materials", "Oak, Ash"}, {"material", "MDF"}, {"name", "P"}}), kPresetId);
    ASSERT_TRUE(built) << built.error();
    // The alias replaces the whole value: nothing of "Oak, Ash" is merged in, even though
    // materials came first in the request.
    EXPECT_EQ((*built)->fields().materials, std::vector<std::string>{"MDF"});

    // `material` leaves its place to the bag's last member: here that
    // member's bad value is then met before `rpm`'s.
    built = tool_preset_from_request(
        write_body({{"name", "P"}, {"material", "MDF"}, {"rpm", "x"}, {"hFeedRate", "y"}}),
        kPresetId);
    // After name, P and the alias, the bag held rpm and then hFeedRate. Taking material out moves
    // hFeedRate into its slot, giving name, hFeedRate, rpm, so "y" fails first. An erase that
    // shifts the members down would report rpm instead and break the next check.
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "hFeedRate requires a number");

    // null clears: the record then has no such member.
    built =
        tool_preset_from_request(write_body({{"name", "P"}, {"hFeedRate", nullptr}}), kPresetId);
    ASSERT_TRUE(built) << built.error();
    // The cleared property is left out of the record, not written as null. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(preset_properties(**built), (Json{{"name", "P"}}));
}

TEST(ToolPresetRecord, NoToolAndNoName) {
    // Built through create because the request path refuses an empty name and a missing tool_id;
    // the record writer must still cope with a preset in that state.
    const auto preset =
        tool::ToolPreset::create(kPresetId, "", std::nullopt, nullptr, std::nullopt);
    const Json record = Json::parse(preset_text(*preset));
    // A missing tool is written as an empty string and not as null or a left-out member. The name
    // is likewise written even when empty, unlike the other properties without a value.
    EXPECT_EQ(record["tool_id"], "");
    EXPECT_EQ(record["properties"], (Json{{"name", ""}}));

    // The lookup answers the meta member, asked once for "preset" and its id.
    std::vector<std::string> asked;
    // This lookup answers with is_default set, which differs from the all-false flags elsewhere,
    // so the flags can only have come from the callback. It also logs its calls to show the kind
    // and the id it is given.
    const records::ToolPresetDto dto =
        tool_preset_to_json(*preset, [&](std::string_view kind, const Uuid& id) {
            asked.push_back(std::string(kind) + " " + id.to_string());
            return records::LibraryMeta{.is_default = true, .is_user_modified = false};
        });
    // Comparing the whole list checks the number of calls as well as the arguments: a second
    // lookup for the same record would add an entry and fail.
    EXPECT_EQ(asked, std::vector<std::string>{"preset " + kPresetId.to_string()});
    EXPECT_TRUE(dto.meta.is_default);
    EXPECT_FALSE(dto.meta.is_user_modified);
}

// With no descriptor the JSON kind alone picks the stored type. This is also the path an unknown
// name such as foo takes before its setter refuses it.
TEST(PropertyBag, ConvertsWithoutADescriptorByJsonKind) {
    const std::vector<prop::PropertyDescriptor> none;
    // Parsed from text so that the spelling decides the number kind: 7 is an integer, while 1e2 is
    // a floating value although it is whole. 9223372036854775808 parses as an unsigned integer too
    // large for int64_t and therefore becomes a double, which holds it exactly because it is 2 to
    // the power 63.
    const Json bag = Json::parse(
        R"({"a":null,"b":true,"c":7,"d":-7,"e":1.5,"f":1e2,"g":9223372036854775808,"h":"t",)"
        R"("i":[1,2.5],"j":{"k":"v"}})");
    const auto converted = convert_property_bag(bag, none, none);
    ASSERT_TRUE(converted) << converted.error();
    const PropertyList expected = {
        {"a", std::nullopt},
        {"b", V::of_bool(true)},
        {"c", V::of_int(7)},
        {"d", V::of_int(-7)},
        {"e", V::of_double(1.5)},
        {"f", V::of_double(100.0)},
        {"g", V::of_double(9223372036854775808.0)},
        {"h", V::of_text("t")},
        {"i", V::of_text("[1,2.5]")},
        {"j", V::of_text("{\"k\":\"v\"}")},
    };
    // The comparison covers order too, because a property list is a sequence of pairs. A null
    // stays in the list as a key without value, which is what later lets a setter clear the
    // property; arrays and objects become their compact JSON text.
    EXPECT_EQ(*converted, expected);
}

TEST(PropertyBag, TypedConversions) {
    // The name n is listed twice, as int and later as double. The value 2 must come out as the
    // double 2.0; if the first descriptor counted, it would be the integer 2.
    const std::vector<prop::PropertyDescriptor> primary = {
        prop::PropertyDescriptor("n", "int", std::nullopt, std::nullopt, std::nullopt),
        prop::PropertyDescriptor("odd", "vec3", std::nullopt, std::nullopt, std::nullopt),
        prop::PropertyDescriptor("shape", "enum:Shape", std::nullopt, std::nullopt, std::nullopt),
        prop::PropertyDescriptor("lead", "enum:LeadType", std::nullopt, std::nullopt, std::nullopt),
        // The last descriptor of a name counts.
        prop::PropertyDescriptor("n", "double", std::nullopt, std::nullopt, std::nullopt),
    };
    // The name m is found just here, so its cases show that the second list is searched when the
    // first has no such name.
    const std::vector<prop::PropertyDescriptor> secondary = {
        prop::PropertyDescriptor("m", "int", std::nullopt, std::nullopt, std::nullopt),
    };
    struct Case {
        Json bag;
        std::expected<PropertyList, std::string> expected;
    };
    // Fractions are cut towards zero: -2.9 gives -2, not -3. The smallest int64_t is written as a
    // subtraction because its digits without the sign do not fit a signed literal. 9.3e18 lies
    // above the limit of about 9.22e18 and is refused, not clamped. Enum text is matched whatever
    // its case and held in upper case, so "tAnGeNt" becomes "TANGENT".
    const std::vector<Case> cases = {
        {Json{{"n", 2}}, PropertyList{{"n", V::of_double(2.0)}}},
        {Json{{"m", -2.9}}, PropertyList{{"m", V::of_int(-2)}}},
        {Json{{"m", -9223372036854775807LL - 1}},
         PropertyList{{"m", V::of_int(std::numeric_limits<int64_t>::min())}}},
        {Json{{"m", 9.3e18}}, std::unexpected(std::string("m requires an integer"))},
        {Json{{"m", nullptr}, {"n", nullptr}},
         PropertyList{{"m", std::nullopt}, {"n", std::nullopt}}},
        {Json{{"odd", 1}},
         std::unexpected(std::string("unsupported descriptor type for property 'odd': vec3"))},
        {Json{{"shape", "round"}},
         std::unexpected(std::string("unknown enum type 'Shape' for property 'shape'"))},
        {Json{{"lead", "tAnGeNt"}}, PropertyList{{"lead", V::of_enum("TANGENT")}}},
    };
    for (const Case& c : cases) {
        // Comparing two results checks success and failure alike: they are equal when both hold
        // equal lists or both hold equal messages, so no separate assertion is needed.
        EXPECT_EQ(convert_property_bag(c.bag, primary, secondary), c.expected) << c.bag.dump();
    }
}

// The fixed list every constructor accepts.
PropertyList sample_list() {
    // The list is a superset: each constructor takes the keys it needs and ignores the rest, as
    // the laser ignores flutes. The name is present but empty, which is accepted here, whereas a
    // preset request with an empty name is refused.
    return {
        {"name", V::of_text("")},           {"diameter", V::of_double(6.0)},
        {"height", V::of_double(20.0)},     {"shankWidth", V::of_double(6.0)},
        {"flutes", V::of_int(2)},           {"angle", V::of_double(60.0)},
        {"tipDiameter", V::of_double(0.1)}, {"taperAngle", V::of_double(5.0)},
    };
}

TEST(ToolKinds, TheTableInItsOrderBuildsEveryKindFromTheSampleList) {
    const std::vector<std::vector<std::string>> expected = {
        {"flat_endmill", "Flat Endmill", "Flat Endmills"},
        {"ball_endmill", "Ball Endmill", "Ball Endmills"},
        {"vbit", "V-Bit", "V-Bits"},
        {"tapered_ball_endmill", "Tapered Ball", "Tapered Ball"},
        {"burr_endmill", "Burr", "Burrs"},
        {"drill", "Drill", "Drills"},
        {"laser", "Laser", "Lasers"},
        {"drag_engraver", "Drag Engraver", "Drag Engravers"},
    };
    // Fatal because the loop indexes expected by table position. Adding a kind or reordering the
    // table must be matched here, since the order itself is checked.
    ASSERT_EQ(TOOL_KINDS.size(), expected.size());
    const Uuid id = Uuid::new_v4();
    for (size_t i = 0; i < TOOL_KINDS.size(); ++i) {
        const ToolKindEntry& row = TOOL_KINDS[i];
        EXPECT_EQ(
            (std::vector<std::string>{std::string(row.discriminator()),
                                      std::string(row.display_name), std::string(row.category)}),
            expected[i]);
        // The address is compared, not the content: the search must hand back the table's own row,
        // which is why row above is a reference and not a copy.
        EXPECT_EQ(find_tool_kind(row.discriminator()), &row);
        const auto built = row.build(id, sample_list());
        ASSERT_TRUE(built) << row.discriminator() << ": " << built.error();
        const tool::Tool& made = **built;
        EXPECT_EQ(made.id(), id);
        EXPECT_EQ(made.name(), "");
        // Exactly its own row recognises it.
        for (const ToolKindEntry& other : TOOL_KINDS)
            EXPECT_EQ(other.is_kind(made), &other == &row) << other.discriminator();
        // A constructor leaves manufacturer, part number, tool number and the like at their
        // defaults; they are set afterwards through the tool's setters.
        EXPECT_EQ(made.bookkeeping(), tool::Bookkeeping{});
        EXPECT_EQ(tool_to_json(made, project_meta_lookup).kind, row.discriminator());
    }
    // The searched word ends several discriminators, so this rules out a partial match. An unknown
    // kind gives a null pointer, which callers have to test before use.
    EXPECT_EQ(find_tool_kind("endmill"), nullptr);
    // The drill's angle sits on the lower bound; the engraver is rigid with
    // the default cutting height and the given angle and tip.
    const auto drag = build_drag_engraver(id, sample_list());
    ASSERT_TRUE(drag);
    const auto& spec = (*drag)->as<tool::DragEngraver>()->spec();
    // The sample list has neither springLoaded nor cuttingHeight, so both come from defaults,
    // while the overall height is taken from height.
    EXPECT_FALSE(spec.spring_loaded);
    EXPECT_EQ(spec.cutting_height, 20.0);
    EXPECT_EQ(spec.overall_height, 20.0);
    EXPECT_EQ(spec.angle, 60.0);
    EXPECT_EQ(spec.tip_diameter, 0.1);
}

// The list with `changes` applied: a value replaces the key's first pair, a
// key without value removes every pair of it; keys not present are added
// at the end.
PropertyList edited(PropertyList list, const PropertyList& changes) {
    // The list arrives by value, so the caller's copy stays as it was. Changes are applied in
    // order, and a later change to the same key sees the result of the earlier one.
    for (const auto& [key, value] : changes) {
        if (!value) {
            // Every pair of the key goes, not just the first; otherwise a second pair would move
            // up, be read in its place and defeat the test of a missing property.
            std::erase_if(list, [&](const auto& pair) { return pair.first == key; });
            continue;
        }
        // Replacing the first pair is enough because the constructors read the first pair of a
        // key.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const auto& pair) { return pair.first == key; });
        if (it != list.end())
            it->second = value;
        else
            list.emplace_back(key, value);
    }
    return list;
}

// Several cases hold two problems at once, which fixes the order of the checks and not just their
// texts. Swapping two reads or checks in a constructor changes which message a client sees.
TEST(ToolKinds, ReportTheFirstProblemInReadOrder) {
    struct Case {
        ToolBuild build;
        PropertyList changes;
        std::string message;
    };
    // The V-bit lacks both angle and name and reports angle, so its name is read later. Flutes of
    // 0.5 are cut to 0 before the minimum of 1 is tested, hence "got: 0". The text "2" is not
    // parsed as a number. A spring-loaded engraver without a nominal width fails like one with
    // width 0, and does so before its cutting height of 0.0 is looked at.
    const std::vector<Case> cases = {
        {build_vbit,
         {{"angle", std::nullopt}, {"name", std::nullopt}},
         "property 'angle' is required"},
        {build_vbit, {{"shankWidth", V::of_double(0.0)}}, "Diameter must be positive, got: 0.0"},
        {build_tapered_ball_endmill,
         {{"shankWidth", V::of_int(0)}},
         "Diameter must be positive, got: 0.0"},
        {build_drill,
         {{"angle", V::of_double(59.9)}},
         "A drill's point angle must be 60\u00b0 to 180\u00b0, not 59.9\u00b0"},
        // The dimensions are checked before the point angle.
        {build_drill,
         {{"angle", V::of_double(10.0)}, {"height", V::of_double(-2.5)}},
         "Height must be positive, got: -2.5"},
        {build_flat_endmill,
         {{"flutes", V::of_double(0.5)}},
         "Flute count must be at least 1, got: 0"},
        {build_flat_endmill,
         {{"flutes", V::of_text("2")}},
         "property 'flutes' requires an integer, got: 2"},
        {build_flat_endmill,
         {{"diameter", V::of_bool(true)}},
         "property 'diameter' requires a number, got: true"},
        {build_ball_endmill, {{"name", V::of_int(5)}}, "property 'name' requires a string, got: 5"},
        {build_burr_endmill,
         {{"height", V::of_coolant(prop::Coolant::Mist)}},
         "property 'height' requires a number, got: Coolant(Mist)"},
        {build_laser,
         {{"modelName", V::of_direction(prop::CutDirection::Climb)}},
         "property 'modelName' requires a string, got: Direction(Climb)"},
        {build_laser,
         {{"maxPower", V::of_laser_mode(prop::LaserMode::Engrave)}},
         "property 'maxPower' requires an integer, got: LaserMode(Engrave)"},
        {build_laser,
         {{"spotSizeX", V::of_entry(prop::EntryStrategy::ramp(5.0))}},
         "property 'spotSizeX' requires a number, got: Entry(Ramp { angle: 5.0 })"},
        {build_laser,
         {{"name", std::nullopt}, {"spotSizeY", V::of_double(1e-5)}},
         "property 'name' is required"},
        {build_drag_engraver,
         {{"springLoaded", V::of_bool(true)}, {"cuttingHeight", V::of_double(0.0)}},
         "nominal_scribe_width must be positive for a spring-loaded drag engraver"},
        {build_drag_engraver,
         {{"springLoaded", V::of_bool(true)}, {"nominalScribeWidth", V::of_int(0)}},
         "nominal_scribe_width must be positive for a spring-loaded drag engraver"},
        {build_drag_engraver,
         {{"cuttingHeight", V::of_double(0.0)}, {"shankWidth", V::of_double(0.0)}},
         "Cutting height must be positive, got: 0.0"},
        {build_drag_engraver,
         {{"shankWidth", V::of_double(-1.0)}},
         "Shank width must be positive, got: -1.0"},
        {build_drag_engraver,
         {{"angle", V::of_double(-5.0)}},
         "Angle must be non-negative, got: -5.0"},
        {build_drag_engraver, {{"shankWidth", std::nullopt}}, "property 'shankWidth' is required"},
        {build_drag_engraver,
         {{"angle", V::of_text("wide")}},
         "property 'angle' requires a number, got: wide"},
    };
    const Uuid id = Uuid::new_v4();
    for (const Case& c : cases) {
        // The sample list is rebuilt for each case, so the changes of one case cannot leak into
        // the next.
        const auto built = c.build(id, edited(sample_list(), c.changes));
        ASSERT_FALSE(built) << c.message;
        EXPECT_EQ(built.error(), c.message);
    }
    // Only the first pair of a key counts.
    PropertyList list = sample_list();
    // The pair in front has no value, and the search stops there: the name counts as missing
    // although the sample's own pair still follows. edited() cannot make this list, since it
    // treats a key without value as a removal.
    list.insert(list.begin(), {"name", std::nullopt});
    EXPECT_EQ(build_flat_endmill(id, list).error(), "property 'name' is required");
}

TEST(ToolKinds, ReadersAndDefaults) {
    const Uuid id = Uuid::new_v4();
    // flutes 2.9 gives 2; diameter given as an Int; overall height = height.
    auto flat = build_flat_endmill(
        id, edited(sample_list(), {{"flutes", V::of_double(2.9)}, {"diameter", V::of_int(6)}}));
    ASSERT_TRUE(flat) << flat.error();
    const auto& dims = (*flat)->as<tool::FlatEndmill>()->dims();
    // 2.9 is cut to 2, the same rule as for preset integers. The integer diameter 6 is widened to
    // 6.0 without complaint.
    EXPECT_EQ(dims.flutes, 2);
    EXPECT_EQ(dims.diameter, 6.0);
    EXPECT_EQ(dims.overall_height, 20.0);

    // Integers clamp to 32 bits.
    for (const auto& [given, stored] :
         std::vector<std::pair<double, int32_t>>{{1e12, std::numeric_limits<int32_t>::max()},
                                                 {-1e12, std::numeric_limits<int32_t>::min()},
                                                 {-7.9, -7}}) {
        // Values beyond 32 bits are clamped here, so 1e12 is stored as 2147483647, whereas a
        // preset's rpm of 3000000000 is refused. The -7.9 case shows cutting towards zero, and
        // also that a negative power is accepted.
        const auto laser = build_laser(
            id, PropertyList{{"name", V::of_text("L")}, {"maxPower", V::of_double(given)}});
        ASSERT_TRUE(laser) << laser.error();
        EXPECT_EQ((*laser)->as<tool::LaserTool>()->spec().max_power, stored) << given;
    }
    // A laser with only a name.
    const auto laser = build_laser(id, PropertyList{{"name", V::of_text("L")}});
    ASSERT_TRUE(laser);
    // With just a name given, no other laser property is required and the whole spec equals a
    // default one, so changing a default in LaserSpec needs no change here.
    EXPECT_EQ((*laser)->as<tool::LaserTool>()->spec(), tool::LaserSpec{});

    // A diameter given for a V-bit has no effect; a tapered ball end mill no
    // taller than half its tip takes the tip as its diameter.
    const auto vbit = build_vbit(id, edited(sample_list(), {{"diameter", V::of_double(99.0)}}));
    ASSERT_TRUE(vbit);
    // The diameter follows from the tip, the height and the angle: 0.1 + 40.0 * half_tan(60.0),
    // not the 99.0 given. The comparison of doubles is exact, so the formula here has to round the
    // same way as the one in the class.
    EXPECT_EQ((*vbit)->as<tool::VBit>()->dims().diameter, 0.1 + 2.0 * 20.0 * tool::half_tan(60.0));
    // A height of 1.5 is exactly half of the tip diameter 3.0, the largest height at which the tip
    // alone sets the diameter. The taper angle of 5.0 then adds nothing.
    const auto tapered = build_tapered_ball_endmill(
        id,
        edited(sample_list(), {{"tipDiameter", V::of_double(3.0)}, {"height", V::of_double(1.5)}}));
    ASSERT_TRUE(tapered) << tapered.error();
    EXPECT_EQ((*tapered)->as<tool::TaperedBallEndmill>()->dims().diameter, 3.0);

    // "springLoaded" as a text is rigid; a rigid engraver ignores a nominal
    // width; a first cuttingHeight without value takes the default.
    PropertyList drag_list = edited(sample_list(), {{"springLoaded", V::of_text("true")},
                                                    {"nominalScribeWidth", V::of_double(-1.0)}});
    drag_list.insert(drag_list.begin(), {"cuttingHeight", std::nullopt});
    // The list now holds cuttingHeight twice, first without a value and last with 5.0. The result
    // of 20.0 below shows that the later pair is not used as a fallback.
    drag_list.emplace_back("cuttingHeight", V::of_double(5.0));
    const auto drag = build_drag_engraver(id, drag_list);
    ASSERT_TRUE(drag) << drag.error();
    const auto& spec = (*drag)->as<tool::DragEngraver>()->spec();
    // A text is not read as a boolean, and here it gives the default instead of an error, unlike
    // the number readers, which refuse a text.
    EXPECT_FALSE(spec.spring_loaded);
    // The width of -1.0 would be refused on a spring-loaded engraver; on a rigid one it is dropped
    // and 0.0 is stored.
    EXPECT_EQ(spec.nominal_scribe_width, 0.0);
    EXPECT_EQ(spec.cutting_height, 20.0);

    const auto spring = build_drag_engraver(
        id, edited(sample_list(),
                   {{"springLoaded", V::of_bool(true)}, {"nominalScribeWidth", V::of_int(1)}}));
    ASSERT_TRUE(spring) << spring.error();
    EXPECT_EQ((*spring)->as<tool::DragEngraver>()->spec().nominal_scribe_width, 1.0);

    // Drill point angles on the upper bound.
    EXPECT_TRUE(build_drill(id, edited(sample_list(), {{"angle", V::of_double(180.0)}})));
}

TEST(ToolRecord, PropertiesFollowTheToolsDescriptors) {
    const Uuid id = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
    // value() throws if the build fails, which ends the test, so no assertion is needed. The
    // pointer is not const because the bookkeeping setters are called on the tool further down.
    auto flat = build_flat_endmill(id, sample_list()).value();
    // The whole text is compared to fix the number forms, such as 6.0 against 2, which a
    // comparison of parsed JSON would not notice. Manufacturer and part number are absent while
    // unset, but a tool number of 0 and a manualToolChange of false are written.
    EXPECT_EQ(
        [&] {
            std::string text;
            records::write_tool_dto(text, tool_to_json(*flat, project_meta_lookup));
            return text;
        }(),
        "{\"id\":\"00000000-0000-4000-8000-00000000000a\",\"kind\":\"flat_endmill\","
        "\"properties\":{\"name\":\"\",\"diameter\":6.0,\"height\":20.0,\"shankWidth\":6.0,"
        "\"flutes\":2,\"toolNumber\":0,\"manualToolChange\":false,\"overallHeight\":20.0},"
        "\"meta\":{\"is_default\":false,\"is_user_modified\":false},\"origin_ids\":[]}");

    // Set bookkeeping shows; origin ids in stored order.
    flat->set_manufacturer("Acme");
    flat->set_part_number("X-1");
    flat->set_tool_number(7);
    const Uuid later = Uuid::parse("ffffffff-0000-4000-8000-000000000001").value();
    const Uuid earlier = Uuid::parse("00000000-0000-4000-8000-000000000002").value();
    // The id that sorts last is added first, so a record that sorted its origin ids would fail the
    // check on origin_ids.
    flat->add_origin_id(later);
    flat->add_origin_id(earlier);
    const records::ToolDto record = tool_to_json(*flat, project_meta_lookup);
    std::string text;
    records::write_tool_dto(text, record);
    EXPECT_EQ(json::to_text(records::tool_dto_to_value(record)), text);
    const Json json = Json::parse(text);
    // Once set, manufacturer and partNumber appear between flutes and toolNumber. Since member
    // order counts in this comparison, moving a descriptor shows up here.
    EXPECT_EQ(json["properties"],
              Json::parse(R"({"name":"","diameter":6.0,"height":20.0,"shankWidth":6.0,"flutes":2,)"
                          R"("manufacturer":"Acme","partNumber":"X-1","toolNumber":7,)"
                          R"("manualToolChange":false,"overallHeight":20.0})"));
    EXPECT_EQ(json["origin_ids"], (Json{later.to_string(), earlier.to_string()}));

    // A rigid drag engraver has no nominal width (null); a spring-loaded one
    // its number.
    const auto rigid = build_drag_engraver(id, sample_list()).value();
    const Json rigid_properties = tool_to_json(*rigid, project_meta_lookup).properties;
    // The spec of a rigid engraver stores 0.0 for the nominal width, but the record gives null, so
    // a reader can tell "not applicable" from a measured width.
    EXPECT_EQ(rigid_properties,
              Json::parse(R"({"name":"","springLoaded":false,"nominalScribeWidth":null,)"
                          R"("angle":60.0,"tipDiameter":0.1,"cuttingHeight":20.0,"shankWidth":6.0,)"
                          R"("toolNumber":0,"manualToolChange":false,"overallHeight":20.0})"));
    const auto spring =
        build_drag_engraver(id, edited(sample_list(), {{"springLoaded", V::of_bool(true)},
                                                       {"nominalScribeWidth", V::of_double(0.3)}}))
            .value();
    EXPECT_EQ(tool_to_json(*spring, project_meta_lookup).properties["nominalScribeWidth"], 0.3);

    // A V-bit and a tapered ball end mill derive their cutting diameter;
    // their records show it after the name, as every end mill's does.
    const auto key_list = [](const Json& properties) {
        // items() walks the members in stored order, so the resulting list shows the order in
        // which the record writes them.
        std::vector<std::string> keys;
        for (const auto& [key, value] : properties.items())
            keys.push_back(key);
        return keys;
    };
    const auto vbit = build_vbit(id, sample_list()).value();
    const Json vbit_properties = tool_to_json(*vbit, project_meta_lookup).properties;
    EXPECT_EQ(key_list(vbit_properties),
              (std::vector<std::string>{"name", "diameter", "height", "shankWidth", "flutes",
                                        "angle", "tipDiameter", "toolNumber", "manualToolChange",
                                        "overallHeight"}));
    // Compared with the tool's own value, so this checks that the record carries the derived
    // diameter; the formula itself is checked in the test of readers and defaults.
    EXPECT_EQ(vbit_properties["diameter"], vbit->as<tool::VBit>()->dims().diameter);
    const auto tapered = build_tapered_ball_endmill(id, sample_list()).value();
    const Json tapered_properties = tool_to_json(*tapered, project_meta_lookup).properties;
    EXPECT_EQ(key_list(tapered_properties),
              (std::vector<std::string>{"name", "diameter", "height", "shankWidth", "flutes",
                                        "tipDiameter", "taperAngle", "toolNumber",
                                        "manualToolChange", "overallHeight"}));
    EXPECT_EQ(tapered_properties["diameter"],
              tapered->as<tool::TaperedBallEndmill>()->dims().diameter);

    // A laser without a model name: the empty text.
    const auto laser = build_laser(id, PropertyList{{"name", V::of_text("L")}}).value();
    // An unset model name is still written, unlike an unset manufacturer, which is left out of the
    // record.
    EXPECT_EQ(tool_to_json(*laser, project_meta_lookup).properties["modelName"], "");

    // The caller's lookup decides `meta`.
    const records::ToolDto library =
        tool_to_json(*laser, [&](std::string_view kind, const Uuid& of) {
            // These checks run only if the lookup is called. The flag tested after the call is
            // true just because this callback set it, so that check also proves that the call took
            // place.
            EXPECT_EQ(kind, "tool");
            EXPECT_EQ(of, id);
            return records::LibraryMeta{.is_default = false, .is_user_modified = true};
        });
    EXPECT_TRUE(library.meta.is_user_modified);
}

TEST(ToolRecord, ListAnswers) {
    const auto empty = tool_list_response({});
    EXPECT_EQ(empty.status, 200u);
    // An empty list must still be a JSON array, not an empty body or null, so that clients can
    // parse it like any other answer.
    EXPECT_EQ(empty.body, "[]");
    EXPECT_EQ(tool_preset_list_response({}).body, "[]");
    // Both tools share one id on purpose or not, the answer keeps both: the list is written as
    // given, without merging records by id.
    const Uuid id = Uuid::new_v4();
    const auto a = build_burr_endmill(id, sample_list()).value();
    const auto b = build_laser(id, PropertyList{{"name", V::of_text("L")}}).value();
    const auto list = tool_list_response(
        {tool_to_json(*a, project_meta_lookup), tool_to_json(*b, project_meta_lookup)});
    const Json json = Json::parse(list.body);
    // Fatal because the elements are read by index next, and indexing a const JSON array past its
    // end is undefined. The two kinds then show that the given order is kept.
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["kind"], "burr_endmill");
    EXPECT_EQ(json[1]["kind"], "laser");
    ASSERT_EQ(list.headers.size(), 1u);
    EXPECT_EQ(list.headers[0].second, "application/json");
}

}  // namespace
}  // namespace velloran_server::http::tools::tool_records_test
