/*
 * Checks tool presets: how they are created, how their fields are written and read through string
 * keys, and how they are described and printed. Writes go through set_property, which either
 * stores a value of the right kind or refuses it and leaves the preset as it was; the tests then
 * read back through get_property or the plain fields. The splitting of comma-separated lists,
 * which matches the way materials text is stored, is tested on its own at the end.
 */
#include "rid_uri/tool/tool_preset.hpp"

#include <gtest/gtest.h>

#include "rid_uri/tool/list_text.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::tool::tool_preset_test {
namespace {

using property::PropertyValue;
using V = property::PropertyValue;

// A preset with a name but no tool, tool id or material, so a field found set later was set by the
// test itself.
std::shared_ptr<ToolPreset> preset() {
    return ToolPreset::create(Uuid::new_v4(), "Oak roughing", std::nullopt, nullptr, std::nullopt);
}

TEST(ToolPresetConstruction, ToolIdAndMaterial) {
    auto tool = FlatEndmill::create(Uuid::new_v4(), "F", EndmillDims{6, 20, 50, 6, 2}).value();
    // With no explicit tool id, the id is taken from the tool.
    auto from_tool = ToolPreset::create(Uuid::new_v4(), "p", std::nullopt, tool, std::nullopt);
    EXPECT_EQ(from_tool->tool_id(), tool->id());
    EXPECT_EQ(from_tool->tool(), tool);
    const Uuid other = Uuid::new_v4();
    // An explicit id wins over the id of the tool passed with it, even when the two differ.
    EXPECT_EQ(ToolPreset::create(Uuid::new_v4(), "p", other, tool, std::nullopt)->tool_id(), other);
    auto bare = ToolPreset::create(Uuid::new_v4(), "p", std::nullopt, nullptr, "MDF");
    EXPECT_EQ(bare->tool_id(), std::nullopt);
    EXPECT_EQ(bare->fields().materials, std::vector<std::string>{"MDF"});
    // Comparing with a default-made PresetFields shows that the material is the only field the
    // constructor fills in.
    PresetFields expected;
    expected.materials = {"MDF"};
    EXPECT_EQ(bare->fields(), expected);
}

// Kinds are matched strictly: a Double is refused for an integer field even when it is whole, like
// 2.0, and an Int is refused for a feed rate. Integer fields hold 32 bits, so 3000000000 is above
// the maximum of 2147483647 and -2147483649 is one below the minimum. The sign of a feed is not
// checked here.
TEST(ToolPresetProperties, WritesAndReadsByKind) {
    // The read value is separate from the written one because some writes are normalised: the text
    // "ARC" comes back as an enum value, and a materials list comes back trimmed and without
    // repeats.
    const struct {
        const char* key;
        property::OptionalValue write;
        const char* error;             // nullptr: stored
        property::OptionalValue read;  // what reading then gives (when stored)
    } cases[] = {
        {"rpm", V::of_int(18000), nullptr, V::of_int(18000)},
        {"rpm", V::of_int(3000000000LL), "Property 'rpm' out of range: 3000000000", {}},
        {"power", V::of_int(-2147483649LL), "Property 'power' out of range: -2147483649", {}},
        {"numPasses", V::of_double(2.0), "Property 'numPasses' cannot hold Double(2.0)", {}},
        {"hFeedRate", V::of_int(1000), "Property 'hFeedRate' cannot hold Int(1000)", {}},
        {"hFeedRate", V::of_double(1000.0), nullptr, V::of_double(1000.0)},
        {"vFeedRate", V::of_double(-5.0), nullptr, V::of_double(-5.0)},
        {"leadType", V::of_text("ARC"), nullptr, V::of_enum("ARC")},
        {"leadType", V::of_enum("PERPENDICULAR"), nullptr, V::of_enum("PERPENDICULAR")},
        {"leadType", V::of_text("arc"), "Property 'leadType' cannot hold Text(\"arc\")", {}},
        {"coolant", V::of_text("MIST"), "Property 'coolant' cannot hold Text(\"MIST\")", {}},
        {"coolant", V::of_coolant(property::Coolant::Mist), nullptr,
         V::of_coolant(property::Coolant::Mist)},
        {"direction", V::of_direction(property::CutDirection::Conventional), nullptr,
         V::of_direction(property::CutDirection::Conventional)},
        {"direction", V::of_text("CLIMB"), "Property 'direction' cannot hold Text(\"CLIMB\")", {}},
        {"laserMode", V::of_laser_mode(property::LaserMode::Engrave), nullptr,
         V::of_laser_mode(property::LaserMode::Engrave)},
        {"entryStrategy", V::of_entry(property::EntryStrategy::ramp(3.0)), nullptr,
         V::of_entry(property::EntryStrategy::ramp(3.0))},
        {"springPass", V::of_bool(true), nullptr, V::of_bool(true)},
        {"springPass", V::of_int(1), "Property 'springPass' cannot hold Int(1)", {}},
        {"materials", V::of_text(" Oak,,MDF,Oak ,mdf"), nullptr, V::of_text("Oak, MDF, mdf")},
        {"materials", V::of_int(3), "Property 'materials' cannot hold Int(3)", {}},
        {"minBridgeXY", V::of_double(0.3), nullptr, V::of_double(0.3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new preset for each case keeps an earlier write from hiding a failure.
        auto p = preset();
        const PresetFields before = p->fields();
        auto r = p->set_property(c.key, c.write);
        if (c.error != nullptr) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), CamError::Kind::InvalidArgument);
            EXPECT_EQ(r.error().message(), c.error);
            // A refused write must change nothing, so all the fields are compared and not just the
            // one named by the key.
            EXPECT_EQ(p->fields(), before);
        } else {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(p->get_property(c.key).value(), c.read);
        }
    }
}

