// The operation panel, its property rows, several operations merged into
// one form and the group panel, built from small snapshots.

#include <gtest/gtest.h>

#include "properties_fixture.hpp"
#include "velloran_ui_app/properties/multiple.hpp"
#include "velloran_ui_app/properties/operation_panel.hpp"
#include "velloran_ui_app/properties/panel.hpp"
#include "velloran_ui_app/properties/writes.hpp"

namespace velloran_ui_app::properties::properties_panel_test {
namespace {

using namespace fixture;

// Comparing the complete list of ids checks the number and order of the buttons too; an empty list
// means the row has none.
std::vector<std::string> button_ids(const FormField& row) {
    std::vector<std::string> ids;
    for (const FieldButton& button : row.buttons) {
        ids.push_back(button.id);
    }
    return ids;
}

// A capital after a small letter starts a new word, while a run of capitals stays together:
// "useXYZ" gives "Use XYZ". The first letter is raised even outside ASCII, as "éclatFin" shows.
TEST(PropertyRows, LabelsFromCamelCase) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"depthOfCut", "Depth Of Cut"},
        {"hFeedRate", "H Feed Rate"},
        {"spotSizeX", "Spot Size X"},
        {"rpm", "Rpm"},
        {"useXYZ", "Use XYZ"},
        {"éclatFin", "Éclat Fin"},
        {"", ""},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(property_label(name), label) << name;
    }
}

