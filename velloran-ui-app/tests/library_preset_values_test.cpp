// A preset's form texts with their defaults, and the body of a preset
// write.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "velloran_ui_app/controllers/library/preset_values.hpp"

namespace velloran_ui_app::library_preset_values_test {
namespace {

using namespace controllers::library;
using records::JsonValue;

// The ids are fixed because only the properties matter to these tests.
records::ToolPresetDto preset(JsonValue properties) {
    records::ToolPresetDto p;
    p.id = "p1";
    p.tool_id = "t1";
    p.properties = std::move(properties);
    return p;
}

// An empty object stands for a preset that stores nothing. Flags then show as "false" and choices
// as a concrete word such as "climb"; of the number fields only rpm and passes have a default, the
// others show an empty text.
TEST(LibraryPresetValues, MissingValuesShowTheFormsDefaults) {
    const FormValues values = preset_form_values(preset(JsonValue::object()));
    const FormValues expected = {
        {"name", ""},           {"materials", ""},        {"h_feed", ""},
        {"v_feed", ""},         {"rpm", "18000"},         {"depth_of_cut", ""},
        {"stepover", ""},       {"chipload", ""},         {"use_chipload_feed", "false"},
        {"direction", "climb"}, {"entry", "plunge"},      {"ramp_angle", ""},
        {"finish_pass", ""},    {"spring_pass", "false"}, {"clear_shoulders", "false"},
        {"coolant", "off"},     {"laser_mode", "cut"},    {"laser_feed", ""},
        {"laser_power", ""},    {"passes", "1"},          {"z_step", ""},
        {"cut_depth", ""},      {"bridge_x", ""},         {"bridge_y", ""},
        {"bridge_xy", ""},      {"lead_type", "none"},    {"lead_radius", ""},
        {"lead_length", ""},    {"lead_overlap", ""},
    };
    // Compares the whole map, so a key that is added, dropped or renamed fails here too, not just
    // a changed default.
    EXPECT_EQ(values, expected);
}

TEST(LibraryPresetValues, PropertiesShowByTheirType) {
    struct Case {
        JsonValue properties;
        std::string key;
        std::string text;
    };
    // Integer fields take JSON integers only: rpm 12000.0 falls back to 18000 and power 80.5 to an
    // empty text, while -5 passes unclamped. hFeedRate fills both h_feed and laser_feed. Materials
    // are split at commas, trimmed, freed of empty names and joined again with ", ", duplicates
    // kept. A null strategy type discards the whole strategy, so its ramp_angle of 5 shows as
    // empty. A flag must be a JSON boolean, and 1e-7 is spelled out without an exponent.
    const Case cases[] = {
        {{{"rpm", 12000}}, "rpm", "12000"},
        {{{"rpm", 12000.0}}, "rpm", "18000"},
        {{{"rpm", -5}}, "rpm", "-5"},
        {{{"numPasses", 4}}, "passes", "4"},
        {{{"power", 80.5}}, "laser_power", ""},
        {{{"power", 80}}, "laser_power", "80"},
        {{{"hFeedRate", 1200}}, "h_feed", "1200"},
        {{{"hFeedRate", 1200}}, "laser_feed", "1200"},
        {{{"vFeedRate", 0.25}}, "v_feed", "0.25"},
        {{{"materials", "Oak,Birch"}}, "materials", "Oak, Birch"},
        {{{"materials", " Oak ,, Oak "}}, "materials", "Oak, Oak"},
        {{{"entryStrategy", {{"type", "ramp"}, {"ramp_angle", 5}}}}, "entry", "ramp"},
        {{{"entryStrategy", {{"type", "ramp"}, {"ramp_angle", 5}}}}, "ramp_angle", "5"},
        {{{"entryStrategy", {{"type", nullptr}, {"ramp_angle", 5}}}}, "entry", "plunge"},
        {{{"entryStrategy", {{"type", nullptr}, {"ramp_angle", 5}}}}, "ramp_angle", ""},
        {{{"springPass", true}}, "spring_pass", "true"},
        {{{"springPass", "true"}}, "spring_pass", "false"},
        {{{"direction", 3}}, "direction", "climb"},
        {{{"leadType", "arc"}}, "lead_type", "arc"},
        {{{"zStep", 1e-7}}, "z_step", "0.0000001"},
    };
    for (const Case& c : cases) {
        // `at` throws on a key the form lacks, so a mistyped key can't pass as an empty text.
        EXPECT_EQ(preset_form_values(preset(c.properties)).at(c.key), c.text)
            << c.properties.dump() << " " << c.key;
    }
}

TEST(LibraryPresetWrite, OnlyPresentValuesInTheBodysOrder) {
    // Without materials the body holds the name alone: an absent optional leaves no key, not a
    // null one.
    const PresetRecord name_only = PresetRecord::empty("t9", "Plain", std::nullopt);
    const ToolPresetWrite plain = preset_write_body(name_only);
    EXPECT_EQ(plain.tool_id, "t9");
    EXPECT_EQ(plain.properties, (JsonValue{{"name", "Plain"}}));

    // The fields are set in reverse of the body's order, which shows that preset_write_body fixes
    // the order and the assignments don't.
    PresetRecord r = PresetRecord::empty("t9", "Full", "Oak, MDF");
    r.lead_overlap = 0.5;
    r.lead_type = "arc";
    r.min_bridge_xy = 1.0;
    r.num_passes = 2;
    r.power = -1;
    r.laser_mode = "fill";
    r.entry_strategy = records::PresetEntryStrategy{"helix", std::nullopt};
    // False is a present value and has to be written; testing the flag itself instead of its
    // presence would lose it.
    r.use_chipload_feed = false;
    r.chipload = 0.02;
    r.stepover = 0.4;
    r.rpm = 18000;
    // JSON has no infinity, so the key stays with null, unlike an absent optional, whose key is
    // left out.
    r.h_feed_rate = std::numeric_limits<double>::infinity();
    EXPECT_EQ(preset_write_body(r).properties, (JsonValue{{"name", "Full"},
                                                          {"materials", "Oak, MDF"},
                                                          {"hFeedRate", nullptr},
                                                          {"rpm", 18000},
                                                          {"stepover", 0.4},
                                                          {"chipload", 0.02},
                                                          {"useChiploadFeed", false},
                                                          {"entryStrategy", {{"type", "helix"}}},
                                                          {"laserMode", "fill"},
                                                          {"power", -1},
                                                          {"numPasses", 2},
                                                          {"minBridgeXY", 1.0},
                                                          {"leadType", "arc"},
                                                          {"leadOverlap", 0.5}}));

    // Relies on the strategy set above, as -> on an empty optional is undefined. There the absent
    // angle left no ramp_angle key; a NaN angle keeps the key and writes null.
    r.entry_strategy->ramp_angle = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(preset_write_body(r).properties.at("entryStrategy"),
              (JsonValue{{"type", "helix"}, {"ramp_angle", nullptr}}));
}

// Goes from JSON to record and back, so a property that either from_library or preset_write_body
// misses shows up as a difference. rpm and power are JSON integers here because a float such as
// 16000.0 would read as absent and vanish from the body.
TEST(LibraryPresetWrite, ALibraryPresetReadsAndWritesBackTheSameValues) {
    const JsonValue properties = {{"name", "Oak"},
                                  {"materials", "Oak"},
                                  {"hFeedRate", 1500.0},
                                  {"vFeedRate", 300.0},
                                  {"rpm", 16000},
                                  {"depthOfCut", 2.0},
                                  {"stepover", 0.45},
                                  {"chipload", 0.05},
                                  {"useChiploadFeed", true},
                                  {"direction", "conventional"},
                                  {"entryStrategy", {{"type", "ramp"}, {"ramp_angle", 3.0}}},
                                  {"finishPass", 0.2},
                                  {"springPass", true},
                                  {"clearShoulders", false},
                                  {"coolant", "mist"},
                                  {"laserMode", "cut"},
                                  {"power", 900},
                                  {"numPasses", 2},
                                  {"zStep", 0.5},
                                  {"cutDepthPerPass", 1.0},
                                  {"minBridgeX", 1.0},
                                  {"minBridgeY", 2.0},
                                  {"minBridgeXY", 3.0},
                                  {"leadType", "arc"},
                                  {"leadRadius", 1.0},
                                  {"leadLength", 2.0},
                                  {"leadOverlap", 0.5}};
    EXPECT_EQ(preset_write_body(PresetRecord::from_library(preset(properties))).properties,
              properties);
}

}  // namespace
}  // namespace velloran_ui_app::library_preset_values_test