TEST(ToolPresetProperties, ClearingAndUnsetFields) {
    auto p = preset();
    ASSERT_TRUE(p->set_property("rpm", V::of_int(12000)));
    // Writing an empty value clears the field and is not refused as a wrong kind.
    ASSERT_TRUE(p->set_property("rpm", std::nullopt));
    EXPECT_EQ(p->fields().rpm, std::nullopt);
    ASSERT_TRUE(p->set_property("materials", V::of_text("Oak")));
    ASSERT_TRUE(p->set_property("materials", std::nullopt));
    EXPECT_TRUE(p->fields().materials.empty());
    // An empty materials list reads as unset, not as an empty text.
    EXPECT_EQ(p->get_property("materials").value(), std::nullopt);
    EXPECT_EQ(p->get_property("zStep").value(), std::nullopt);
    EXPECT_EQ(p->get_property("name").value(), V::of_text("Oak roughing"));
    // Keys are case-sensitive: "zStep" above is known but unset, which is a success with no value,
    // while "zstep" is an error.
    auto unknown = p->get_property("zstep");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Unknown property 'zstep' on BaseToolPreset");
    EXPECT_EQ(p->set_property("feed", V::of_double(1.0)).error().message(),
              "Unknown property 'feed' on BaseToolPreset");
}

// The name can be read like any property but not written. The error kind is InvalidState, unlike
// the InvalidArgument of a bad value, since no value would be accepted.
TEST(ToolPresetProperties, NameIsImmutable) {
    auto p = preset();
    // Clearing is tried as well as replacing, because an empty value takes its own path for other
    // keys.
    for (const property::OptionalValue& v :
         {property::OptionalValue(V::of_text("New")), property::OptionalValue()}) {
        auto r = p->set_property("name", v);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), CamError::Kind::InvalidState);
        EXPECT_EQ(r.error().message(),
                  "Preset identity field 'name' is immutable; construct a new preset to change it");
    }
}

TEST(ToolPresetProperties, KnownKeys) {
    EXPECT_TRUE(ToolPreset::has_property("name"));
    EXPECT_TRUE(ToolPreset::has_property("minBridgeXY"));
    EXPECT_FALSE(ToolPreset::has_property("Name"));
    EXPECT_FALSE(ToolPreset::has_property("minbridgexy"));
    // Ties the two sources together, so a key that is listed but not recognised is caught. The
    // reverse does not hold: "name" is recognised but not listed.
    for (const auto& d : tool_preset_property_descriptors()) {
        EXPECT_TRUE(ToolPreset::has_property(d.name)) << d.name;
    }
}

TEST(ToolPresetProperties, DescriptorList) {
    const auto list = tool_preset_property_descriptors();
    // The order is part of the check, and the numbered lookups below depend on it. Inserting a key
    // in the middle shifts the later indices, for example 14 for leadType and 25 for minBridgeXY.
    const std::vector<std::string> keys = {
        "materials",  "hFeedRate",      "vFeedRate",       "rpm",
        "depthOfCut", "stepover",       "chipload",        "useChiploadFeed",
        "direction",  "entryStrategy",  "coolant",         "finishPass",
        "springPass", "clearShoulders", "leadType",        "leadRadius",
        "leadLength", "leadOverlap",    "laserMode",       "power",
        "numPasses",  "zStep",          "cutDepthPerPass", "minBridgeX",
        "minBridgeY", "minBridgeXY"};
    // Stops the test on a size mismatch, before the loop and the fixed indices could read past the
    // end.
    ASSERT_EQ(list.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(list[i].name, keys[i]);
        // Each listed property may be cleared, including those with a default value such as
        // useChiploadFeed.
        EXPECT_TRUE(list[i].nullable) << keys[i];
    }
    EXPECT_EQ(list[7].default_value, V::of_bool(false));
    EXPECT_EQ(list[7].doc,
              "Compute hFeedRate from chipload \u00d7 flutes \u00d7 RPM instead of using explicit "
              "feed");
    EXPECT_EQ(list[14].type, "enum:LeadType");
    EXPECT_EQ(list[14].default_value, V::of_enum("NONE"));
    EXPECT_EQ(list[17].default_value, V::of_double(0.0));
    EXPECT_EQ(list[18].type, "enum:LaserMode");
    EXPECT_EQ(list[9].type, "complex:EntryStrategy");
    EXPECT_EQ(list[25].doc, "Thinnest strip left standing diagonally that survives cutting (mm)");
    EXPECT_EQ(list[23].doc, "Thinnest strip left standing along X that survives cutting (mm)");
    EXPECT_EQ(list[3].units, "rpm");
    EXPECT_EQ(list[19].units, std::nullopt);
}