// A text row shows the operation's own value as its value and an inherited one as its placeholder,
// so the user can tell them apart. The inherited value is the resolved one, or the default when
// nothing is resolved; null counts as unset in both places. Choices and check boxes show the
// inherited state directly instead.
TEST(PropertyRows, OneRowPerDescriptorKind) {
    struct Case {
        std::string what;
        records::PropertyDescriptorDto descriptor;
        JsonValue properties;
        JsonValue resolved;
        std::optional<FieldKind> kind;  // none: no row
        // These defaults let a case stop at the last member it cares about. The members are filled
        // by position, so a case that sets a later one must pass empty fillers before it, as "bool
        // inherited" does to reach checked. Keep the order when adding a member.
        std::string key{};
        std::string label{};
        std::string value{};
        std::string placeholder{};
        std::vector<std::string> options{};
        std::vector<std::string> buttons{};
        bool checked = false;
        bool muted = false;
    };
    records::PropertyDescriptorDto ramp = descriptor("rampAngle", "double", JsonValue(3));
    // The blanks are trimmed before the unit is looked up, and "deg" is shown as a degree sign.
    ramp.units = " deg ";
    records::PropertyDescriptorDto stepover = descriptor("stepover", "double", JsonValue(0.4));
    stepover.units = "frac";
    records::PropertyDescriptorDto feed = descriptor("hFeedRate", "double", JsonValue(1000), true);
    feed.units = "mm/min";
    // The unit differs from the name only in case, and the label then leaves it out: "Mm" and not
    // "Mm (MM)".
    records::PropertyDescriptorDto same_unit = descriptor("mm", "double");
    same_unit.units = "MM";
    const auto direction =
        enum_descriptor("direction", {"CLIMB", "CONVENTIONAL"}, JsonValue("CLIMB"));
    // It has neither values nor a default, so there is nothing to offer as a choice and the row
    // becomes a note without a key.
    records::PropertyDescriptorDto valueless = descriptor("dogbone", "enum:Dogbone");
    const JsonValue none = JsonValue::object();
    // Own numbers keep their JSON spelling, so 3.0 is shown as "3.0". An own value that does not
    // fit is not replaced by an inherited one: "SIDEWAYS" leaves the choice empty although
    // CONVENTIONAL is resolved, and the text "true" leaves the box unchecked although the default
    // is true. Both rows get a reset button, which is the way out of such a value. For an enum
    // without values, the name may sit inside an object, and an inherited one is muted.
    const std::vector<Case> cases = {
        {"complex", descriptor("tabs", "complex:Tabs"), {{"tabs", 1}}, none, std::nullopt},
        {"inherited resolved",
         descriptor("depth", "double", JsonValue(1000)),
         {{"depth", nullptr}},
         {{"depth", 12.5}},
         FieldKind::Text,
         "prop.depth",
         "Depth",
         "",
         "12.5"},
        {"inherited default",
         descriptor("depth", "double", JsonValue(1000)),
         none,
         {{"depth", nullptr}},
         FieldKind::Text,
         "prop.depth",
         "Depth",
         "",
         "1000"},
        {"nothing to inherit", descriptor("depth", "double"), none, none, FieldKind::Text,
         "prop.depth", "Depth", "", ""},
        {"own JSON text kept",
         descriptor("depth", "double", JsonValue(1)),
         {{"depth", 3.0}},
         {{"depth", 3.0}},
         FieldKind::Text,
         "prop.depth",
         "Depth",
         "3.0",
         "",
         {},
         {"reset.depth"}},
        {"units", ramp, none, none, FieldKind::Text, "prop.rampAngle", "Ramp Angle (°)", "", "3"},
        {"fraction", stepover, none, none, FieldKind::Text, "prop.stepover", "Stepover (fraction)",
         "", "0.4"},
        {"nullable equal to default",
         feed,
         {{"hFeedRate", 1000}},
         none,
         FieldKind::Text,
         "prop.hFeedRate",
         "H Feed Rate (mm/min)",
         "1000",
         "",
         {},
         {"reset.hFeedRate"}},
        {"unit equal to name", same_unit, none, none, FieldKind::Text, "prop.mm", "Mm"},
        {"not nullable equal to default",
         descriptor("rpm", "int", JsonValue(5)),
         {{"rpm", 5.0}},
         none,
         FieldKind::Text,
         "prop.rpm",
         "Rpm",
         "5.0"},
        {"enum own",
         direction,
         {{"direction", "CLIMB"}},
         none,
         FieldKind::Choice,
         "prop.direction",
         "Direction",
         "Climb",
         "",
         {"Climb", "Conventional"}},
        {"enum own unknown",
         direction,
         {{"direction", "SIDEWAYS"}},
         {{"direction", "CONVENTIONAL"}},
         FieldKind::Choice,
         "prop.direction",
         "Direction",
         "",
         "",
         {"Climb", "Conventional"},
         {"reset.direction"}},
        {"enum inherited",
         direction,
         none,
         {{"direction", "CONVENTIONAL"}},
         FieldKind::Choice,
         "prop.direction",
         "Direction",
         "Conventional",
         "",
         {"Climb", "Conventional"}},
        {"bool as text",
         descriptor("finish", "bool", JsonValue(true)),
         {{"finish", "true"}},
         none,
         FieldKind::CheckBox,
         "prop.finish",
         "Finish",
         "",
         "",
         {},
         {"reset.finish"}},
        {"bool inherited",
         descriptor("finish", "bool", JsonValue(true)),
         none,
         none,
         FieldKind::CheckBox,
         "prop.finish",
         "Finish",
         "",
         "",
         {},
         {},
         true},
        {"valueless enum inherited",
         valueless,
         none,
         {{"dogbone", {{"name", "LONG_WALL"}}}},
         FieldKind::Note,
         "",
         "Dogbone",
         "Long Wall",
         "",
         {},
         {},
         false,
         true},
        {"valueless enum own",
         valueless,
         {{"dogbone", "SHORT_WALL"}},
         none,
         FieldKind::Note,
         "",
         "Dogbone",
         "Short Wall"},
        {"valueless enum unset", valueless, none, none, FieldKind::Note, "", "Dogbone", ""},
    };
    for (const Case& c : cases) {
        records::OperationDto op = operation("a", "pocket", c.properties);
        op.resolved = c.resolved;
        // No type is passed, so the rules that disable a row by looking at other properties do not
        // come into play, and the rows below are expected to be enabled. The next test covers
        // those rules.
        const auto row = property_row(op, nullptr, c.descriptor);
        // This must stop the test on a mismatch: past it, a present row guarantees a present kind,
        // which makes reading *c.kind below valid.
        ASSERT_EQ(row.has_value(), c.kind.has_value()) << c.what;
        if (!row) {
            continue;
        }
        EXPECT_EQ(row->kind, *c.kind) << c.what;
        EXPECT_EQ(row->key, c.key) << c.what;
        EXPECT_EQ(row->label, c.label) << c.what;
        EXPECT_EQ(row->value, c.value) << c.what;
        EXPECT_EQ(row->placeholder, c.placeholder) << c.what;
        EXPECT_EQ(row->options, c.options) << c.what;
        EXPECT_EQ(button_ids(*row), c.buttons) << c.what;
        EXPECT_EQ(row->checked, c.checked) << c.what;
        EXPECT_EQ(row->muted, c.muted) << c.what;
        EXPECT_TRUE(row->enabled) << c.what;
    }
}

