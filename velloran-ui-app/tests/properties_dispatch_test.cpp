// What an edit of the property panel means: the operation rows' roads, the
// dispatcher's routing by selection, the group's bulk rows and the resets,
// and holding-tab texts held in the draft until they make a whole record.

#include <gtest/gtest.h>

#include "properties_fixture.hpp"
#include "velloran_ui_app/properties/dispatch.hpp"
#include "velloran_ui_app/properties/panel.hpp"
#include "velloran_ui_app/properties/writes.hpp"

namespace velloran_ui_app::properties::properties_dispatch_test {
namespace {

using namespace fixture;
using E = PanelEffect;

// Shorthand for the write of one operation's properties. The map holds just the keys to change,
// and a null value in it clears the property.
PanelEffect props(std::string id, JsonValue map) {
    return {E::SetOperationProperties{std::move(id), std::move(map)}};
}

// The expected tabs write, for operation a. The record is sent whole, so fields the mode does not
// use are spelled out as empty: manual tabs carry positions and no count, auto tabs a count and no
// positions, and the mode off carries neither, nor any sizes.
PanelEffect tabs_effect(std::string mode, std::optional<int32_t> count, std::optional<double> width,
                        std::optional<double> height,
                        std::optional<std::vector<records::Vec3>> positions, bool split) {
    records::TabsSpecDto tabs{std::move(mode), count, width, height, std::move(positions), split};
    return {E::SetOperationTabs{"a", std::move(tabs)}};
}

// No strategy means that the operation inherits one. That is a write in its own right and differs
// from having no effect.
PanelEffect entry(std::optional<EntryStrategyEdit> strategy) {
    return {E::SetOperationEntryStrategy{"a", std::move(strategy)}};
}

// Operation a with a strategy of its own. Changing the type from ramp to helix keeps the stored
// angle of 3. A plunge takes no angle, so any text typed there, even letters, just sends the
// plunge again.
records::OperationDto with_entry(std::string type, std::optional<double> angle) {
    records::OperationDto op = operation("a");
    op.op_entry_strategy = records::EntryStrategyDto{std::move(type), angle};
    return op;
}

// Count 4 and width 6 are fixed here, and the cases rely on them: an edit of one field is expected
// to bring these stored values along. With height 2, typing the count 6 has to send count 6, width
// 6 and height 2 together.
records::OperationDto with_tabs(std::string mode, std::optional<double> height,
                                std::optional<std::vector<records::Vec3>> positions) {
    records::OperationDto op = operation("a");
    records::TabsSpecDto tabs;
    tabs.mode = std::move(mode);
    tabs.count = 4;
    tabs.width = 6.0;
    tabs.height = height;
    tabs.positions = std::move(positions);
    op.tabs = tabs;
    return op;
}

// Operation a with a stored selector. An edit changes one field of it and sends the rest along, so
// a new part name pattern keeps the layer=top tag.
records::OperationDto with_selector(records::PathSelectorDto selector) {
    records::OperationDto op = operation("a");
    op.selector = std::move(selector);
    return op;
}

TEST(OperationFieldEffect, RoadsOfOneOperation) {
    // Adds a text property and a whole number with the default 5 to the pocket type, so that both
    // kinds have a row to edit or reset.
    const records::OperationTypeDto type = [] {
        records::OperationTypeDto t = pocket_type();
        t.optional_properties.push_back(descriptor("notes", "string", JsonValue(""), true));
        t.optional_properties.push_back(descriptor("passes", "int", JsonValue(5)));
        return t;
    }();
    // Placed positions are what manual tabs need before they can be stored. They are dropped when
    // the same operation is written as auto tabs, as the split case shows.
    const std::vector<records::Vec3> three = {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
    records::PathSelectorDto named;
    named.name_include = "circle*";
    records::PathSelectorDto tagged;
    // Typed tags are split at commas and trimmed around the equals sign. From "role=copper, layer
    // = top ,junk,=x" two tags remain: junk has no equals sign and =x has no key. A repeated key
    // takes its last value, and an empty value, as in b=, is kept. A text that yields the stored
    // tags sends nothing.
    tagged.include_tags = records::StringMap{{"layer", "top"}};
    // The operation's own values, chosen against the type's defaults. The passes value 5.0 equals
    // the default 5 as a number, so its reset sends nothing, while depthOfCut 2 is reset to 1. A
    // property with no value here, such as startDepth, has nothing to reset.
    const JsonValue own = {{"depthOfCut", 2},
                           {"hFeedRate", 900},
                           {"notes", "keep"},
                           {"passes", 5.0},
                           {"direction", "CLIMB"}};
    struct Case {
        std::string what;
        records::OperationDto op;
        // A mode text held from an earlier edit. It takes the place of the stored mode when the
        // tabs record is put together, which is why held manual without positions sends nothing
        // even over stored auto tabs.
        std::optional<std::string> remembered;
        std::string key;
        std::string value;
        // None means the edit is dropped: a blank or unchanged name, a text that does not read, a
        // tabs record that is still incomplete, or an unknown key.
        std::optional<PanelEffect> expected;
    };
    const records::OperationDto plain = operation("a", "pocket", own);
    // Flags are true for the exact text true alone, so True and TRUE switch them off. Names,
    // patterns and texts are sent as typed, spaces included, while numbers are trimmed first. A
    // count has to fit 32 bits, so 3000000000 is dropped, and 1e999 is dropped because it is not
    // finite. Choices are matched by label: Conventional sends CONVENTIONAL, but typing
    // CONVENTIONAL matches nothing.
    const std::vector<Case> cases = {
        {"blank name", plain, {}, "op.name", "   ", std::nullopt},
        {"same name", plain, {}, "op.name", "Op a", std::nullopt},
        {"spaced name kept",
         plain,
         {},
         "op.name",
         " Op a",
         PanelEffect{E::RenameOperation{"a", " Op a"}}},
        {"True is not true",
         plain,
         {},
         "op.enabled",
         "True",
         PanelEffect{E::SetOperationEnabled{"a", false}}},
        {"true", plain, {}, "op.enabled", "true", PanelEffect{E::SetOperationEnabled{"a", true}}},
        {"preset picker",
         plain,
         {},
         "op.preset",
         "x",
         PanelEffect{E::OpenPresetPicker{"a", "pocket"}}},
        {"image", plain, {}, "image.choose", "", PanelEffect{E::ChooseImage{"a"}}},
        {"entry point pick",
         plain,
         {},
         "entry_point.pick",
         "",
         PanelEffect{E::StartPick{PickMode{PickMode::EntryPoint{"a"}}}}},
        {"islands pick",
         plain,
         {},
         "islands.pick",
         "",
         PanelEffect{E::StartPick{PickMode{PickMode::Islands{"a"}}}}},
        {"edge pick",
         plain,
         {},
         "edge.pick",
         "",
         PanelEffect{E::StartPick{PickMode{PickMode::Edge{"a"}}}}},
        {"ramp over plunge",
         with_entry("plunge", std::nullopt),
         {},
         "entry.type",
         "Ramp",
         entry(EntryStrategyEdit{"ramp", std::nullopt})},
        {"ramp keeps the angle",
         with_entry("ramp", 3.0),
         {},
         "entry.type",
         "Helix",
         entry(EntryStrategyEdit{"helix", 3.0})},
        {"inherit", with_entry("ramp", 3.0), {}, "entry.type", "Inherit", entry(std::nullopt)},
        {"letters for an angle", with_entry("ramp", 3.0), {}, "entry.angle", "steep", std::nullopt},
        {"plunge takes no angle",
         with_entry("plunge", std::nullopt),
         {},
         "entry.angle",
         "steep",
         entry(EntryStrategyEdit{"plunge", std::nullopt})},
        {"angle without strategy", plain, {}, "entry.angle", "5", entry(std::nullopt)},
        {"angle",
         with_entry("ramp", 3.0),
         {},
         "entry.angle",
         " 7.5 ",
         entry(EntryStrategyEdit{"ramp", 7.5})},
        {"infinite angle", with_entry("ramp", 3.0), {}, "entry.angle", "1e999", std::nullopt},
        {"place without tabs",
         plain,
         {},
         "tabs.place",
         "",
         PanelEffect{E::StartPick{PickMode{PickMode::PlaceTabs{"a", 5.0, 1.5}}}}},
        {"place with stored sizes",
         with_tabs("auto", 2.0, std::nullopt),
         {},
         "tabs.place",
         "",
         PanelEffect{E::StartPick{PickMode{PickMode::PlaceTabs{"a", 6.0, 2.0}}}}},
        {"manual before placing",
         with_tabs("auto", 2.0, std::nullopt),
         {},
         "tabs.mode",
         "manual",
         std::nullopt},
        {"manual width",
         with_tabs("manual", 2.0, three),
         {},
         "tabs.width",
         "4",
         tabs_effect("manual", std::nullopt, 4.0, 2.0, three, false)},
        {"manual without height",
         with_tabs("manual", std::nullopt, three),
         {},
         "tabs.width",
         "4",
         std::nullopt},
        {"held manual", with_tabs("auto", 2.0, std::nullopt), "manual", "tabs.count", "3",
         std::nullopt},
        {"held auto lacks sizes", operation("a"), "auto", "tabs.count", "3", std::nullopt},
        {"fractional count",
         with_tabs("auto", 2.0, std::nullopt),
         {},
         "tabs.count",
         "2.5",
         std::nullopt},
        {"count beyond 32 bits",
         with_tabs("auto", 2.0, std::nullopt),
         {},
         "tabs.count",
         "3000000000",
         std::nullopt},
        {"empty count", with_tabs("auto", 2.0, std::nullopt), {}, "tabs.count", " ", std::nullopt},
        {"count",
         with_tabs("auto", 2.0, std::nullopt),
         {},
         "tabs.count",
         "6",
         tabs_effect("auto", 6, 6.0, 2.0, std::nullopt, false)},
        {"bad width", with_tabs("auto", 2.0, std::nullopt), {}, "tabs.width", "wide", std::nullopt},
        {"auto without sizes", plain, {}, "tabs.mode", "auto", std::nullopt},
        {"split while off", plain, {}, "tabs.split_faces", "true", std::nullopt},
        {"off",
         with_tabs("auto", 2.0, std::nullopt),
         {},
         "tabs.mode",
         "off",
         tabs_effect("off", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false)},
        {"split",
         with_tabs("auto", 2.0, three),
         {},
         "tabs.split_faces",
         "true",
         tabs_effect("auto", 4, 6.0, 2.0, std::nullopt, true)},
        {"tag pieces",
         plain,
         {},
         "sel.include_tags",
         "role=copper, layer = top ,junk,=x",
         PanelEffect{E::SetOperationSelector{
             "a", {records::StringMap{{"layer", "top"}, {"role", "copper"}}, {}, {}, {}, {}, {}}}}},
        {"later tag wins",
         plain,
         {},
         "sel.exclude_tags",
         "a=1,a=2,b=",
         PanelEffect{E::SetOperationSelector{
             "a", {{}, records::StringMap{{"a", "2"}, {"b", ""}}, {}, {}, {}, {}}}}},
        {"blank pattern clears",
         with_selector(named),
         {},
         "sel.name_include",
         "   ",
         PanelEffect{E::SetOperationSelector{"a", {}}}},
        {"pattern kept as typed",
         with_selector(tagged),
         {},
         "sel.part_name_exclude",
         " b* ",
         PanelEffect{E::SetOperationSelector{
             "a", {records::StringMap{{"layer", "top"}}, {}, {}, {}, {}, " b* "}}}},
        {"unchanged selector",
         with_selector(tagged),
         {},
         "sel.include_tags",
         "layer=top",
         std::nullopt},
        {"nothing to select", plain, {}, "sel.name_include", "", std::nullopt},
        {"reset without own value", plain, {}, "reset.startDepth", "", std::nullopt},
        {"reset equal as numbers", plain, {}, "reset.passes", "", std::nullopt},
        {"reset to default", plain, {}, "reset.depthOfCut", "", props("a", {{"depthOfCut", 1}})},
        {"reset nullable", plain, {}, "reset.hFeedRate", "", props("a", {{"hFeedRate", nullptr}})},
        {"reset unknown", plain, {}, "reset.nothing", "", std::nullopt},
        {"choice label",
         plain,
         {},
         "prop.direction",
         "Conventional",
         props("a", {{"direction", "CONVENTIONAL"}})},
        {"not a label", plain, {}, "prop.direction", "CONVENTIONAL", std::nullopt},
        {"clear nullable", plain, {}, "prop.hFeedRate", " ", props("a", {{"hFeedRate", nullptr}})},
        {"clear not nullable", plain, {}, "prop.depthOfCut", "", std::nullopt},
        {"number", plain, {}, "prop.depthOfCut", " 2.5 ", props("a", {{"depthOfCut", 2.5}})},
        {"same number still sent",
         plain,
         {},
         "prop.depthOfCut",
         "2",
         props("a", {{"depthOfCut", 2.0}})},
        {"nan", plain, {}, "prop.depthOfCut", "nan", std::nullopt},
        {"whole number", plain, {}, "prop.rpm", "+12000", props("a", {{"rpm", 12000}})},
        {"fraction for a whole number", plain, {}, "prop.rpm", "1.5", std::nullopt},
        {"flag", plain, {}, "prop.finishPass", "TRUE", props("a", {{"finishPass", false}})},
        {"same text", plain, {}, "prop.notes", "keep", std::nullopt},
        {"text as typed", plain, {}, "prop.notes", " new ", props("a", {{"notes", " new "}})},
        {"complex", plain, {}, "prop.tabs", "1", std::nullopt},
        {"unknown property", plain, {}, "prop.nothing", "1", std::nullopt},
        {"unknown key", plain, {}, "op.delete", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the mode is held here; the other tab fields come from the operation or from the
        // edit itself. A case without a held mode passes a null pointer, not an empty map.
        TabsTexts held;
        if (c.remembered) {
            held["tabs.mode"] = *c.remembered;
        }
        const auto effect =
            operation_field_effect(c.op, &type, c.remembered ? &held : nullptr, c.key, c.value);
        EXPECT_EQ(effect, c.expected) << c.what;
    }
    // Integers keep their kind on the wire.
    const auto rpm = operation_field_effect(plain, &type, nullptr, "prop.rpm", "-3");
    ASSERT_TRUE(rpm);
    EXPECT_TRUE(
        std::get<E::SetOperationProperties>(rpm->value).properties["rpm"].is_number_integer());
    // Without a type record no descriptor is known.
    EXPECT_EQ(operation_field_effect(plain, nullptr, nullptr, "prop.depthOfCut", "2"),
              std::nullopt);
}

TEST(OperationFieldEffect, IntegerTexts) {
    // One sign is allowed, spaces around the text are ignored, and both ends of the 64-bit range
    // are read exactly. One past the upper end gives none instead of wrapping round. A sign
    // without digits, an exponent and digits other than 0 to 9 are not read.
    const std::pair<std::string_view, std::optional<int64_t>> cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"٣", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parse_integer_text(text), value) << text;
    }
}

// The operations and groups behind the routing cases. Group g holds a, sub and b, and the nested
// group sub holds c. Operation a has its own depthOfCut of 2 and c its own stepover of 0.9, while
// b has nothing to reset. The groups appear twice, as operation records and as group records with
// their children.
PanelSnapshot dispatch_snapshot() {
    PanelSnapshot s = snapshot({operation("a", "pocket", {{"depthOfCut", 2}}), operation("b"),
                                operation("g", "group"), operation("sub", "group"),
                                operation("c", "pocket", {{"stepover", 0.9}})});
    // Gives stepover a default of 0.4, the value that resets of c, or of b in the changed copy,
    // have to send.
    s.operation_types[0].optional_properties.push_back(
        descriptor("stepover", "double", JsonValue(0.4)));
    records::GroupDto group;
    group.id = "g";
    group.child_ids = {"a", "sub", "b"};
    records::GroupDto sub;
    sub.id = "sub";
    sub.child_ids = {"c"};
    s.groups = {group, sub};
    return s;
}

TEST(PropertyDispatch, EditsRoutedBySelection) {
    const PanelSnapshot s = dispatch_snapshot();
    // A copy in which b, at index 1, has a stepover of its own, so that a group reset of that one
    // row has something to find.
    PanelSnapshot b_stepover = s;
    b_stepover.operations[1].properties = {{"stepover", 0.5}};
    using Sel = PanelSelection;
    struct Case {
        std::string what;
        // Points at one of the two snapshots above, which have to outlive the table.
        const PanelSnapshot* snapshot;
        PanelSelection selection;
        std::string key;
        std::string value;
        std::vector<PanelEffect> expected;
    };
    // Edits of several operations give one effect for each, in the order selected, with missing
    // ids skipped. A reset of all rows gives a single effect for the whole batch: selecting b, c,
    // a lists c and then a, since b has nothing of its own. A group reaches its direct children a
    // and b, but neither sub nor c, whose stepover of 0.9 stays. Within a group, a row's reset key
    // needs the bulk part: reset.stepover does nothing there.
    const std::vector<Case> cases = {
        {"enabled",
         &s,
         Sel{Sel::Operation{"a"}},
         "op.enabled",
         "True",
         {PanelEffect{E::SetOperationEnabled{"a", false}}}},
        {"blank name", &s, Sel{Sel::Operation{"a"}}, "op.name", "  ", {}},
        {"missing operation", &s, Sel{Sel::Operation{"x"}}, "op.enabled", "true", {}},
        {"three with one missing",
         &s,
         Sel{Sel::Operations{{"b", "x", "a"}}},
         "prop.depthOfCut",
         "3",
         {props("b", {{"depthOfCut", 3.0}}), props("a", {{"depthOfCut", 3.0}})}},
        {"reset all of one",
         &s,
         Sel{Sel::Operation{"a"}},
         "reset.all",
         "",
         {PanelEffect{E::SetOperationsProperties{{{"a", {{"depthOfCut", 1}}}}}}}},
        {"reset all of several",
         &s,
         Sel{Sel::Operations{{"b", "c", "a"}}},
         "reset.all",
         "",
         {PanelEffect{E::SetOperationsProperties{
             {{"c", {{"stepover", 0.4}}}, {"a", {{"depthOfCut", 1}}}}}}}},
        {"nothing to reset", &s, Sel{Sel::Operations{{"b", "x"}}}, "reset.all", "", {}},
        {"row reset of one",
         &s,
         Sel{Sel::Operation{"a"}},
         "reset.depthOfCut",
         "",
         {props("a", {{"depthOfCut", 1}})}},
        {"reset all on a part", &s, Sel{Sel::Part{"p"}}, "reset.all", "", {}},
        {"reset all on the project", &s, Sel{Sel::Project{}}, "reset.all", "", {}},
        {"reset all on a path", &s, Sel{Sel::Path{"p", "q"}}, "reset.all", "", {}},
        {"reset all on a tool", &s, Sel{Sel::Tool{"t"}}, "reset.all", "", {}},
        {"tool", &s, Sel{Sel::Tool{"t"}}, "op.enabled", "true", {}},
        {"no panel", &s, Sel{Sel::NoPanel{}}, "op.enabled", "true", {}},
        {"group bulk",
         &s,
         Sel{Sel::Group{"g"}},
         "bulk.h_feed",
         "1200",
         {props("a", {{"hFeedRate", 1200.0}}), props("b", {{"hFeedRate", 1200.0}})}},
        {"group bulk rpm",
         &s,
         Sel{Sel::Group{"g"}},
         "bulk.rpm",
         "18000",
         {props("a", {{"rpm", 18000u}}), props("b", {{"rpm", 18000u}})}},
        {"group rpm with a fraction", &s, Sel{Sel::Group{"g"}}, "bulk.rpm", "1.5", {}},
        {"group preset",
         &s,
         Sel{Sel::Group{"g"}},
         "group.preset",
         "",
         {PanelEffect{E::OpenGroupPresetPicker{"g"}}}},
        {"group auto-optimize",
         &s,
         Sel{Sel::Group{"g"}},
         "group.auto_optimize",
         "true",
         {PanelEffect{E::SetGroupProperties{"g", {{"auto_optimize", true}}}}}},
        {"group reset of one row",
         &b_stepover,
         Sel{Sel::Group{"g"}},
         "reset.bulk.stepover",
         "",
         {PanelEffect{E::SetOperationsProperties{{{"b", {{"stepover", 0.4}}}}}}}},
        {"group reset all skips sub-groups",
         &s,
         Sel{Sel::Group{"g"}},
         "reset.all",
         "",
         {PanelEffect{E::SetOperationsProperties{{{"a", {{"depthOfCut", 1}}}}}}}},
        {"group reset of no row", &b_stepover, Sel{Sel::Group{"g"}}, "reset.stepover", "", {}},
        {"missing group", &s, Sel{Sel::Group{"x"}}, "group.preset", "", {}},
    };
    for (const Case& c : cases) {
        // A fresh draft for each case, so that nothing held or refused by one edit can change the
        // next.
        PanelDraft draft = initial_panel_draft();
        const auto effects =
            dispatch_property_edit(c.selection, *c.snapshot, draft, c.key, c.value);
        EXPECT_EQ(effects, c.expected) << c.what;
        // None of these edits may leave a trace in the draft, not even those that are dropped.
        EXPECT_EQ(draft, initial_panel_draft()) << c.what;
    }
    PanelDraft draft = initial_panel_draft();
    const auto rpm = dispatch_property_edit(Sel{Sel::Group{"g"}}, s, draft, "bulk.rpm", "18000");
    // Stops the test here if the size is wrong, because the first effect is read next.
    ASSERT_EQ(rpm.size(), 2u);
    // The group's row sends rpm as an unsigned number. A comparison by value would not notice a
    // change of kind, so it is checked separately.
    EXPECT_TRUE(
        std::get<E::SetOperationProperties>(rpm[0].value).properties["rpm"].is_number_unsigned());
}

// The server takes a tab record whole: fields typed one at a time, in
// either order, are held until the mode's record is complete and then sent
// together; the draft says what is still missing.
// A number row's text that does not read ("abc", a decimal comma) is said
// at its row, which shows the stored value again: the job ignores the text,
// so the panel must not keep showing it as if it were stored.
TEST(PropertyDispatch, ANumberThatDoesNotReadIsSaidAtItsRow) {
    const PanelSnapshot s = snapshot({operation("a", "pocket", {{"depthOfCut", 2}})});
    const PanelSelection a{PanelSelection::Operation{"a"}};
    // The expected message and whether anything is sent are separate, because an edit can be
    // dropped without a message.
    struct Case {
        std::string key;
        std::string value;
        std::optional<std::string> refused;
        bool sent;
    };
    // Only number rows complain, and only about a text that is there but does not read; a
    // whole-number row words it differently, as for 2.5. A blank text, an empty name and an
    // unknown choice are dropped quietly. The decimal comma in -5,5 is not read as a point.
    const Case cases[] = {
        {"prop.endDepth", "abc", "\"abc\" is not a number", false},
        {"prop.endDepth", "-5,5", "\"-5,5\" is not a number", false},
        {"prop.rpm", "2.5", "\"2.5\" is not a whole number", false},
        {"prop.endDepth", "-5.5", std::nullopt, true},
        {"prop.rpm", "12000", std::nullopt, true},
        {"prop.endDepth", "  ", std::nullopt, false},
        {"op.name", "  ", std::nullopt, false},
        {"prop.direction", "Sideways", std::nullopt, false},
    };
    for (const Case& c : cases) {
        PanelDraft draft = initial_panel_draft();
        const std::vector<PanelEffect> effects =
            dispatch_property_edit(a, s, draft, c.key, c.value);
        EXPECT_EQ(!effects.empty(), c.sent) << c.key << " " << c.value;
        // The message is stored under the key of the edited row, which is how the panel knows
        // where to show it.
        const std::optional<RefusedWrite> refused =
            c.refused ? std::optional(RefusedWrite{c.key, *c.refused}) : std::nullopt;
        EXPECT_EQ(draft.refused, refused) << c.key << " " << c.value;
    }

    PanelDraft draft = initial_panel_draft();
    // Built before the bad edit, so the row can be compared with what it showed while nothing was
    // refused.
    const auto stored = build_property_panel(a, &s, draft);
    EXPECT_EQ(dispatch_property_edit(a, s, draft, "prop.depthOfCut", "abc"),
              std::vector<PanelEffect>{});
    const auto rows = build_property_panel(a, &s, draft);
    EXPECT_EQ(row_with_key(rows, "prop.depthOfCut")->value,
              row_with_key(stored, "prop.depthOfCut")->value);
    // The draft holds the bare reason; the panel puts "Not stored: " in front of it when it builds
    // the row.
    EXPECT_EQ(row_with_key(rows, "prop.depthOfCut")->problem,
              "Not stored: \"abc\" is not a number");
    // The next edit takes the message away.
    (void)dispatch_property_edit(a, s, draft, "prop.depthOfCut", "3");
    EXPECT_FALSE(draft.refused);

    // Several operations' shared row says it the same.
    const PanelSnapshot two = snapshot({operation("a"), operation("b")});
    const PanelSelection both{PanelSelection::Operations{{"a", "b"}}};
    EXPECT_EQ(dispatch_property_edit(both, two, draft, "prop.depthOfCut", "abc"),
              std::vector<PanelEffect>{});
    EXPECT_EQ(draft.refused,
              std::optional(RefusedWrite{"prop.depthOfCut", "\"abc\" is not a number"}));
    // The same draft is used on purpose: a number that reads sends one write for each of the two
    // operations and clears the message left by the edit before.
    EXPECT_EQ(dispatch_property_edit(both, two, draft, "prop.depthOfCut", "2").size(), 2u);
    EXPECT_FALSE(draft.refused);
}

// The project's number rows say the same of a text that does not read.
TEST(PropertyDispatch, AProjectNumberThatDoesNotReadIsSaidAtItsRow) {
    PanelSnapshot s = snapshot({});
    s.project.safe_z = 5;
    const PanelSelection project{PanelSelection::Project{}};
    // Covers the project, stock and optimizer rows. A lone minus sign counts as a text that does
    // not read.
    const std::pair<std::string, std::string> refused[] = {
        {"project.safe_z", "five"}, {"stock.x", "1,5"}, {"stock.zero_y", "-"}, {"opt.voxel", "x"}};
    for (const auto& [key, value] : refused) {
        PanelDraft draft = initial_panel_draft();
        (void)dispatch_property_edit(project, s, draft, key, value);
        EXPECT_EQ(draft.refused,
                  std::optional(RefusedWrite{key, "\"" + value + "\" is not a number"}))
            << key;
    }
    // A number that reads, a blank text and rows that take free text leave no message. The word
    // five is refused for safe_z but is a fine project name.
    const std::pair<std::string, std::string> quiet[] = {{"project.safe_z", "6"},
                                                         {"project.safe_z", " "},
                                                         {"project.name", "five"},
                                                         {"project.notes", "x"}};
    for (const auto& [key, value] : quiet) {
        PanelDraft draft = initial_panel_draft();
        (void)dispatch_property_edit(project, s, draft, key, value);
        EXPECT_FALSE(draft.refused) << key;
    }
}

TEST(PropertyDispatch, TabFieldsAreHeldUntilTheirRecordIsWhole) {
    PanelSnapshot s = snapshot({operation("a"), operation("b")});
    const PanelSelection a{PanelSelection::Operation{"a"}};
    // Takes the tabs record out of a single effect. The size check does not stop the test, so an
    // empty list is handled as well; an effect of another kind gives none.
    const auto sent_tabs = [](const std::vector<PanelEffect>& effects) {
        EXPECT_EQ(effects.size(), 1u);
        const auto* set =
            effects.empty() ? nullptr : std::get_if<E::SetOperationTabs>(&effects[0].value);
        return set != nullptr ? std::optional(set->tabs) : std::nullopt;
    };
    // A held edit answers with one effect that does nothing, not with an empty list. This tells
    // text that was taken into the draft from text that was dropped.
    const std::vector<PanelEffect> nothing{PanelEffect{E::Nothing{}}};
    records::TabsSpecDto whole;
    whole.mode = "auto";
    whole.count = 6;
    whole.width = 10.0;
    whole.height = 3.0;

    struct Step {
        std::string key;
        std::string value;
    };
    // The mode comes first, last or in the middle, and each order ends with the one field that
    // completes the record. No field may depend on another having been typed before it.
    const std::vector<std::vector<Step>> orders = {
        {{"tabs.mode", "auto"}, {"tabs.count", "6"}, {"tabs.width", "10"}, {"tabs.height", "3"}},
        {{"tabs.count", "6"}, {"tabs.width", "10"}, {"tabs.height", "3"}, {"tabs.mode", "auto"}},
        {{"tabs.width", "10"}, {"tabs.mode", "auto"}, {"tabs.height", "3"}, {"tabs.count", "6"}},
    };
    for (const auto& order : orders) {
        PanelDraft draft = initial_panel_draft();
        // Runs through all steps but the last, which is checked on its own below.
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            EXPECT_EQ(dispatch_property_edit(a, s, draft, order[i].key, order[i].value), nothing)
                << order[i].key;
            // Stops the test if nothing is held, since the checks below read the held texts.
            ASSERT_TRUE(draft.held_tabs);
            EXPECT_EQ(draft.held_tabs->texts.at(order[i].key), order[i].value);
            EXPECT_FALSE(draft.held_tabs->sent);
            EXPECT_FALSE(tabs_waiting_text(s.operations[0], draft.held_tabs->texts).empty());
        }
        const auto last = dispatch_property_edit(a, s, draft, order.back().key, order.back().value);
        // Only the last field was typed in this step, so the other three have to come from the
        // held texts.
        EXPECT_EQ(sent_tabs(last), whole) << order.back().key;
        ASSERT_TRUE(draft.held_tabs);
        // The texts stay in the draft after sending and are merely marked as sent, so they can
        // still be compared with what gets stored.
        EXPECT_TRUE(draft.held_tabs->sent);
    }

