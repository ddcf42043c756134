// The part, path and tool panels: the layer list with its buttons and the
// index form of its keys, the dogbone list and the add form kept in the
// draft, the tool summary with its pocket.

#include <gtest/gtest.h>

#include "properties_fixture.hpp"
#include "velloran_ui_app/properties/dispatch.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/parts.hpp"
#include "velloran_ui_app/properties/path_panel.hpp"
#include "velloran_ui_app/properties/tool_panel.hpp"

namespace velloran_ui_app::properties::properties_parts_test {
namespace {

using namespace fixture;
using E = PanelEffect;

// Move and scale stay at their defaults, which the panel prints as "move (0, 0), scale 1". The
// label "Turn" is not part of the row text the tests expect, so a layer's words come from its type
// and values.
records::PartModifierDto transform(std::optional<double> rotation) {
    records::PartModifierDto m;
    m.type = "transform";
    m.label = "Turn";
    m.enabled = true;
    m.rotation = rotation;
    return m;
}

records::PartModifierDto flip(records::FlipAxis axis, bool enabled) {
    records::PartModifierDto m;
    m.type = "flip";
    m.enabled = enabled;
    m.axis = axis;
    return m;
}

// A part whose chain is `layers`, innermost first.
records::PartStateDto part_with(std::vector<records::PartModifierDto> layers) {
    // The loop starts from a bare part and wraps it once per layer, so the last layer given ends
    // up as the outermost modifier. For {a, b} the result is b around a around "base", and the
    // panel counts a as index 0.
    records::PartDto part;
    part.id = "base";
    part.name = "Sign";
    for (size_t i = 0; i < layers.size(); ++i) {
        records::PartDto outer;
        outer.id = "p";
        outer.name = "Sign";
        outer.modifier = layers[i];
        // The box has to take the chain built so far before the next line overwrites `part` with
        // the new wrapper.
        outer.base = records::Boxed<records::PartDto>(part);
        part = std::move(outer);
    }
    // Name and size belong to the finished outermost part, so the id and size are set after the
    // loop. With no layers the loop does not run, and this line is what turns the id "base" into
    // the "p" the tests select.
    part.id = "p";
    part.width = 100.0;
    part.height = 12.345;
    records::PartStateDto state;
    state.part = std::move(part);
    state.paths.resize(3);
    return state;
}

PanelSnapshot with_parts(std::vector<records::PartStateDto> parts) {
    PanelSnapshot s;
    s.parts = std::move(parts);
    return s;
}

// The selection is fixed to part "p", so the snapshot must hold a part of that id for an edit to
// have an effect. The draft is new on each call, which keeps one key from influencing the next.
std::vector<PanelEffect> part_edit(const PanelSnapshot& s, std::string_view key,
                                   std::string_view value = "") {
    PanelDraft draft;
    return dispatch_property_edit({PanelSelection::Part{"p"}}, s, draft, key, value);
}

TEST(PartPanel, BarePartAndLayers) {
    // Six rows for a bare part: three facts, the heading, a muted "(none)" in place of the layers,
    // and the row with the two add buttons. Neither of the last two has a label.
    std::vector<FormField> rows = build_part_panel(part_with({}));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(labels(rows),
              (std::vector<std::string>{"Name", "Size (mm)", "Paths", "Modifiers", "", ""}));
    EXPECT_EQ(rows[1].value, "100 \u00d7 12.35");
    EXPECT_EQ(rows[2].value, "3");
    EXPECT_EQ(rows[3].kind, FieldKind::Heading);
    EXPECT_EQ(rows[4].value, "(none)");
    EXPECT_TRUE(rows[4].muted);
    EXPECT_EQ(rows[5].buttons,
              (std::vector<FieldButton>{{"modifier.add_transform", "Add Transform\u2026", true},
                                        {"modifier.add_flip", "Add Flip\u2026", true}}));

    records::PartStateDto tiny = part_with({});
    // -0.004 rounds to zero at two decimals, and the text must be "0" without a leftover minus
    // sign.
    tiny.part.width = -0.004;
    EXPECT_EQ(build_part_panel(tiny)[1].value, "0 \u00d7 12.35");

    // Three layers replace the single "(none)" row, so the count goes from six to eight and the
    // layers sit at rows 4 to 6, innermost first. This arrangement gives a first, a middle and a
    // last layer for the arrow checks.
    rows = build_part_panel(
        part_with({transform(90.0), flip(records::FlipAxis::Y, false), transform(std::nullopt)}));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[4].key, "modifier.0.enabled");
    EXPECT_EQ(rows[4].label, "Transform \u2014 move (0, 0), scale 1, rot 90\u00b0");
    EXPECT_TRUE(rows[4].checked);
    // The button ids carry the layer's index, which is what part_modifier_effect later reads back.
    // Up is disabled because index 0 has nothing before it; Down is enabled because two more
    // layers follow.
    EXPECT_EQ(rows[4].buttons, (std::vector<FieldButton>{{"modifier.0.up", "\u2191", false},
                                                         {"modifier.0.down", "\u2193", true},
                                                         {"modifier.0.edit", "Edit", true},
                                                         {"modifier.0.remove", "\u2715", true}}));
    EXPECT_EQ(rows[5].label, "Flip \u2014 Y axis");
    EXPECT_FALSE(rows[5].checked);
    EXPECT_TRUE(rows[5].muted);
    EXPECT_TRUE(rows[5].buttons[0].enabled);
    EXPECT_TRUE(rows[5].buttons[1].enabled);
    EXPECT_TRUE(rows[6].buttons[0].enabled);
    EXPECT_FALSE(rows[6].buttons[1].enabled);