// The two rules rank their sources differently. The descent row is disabled when STEPPED is
// resolved and the operation does not itself say STEPPED, so an own HELIX does not keep it
// enabled. The clearingOrder row is disabled while the pattern is SPIRAL, and there the own value
// wins over the resolved one, with the default of the type's descriptor last.
TEST(PropertyRows, RowsWithoutEffectAreDisabled) {
    records::OperationTypeDto type;
    type.optional_properties = {
        enum_descriptor("descent", {"STEPPED", "HELIX"}, JsonValue("HELIX")),
        enum_descriptor("clearingPattern", {"ZIGZAG", "SPIRAL"}, JsonValue("SPIRAL")),
        enum_descriptor("clearingOrder", {"INSIDE_OUT", "OUTSIDE_IN"}, std::nullopt),
    };
    struct Case {
        std::string what;
        JsonValue properties;
        JsonValue resolved;
        std::string property;
        bool with_type;
        bool enabled;
    };
    const JsonValue none = JsonValue::object();
    const Case cases[] = {
        {"stepped inherited", none, {{"descent", "STEPPED"}}, "descent", true, false},
        {"helix own, stepped resolved",
         {{"descent", "HELIX"}},
         {{"descent", "STEPPED"}},
         "descent",
         true,
         false},
        {"stepped own", {{"descent", "STEPPED"}}, {{"descent", "STEPPED"}}, "descent", true, true},
        {"helix resolved", none, {{"descent", "HELIX"}}, "descent", true, true},
        {"spiral by default", none, none, "clearingOrder", true, false},
        {"own spiral beats resolved",
         {{"clearingPattern", "SPIRAL"}},
         {{"clearingPattern", "ZIGZAG"}},
         "clearingOrder",
         true,
         false},
        {"zigzag resolved", none, {{"clearingPattern", "ZIGZAG"}}, "clearingOrder", true, true},
        {"no type", {{"clearingPattern", "SPIRAL"}}, none, "clearingOrder", false, true},
    };
    for (const Case& c : cases) {
        records::OperationDto op = operation("a", "pocket", c.properties);
        op.resolved = c.resolved;
        // Points into the type's list, which is not changed after this, so it stays good for the
        // whole loop pass. A misspelt property name in a case leaves it null and stops the test.
        const records::PropertyDescriptorDto* d = nullptr;
        for (const auto& candidate : type.optional_properties) {
            if (candidate.name == c.property) {
                d = &candidate;
            }
        }
        ASSERT_NE(d, nullptr);
        // The "no type" case still takes its descriptor from the type but passes null for the type
        // itself. The pattern's descriptor is then out of reach, and the row stays enabled
        // although the operation's own pattern is SPIRAL.
        const auto row = property_row(op, c.with_type ? &type : nullptr, *d);
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(row->enabled, c.enabled) << c.what;
    }
}

// An unknown id gives an empty form, without even a heading.
TEST(OperationPanel, UnknownIdGivesNoRows) {
    const PanelSnapshot s = snapshot({operation("a")});
    EXPECT_TRUE(build_operation_panel(s, "b", initial_panel_draft()).empty());
}

TEST(OperationPanel, UnknownTypeShowsFixedRowsAndItsOwnSections) {
    records::OperationDto raster = operation("a", "laser_raster");
    raster.tool_preset_id = "preset-9";
    // The snapshot's default type list holds the pocket type alone, so this operation has no type
    // record. Its property rows are therefore missing and the Type row is made from the tag:
    // "laser_raster" gives "Laser Raster". The Image row still appears, so it does not depend on a
    // type record.
    const PanelSnapshot s = snapshot({raster});
    const auto rows = build_operation_panel(s, "a", initial_panel_draft());
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Operation", "Name", "Type", "Enabled",
                                                      "Tool Preset", "Image", "Entry Point"}));
    EXPECT_EQ(rows[0].kind, FieldKind::Heading);
    EXPECT_EQ(rows[1].value, "Op a");
    EXPECT_EQ(rows[2].value, "Laser Raster");
    EXPECT_TRUE(rows[3].checked);
    // A preset the snapshot does not hold shows its id.
    EXPECT_EQ(rows[4].value, "preset-9");
    EXPECT_EQ(button_ids(rows[4]), std::vector<std::string>{"op.preset"});
    EXPECT_EQ(rows[5].value, "(none)");
    EXPECT_EQ(rows[5].tooltip, "A PNG; dark pixels burn, light ones are left.");
    EXPECT_EQ(rows[6].value, "(none)");
    EXPECT_EQ(button_ids(rows[6]), std::vector<std::string>{"entry_point.pick"});
}