    // What is missing, in the panel's words.
    PanelDraft draft = initial_panel_draft();
    (void)dispatch_property_edit(a, s, draft, "tabs.mode", "auto");
    (void)dispatch_property_edit(a, s, draft, "tabs.count", "6");
    // The sentence names what the mode needs as a whole, and the brackets list what is still open.
    // The count is already there, so it is not listed.
    EXPECT_EQ(tabs_waiting_text(s.operations[0], draft.held_tabs->texts),
              "Not stored yet: auto tabs need a count, a width and a height (enter Width and "
              "Height).");
    (void)dispatch_property_edit(a, s, draft, "tabs.width", "wide");
    // The unreadable width is held as typed and now named as not a number, which sets it apart
    // from the height that was never entered.
    EXPECT_EQ(tabs_waiting_text(s.operations[0], draft.held_tabs->texts),
              "Not stored yet: auto tabs need a count, a width and a height (enter Height; Width "
              "is not a number).");
    PanelDraft off = initial_panel_draft();
    (void)dispatch_property_edit(a, s, off, "tabs.count", "6");
    // Without a held or stored mode it cannot be said which fields are needed, so the mode is
    // asked for first.
    EXPECT_EQ(tabs_waiting_text(s.operations[0], off.held_tabs->texts),
              "Not stored yet: choose a mode (auto or manual) to store these tabs.");

