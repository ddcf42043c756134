// The project's panel rows (stock zero, two-sided, keep-outs, entry
// strategy, generation, numbers) and what an edit of them means.

#include <gtest/gtest.h>

#include "properties_fixture.hpp"
#include "velloran_ui_app/properties/dispatch.hpp"
#include "velloran_ui_app/properties/project.hpp"

namespace velloran_ui_app::properties::properties_project_test {
namespace {

using namespace fixture;
using E = PanelEffect;
using P = ProjectSetupEdit;

// The tests below count on what is left out as much as on what is set: no machine chosen, no
// material, no notes, no entry strategy, one-sided, and the zero at its default. The two machines
// share a name on purpose of the lookups, which go by id for display and by name for edits.
PanelSnapshot project_snapshot() {
    PanelSnapshot s;
    s.project.name = "Sign";
    s.project.stock = {100.0, 50.0, 18.0};
    s.project.safe_z = 5.0;
    s.project.clearance = 1.0;
    s.project.skim_lifts = true;
    s.project.optimization.collinear_tolerance = 0.01;
    s.project.optimization.voxel_resolution = 0.2;
    records::MachineDto a;
    a.id = "m1";
    a.name = "Router";
    records::MachineDto b;
    b.id = "m2";
    b.name = "Router";
    s.machines = {a, b};
    s.material_names = {"MDF", "Oak"};
    return s;
}

// The pins lie 80.5 apart while the stored spacing is 25.4. The panel is expected to show 25.4, so
// that row prints the stored value and does not measure the pins.
records::TwoSidedDto end_for_end() {
    return records::TwoSidedDto{"END_FOR_END", {{10.0, 25.0}, {90.5, 25.0}}, 6.0, 25.4};
}

// Wraps one project edit in the effect list that dispatch returns, so an expected result can be
// compared as a whole: exactly one effect, with exactly this edit.
std::vector<PanelEffect> setup(P::Value edit) {
    return {E{E::EditProjectSetup{P{std::move(edit)}}}};
}

// Headings are written as "#" plus their label, so the list shows the sections as well as the
// fields. A row with neither a heading nor a key, such as a note or a button row, appears as an
// empty string.
std::vector<std::string> keys(const std::vector<FormField>& rows) {
    std::vector<std::string> out;
    for (const FormField& row : rows) {
        out.push_back(row.kind == FieldKind::Heading ? "#" + row.label : row.key);
    }
    return out;
}

// Returns the first match as a reference into `rows`, so the caller's vector must outlive it. It
// serves rows such as the pin facts and keep-outs, which the tests find by label.
const FormField& row_labelled(const std::vector<FormField>& rows, std::string_view label) {
    for (const FormField& row : rows) {
        if (row.label == label) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << label;
    // Static, so the returned reference stays valid after the function ends. The failure is
    // already recorded, and the test can go on comparing against an empty row.
    static const FormField none;
    return none;
}

TEST(ProjectPanel, OneSidedProjectRowsInOrder) {
    const PanelSnapshot s = project_snapshot();
    const std::vector<FormField> rows = build_property_panel({PanelSelection::Project{}}, &s, {});
    // The order is part of the check. A one-sided project has no "work_offset.back" and no pin
    // rows, and the positions used further down, 20 for the add row and 25 for the note, are
    // counted from this list.
    const std::vector<std::string> expected = {"#Stock",
                                               "stock.x",
                                               "stock.y",
                                               "stock.z",
                                               "stock.zero",
                                               "stock.zero_x",
                                               "stock.zero_y",
                                               "#Setup",
                                               "project.name",
                                               "project.machine",
                                               "project.material",
                                               "project.safe_z",
                                               "project.clearance",
                                               "project.skim_lifts",
                                               "project.notes",
                                               "#Work Offset",
                                               "work_offset.front",
                                               "#Two-Sided",
                                               "two_sided.turn",
                                               "#Keep-outs",
                                               "",
                                               "#Entry Strategy",
                                               "project.entry.type",
                                               "project.entry.angle",
                                               "#Generation (all projects)",
                                               "",
                                               "generation.execution",
                                               "generation.auto",
                                               "generation.debounce",
                                               "#Optimization",
                                               "opt.cross_op",
                                               "opt.collinear_tol",
                                               "opt.arc_xy",
                                               "opt.arc_z",
                                               "opt.arc_len",
                                               "opt.arc_angle",
                                               "opt.auto_voxel",
                                               "opt.voxel"};
    EXPECT_EQ(keys(rows), expected);
    // No keep-outs: the header is followed by the add row at once.
    const FormField& add = rows[20];
    // An ASSERT, because the next line indexes the first button and would read past an empty list.
    ASSERT_EQ(add.buttons.size(), 1u);
    EXPECT_EQ(add.buttons[0], (FieldButton{"keep_out.add", "Add Keep-out...", true}));
    EXPECT_EQ(row_with_key(rows, "two_sided.turn")->value, "Off");
    EXPECT_EQ(row_with_key(rows, "two_sided.turn")->options,
              (std::vector<std::string>{"Off", "End for end"}));
    EXPECT_EQ(row_with_key(rows, "stock.x")->value, "100");
    EXPECT_EQ(row_with_key(rows, "opt.collinear_tol")->value, "0.01");
    // An offset that is not set shows as "Default", which is also the first option, so the choice
    // can be put back.
    EXPECT_EQ(row_with_key(rows, "work_offset.front")->value, "Default");
    EXPECT_EQ(row_with_key(rows, "work_offset.front")->options,
              (std::vector<std::string>{"Default", "G54", "G55", "G56", "G57", "G58", "G59"}));
    EXPECT_EQ(row_with_key(rows, "project.notes")->placeholder, "Notes");
    EXPECT_EQ(row_with_key(rows, "project.notes")->kind, FieldKind::MultiLine);
    EXPECT_TRUE(row_with_key(rows, "project.skim_lifts")->checked);
    // Its words on the box, not in the label column.
    EXPECT_EQ(row_with_key(rows, "project.skim_lifts")->label, "");
    EXPECT_EQ(row_with_key(rows, "project.skim_lifts")->value, "Skim lifts over the material");
    EXPECT_TRUE(rows[25].muted);
    EXPECT_EQ(rows[25].value,
              "These apply to every project and are saved with the app's preferences, not the "
              "project.");
    EXPECT_EQ(row_with_key(rows, "generation.debounce")->value, "1000");
    EXPECT_EQ(row_with_key(rows, "stock.zero")->tooltip,
              "Where X0 Y0 is on the stock, where you zero the machine. The drawing stays where "
              "it is about the zero and the stock moves under it.");
}

TEST(ProjectPanel, StockZeroChoice) {
    struct Case {
        records::Vec3 stock;
        records::Vec2 zero;
        std::string_view expected;
    };
    // The named places are compared with the stored zero on both axes, within a tolerance that
    // excludes its own limit: on a stock of no width 0.9e-9 still counts as "Front left" and 1e-9
    // is already "Custom". On the 100 x 50 stock, (50, 25) is the centre, and 1e-6 beside it is
    // not.
    const Case cases[] = {
        // X 0: "Front", "Front right" match as well; the first one wins.
        {{0.0, 50.0, 18.0}, {0.0, 0.0}, "Front left"},
        {{100.0, 50.0, 18.0}, {50.0, 25.0}, "Centre"},
        {{100.0, 50.0, 18.0}, {100.0, 50.0}, "Back right"},
        {{0.0, 50.0, 18.0}, {0.9e-9, 0.0}, "Front left"},
        {{0.0, 50.0, 18.0}, {1e-9, 0.0}, "Custom"},
        {{100.0, 50.0, 18.0}, {50.0, 25.0 - 1e-6}, "Custom"},
        {{100.0, 50.0, 18.0}, {12.5, 0.0}, "Custom"},
    };
    for (const Case& c : cases) {
        PanelSnapshot s = project_snapshot();
        s.project.stock = c.stock;
        s.project.xy_zero = c.zero;
        const std::vector<FormField> rows = build_project_panel(s);
        const FormField* zero = row_with_key(rows, "stock.zero");
        EXPECT_EQ(zero->value, c.expected) << c.zero.x;
        // Ten options: nine named places and "Custom", which is offered even when a named place
        // matches.
        EXPECT_EQ(zero->options.size(), 10u);
        EXPECT_EQ(zero->options.back(), "Custom");
    }
}

TEST(ProjectPanel, TwoSidedRowsAndKeepOuts) {
    PanelSnapshot s = project_snapshot();
    s.project.two_sided = end_for_end();
    s.project.back_work_offset = "G55";
    // The corners (10, 5) and (50, 25) give "40 x 20 at X10 Y5". The bottom is left at its default
    // and prints as 0.
    records::KeepOutDto clamp;
    clamp.id = "k1";
    clamp.name = "Clamp";
    clamp.shape = "RECTANGLE";
    clamp.x0 = 10.0;
    clamp.y0 = 5.0;
    clamp.x1 = 50.0;
    clamp.y1 = 25.0;
    clamp.top = 25.0;
    // Copying the clamp leaves a second corner in the circle, and its text must ignore it: the
    // expected words use the radius and x0, y0. The path shape below ignores the corners
    // altogether and shows just its heights, here with a bottom below zero.
    records::KeepOutDto setter = clamp;
    setter.id = "k2";
    setter.name = "Setter";
    setter.shape = "CIRCLE";
    setter.radius = 7.5;
    records::KeepOutDto path = clamp;
    path.id = "k3";
    path.name = "Jaw";
    path.shape = "PATH";
    path.bottom = -1.0;
    s.project.keep_outs = {clamp, setter, path};
    const std::vector<FormField> rows = build_project_panel(s);
    EXPECT_EQ(row_with_key(rows, "two_sided.turn")->value, "End for end");
    EXPECT_EQ(row_with_key(rows, "work_offset.back")->value, "G55");
    EXPECT_EQ(row_with_key(rows, "work_offset.back")->options.front(), "Same as front");
    EXPECT_EQ(row_labelled(rows, "Pins (mm)").value, "(10, 25)  (90.5, 25)");
    EXPECT_EQ(row_labelled(rows, "Pin spacing (mm)").value, "25.4");
    EXPECT_EQ(row_labelled(rows, "Pin holes (mm)").value, "6");
    const FormField& operations = row_labelled(rows, "Pin operations");
    ASSERT_EQ(operations.buttons.size(), 2u);
    EXPECT_EQ(operations.buttons[0].id, "two_sided.add_pins");
    EXPECT_EQ(operations.buttons[1].text, "Add Pin Check");
    EXPECT_EQ(row_labelled(rows, "Clamp").value, "40 x 20 at X10 Y5, 0 to 25 mm");
    // The remove key ends in the keep-out's id, not its position, so it still names the same entry
    // if the list changes order.
    EXPECT_EQ(row_labelled(rows, "Clamp").buttons[0],
              (FieldButton{"keep_out.remove.k1", "Remove", true}));
    EXPECT_EQ(row_labelled(rows, "Setter").value, "radius 7.5 at X10 Y5, 0 to 25 mm");
    EXPECT_EQ(row_labelled(rows, "Jaw").value, "inside its path, -1 to 25 mm");

    // Another turn than end for end shows "Off" but keeps the pin rows.
    s.project.two_sided->turn = "SIDE_OVER_SIDE";
    EXPECT_EQ(row_with_key(build_project_panel(s), "two_sided.turn")->value, "Off");
}

TEST(ProjectPanel, ChoicesEntryAndGeneration) {
    // Stored values outside the usual choices must still be shown: "Walnut" is not among the
    // material names, "custom" is added as a third execution option, and a debounce of -5 is
    // printed as it is. 2e15 must come out in full digits, without an exponent.
    PanelSnapshot s = project_snapshot();
    s.project.machine_id = "m2";
    s.project.material = "Walnut";
    s.preferences.generation_execution = "custom";
    s.preferences.generation_debounce_ms = -5;
    s.project.stock.x = 2e15;
    s.project.stock.y = 12.7;
    std::vector<FormField> rows = build_project_panel(s);
    // Matched by id; both machines share the name.
    EXPECT_EQ(row_with_key(rows, "project.machine")->value, "Router");
    EXPECT_EQ(row_with_key(rows, "project.machine")->options.size(), 2u);
    EXPECT_EQ(row_with_key(rows, "project.material")->value, "Walnut");
    EXPECT_EQ(row_with_key(rows, "generation.execution")->options,
              (std::vector<std::string>{"serial", "parallel", "custom"}));
    EXPECT_EQ(row_with_key(rows, "generation.execution")->value, "custom");
    EXPECT_EQ(row_with_key(rows, "generation.debounce")->value, "-5");
    EXPECT_EQ(row_with_key(rows, "stock.x")->value, "2000000000000000");
    EXPECT_EQ(row_with_key(rows, "stock.y")->value, "12.7");
    // With no stored strategy the panel shows "Helix" with an empty angle that can be edited.
    EXPECT_EQ(row_with_key(rows, "project.entry.type")->value, "Helix");
    EXPECT_EQ(row_with_key(rows, "project.entry.angle")->value, "");
    EXPECT_TRUE(row_with_key(rows, "project.entry.angle")->enabled);

    // An unknown machine id leaves the choice empty instead of falling back to the first machine.
    // "parallel" is one of the two usual modes, so the extra third option disappears again.
    s.project.machine_id = "gone";
    s.preferences.generation_execution = "parallel";
    s.project.entry_strategy = records::EntryStrategyDto{"plunge", 5.0};
    rows = build_project_panel(s);
    EXPECT_EQ(row_with_key(rows, "project.machine")->value, "");
    EXPECT_EQ(row_with_key(rows, "generation.execution")->options.size(), 2u);
    EXPECT_EQ(row_with_key(rows, "project.entry.type")->value, "Plunge");
    EXPECT_EQ(row_with_key(rows, "project.entry.angle")->value, "5");
    // Plunge takes no angle: the stored 5 is still shown, but the field is disabled. The matching
    // edit is ignored as well, as the EntryStrategy test checks.
    EXPECT_FALSE(row_with_key(rows, "project.entry.angle")->enabled);
}

// One edit as the panel would send it: the row's key and the text entered. An empty `expected`
// means the edit changes nothing, whether because the text is refused, the value is already set or
// the key is unknown.
struct EditCase {
    std::string_view key;
    std::string_view value;
    std::vector<PanelEffect> expected;
};

// Each case runs against the same unchanged snapshot with a new draft, so the cases do not build
// on one another and their order does not matter. The message names the key and the text, since a
// failure would otherwise point just to this loop.
void check(const PanelSnapshot& s, const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        PanelDraft draft;
        EXPECT_EQ(dispatch_property_edit({PanelSelection::Project{}}, s, draft, c.key, c.value),
                  c.expected)
            << c.key << " = '" << c.value << "'";
    }
}

TEST(ProjectEdit, StockAndZero) {
    const PanelSnapshot s = project_snapshot();
    // A named place is turned into coordinates from the stock, so "Centre" of 100 x 50 is (50,
    // 25). "Front left" is where the zero already is, and "Custom" names no place, so neither has
    // an effect. Editing one axis sends the whole point or stock with the other values kept: "120"
    // for x gives (120, 50, 18).
    check(s, {
                 {"stock.zero", "Centre", setup(P::SetXyZero{50.0, 25.0})},
                 {"stock.zero", "Front left", {}},
                 {"stock.zero", "Custom", {}},
                 {"stock.zero_x", "abc", {}},
                 {"stock.zero_x", "12.5", setup(P::SetXyZero{12.5, 0.0})},
                 {"stock.zero_y", " 3 ", setup(P::SetXyZero{0.0, 3.0})},
                 {"stock.zero_z", "3", {}},
                 {"stock.x", "   ", {}},
                 {"stock.x", "1e2", {}},
                 {"stock.x", "120", setup(P::SetStock{120.0, 50.0, 18.0})},
                 {"stock.y", "inf", {}},
                 {"stock.z", "19", setup(P::SetStock{100.0, 50.0, 19.0})},
             });
}

TEST(ProjectEdit, SetupKeys) {
    PanelSnapshot s = project_snapshot();
    // Names and numbers are compared after trimming and parsing, so "  Sign  " and "5.0" change
    // nothing. "Router" fits two machines and picks the first, m1. An empty material is sent as a
    // clear even though none is set. For the box just the exact text "true" means on, so "TRUE"
    // switches it off.
    check(s, {
                 {"project.name", "  Sign  ", {}},
                 {"project.name", "   ", {}},
                 {"project.name", "  Plaque ", setup(P::Rename{"Plaque"})},
                 {"project.machine", "Router", setup(P::SetMachine{"m1"})},
                 {"project.machine", "Laser", {}},
                 {"project.material", "", setup(P::SetMaterial{std::nullopt})},
                 {"project.material", "Oak", setup(P::SetMaterial{"Oak"})},
                 {"project.safe_z", "inf", {}},
                 {"project.safe_z", "5.0", {}},
                 {"project.safe_z", "6", setup(P::SetSafeZ{6.0})},
                 {"project.clearance", "0", setup(P::SetClearance{0.0})},
                 {"project.skim_lifts", "true", {}},
                 {"project.skim_lifts", "TRUE", setup(P::SetSkimLifts{false})},
                 {"project.notes", "", {}},
                 {"project.notes", "   ", {}},
                 {"project.notes", "Glue first", setup(P::SetNotes{"Glue first"})},
                 {"project.unknown", "x", {}},
             });
    // Notes are compared trimmed but stored as typed. With "Old" stored, " Old " counts as
    // unchanged, while two blanks differ from it and are written as two blanks; an empty text
    // clears the notes. Without stored notes, blanks count as unchanged, as in the list above.
    s.project.notes = "Old";
    check(s, {
                 {"project.notes", "", setup(P::SetNotes{std::nullopt})},
                 {"project.notes", "  ", setup(P::SetNotes{"  "})},
                 {"project.notes", " Old ", {}},
             });
}

TEST(ProjectEdit, OffsetsTurnAndKeepOuts) {
    PanelSnapshot s = project_snapshot();
    s.project.work_offset = "G55";
    records::KeepOutDto k1;
    k1.id = "k1";
    records::KeepOutDto k2;
    k2.id = "k2";
    s.project.keep_outs = {k1, k2};
    // Switching to two-sided sends an object that holds just the turn, with no pins, hole size or
    // spacing in it.
    records::JsonValue turn = records::JsonValue::object();
    turn["turn"] = "END_FOR_END";
    // The offset names are matched exactly, so "g56" is treated like "Default" and clears the
    // front offset. Removing a keep-out sends the list that remains; an unknown id such as "zz"
    // still sends an effect, with both entries in it.
    check(s, {
                 {"work_offset.front", "Default", setup(P::SetWorkOffset{std::nullopt})},
                 {"work_offset.front", "g56", setup(P::SetWorkOffset{std::nullopt})},
                 {"work_offset.front", "G55", {}},
                 {"work_offset.front", "G57", setup(P::SetWorkOffset{"G57"})},
                 {"work_offset.back", "Same as front", {}},
                 {"work_offset.back", "G54", setup(P::SetBackWorkOffset{"G54"})},
                 {"work_offset.side", "G54", {}},
                 {"two_sided.turn", "Off", {}},
                 {"two_sided.turn", "Sideways", {}},
                 {"two_sided.turn", "End for end", setup(P::SetTwoSided{turn})},
                 {"two_sided.pins", "x", {}},
                 {"two_sided.add_pins", "", {E{E::AddOperation{"PinHoles"}}}},
                 {"two_sided.add_check", "", {E{E::AddOperation{"PinCheck"}}}},
                 {"keep_out.add", "", {E{E::AddKeepOut{}}}},
                 {"keep_out.remove.k1", "", setup(P::SetKeepOuts{{k2}})},
                 {"keep_out.remove.zz", "", setup(P::SetKeepOuts{{k1, k2}})},
             });
    // With a turn stored the two choices swap roles: "Off" now sends a null JSON value to clear
    // the setup, and "End for end" is the current state and has no effect.
    s.project.two_sided = end_for_end();
    check(s, {{"two_sided.turn", "Off", setup(P::SetTwoSided{records::JsonValue()})},
              {"two_sided.turn", "End for end", {}}});
}

TEST(ProjectEdit, EntryStrategy) {
    using S = P::SetEntryStrategy;
    PanelSnapshot s = project_snapshot();
    // Nothing is stored yet, so an angle on its own creates a helix, the type the panel shows in
    // that state. Choosing "Helix" is still an effect here, because it stores what was just a
    // displayed default.
    check(s, {
                 {"project.entry.angle", "7", setup(S{"helix", 7.0})},
                 {"project.entry.angle", "seven", {}},
                 {"project.entry.type", "Helix", setup(S{"helix", std::nullopt})},
                 {"project.entry.type", "Plunge", setup(S{"plunge", std::nullopt})},
             });
    // A stored angle survives a change between ramp and helix but is dropped for plunge: ramp at 5
    // becomes helix at 5, or plunge without an angle. An empty angle clears the value and keeps
    // the type.
    s.project.entry_strategy = records::EntryStrategyDto{"ramp", 5.0};
    check(s, {
                 {"project.entry.type", "Plunge", setup(S{"plunge", std::nullopt})},
                 {"project.entry.type", "Ramp", {}},
                 {"project.entry.type", "Helix", setup(S{"helix", 5.0})},
                 {"project.entry.angle", " 5 ", {}},
                 {"project.entry.angle", "", setup(S{"ramp", std::nullopt})},
                 {"project.entry.angle", "6", setup(S{"ramp", 6.0})},
             });
    // With plunge stored, an angle is ignored even if it is a valid number.
    s.project.entry_strategy = records::EntryStrategyDto{"plunge", std::nullopt};
    check(s, {{"project.entry.angle", "9", {}}});
}

TEST(ProjectEdit, GenerationAndOptimisation) {
    using G = E::SetGenerationPreferences;
    PanelSnapshot s = project_snapshot();
    s.preferences.generation_execution = "parallel";
    s.preferences.generation_debounce_ms = 1000;
    s.preferences.generation_auto = false;
    // The optimisation edit carries the whole config, so each expected value is a copy of the
    // current one with a single field changed.
    records::OptimizationConfigDto arc = s.project.optimization;
    arc.arc_fit_xy_tolerance = 0.05;
    records::OptimizationConfigDto automatic = s.project.optimization;
    automatic.auto_voxel_resolution = true;
    // The three generation preferences travel together, so changing one repeats the other two:
    // "serial" goes out with 1000 and false. The debounce must be a whole number from 0 up, which
    // refuses "-1" and "1.5". An optimisation number that does not parse is handled differently:
    // "nope" still sends the config, unchanged, while an unknown key sends nothing.
    check(s, {
                 {"generation.execution", "", {}},
                 {"generation.execution", "parallel", {}},
                 {"generation.execution", "serial", {E{G{"serial", 1000, false}}}},
                 {"generation.auto", "true", {E{G{"parallel", 1000, true}}}},
                 {"generation.debounce", "-1", {}},
                 {"generation.debounce", "0", {E{G{"parallel", 0, false}}}},
                 {"generation.debounce", "1.5", {}},
                 {"generation.other", "1", {}},
                 {"opt.arc_xy", "nope", setup(P::SetOptimization{s.project.optimization})},
                 {"opt.arc_xy", "0.05", setup(P::SetOptimization{arc})},
                 {"opt.auto_voxel", "true", setup(P::SetOptimization{automatic})},
                 {"opt.other", "1", {}},
             });
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_project_test