    // A single layer is both first and last, so both arrows are disabled.
    rows = build_part_panel(part_with({transform(std::nullopt)}));
    EXPECT_FALSE(rows[4].buttons[0].enabled);
    EXPECT_FALSE(rows[4].buttons[1].enabled);

    // Through the assembly: the first three rows land on a "General" tab.
    const PanelSnapshot s = with_parts({part_with({})});
    rows = build_property_panel({PanelSelection::Part{"p"}}, &s, {});
    EXPECT_EQ(rows.front().label, "General");
    EXPECT_TRUE(build_property_panel({PanelSelection::Part{"q"}}, &s, {}).empty());
}

TEST(PartModifierEffect, KeysAndIndexForm) {
    const records::PartModifierDto a = transform(90.0);
    const records::PartModifierDto b = flip(records::FlipAxis::X, true);
    const PanelSnapshot s = with_parts({part_with({a, b})});
    records::PartModifierDto b_off = b;
    b_off.enabled = false;
    using U = E::UpdatePartModifiers;
    // A move is written as two (index, layer) pairs, the pressed layer's index first: "1.up" puts
    // a at 1 and then b at 0, while "0.down" puts b at 0 and then a at 1. An empty expectation
    // means the key is ignored: a move past either end, index 2 of two layers, an index that does
    // not parse or overflows, or an absent or unknown action.
    const std::vector<std::pair<std::string_view, std::vector<PanelEffect>>> cases = {
        {"modifier.add_transform", {E{E::AddPartModifier{"p", false}}}},
        {"modifier.add_flip", {E{E::AddPartModifier{"p", true}}}},
        {"modifier.1.up", {E{U{"p", {{1, a}, {0, b}}}}}},
        {"modifier.+1.up", {E{U{"p", {{1, a}, {0, b}}}}}},
        {"modifier.0.down", {E{U{"p", {{0, b}, {1, a}}}}}},
        {"modifier.0.up", {}},
        {"modifier.1.down", {}},
        {"modifier.1.edit", {E{E::EditPartModifier{"p", 1}}}},
        {"modifier.2.edit", {}},
        {"modifier.0.remove", {E{E::RemovePartModifier{"p", 0}}}},
        {"modifier.1.enabled", {E{U{"p", {{1, b_off}}}}}},
        {"modifier.-1.edit", {}},
        {"modifier.x.edit", {}},
        {"modifier..edit", {}},
        {"modifier.+.edit", {}},
        {"modifier.1", {}},
        {"modifier.1.spin", {}},
        {"modifier.99999999999999999999.edit", {}},
        {"other", {}},
    };
    for (const auto& [key, expected] : cases) {
        // The box's text is not read: "true" on an enabled layer turns it off.
        EXPECT_EQ(part_edit(s, key, "true"), expected) << key;
    }
    // This calls the handler directly with an unknown part id. Adding a flip needs no existing
    // layer, so the empty result comes from the part lookup alone.
    EXPECT_TRUE(part_modifier_effect(s, "missing", "modifier.add_flip", "").empty());
}

// The markers are default ones because the tests care about their number: zero reads as "All
// corners" and leaves Reset disabled. Cut side and fillet ratio keep their defaults.
records::PathModifierDto dogbone(records::DogboneStyle style, double diameter, size_t corners) {
    records::PathModifierDto d;
    d.style = style;
    d.diameter = diameter;
    d.corner_markers.resize(corners);
    return d;
}

// A path whose chain is `dogbones`, innermost first.
records::PathDto path_with(std::string id, std::vector<records::PathModifierDto> dogbones) {
    records::PathDto path;
    path.id = id;
    // Wrapping works as in part_with, but here the levels share one id. The facts set below must
    // come after the loop, since each pass replaces `path` with a new object and earlier values
    // would stay buried in its base.
    for (const records::PathModifierDto& d : dogbones) {
        records::PathDto outer;
        outer.id = id;
        outer.modifier = d;
        outer.base = records::Boxed<records::PathDto>(path);
        path = std::move(outer);
    }
    path.name = "Edge";
    path.closed = true;
    path.direction = "CCW";
    path.length = 12.5;
    return path;
}

TEST(PathPanel, Rows) {
    records::PathDto path = path_with("e", {dogbone(records::DogboneStyle::LongWall, 3.175, 0),
                                            dogbone(records::DogboneStyle::Corner, 6.0, 2)});
    // `path.modifier` is the outermost dogbone, the Corner one at index 1. Row 6 therefore reads
    // "Outside" while row 5 keeps the default "Inside".
    path.modifier->cut_side = records::CutSide::Outside;
    std::vector<FormField> rows = build_path_panel(path, initial_panel_draft());
    // Twelve rows are four facts, the heading, two dogbones, four form fields and the add button.
    // The form fields take their text from the draft, so the initial draft supplies "Long wall"
    // and "3.175" here.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Name", "Closed", "Direction", "Length (mm)",
                                                      "Dogbones", "", "", "Kind", "Diameter (mm)",
                                                      "Material", "Fillet ratio", ""}));
    EXPECT_EQ(rows[0].value, "Edge");
    EXPECT_EQ(rows[1].value, "Yes");
    EXPECT_EQ(rows[2].value, "Ccw");
    EXPECT_EQ(rows[3].value, "12.5");
    EXPECT_EQ(rows[5].value, "Long wall \u2014 \u00d83.175, Inside, All corners");
    EXPECT_EQ(rows[5].buttons, (std::vector<FieldButton>{{"dogbone.0.pick", "Pick\u2026", true},
                                                         {"dogbone.0.reset", "Reset", false},
                                                         {"dogbone.0.remove", "\u2715", true}}));
    EXPECT_EQ(rows[6].value, "Corner \u2014 \u00d86, Outside, 2 corners");
    EXPECT_TRUE(rows[6].buttons[1].enabled);
    EXPECT_EQ(rows[7].value, "Long wall");
    EXPECT_EQ(rows[7].options.size(), 5u);
    EXPECT_EQ(rows[8].value, "3.175");
    EXPECT_EQ(rows[9].options, (std::vector<std::string>{"Inside", "Outside"}));
    EXPECT_EQ(rows[11].buttons[0], (FieldButton{"dogbone.add", "Add dogbone", true}));

    // Covers the fallbacks: a name of blanks shows as "(unnamed)", 0.004 rounds to "0", and an
    // unset direction drops its row. That last one moves the later rows up by one, so Length is
    // row 2 and Dogbones row 3.
    records::PathDto open = path_with("o", {dogbone(records::DogboneStyle::Corner, 3.0, 1)});
    open.name = "   ";
    open.closed = false;
    open.direction.reset();
    open.length = 0.004;
    rows = build_path_panel(open, PanelDraft{});
    EXPECT_EQ(labels(rows)[3], "Dogbones");
    EXPECT_EQ(rows[0].value, "(unnamed)");
    EXPECT_EQ(rows[1].value, "No");
    EXPECT_EQ(rows[2].value, "0");
    EXPECT_EQ(rows[4].value, "Corner \u2014 \u00d83, Inside, 1 corner");
    // An empty draft selects nothing and leaves the lines empty.
    EXPECT_EQ(rows[5].value, "");
    EXPECT_EQ(rows[6].value, "");

    rows = build_path_panel(path_with("b", {}), PanelDraft{});
    EXPECT_EQ(rows[5].value, "(none)");
    EXPECT_TRUE(rows[5].muted);
}