TEST(OperationPanel, PresetEdgeAndEntryPointTexts) {
    records::OperationDto op = operation("a", "profile");
    op.tool_preset_id = "p1";
    // The part named here is not in the snapshot, yet the edge is still found below, because a
    // part that is present holds a path with this id.
    op.edge = records::PathRefDto{"other-part", "path-3"};
    op.islands = {{"part", "x"}, {"part", "y"}};
    op.entry_point = records::Vec3{12.5, 3.0, 0.0};
    PanelSnapshot s = snapshot({op});
    records::ToolPresetDto preset;
    preset.id = "p1";
    preset.properties = {{"name", "Fast 6mm"}};
    s.tool_presets = {preset};
    records::PartStateDto part;
    part.part.id = "part";
    part.paths.resize(3);
    part.paths[0].id = "path-1";
    part.paths[1].id = "path-2";
    part.paths[2].id = "path-3";
    // A blank name falls back to the position in the part: the third path is shown as "Path 3".
    part.paths[2].name = "  ";
    s.parts = {part};
    auto rows = build_operation_panel(s, "a", initial_panel_draft());
    EXPECT_EQ(row_with_key(rows, "")->label, "Operation");
    // Captures rows by reference, so it reads the new form after rows is assigned again below. The
    // marker text makes an absent row fail visibly instead of passing for an empty value.
    const auto value_of = [&](std::string_view label) {
        for (const FormField& row : rows) {
            if (row.label == label) {
                return row.value;
            }
        }
        return std::string("<missing>");
    };
    EXPECT_EQ(value_of("Tool Preset"), "Fast 6mm");
    EXPECT_EQ(value_of("Edge"), "Path 3");
    EXPECT_EQ(value_of("Islands"), "2 selected");
    // Only x and y are written, with two fixed decimals, unlike the lengths elsewhere that drop
    // trailing zeros.
    EXPECT_EQ(value_of("Entry Point"), "(12.50, 3.00)");

    // An edge in no part shows the path id; a preset name that is no text
    // shows the preset id.
    s.parts.clear();
    s.tool_presets[0].properties = {{"name", 7}};
    rows = build_operation_panel(s, "a", initial_panel_draft());
    EXPECT_EQ(value_of("Edge"), "path-3");
    EXPECT_EQ(value_of("Tool Preset"), "p1");
}

// This type switches on the sections the pocket type lacks: tabs, the selector and the entry
// strategy. The complex strategy property gets no row from its descriptor, but a section of its
// own.
records::OperationTypeDto contour_type() {
    records::OperationTypeDto type;
    type.type = "contour";
    type.display_name = "Contour";
    type.capabilities.supports_tabs = true;
    type.capabilities.supports_selector = true;
    type.required_properties = {descriptor("depthOfCut", "double", JsonValue(1))};
    type.optional_properties = {
        descriptor("opEntryStrategy", "complex:EntryStrategy"),
        descriptor("entriesInWaste", "bool", JsonValue(false)),
    };
    return type;
}