// The typed setters store directly, with no result to check. Stored laser modes are parsed
// separately, and only the exact upper-case spelling is accepted.
TEST(ToolPresetLoading, FieldStoresAndStoredLaserMode) {
    auto p = preset();
    p->set_coolant(property::Coolant::Air);
    p->set_laser_mode(property::LaserMode::Cut);
    p->set_cut_depth_per_pass(0.4);
    p->set_lead_radius(2.0);
    // A setter also takes an empty value, which leaves the field unset.
    p->set_lead_length(std::nullopt);
    p->set_lead_overlap(0.5);
    const PresetFields f = p->fields();
    EXPECT_EQ(f.coolant, property::Coolant::Air);
    EXPECT_EQ(f.laser_mode, property::LaserMode::Cut);
    EXPECT_EQ(f.cut_depth_per_pass, 0.4);
    EXPECT_EQ(f.lead_radius, 2.0);
    EXPECT_EQ(f.lead_length, std::nullopt);
    EXPECT_EQ(f.lead_overlap, 0.5);
    EXPECT_EQ(parse_stored_laser_mode("ENGRAVE").value(), property::LaserMode::Engrave);
    auto bad = parse_stored_laser_mode("engrave");
    ASSERT_FALSE(bad);
    // Bad stored text is a Storage error, which tells it apart from a bad value given to
    // set_property.
    EXPECT_EQ(bad.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(bad.error().message(), "Unknown laser mode: engrave");
}

TEST(ToolPresetText, DiagnosticText) {
    // The id is fixed, not random, so that the printed text can be compared literally.
    auto p = ToolPreset::create(Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8").value(), "P",
                                std::nullopt, nullptr, "Oak");
    ASSERT_TRUE(p->set_property("rpm", V::of_int(100)));
    const std::string text = p->fmt();
    EXPECT_TRUE(
        text.starts_with("ToolPreset { id: 67e55044-10b1-426f-9247-bb680e5fe0c8, name: "
                         "\"P\", tool_id: None, tool: None, fields: PresetFields { "
                         "h_feed_rate: None,"))
        << text;
    // A set field prints as Some(...) and an unset one as None, as the start of the text shows for
    // h_feed_rate.
    EXPECT_NE(text.find("rpm: Some(100),"), std::string::npos);
    EXPECT_TRUE(text.ends_with("materials: [\"Oak\"] } }")) << text;
}

// Pieces are trimmed before they are compared, so "oak" and " oak " count as one and the first
// keeps its place. The comparison is case-sensitive, which is why "pine" and "Pine" both stay.
TEST(SplitUniqueList, TrimsDropsEmptyAndRepeatedPieces) {
    using tool::split_unique_list;
    using L = std::vector<std::string>;
    EXPECT_EQ(split_unique_list("oak,pine,, oak ,Pine"), (L{"oak", "pine", "Pine"}));
    EXPECT_EQ(split_unique_list(" Oak,,MDF,Oak ,mdf"), (L{"Oak", "MDF", "mdf"}));
    EXPECT_EQ(split_unique_list(""), L{});
    // Pieces that are blank after trimming are dropped, so a list of nothing but spaces and commas
    // is empty.
    EXPECT_EQ(split_unique_list(" , ,"), L{});
    // Trimming covers multi-byte whitespace too, not just the plain space.
    EXPECT_EQ(split_unique_list("\xC2\xA0Walnut\xE3\x80\x80,Ash"), (L{"Walnut", "Ash"}));
    // Only the ends are trimmed; a space inside a name stays.
    EXPECT_EQ(split_unique_list("Birch ply"), (L{"Birch ply"}));
}

}  // namespace
}  // namespace rid_uri::tool::tool_preset_test