TEST(PathDogboneEffect, FormAndEntries) {
    const records::PathModifierDto inner = dogbone(records::DogboneStyle::Corner, 6.0, 2);
    const records::PathModifierDto outer = dogbone(records::DogboneStyle::Vertical, 3.0, 0);
    records::PartStateDto holder = part_with({});
    holder.part.id = "other";
    holder.paths = {path_with("e", {inner, outer})};
    const PanelSnapshot s = with_parts({holder});
    // The path is found in another part than the selection's; the writes
    // carry the selection's part id.
    const PanelSelection selection{PanelSelection::Path{"p", "e"}};
    // This draft is shared by the edits made through the lambda below, so their order matters:
    // text typed into the form by one call is what a later "dogbone.add" reads. The snapshot does
    // not change, so each add starts again from inner and outer.
    PanelDraft draft = initial_panel_draft();
    const auto edit = [&](std::string_view key, std::string_view value = "") {
        return dispatch_property_edit(selection, s, draft, key, value);
    };
    using M = E::SetPathModifiers;
    // The entry expected from an untouched form: the initial draft's style, diameter and fillet
    // ratio. It goes to the end of the list, which is the outermost place.
    records::PathModifierDto added = dogbone(records::DogboneStyle::LongWall, 3.175, 0);
    added.fillet_ratio = 0.125;
    EXPECT_EQ(edit("dogbone.add"),
              (std::vector<PanelEffect>{E{M{"p", "e", {inner, outer, added}}}}));
    // Reset clears the markers of the addressed entry and leaves its style and diameter. The
    // effect carries the whole list, not just the changed entry, so outer has to be in it as well.
    records::PathModifierDto reset = inner;
    reset.corner_markers.clear();
    EXPECT_EQ(edit("dogbone.0.reset"), (std::vector<PanelEffect>{E{M{"p", "e", {reset, outer}}}}));
    EXPECT_EQ(edit("dogbone.0.remove"), (std::vector<PanelEffect>{E{M{"p", "e", {outer}}}}));
    EXPECT_EQ(
        edit("dogbone.1.pick"),
        (std::vector<PanelEffect>{E{E::StartPick{PickMode{PickMode::DogboneCorners{"e", 1}}}}}));
    EXPECT_TRUE(edit("dogbone.2.pick").empty());
    EXPECT_TRUE(edit("dogbone.0.spin").empty());
    // A minus sign is refused even before zero, where the value itself would have been a valid
    // index.
    EXPECT_TRUE(edit("dogbone.-0.pick").empty());
    EXPECT_TRUE(edit("dogbone.0").empty());

    // Form fields store the typed text without checking it and answer with one Nothing effect,
    // which differs from the empty list of an ignored key. The text is checked on add, so "wide"
    // blocks the add until a number replaces it.
    EXPECT_EQ(edit("dogbone.diameter", "wide"), (std::vector<PanelEffect>{E{E::Nothing{}}}));
    EXPECT_EQ(draft.dogbone_values["dogbone.diameter"], "wide");
    EXPECT_TRUE(edit("dogbone.add").empty());
    EXPECT_EQ(edit("dogbone.diameter", "4"), (std::vector<PanelEffect>{E{E::Nothing{}}}));
    EXPECT_EQ(edit("dogbone.kind", "Short wall"), (std::vector<PanelEffect>{E{E::Nothing{}}}));
    added.diameter = 4.0;
    added.style = records::DogboneStyle::ShortWall;
    EXPECT_EQ(edit("dogbone.add"),
              (std::vector<PanelEffect>{E{M{"p", "e", {inner, outer, added}}}}));

    // The form is at its initial, valid values, so the empty result is due to the unknown path
    // "x".
    PanelDraft other = initial_panel_draft();
    EXPECT_TRUE(
        dispatch_property_edit({PanelSelection::Path{"p", "x"}}, s, other, "dogbone.add", "")
            .empty());
}