TEST(OperationPanel, SectionsInTheirOrderWithNothingSet) {
    const PanelSnapshot s = snapshot({operation("a", "contour")}, {contour_type()});
    const auto rows = build_operation_panel(s, "a", initial_panel_draft());
    // The list fixes the order of the whole form. "Entries In Waste" stands in the entry strategy
    // section and not beside "Depth Of Cut", although both come from ordinary descriptors of the
    // type.
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Operation",
                                                      "Name",
                                                      "Type",
                                                      "Enabled",
                                                      "Tool Preset",
                                                      "Depth Of Cut",
                                                      "Entry Point",
                                                      "Selector",
                                                      "Name include",
                                                      "Name exclude",
                                                      "Part name include",
                                                      "Part name exclude",
                                                      "Include tags",
                                                      "Exclude tags",
                                                      "Entry Strategy",
                                                      "Strategy",
                                                      "Ramp Angle (°)",
                                                      "Entries In Waste",
                                                      "Holding Tabs",
                                                      "Mode",
                                                      "Count",
                                                      "Width (mm)",
                                                      "Height (mm)",
                                                      "Manual tabs",
                                                      "Split across faces"}));
    for (const FormField& row : rows) {
        if (row.key.starts_with("sel.")) {
            EXPECT_EQ(row.value, "") << row.key;
        }
    }
    // With no strategy stored the choice reads "Inherit", and the angle is disabled; the next test
    // shows it enabled once a ramp is stored.
    EXPECT_EQ(row_with_key(rows, "entry.type")->value, "Inherit");
    EXPECT_EQ(row_with_key(rows, "entry.type")->options,
              (std::vector<std::string>{"Inherit", "Plunge", "Ramp", "Slot", "Helix"}));
    EXPECT_FALSE(row_with_key(rows, "entry.angle")->enabled);
    // An operation without a tabs record reads as "off", and its numbers are empty rather than
    // zero.
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->value, "off");
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->options,
              (std::vector<std::string>{"off", "auto", "manual"}));
    EXPECT_EQ(row_with_key(rows, "tabs.count")->value, "");
    // The index follows the list of labels above, where "Manual tabs" is entry 23 counted from
    // zero. A row added before it moves it, so both places must be changed together.
    const FormField& manual = rows[23];
    EXPECT_EQ(manual.value, "0 placed");
    ASSERT_EQ(manual.buttons.size(), 1u);
    EXPECT_EQ(manual.buttons[0].id, "tabs.place");
    EXPECT_EQ(manual.buttons[0].text, "Place on canvas…");
    EXPECT_FALSE(manual.buttons[0].enabled);
    EXPECT_FALSE(row_with_key(rows, "tabs.split_faces")->enabled);
}

TEST(OperationPanel, StoredValuesAndTheRememberedTabsMode) {
    records::OperationDto op = operation("a", "contour");
    // A ramp without an angle: the angle row becomes enabled but stays empty.
    op.op_entry_strategy = records::EntryStrategyDto{"ramp", std::nullopt};
    records::TabsSpecDto tabs;
    tabs.mode = "auto";
    tabs.count = 4;
    tabs.width = 6.0;
    tabs.height = 1.25;
    tabs.positions = std::vector<records::Vec3>{{1, 2, 0}};
    tabs.split_faces = true;
    op.tabs = tabs;
    records::PathSelectorDto selector;
    // The tags are given with role before layer and are shown sorted by key, so the text does not
    // depend on the order in which they were added.
    selector.include_tags = records::StringMap{{"role", "copper"}, {"layer", "top"}};
    // The surrounding blanks are kept in the row, since the pattern is shown exactly as stored.
    selector.name_include = " circle* ";
    op.selector = selector;
    const PanelSnapshot s = snapshot({op}, {contour_type()});

    auto rows = build_operation_panel(s, "a", initial_panel_draft());
    EXPECT_EQ(row_with_key(rows, "entry.type")->value, "Ramp");
    EXPECT_TRUE(row_with_key(rows, "entry.angle")->enabled);
    EXPECT_EQ(row_with_key(rows, "entry.angle")->value, "");
    EXPECT_EQ(row_with_key(rows, "sel.include_tags")->value, "layer=top, role=copper");
    EXPECT_EQ(row_with_key(rows, "sel.name_include")->value, " circle* ");
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->value, "auto");
    EXPECT_EQ(row_with_key(rows, "tabs.count")->value, "4");
    // Tab sizes go through number formatting, so 6.0 is shown as "6", whereas an operation's own
    // property keeps its JSON spelling.
    EXPECT_EQ(row_with_key(rows, "tabs.width")->value, "6");
    EXPECT_EQ(row_with_key(rows, "tabs.height")->value, "1.25");
    EXPECT_TRUE(row_with_key(rows, "tabs.split_faces")->checked);
    EXPECT_TRUE(row_with_key(rows, "tabs.split_faces")->enabled);

    // Held texts drive the rows, the choice and the place button, and the
    // mode row says what the record lacks; the count of placed tabs still
    // follows what is stored.
    PanelDraft draft = initial_panel_draft();
    // The held record names its operation, gives texts by row key and says whether they were sent.
    // Here the mode and the width are held and not yet sent.
    draft.held_tabs = HeldTabs{"a", {{"tabs.mode", "manual"}, {"tabs.width", "9"}}, false};
    rows = build_operation_panel(s, "a", draft);
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->value, "manual");
    EXPECT_EQ(row_with_key(rows, "tabs.width")->value, "9");
    // No text is held for the count, so this row falls back to the stored 4. Held texts replace
    // single rows, not the whole section.
    EXPECT_EQ(row_with_key(rows, "tabs.count")->value, "4");
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->problem,
              "Not stored yet: manual tabs need a width, a height and tabs placed on the canvas "
              "(press Place on canvas…).");
    // The row is looked up by its label. The iterator belongs to the current rows and becomes
    // invalid when rows is assigned again below, so its checks have to come before that.
    const auto manual = std::ranges::find(rows, std::string("Manual tabs"), &FormField::label);
    ASSERT_NE(manual, rows.end());
    // The stored spec is in mode "auto", and its one position is not counted as placed.
    EXPECT_EQ(manual->value, "0 placed");
    EXPECT_TRUE(manual->buttons[0].enabled);
    // Sent and waiting for the server's event: the texts show, nothing is
    // said.
    draft.held_tabs->sent = true;
    rows = build_operation_panel(s, "a", draft);
    EXPECT_EQ(row_with_key(rows, "tabs.width")->value, "9");
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->problem, "");
    // Texts held for another operation are not this one's.
    draft.held_tabs = HeldTabs{"b", {{"tabs.mode", "off"}}, false};
    rows = build_operation_panel(s, "a", draft);
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->value, "auto");
    EXPECT_EQ(row_with_key(rows, "tabs.mode")->problem, "");
}

