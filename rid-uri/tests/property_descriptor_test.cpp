/*
 * Pins the descriptor lists that describe properties (name, type tag, units, default, help text)
 * and the capability table of the operation kinds. Descriptor lists go through expect_rows, which
 * compares position by position, so their order is checked as strictly as their content. The
 * capability tests walk a table with one row per kind and also send each kind's name through its
 * parser and back. A deliberate change to a list or table has to be repeated in the rows here.
 */
#include "rid_uri/property/property_descriptor.hpp"
#include "rid_uri/operation/capabilities.hpp"

#include <gtest/gtest.h>

namespace rid_uri::property::property_descriptor_test {

using operation::all_operation_kinds;
using operation::capabilities_of;
using operation::group_capabilities;
using operation::OperationCapabilities;
using operation::OperationKind;
using operation::parse_operation_kind;
namespace {

using V = PropertyValue;

// One expected descriptor. It has no nullable member because expect_rows requires that flag to be
// false for every entry.
struct Row {
    const char* name;
    const char* type;
    std::optional<std::string> units;
    // Empty means that the descriptor has no default, which is different from a default of 0.0.
    std::optional<PropertyValue> default_value;
    const char* doc;
};

void expect_rows(const std::vector<PropertyDescriptor>& list, const std::vector<Row>& rows) {
    // Stops before the loop can index past a shorter list. A fatal assertion leaves only this
    // helper, so a test that calls it twice still checks its second list.
    ASSERT_EQ(list.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Adds the property name to any failure in this pass, since the comparisons below look
        // alike for every row.
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(list[i].name, rows[i].name);
        EXPECT_EQ(list[i].type, rows[i].type);
        EXPECT_EQ(list[i].units, rows[i].units);
        EXPECT_EQ(list[i].default_value, rows[i].default_value);
        // The expected text is wrapped as a present value, so a descriptor without help text fails
        // too.
        EXPECT_EQ(list[i].doc, std::optional<std::string>(rows[i].doc));
        EXPECT_FALSE(list[i].nullable);
    }
}

TEST(PropertyDescriptors, CommonList) {
    // The type tag tells how a value is to be read: plain names such as "double", or a prefix
    // "enum:" or "complex:" followed by a type name. Defaults are typed to match, so the direction
    // default is a Direction value and not the text "CLIMB". depthOfCut and opEntryStrategy have
    // no default.
    expect_rows(
        common_property_descriptors(),
        {
            {"startDepth", "double", "mm", V::of_double(0.0),
             "Top of the cut, 0 = stock surface (mm)"},
            {"depthOfCut", "double", "mm", std::nullopt, "Maximum depth removed per pass (mm)"},
            {"stepover", "double", "frac", V::of_double(0.5),
             "Tool engagement as fraction of diameter (0\u20131)"},
            {"direction", "enum:CutDirection", std::nullopt, V::of_direction(CutDirection::Climb),
             "CLIMB or CONVENTIONAL"},
            {"finishPass", "double", "mm", V::of_double(0.0),
             "Spring-pass / finish allowance (mm)"},
            {"springPass", "bool", std::nullopt, V::of_bool(false),
             "Whether to repeat the final pass at depth"},
            {"clearShoulders", "bool", std::nullopt, V::of_bool(true),
             "Clear the shoulder between depths for variable-width (V-bit/tapered) tools"},
            {"entriesInWaste", "bool", std::nullopt, V::of_bool(true),
             "Let an entry cut into material the project marks as waste, so a helix can start "
             "outside the part beside a cut; off, entries keep to what the operations cut"},
            {"coolant", "enum:Coolant", std::nullopt, V::of_coolant(Coolant::Off),
             "Coolant: OFF, STREAM, MIST or AIR"},
            {"opEntryStrategy", "complex:EntryStrategy", std::nullopt, std::nullopt,
             "Entry move into the cut: {type: PLUNGE|RAMP|SLOT, rampAngle: deg}"},
        });
}

TEST(PropertyDescriptors, DepthFeedAndLeadLists) {
    expect_rows(
        depth_feed_property_descriptors(),
        {
            {"endDepth", "double", "mm", std::nullopt,
             "Bottom of the cut, negative for downward (mm)"},
            {"hFeedRate", "double", "mm/min", std::nullopt,
             "Horizontal cutting feed rate (mm/min)"},
            {"vFeedRate", "double", "mm/min", std::nullopt, "Vertical plunge feed rate (mm/min)"},
            {"rpm", "int", "rpm", std::nullopt, "Spindle speed (RPM)"},
        });
    // The leadType default is an Enum value; a Text value with the same letters would compare
    // unequal. Radius and length have no default because unset has a meaning of its own, as their
    // help texts say, whereas an overlap of 0.0 is an ordinary number.
    expect_rows(lead_property_descriptors(),
                {
                    {"leadType", "enum:LeadType", std::nullopt, V::of_enum("NONE"),
                     "How a wall cut comes onto the wall and leaves it: NONE, ARC, TANGENT or "
                     "PERPENDICULAR"},
                    {"leadRadius", "double", "mm", std::nullopt,
                     "Radius of an arc lead; the tool's radius when unset (mm)"},
                    {"leadLength", "double", "mm", std::nullopt,
                     "Straight length of a lead: before an arc, none when unset, or a whole line, "
                     "the tool's radius when unset (mm)"},
                    {"leadOverlap", "double", "mm", V::of_double(0.0),
                     "How far a wall cut carries on past its start before leaving (mm)"},
                });
}

TEST(PropertyDescriptors, ExtraDescriptorsAreTypedFromTheKey) {
    // The keys are in no sorted order and the result must keep it. Several also occur in the lists
    // above, which shows that nothing is taken over from there: finishPass has "mm" and 0.0 in the
    // common list, but neither here.
    const std::string_view keys[] = {"coolant",        "finishPass",     "rpm",
                                     "direction",      "leadType",       "springPass",
                                     "clearShoulders", "entriesInWaste", "hFeedRate"};
    // Only the type depends on the particular key; units and default stay empty and the help text
    // is merely the key's label.
    expect_rows(extra_descriptors_for_keys(keys),
                {
                    {"coolant", "enum:Coolant", std::nullopt, std::nullopt, "Coolant"},
                    {"finishPass", "double", std::nullopt, std::nullopt, "Finish Pass"},
                    {"rpm", "int", std::nullopt, std::nullopt, "Rpm"},
                    {"direction", "enum:CutDirection", std::nullopt, std::nullopt, "Direction"},
                    {"leadType", "enum:LeadType", std::nullopt, std::nullopt, "Lead Type"},
                    {"springPass", "bool", std::nullopt, std::nullopt, "Spring Pass"},
                    {"clearShoulders", "bool", std::nullopt, std::nullopt, "Clear Shoulders"},
                    {"entriesInWaste", "bool", std::nullopt, std::nullopt, "Entries In Waste"},
                    {"hFeedRate", "double", std::nullopt, std::nullopt, "H Feed Rate"},
                });
}

TEST(PropertyDescriptors, KeyLabels) {
    // A space goes before an upper-case letter only when a lower-case letter or digit precedes it,
    // and the first letter is raised. In "maxZRaise" the Z follows x and gets a space, the R
    // follows Z and does not, giving "Max ZRaise"; "a1B" splits after the digit. The accented keys
    // show that case is judged by character and not by ASCII byte.
    const std::pair<const char*, const char*> cases[] = {
        {"depthOfCut", "Depth Of Cut"},
        {"hFeedRate", "H Feed Rate"},
        {"rpm", "Rpm"},
        {"entriesInWaste", "Entries In Waste"},
        {"maxZRaise", "Max ZRaise"},
        {"XOffset", "XOffset"},
        {"", ""},
        {"\u00dfize", "SSize"},  // the full upper-case form may be longer
        {"\u00e9tatFinal", "\u00c9tat Final"},
        {"zone\u00c9t\u00e9", "Zone \u00c9t\u00e9"},
        {"a1B", "A1 B"},
    };
    for (const auto& [key, label] : cases) {
        EXPECT_EQ(key_label(key), label) << key;
    }
}

TEST(PropertyDescriptors, ConstructorLeavesNullableFalse) {
    // None of the five arguments is a nullable flag, so the check below reads the value the
    // constructor itself leaves.
    const PropertyDescriptor d("materials", "string", std::nullopt, V::of_text(""), "help");
    EXPECT_FALSE(d.nullable);
    // Here the caller states the type, unlike extra_descriptors_for_keys, which works it out from
    // the key. The "mm" and 0.0 that leadOverlap has in the lead list are not looked up.
    const PropertyDescriptor k = PropertyDescriptor::from_key("leadOverlap", "double");
    EXPECT_FALSE(k.nullable);
    EXPECT_EQ(k.units, std::nullopt);
    EXPECT_EQ(k.default_value, std::nullopt);
    EXPECT_EQ(k.doc, "Lead Overlap");
}

TEST(OperationCapabilitiesTable, EveryKind) {
    struct Case {
        OperationKind kind;
        bool edge, islands, tabs, selector;
        std::vector<std::string> machines;
    };
    const std::vector<std::string> spindle = {"spindle"};
    const std::vector<std::string> laser = {"laser"};
    // Flags run edge, islands, tabs, selector. Tabs occur only on the three contour kinds, each of
    // which also supports islands. Facing and the raster, halftone and stippling kinds need no
    // edge but keep the selector, while the two pin kinds and Pause have no flag set.
    const Case cases[] = {
        {OperationKind::SurfaceFinish, true, true, false, true, spindle},
        {OperationKind::SurfaceRoughing, true, true, false, true, spindle},
        {OperationKind::VCarve, true, true, false, true, spindle},
        {OperationKind::Pocket, true, true, false, true, spindle},
        {OperationKind::ClearOutside, true, true, false, true, spindle},
        {OperationKind::Facing, false, false, false, true, spindle},
        {OperationKind::Contour, true, true, true, true, spindle},
        {OperationKind::HelicalContour, true, true, true, true, spindle},
        {OperationKind::Bore, true, false, false, true, spindle},
        {OperationKind::Drill, true, false, false, true, spindle},
        {OperationKind::Engrave, true, false, false, true, spindle},
        {OperationKind::Chamfer, true, false, false, true, spindle},
        {OperationKind::LaserFill, true, true, false, true, laser},
        {OperationKind::LaserEngrave, true, false, false, true, laser},
        {OperationKind::LaserContour, true, true, true, true, laser},
        {OperationKind::LaserRaster, false, false, false, true, laser},
        {OperationKind::LaserHalftone, false, false, false, true, laser},
        {OperationKind::LaserStippling, false, false, false, true, laser},
        {OperationKind::PinHoles, false, false, false, false, {"spindle", "laser"}},
        {OperationKind::PinCheck, false, false, false, false, {"laser", "spindle"}},
        {OperationKind::Pause, false, false, false, false, {"spindle", "laser", "drag"}},
    };
    // A new operation kind fails here until it gets a row. Only the number of rows is compared, so
    // each row must name a different kind.
    ASSERT_EQ(std::size(cases), all_operation_kinds().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(to_string(c.kind)));
        const OperationCapabilities caps = capabilities_of(c.kind);
        EXPECT_EQ(caps.requires_edge, c.edge);
        EXPECT_EQ(caps.supports_islands, c.islands);
        EXPECT_EQ(caps.supports_tabs, c.tabs);
        EXPECT_EQ(caps.supports_selector, c.selector);
        // Compared as ordered lists: PinHoles has spindle first and PinCheck laser first, so
        // sorting or sharing one list would break a row.
        EXPECT_EQ(caps.compatible_machines, c.machines);
        // The round trip requires each kind's name to be accepted by the parser and to lead back
        // to that same kind, so two kinds cannot share a name.
        EXPECT_EQ(parse_operation_kind(to_string(c.kind)), c.kind);
    }
    // A group has no OperationKind and therefore no row above. It has no flag set, and unlike
    // Pause it does not list "drag".
    const OperationCapabilities group = group_capabilities();
    EXPECT_FALSE(group.requires_edge || group.supports_islands || group.supports_tabs ||
                 group.supports_selector);
    EXPECT_EQ(group.compatible_machines, (std::vector<std::string>{"spindle", "laser"}));
    // These two share machines, tabs and selector and differ only in edge and islands, so the
    // comparison has to look at the flags.
    EXPECT_NE(capabilities_of(OperationKind::Pocket), capabilities_of(OperationKind::Facing));
}

TEST(OperationCapabilitiesTable, ConstructorSetsSelector) {
    const std::string_view machines[] = {"drag"};
    // Three flags and the machine list go in, with no argument for the selector, and it comes out
    // true. The machine names are passed as views and read back as strings.
    const OperationCapabilities caps(true, false, true, machines);
    EXPECT_TRUE(caps.supports_selector);
    EXPECT_EQ(caps.compatible_machines, std::vector<std::string>{"drag"});
}

}  // namespace
}  // namespace rid_uri::property::property_descriptor_test