records::ToolDto tool(records::JsonValue properties) {
    records::ToolDto t;
    t.id = "t1";
    t.kind = "flat_endmill";
    t.properties = std::move(properties);
    t.origin_ids = {"lib-a", "lib-b"};
    return t;
}

TEST(ToolPanel, RowsByPropertyShape) {
    records::JsonValue full = {{"name", "6 mm flat"}, {"diameter", 6},       {"flutes", 2},
                               {"shankWidth", 6.35},  {"overallHeight", 50}, {"toolNumber", 7}};
    std::vector<FormField> rows = build_tool_panel(tool(full), {ToolPocket::Loaded{3}});
    EXPECT_EQ(labels(rows),
              (std::vector<std::string>{"Name", "Kind", "Diameter (mm)", "Flutes", "Shank (mm)",
                                        "Overall Height (mm)", "Tool Number", "Pocket"}));
    EXPECT_EQ(rows[0].value, "6 mm flat");
    EXPECT_EQ(rows[1].value, "Flat Endmill");
    EXPECT_EQ(rows[2].value, "6");
    EXPECT_EQ(rows[4].value, "6.35");
    EXPECT_EQ(rows[6].value, "7");
    EXPECT_EQ(rows[7].value, "3");

    // Values of the wrong shape: a name that is not a string keeps its row but leaves it empty,
    // while flutes given as 2.0 and a tool number of 0 lose their rows. The diameter may be an
    // integer or a fraction.
    records::JsonValue odd = {
        {"name", 12}, {"diameter", 3.175}, {"flutes", 2.0}, {"toolNumber", 0}};
    rows = build_tool_panel(tool(odd), {ToolPocket::NotLoaded{}});
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Name", "Kind", "Diameter (mm)", "Pocket"}));
    EXPECT_EQ(rows[0].value, "");
    EXPECT_EQ(rows[2].value, "3.175");
    EXPECT_EQ(rows[3].value, "none");
    EXPECT_EQ(rows[3].tooltip,
              "Load it into the machine's tool table to export a job that uses it.");
    // A negative tool number and a flute count beyond 32 bits are dropped too. Without a tool
    // table there is no Pocket row, unlike NotLoaded, which shows "none" with a hint.
    rows = build_tool_panel(tool({{"toolNumber", -3}, {"flutes", 5000000000LL}}),
                            {ToolPocket::NoTable{}});
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Name", "Kind"}));
}