// A refused write's message stands at the row that was edited, or at the
// row carrying the pressed button.
TEST(OperationPanel, ARefusalStandsAtItsRow) {
    const PanelSnapshot s = snapshot({operation("a", "contour")}, {contour_type()});
    const PanelSelection a{PanelSelection::Operation{"a"}};
    PanelDraft draft = initial_panel_draft();
    // The first text says where the refusal belongs and the second is the message, which the row
    // shows after "Not stored: ".
    draft.refused = RefusedWrite{"tabs.height", "tabs.height must be at most 1000"};
    auto rows = build_property_panel(a, &s, draft);
    EXPECT_EQ(row_with_key(rows, "tabs.height")->problem,
              "Not stored: tabs.height must be at most 1000");
    // Counting the rows with a problem proves that the message is not repeated on the neighbouring
    // tab rows.
    EXPECT_EQ(std::ranges::count_if(rows, [](const FormField& r) { return !r.problem.empty(); }),
              1);
    // This is the id of a button and not the key of a row, so the panel has to find the row
    // through its buttons. The test looks the row up by label for the same reason.
    draft.refused = RefusedWrite{"op.preset", "no preset"};
    rows = build_property_panel(a, &s, draft);
    const auto preset = std::ranges::find(rows, std::string("Tool Preset"), &FormField::label);
    ASSERT_NE(preset, rows.end());
    EXPECT_EQ(preset->problem, "Not stored: no preset");
}