    // A stored record supplies the rest: one field changes it whole.
    records::TabsSpecDto stored = whole;
    // From here on operation a has a complete stored record, with count 6, width 10 and height 3.
    s.operations[0].tabs = stored;
    PanelDraft again = initial_panel_draft();
    records::TabsSpecDto eight = whole;
    eight.count = 8;
    EXPECT_EQ(sent_tabs(dispatch_property_edit(a, s, again, "tabs.count", "8")), eight);
    // The held count of 8 is compared with the snapshot, not with what was sent, and the snapshot
    // still says 6. It becomes true once the snapshot's record has the count 8.
    EXPECT_FALSE(tabs_stored_as_held(s.operations[0], again.held_tabs->texts));
    s.operations[0].tabs = eight;
    EXPECT_TRUE(tabs_stored_as_held(s.operations[0], again.held_tabs->texts));

    // Texts held for another operation are not this one's; several
    // operations hold nothing and send only whole records.
    PanelDraft other = initial_panel_draft();
    // If this mode were taken for operation a, its count edit would ask for manual tabs without
    // positions and send nothing. The auto mode in the result shows that the stored record was
    // used instead.
    other.held_tabs = HeldTabs{"b", {{"tabs.mode", "manual"}}, false};
    EXPECT_EQ(sent_tabs(dispatch_property_edit(a, s, other, "tabs.count", "2"))->mode, "auto");
    PanelDraft several = initial_panel_draft();
    const PanelSelection both{PanelSelection::Operations{{"a", "b"}}};
    const auto sent = dispatch_property_edit(both, s, several, "tabs.count", "5");
    // One effect for two operations: a has a stored record that the count 5 completes, while b has
    // none and a count alone is not a whole record.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(several.held_tabs, std::nullopt);

    // An edit clears a refusal.
    PanelDraft refused = initial_panel_draft();
    refused.refused = RefusedWrite{"tabs.count", "no"};
    (void)dispatch_property_edit(a, s, refused, "op.name", "New");
    EXPECT_EQ(refused.refused, std::nullopt);
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_dispatch_test