TEST(ToolPanel, PocketOfTheProjectMachine) {
    records::MachineDto machine;
    machine.id = "m";
    // The tool matches twice: pocket 4 through its origin "lib-b" and pocket 5 through its own id
    // "t1". The expected answer is 4, so the tool's own id gets no preference over an earlier
    // origin match.
    machine.tool_table = records::ToolTableDto{8, {{2, "other"}, {4, "lib-b"}, {5, "t1"}}};
    records::MachineDto bare;
    bare.id = "bare";
    records::ProjectDto project;
    const std::vector<records::MachineDto> machines = {machine, bare};
    const records::ToolDto t = tool(records::JsonValue::object());
    // Three ways to have no table give the same answer: no machine chosen, a machine without a
    // table, and a machine id that is not in the list.
    EXPECT_EQ(machine_pocket_of_tool(project, machines, t), ToolPocket{ToolPocket::NoTable{}});
    project.machine_id = "bare";
    EXPECT_EQ(machine_pocket_of_tool(project, machines, t), ToolPocket{ToolPocket::NoTable{}});
    project.machine_id = "gone";
    EXPECT_EQ(machine_pocket_of_tool(project, machines, t), ToolPocket{ToolPocket::NoTable{}});
    project.machine_id = "m";
    // The first entry in table order, here through an origin id.
    EXPECT_EQ(machine_pocket_of_tool(project, machines, t), ToolPocket{ToolPocket::Loaded{4}});
    // Both the id and the origins have to change, because "lib-b" alone would still find pocket 4.
    records::ToolDto stranger = t;
    stranger.id = "t9";
    stranger.origin_ids.clear();
    EXPECT_EQ(machine_pocket_of_tool(project, machines, stranger),
              ToolPocket{ToolPocket::NotLoaded{}});

    PanelSnapshot s;
    s.project = project;
    s.machines = machines;
    s.tools = {t};
    // The assembled panel works out the pocket itself from the snapshot's project and machines, so
    // both must be filled in for the last row to read "4".
    const std::vector<FormField> rows = build_property_panel({PanelSelection::Tool{"t1"}}, &s, {});
    EXPECT_EQ(rows.front().label, "General");
    EXPECT_EQ(rows.back().value, "4");
}

TEST(KeyIndex, Forms) {
    EXPECT_EQ(parse_key_index("0"), 0u);
    EXPECT_EQ(parse_key_index("+12"), 12u);
    EXPECT_EQ(parse_key_index("18446744073709551615"), 18446744073709551615ull);
    // The largest accepted value is 2^64 - 1, and one more is refused rather than wrapped to 0.
    // One leading plus is allowed; an empty text, a lone or doubled plus, a minus, a space or a
    // trailing letter is not.
    for (std::string_view bad : {"", "+", "-1", "1a", " 1", "18446744073709551616", "++1"}) {
        EXPECT_EQ(parse_key_index(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_parts_test