TEST(SeveralOperations, SharedRowsMergeWithDiffersAndOneChangedCount) {
    // Against the pocket defaults of 0 for startDepth, 1 for depthOfCut and false for finishPass,
    // the first record changes three values, the second one and the third two. The false in the
    // second record equals its default and does not count.
    JsonValue one = {{"startDepth", 1}, {"depthOfCut", 2}, {"finishPass", true}};
    JsonValue two = {{"startDepth", 1}, {"finishPass", false}};
    JsonValue three = {{"startDepth", 2}, {"finishPass", true}};
    PanelSnapshot s = snapshot({operation("a", "pocket", one), operation("b", "pocket", two),
                                operation("c", "pocket", three)});
    const auto rows = build_property_panel(
        PanelSelection{PanelSelection::Operations{{"a", "b", "c"}}}, &s, initial_panel_draft());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "3 operations");
    EXPECT_EQ(rows[0].kind, FieldKind::Heading);
    // a: start, depth and finish pass; b: start; c: start and finish pass.
    EXPECT_EQ(rows[1].label, "Changed");
    EXPECT_EQ(rows[1].value, "6");
    // The name and the islands belong to a single operation, so their rows are left out of the
    // merged form, while the enabled flag can be set for several at once.
    EXPECT_EQ(row_with_key(rows, "op.name"), nullptr);
    EXPECT_EQ(row_with_key(rows, "islands.pick"), nullptr);
    EXPECT_NE(row_with_key(rows, "op.enabled"), nullptr);

    // The values are 1, 1 and 2. A mixed row shows no value, and the placeholder says why, so no
    // single operation's value is mistaken for a common one.
    const FormField* start = row_with_key(rows, "prop.startDepth");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->value, "");
    EXPECT_EQ(start->placeholder, "(differs)");
    const FormField* finish = row_with_key(rows, "prop.finishPass");
    ASSERT_NE(finish, nullptr);
    // The states are true, false and true, and a mixed box is shown unchecked; the placeholder is
    // what sets it apart from a box that is false throughout.
    EXPECT_FALSE(finish->checked);
    EXPECT_EQ(finish->placeholder, "(differs)");
    // Only the first operation overrides the depth: the merged row borrows
    // nothing it already has, and differs.
    const FormField* depth = row_with_key(rows, "prop.depthOfCut");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(button_ids(*depth), std::vector<std::string>{"reset.depthOfCut"});
    EXPECT_EQ(depth->placeholder, "(differs)");
    // None of the three sets this property, so their rows agree and the shared default of 3 stays
    // visible as the placeholder.
    const FormField* end = row_with_key(rows, "prop.endDepth");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->value, "");
    EXPECT_EQ(end->placeholder, "3");

    // Uniform values are shown; the first reset button among the others is
    // borrowed by a row that has none.
    s.operations[2].properties["startDepth"] = 1;
    s.operations[0].properties.erase("depthOfCut");
    s.operations[1].properties["depthOfCut"] = 4;
    const auto uniform = build_operations_panel(s, {"a", "b", "c"}, initial_panel_draft());
    EXPECT_EQ(row_with_key(uniform, "prop.startDepth")->value, "1");
    EXPECT_EQ(row_with_key(uniform, "prop.startDepth")->placeholder, "");
    EXPECT_EQ(button_ids(*row_with_key(uniform, "prop.depthOfCut")),
              std::vector<std::string>{"reset.depthOfCut"});
}

TEST(SeveralOperations, RowsOfOneKindOnlyAndMissingOperations) {
    records::OperationTypeDto laser;
    laser.type = "laser_fill";
    // startDepth has the same type and default in both operation types, so its row survives the
    // merge. power and depthOfCut each exist in one type and are dropped.
    laser.required_properties = {descriptor("startDepth", "double", JsonValue(0)),
                                 descriptor("power", "double", JsonValue(50))};
    PanelSnapshot s =
        snapshot({operation("a"), operation("b", "laser_fill")}, {pocket_type(), laser});
    auto rows = build_operations_panel(s, {"a", "b"}, initial_panel_draft());
    EXPECT_NE(row_with_key(rows, "prop.startDepth"), nullptr);
    EXPECT_EQ(row_with_key(rows, "prop.power"), nullptr);
    EXPECT_EQ(row_with_key(rows, "prop.depthOfCut"), nullptr);

    // An operation missing from the snapshot drops every candidate.
    rows = build_operations_panel(s, {"a", "gone"}, initial_panel_draft());
    EXPECT_EQ(labels(rows), std::vector<std::string>{"2 operations"});
}

TEST(GroupPanel, RowsBulkOverridesAndChangedRow) {
    JsonValue overridden = {{"depthOfCut", 1.5}, {"rpm", 12000}};
    // The group needs a node among the operations as well as a group record with the same id: the
    // node carries the name, the record the children. The entries below are changed by index, so
    // the group's node must stay first.
    PanelSnapshot s =
        snapshot({operation("g"), operation("a", "pocket", overridden), operation("b"),
                  operation("sub"), operation("deep", "pocket", {{"stepover", 0.9}})});
    s.operations[0].type = "group";
    s.operations[0].name = "Roughing";
    records::GroupDto group;
    group.id = "g";
    group.child_ids = {"a", "sub", "b"};
    group.auto_optimize = true;
    records::GroupDto sub;
    sub.id = "sub";
    sub.child_ids = {"deep"};
    s.groups = {group, sub};
    // This gives the nested operation's 0.9 a default of 0.4 to differ from. Without it the value
    // would have nothing to be compared with, and leaving it out of the count would prove nothing.
    s.operation_types[0].optional_properties.push_back(
        descriptor("stepover", "double", JsonValue(0.4)));

    const auto rows =
        build_property_panel(PanelSelection{PanelSelection::Group{"g"}}, &s, initial_panel_draft());
    // The bulk rows have labels of their own, "Spindle RPM" where a property row would say "Rpm".
    // "V Feed Rate" is listed although the pocket type has no such property.
    EXPECT_EQ(labels(rows),
              (std::vector<std::string>{"Group", "Changed", "Name", "Operations", "Tool Preset",
                                        "Auto-optimize", "Bulk Edit", "Start Depth", "End Depth",
                                        "H Feed Rate", "V Feed Rate", "Spindle RPM", "Depth of Cut",
                                        "Stepover"}));
    // Both changes are in operation "a": 1.5 against a depth of 1, and 12000 against 18000 for
    // rpm.
    EXPECT_EQ(rows[1].value, "2");
    EXPECT_EQ(rows[2].value, "Roughing");
    EXPECT_EQ(rows[3].value, "3");
    EXPECT_EQ(button_ids(rows[4]), std::vector<std::string>{"group.preset"});
    EXPECT_EQ(rows[5].key, "group.auto_optimize");
    EXPECT_TRUE(rows[5].checked);
    std::vector<std::string> resets;
    for (const FormField& row : rows) {
        if (row.key.starts_with("bulk.")) {
            EXPECT_EQ(row.kind, FieldKind::Text);
            // A bulk field starts empty even when a child has its own value.
            EXPECT_EQ(row.value, "");
            for (const FieldButton& b : row.buttons) {
                resets.push_back(b.id);
            }
        }
    }
    // The sub-group's operation does not count.
    EXPECT_EQ(resets, (std::vector<std::string>{"reset.bulk.rpm", "reset.bulk.depth_of_cut"}));

    // Nothing overridden: no "Changed" row and no "R" buttons; a group
    // without a named node shows its id.
    s.operations[1].properties = JsonValue::object();
    s.operations[0].name.clear();
    const auto plain = build_group_panel(s, group);
    EXPECT_EQ(plain[1].label, "Name");
    EXPECT_EQ(plain[1].value, "g");
    for (const FormField& row : plain) {
        // Rows without a key are exempt because the Tool Preset row keeps its own button whether
        // or not something is overridden.
        EXPECT_TRUE(row.buttons.empty() || row.key.empty()) << row.key;
    }
    EXPECT_TRUE(build_property_panel(PanelSelection{PanelSelection::Group{"none"}}, &s,
                                     initial_panel_draft())
                    .empty());
}

TEST(PropertyPanel, SelectionsWithoutRows) {
    PanelSnapshot s = snapshot({operation("a", "pocket", {{"depthOfCut", 2}, {"startDepth", 1}})});
    const PanelDraft draft = initial_panel_draft();
    // The id is valid here; it is the null snapshot that leaves the form empty, so the panel can
    // be asked for before any data has arrived.
    EXPECT_TRUE(build_property_panel(PanelSelection{PanelSelection::Operation{"a"}}, nullptr, draft)
                    .empty());
    // One selection of no panel, then ids the snapshot does not hold for several kinds of
    // selection. An id that has just vanished must give an empty form and not a failure.
    const PanelSelection empty_ones[] = {
        PanelSelection{PanelSelection::NoPanel{}},
        PanelSelection{PanelSelection::Operation{"missing"}},
        PanelSelection{PanelSelection::Path{"part", "missing"}},
        PanelSelection{PanelSelection::Tool{"missing"}},
        PanelSelection{PanelSelection::Part{"missing"}},
    };
    for (const PanelSelection& selection : empty_ones) {
        // The index of the held alternative is printed on a failure, to tell which kind of
        // selection gave rows.
        EXPECT_TRUE(build_property_panel(selection, &s, draft).empty()) << selection.value.index();
    }
    const auto rows =
        build_property_panel(PanelSelection{PanelSelection::Operation{"a"}}, &s, draft);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Operation");
    EXPECT_EQ(rows[1].label, "Changed");
    // 2 differs from the default depth of 1, and 1 from the default start of 0.
    EXPECT_EQ(rows[1].value, "2");
    EXPECT_EQ(button_ids(rows[1]), std::vector<std::string>{"reset.all"});
    // Nothing changed: no "Changed" row.
    s.operations[0].properties = JsonValue::object();
    const auto plain =
        build_property_panel(PanelSelection{PanelSelection::Operation{"a"}}, &s, draft);
    EXPECT_EQ(plain[1].label, "Name");
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_panel_test
