// The tool preset picker's rows: what the project uses first, then the
// favourites, then one heading per tool category, filtered by material and
// by the machine kinds the operation allows, with the shelf's hidden tools
// left out; and the request and state it is opened with.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_ui_app/controllers/preset_picker.hpp"

namespace velloran_ui_app::preset_picker_test {
namespace {

using namespace controllers::preset_picker;
using records::JsonValue;
using records::ToolDto;
using records::ToolPresetDto;
using services::dialogs::PickKind;

ToolDto tool(std::string id, std::string kind, std::string name,
             std::optional<std::string> maker = std::nullopt) {
    ToolDto t;
    t.id = std::move(id);
    t.kind = std::move(kind);
    t.properties = JsonValue::object({{"name", name}});
    if (maker)
        t.properties["manufacturer"] = *maker;
    return t;
}

ToolPresetDto preset(std::string id, std::string tool_id, std::string name,
                     std::optional<std::string> materials = std::nullopt) {
    ToolPresetDto p;
    p.id = std::move(id);
    p.tool_id = std::move(tool_id);
    p.properties = JsonValue::object({{"name", name}});
    if (materials)
        p.properties["materials"] = *materials;
    return p;
}

// A row as "<depth> <kind letter> <id>|<text>".
std::vector<std::string> lines(const std::vector<PickItem>& rows) {
    std::vector<std::string> out;
    for (const PickItem& row : rows) {
        const char kind = row.kind == PickKind::Heading ? 'H'
                          : row.kind == PickKind::Plain ? 'T'
                                                        : 'P';
        out.push_back(std::to_string(row.depth) + " " + kind + " " + row.id + "|" + row.text);
    }
    return out;
}

class PresetRows : public ::testing::Test {
  protected:
    std::vector<ToolDto> tools{
        tool("flat", "flat_endmill", "6 mm Flat", " Acme "),
        tool("vee", "VBIT", "60 V"),
        tool("laser", "Laser", "Diode"),
        tool("ball", "ball_endmill", "Ball", "Acme"),
        tool("drag", "drag_engraver", "Drag"),
        tool("drill", "drill", "Drill 3"),
        tool("bare", "flat_endmill", "No presets"),
    };
    std::vector<ToolPresetDto> presets{
        preset("p-rough", "flat", "Rough"),
        preset("p-oak", "flat", "Pocket Oak", "Oak"),
        preset("p-mdf", "flat", "Finish", "MDF, Birch"),
        preset("p-vee", "vee", "V Oak", "oak"),
        preset("p-fill", "laser", "Fill", "Birch"),
        preset("p-ball", "ball", "Ball Oak", "Oak"),
        preset("p-drag", "drag", "Drag Any"),
        preset("p-drill", "drill", "Peck"),
    };

    PresetPickerState pocket_state() const {
        PresetPickerState state;
        state.operation_kind = "pocket";
        state.compatible_machines = std::vector<std::string>{"spindle"};
        state.used_preset_ids = {"p-ball"};
        state.shelf.favourites = {"vee"};
        state.shelf.hidden_tools = {"ball"};
        return state;
    }
};

TEST_F(PresetRows, APresetNamedAfterItsMaterialNamesItOnce) {
    const std::vector<ToolDto> flat{tool("flat", "flat_endmill", "6 mm Flat")};
    const std::vector<ToolPresetDto> named{
        preset("p-al", "flat", "Aluminum 6061", "Aluminum 6061"),
        preset("p-oak", "flat", "oak ", "Oak"),
        preset("p-any", "flat", "Any"),
        preset("p-al2", "flat", "Aluminum", "Aluminum 6061"),
    };
    PresetPickerState state = pocket_state();
    state.shelf = {};
    EXPECT_EQ(lines(build_preset_items(flat, named, state, "")),
              (std::vector<std::string>{
                  "0 H |Flat Endmills", "1 T |6 mm Flat", "2 P p-al2|Aluminum [Aluminum 6061]",
                  "2 P p-al|Aluminum 6061", "2 P p-oak|oak ", "2 P p-any|Any"}));
}

TEST_F(PresetRows, HeadingsHoldTheirToolsAndPresetsInDisplayOrder) {
    const std::vector<std::string> expected{
        "0 H |In This Project",
        "1 T |Ball",
        "2 P p-ball|Ball Oak [Oak]",
        "0 H |Favourites",
        "1 T |60 V",
        "2 P p-vee|V Oak [oak]",
        "0 H |Flat Endmills",
        "1 T |6 mm Flat",
        "2 P p-mdf|Finish [MDF, Birch]",
        "2 P p-oak|Pocket Oak [Oak]",
        "2 P p-rough|Rough [Any]",
        "0 H |V-Bits",
        "1 T |60 V",
        "2 P p-vee|V Oak [oak]",
        // Categories outside the six fixed ones follow them, in the order
        // their tools come.
        "0 H |Drag Engravers",
        "1 T |Drag",
        "2 P p-drag|Drag Any [Any]",
    };
    EXPECT_EQ(lines(build_preset_items(tools, presets, pocket_state(), "")), expected);
    EXPECT_EQ(build_preset_items(tools, presets, pocket_state(), std::string(kAllMaterials)),
              build_preset_items(tools, presets, pocket_state(), ""));
}

TEST_F(PresetRows, AMaterialFilterKeepsPresetsWithoutMaterialsAndDropsEmptiedTools) {
    PresetPickerState state = pocket_state();
    state.shelf.favourites.clear();
    const std::vector<std::string> expected{
        // The project's own presets are listed whatever the filter.
        "0 H |In This Project",      "1 T |Ball",           "2 P p-ball|Ball Oak [Oak]",
        "0 H |Flat Endmills",        "1 T |6 mm Flat",      "2 P p-mdf|Finish [MDF, Birch]",
        "2 P p-rough|Rough [Any]",   "0 H |Drag Engravers", "1 T |Drag",
        "2 P p-drag|Drag Any [Any]",
    };
    EXPECT_EQ(lines(build_preset_items(tools, presets, state, "BIRCH")), expected);
}

TEST_F(PresetRows, TheShelfHidesByToolKindAndMakerAndMachineKindsFilterTools) {
    PresetPickerState state = pocket_state();
    state.used_preset_ids.clear();
    state.shelf.favourites.clear();
    state.shelf.hidden_kinds = {"V-Bits", "Drills"};
    state.shelf.hidden_makers = {"Acme"};
    EXPECT_EQ(lines(build_preset_items(tools, presets, state, "")),
              (std::vector<std::string>{"0 H |Drag Engravers", "1 T |Drag",
                                        "2 P p-drag|Drag Any [Any]"}));

    state.shelf = {};
    state.shelf.hidden_makers = {"No Manufacturer"};
    state.compatible_machines = std::vector<std::string>{"laser"};
    EXPECT_TRUE(build_preset_items(tools, presets, state, "").at(0).text ==
                "No compatible tool presets found for Pocket.");
    state.shelf = {};
    EXPECT_EQ(lines(build_preset_items(tools, presets, state, "")),
              (std::vector<std::string>{"0 H |Lasers", "1 T |Diode", "2 P p-fill|Fill [Birch]"}));
}

// A twist drill only plunges: the kinds that cut sideways never offer it,
// even as the project's own preset, and the drill operation does.
TEST_F(PresetRows, ADrillIsNotOfferedToAKindThatCutsSideways) {
    struct Case {
        const char* kind;
        bool offers_drill;
    };
    const Case cases[] = {
        {"pocket", false},           {"facing", false},          {"clear_outside", false},
        {"contour", false},          {"helical_contour", false}, {"engrave", false},
        {"surface_roughing", false}, {"surface_finish", false},  {"drill", true}};
    for (const Case& c : cases) {
        PresetPickerState state;
        state.operation_kind = c.kind;
        state.compatible_machines = std::vector<std::string>{"spindle"};
        state.used_preset_ids = {"p-drill"};
        const std::vector<PickItem> rows = build_preset_items(tools, presets, state, "");
        const bool offered =
            std::ranges::any_of(rows, [](const PickItem& row) { return row.id == "p-drill"; });
        EXPECT_EQ(offered, c.offers_drill) << c.kind;
        // The other spindle tools stay.
        EXPECT_TRUE(std::ranges::any_of(rows, [](const PickItem& row) {
            return row.id == "p-rough";
        })) << c.kind;
    }
}

TEST_F(PresetRows, NothingToOfferIsOneHeadingNamingTheKindAndTheMaterial) {
    PresetPickerState state;
    state.operation_kind = "laser_fill";
    state.compatible_machines = std::vector<std::string>{"laser"};
    state.used_preset_ids = {"p-ball"};
    EXPECT_EQ(
        lines(build_preset_items(tools, presets, state, "Oak")),
        (std::vector<std::string>{"0 H |No compatible presets found for Laser Fill and Oak."}));
    EXPECT_EQ(
        lines(build_preset_items({}, {}, state, "")),
        (std::vector<std::string>{"0 H |No compatible tool presets found for Laser Fill.",
                                  "0 H |Add a Laser and a preset for it in the Tool Library."}));
    // A kind that takes any tool names none to add.
    state.operation_kind = "pause";
    EXPECT_EQ(lines(build_preset_items({}, {}, state, "")),
              (std::vector<std::string>{"0 H |No compatible tool presets found for Pause."}));
}

// Each picker lists the tool kinds its operation can cut with, the kind it
// reaches for first leading.
TEST_F(PresetRows, EachKindOffersTheToolKindsItCanUseItsFirstKindLeading) {
    const std::vector<ToolDto> library{
        tool("flat", "flat_endmill", "Flat"),  tool("ball", "ball_endmill", "Ball"),
        tool("vee", "vbit", "V 60"),           tool("taper", "tapered_ball_endmill", "Taper"),
        tool("drill", "drill", "Drill 3"),     tool("burr", "burr_endmill", "Burr"),
        tool("drag", "drag_engraver", "Drag"),
    };
    std::vector<ToolPresetDto> all;
    for (const ToolDto& t : library)
        all.push_back(preset("p-" + t.id, t.id, "P"));
    const auto headings = [&](std::string_view kind) {
        PresetPickerState state;
        state.operation_kind = std::string(kind);
        state.compatible_machines = std::vector<std::string>{"spindle"};
        std::vector<std::string> out;
        for (const PickItem& row : build_preset_items(library, all, state, ""))
            if (row.kind == PickKind::Heading)
                out.push_back(row.text);
        return out;
    };
    using H = std::vector<std::string>;
    EXPECT_EQ(headings("vcarve"), (H{"V-Bits", "Tapered Ball"}));
    EXPECT_EQ(headings("chamfer"), (H{"V-Bits", "Tapered Ball"}));
    EXPECT_EQ(headings("drill"), (H{"Drills", "Flat Endmills"}));
    EXPECT_EQ(headings("bore"), (H{"Flat Endmills", "Ball Endmills", "Burrs"}));
    EXPECT_EQ(headings("engrave"), (H{"V-Bits", "Flat Endmills", "Ball Endmills", "Tapered Ball",
                                      "Burrs", "Drag Engravers"}));
    EXPECT_EQ(headings("surface_finish"), (H{"Ball Endmills", "Flat Endmills", "V-Bits",
                                             "Tapered Ball", "Burrs", "Drag Engravers"}));
    EXPECT_EQ(headings("pocket"), (H{"Flat Endmills", "Ball Endmills", "V-Bits", "Tapered Ball",
                                     "Burrs", "Drag Engravers"}));
    // Pin holes take any tool their machines run.
    EXPECT_EQ(headings("pin_holes"), (H{"Flat Endmills", "Ball Endmills", "V-Bits", "Tapered Ball",
                                        "Burrs", "Drills", "Drag Engravers"}));
    EXPECT_TRUE(usable_tool_kinds("pin_holes").empty());
}

// The preset made current is the project's tool of the kind the operation
// reaches for first, never one it cannot use; without one, the library's
// first of that kind.
TEST_F(PresetRows, ThePreselectedPresetIsTheProjectsToolOfTheKindTheOperationUses) {
    const std::vector<ToolDto> library{
        tool("flat", "flat_endmill", "Flat"), tool("vee2", "vbit", "V 90"),
        tool("vee", "vbit", "V 60"),          tool("drill", "drill", "Drill 3"),
        tool("drill2", "drill", "Drill 5"),
    };
    const std::vector<ToolPresetDto> all{
        preset("p-flat", "flat", "Rough"),  preset("p-vee", "vee", "V"),
        preset("p-vee2-b", "vee2", "b"),    preset("p-vee2-a", "vee2", "a"),
        preset("p-drill", "drill", "Peck"), preset("p-drill2", "drill2", "Peck 5"),
    };
    struct Case {
        const char* kind;
        std::vector<std::string> project;  // the operations' presets in order
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // A V-carve over a project that pockets with a flat end mill.
        {"vcarve", {"p-flat"}, "p-vee2-a"},
        {"vcarve", {"p-vee", "p-flat"}, "p-vee"},
        // A drill after a V-bit: the project's drill, not the V-bit.
        {"drill", {"p-drill2", "p-vee"}, "p-drill2"},
        // A drill over a project that pockets with a flat end mill: the
        // library's drill, not the end mill it could also plunge with.
        {"drill", {"p-vee", "p-flat"}, "p-drill"},
        {"drill", {"p-flat", "p-drill", "p-flat"}, "p-drill"},
        {"drill", {}, "p-drill"},
        {"pocket", {"p-drill", "p-vee", "p-flat"}, "p-flat"},
        {"pocket", {"p-flat", "p-vee"}, "p-flat"},
        // Any tool: the last operation's.
        {"pin_holes", {"p-flat", "p-drill"}, "p-drill"},
        {"pin_holes", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        PresetPickerState state;
        state.operation_kind = c.kind;
        state.compatible_machines = std::vector<std::string>{"spindle"};
        state.operation_preset_ids = c.project;
        state.used_preset_ids = {c.project.begin(), c.project.end()};
        EXPECT_EQ(preselected_preset(library, all, state), c.expected) << c.kind;
        EXPECT_EQ(build_preset_pick_request(library, all, state).preselected, c.expected) << c.kind;
    }
    // Without a drill in the library, the project's flat end mill, which a
    // drill can plunge with, rather than nothing.
    const std::vector<ToolDto> no_drills(library.begin(), library.begin() + 3);
    PresetPickerState state;
    state.operation_kind = "drill";
    state.compatible_machines = std::vector<std::string>{"spindle"};
    state.operation_preset_ids = {"p-vee", "p-flat"};
    EXPECT_EQ(preselected_preset(no_drills, all, state), "p-flat");
}

// With no tool the operation can use, the picker names the kind to add and
// offers the tool library for it.
TEST_F(PresetRows, WithNoUsableToolTheRequestOffersToAddTheKind) {
    const std::vector<ToolDto> library{tool("flat", "flat_endmill", "Flat"),
                                       tool("vee", "vbit", "V 60")};
    const std::vector<ToolPresetDto> flat_only{preset("p-flat", "flat", "Rough")};
    PresetPickerState state;
    state.operation_kind = "vcarve";
    state.compatible_machines = std::vector<std::string>{"spindle"};
    std::vector<controllers::library::ToolKind> asked;
    const auto add = [&asked](controllers::library::ToolKind kind) { asked.push_back(kind); };

    PickRequest request = build_preset_pick_request(library, flat_only, state, add);
    ASSERT_TRUE(request.action.has_value());
    EXPECT_EQ(request.action->label, "Add V-Bit\u2026");
    EXPECT_EQ(
        lines(request.source("")),
        (std::vector<std::string>{"0 H |No compatible tool presets found for Vcarve.",
                                  "0 H |Add a V-Bit and a preset for it in the Tool Library."}));
    EXPECT_FALSE(request.preselected.has_value());
    request.action->pressed();
    EXPECT_EQ(asked,
              (std::vector<controllers::library::ToolKind>{controllers::library::ToolKind::VBit}));

    state.operation_kind = "drill";
    EXPECT_FALSE(build_preset_pick_request(library, flat_only, state, add).action.has_value())
        << "a flat end mill drills";
    state.operation_kind = "vcarve";
    const std::vector<ToolPresetDto> with_vee{preset("p-flat", "flat", "Rough"),
                                              preset("p-vee", "vee", "V")};
    EXPECT_FALSE(build_preset_pick_request(library, with_vee, state, add).action.has_value());
    // Without a way to the tool library, no button.
    EXPECT_FALSE(build_preset_pick_request(library, flat_only, state).action.has_value());
}

ToolPresetDto at_rpm(ToolPresetDto p, double rpm) {
    p.properties["rpm"] = rpm;
    return p;
}

records::MachineDto machine(std::string name, int32_t min_rpm, int32_t max_rpm) {
    records::MachineDto m;
    m.id = "m-" + name;
    m.name = std::move(name);
    m.min_rpm = min_rpm;
    m.max_rpm = max_rpm;
    return m;
}

// Of the library's presets, the picker offers what the project's machine
// can run, as the project's checks judge a speed; what the project already
// uses still shows under its heading; with nothing to run it says which
// machine and what speeds, and offers to add a tool.
TEST_F(PresetRows, OnlyPresetsTheProjectsMachineCanRunAreOffered) {
    const std::vector<ToolDto> library{tool("flat", "flat_endmill", "6 mm Flat"),
                                       tool("laser", "laser", "Diode")};
    const std::vector<ToolPresetDto> speeds{
        at_rpm(preset("p-router", "flat", "Router", "Oak"), 18000),
        at_rpm(preset("p-vmc", "flat", "VMC", "Oak"), 6000),
        preset("p-unset", "flat", "No speed", "Oak"),
        at_rpm(preset("p-edge", "flat", "Edge", "Oak"), 7500),
        at_rpm(preset("p-fill", "laser", "Fill"), 0),
    };
    const auto ids = [](const std::vector<PickItem>& rows) {
        std::vector<std::string> out;
        for (const PickItem& row : rows)
            if (row.kind == PickKind::Choice)
                out.push_back(row.id);
        return out;
    };
    struct Case {
        std::optional<records::MachineDto> machine;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"p-edge", "p-unset", "p-router", "p-vmc"}},
        {machine("Haas VF-4", 0, 7500), {"p-edge", "p-unset", "p-vmc"}},
        {machine("Generic LinuxCNC Router", 10000, 24000), {"p-unset", "p-router"}},
        {machine("No top", 7000, 0), {"p-edge", "p-unset", "p-router"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine ? c.machine->name : "no machine");
        PresetPickerState state;
        state.operation_kind = "pocket";
        state.compatible_machines = std::vector<std::string>{"spindle"};
        state.machine = c.machine;
        EXPECT_EQ(ids(build_preset_items(library, speeds, state, "")), c.offered);
    }

    PresetPickerState state;
    state.operation_kind = "pocket";
    state.compatible_machines = std::vector<std::string>{"spindle"};
    state.machine = machine("Haas VF-4", 0, 7500);
    state.project_material = "Oak";
    EXPECT_EQ(preselected_preset(library, speeds, state), "p-edge");
    // The project's own router preset still shows as the project's, and is
    // not preselected for the next operation.
    state.used_preset_ids = {"p-router"};
    state.operation_preset_ids = {"p-router"};
    const auto rows = lines(build_preset_items(library, speeds, state, ""));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "0 H |In This Project");
    EXPECT_EQ(rows[2], "2 P p-router|Router [Oak]");
    EXPECT_EQ(preselected_preset(library, speeds, state), "p-edge");
    // With nothing else to run, the picker says why below it.
    EXPECT_EQ(lines(build_preset_items(library, std::vector<ToolPresetDto>{speeds[0]}, state, "")),
              (std::vector<std::string>{
                  "0 H |In This Project", "1 T |6 mm Flat", "2 P p-router|Router [Oak]",
                  "0 H |No library preset runs on Haas VF-4 (up to 7,500 RPM).",
                  "0 H |Add one at a speed it can run in the Tool Library."}));

    // Only router speeds in the library: the picker says why it is empty.
    const std::vector<ToolPresetDto> router_only{speeds[0]};
    state.used_preset_ids.clear();
    state.operation_preset_ids.clear();
    std::vector<controllers::library::ToolKind> asked;
    PickRequest request = build_preset_pick_request(
        library, router_only, state,
        [&asked](controllers::library::ToolKind kind) { asked.push_back(kind); });
    EXPECT_EQ(
        lines(request.source("")),
        (std::vector<std::string>{"0 H |No compatible tool presets found for Pocket.",
                                  "0 H |No library preset runs on Haas VF-4 (up to 7,500 RPM).",
                                  "0 H |Add one at a speed it can run in the Tool Library."}));
    EXPECT_FALSE(request.preselected.has_value());
    ASSERT_TRUE(request.action.has_value());
    EXPECT_EQ(request.action->label, "Add Flat Endmill\u2026");

    // A laser's preset names no spindle speed and is not judged by one.
    state.operation_kind = "laser_fill";
    state.compatible_machines = std::vector<std::string>{"laser"};
    EXPECT_EQ(ids(build_preset_items(library, speeds, state, "")),
              std::vector<std::string>{"p-fill"});
}

TEST(PresetDisplayOrder, MaterialsFirstThenByMaterialsAndNameIgnoringCaseThenAsGiven) {
    std::vector<ToolPresetDto> list{
        preset("any-b", "t", "b"),        preset("oak-z", "t", "Z", "Oak"),
        preset("any-a", "t", "A"),        preset("mdf", "t", "x", "mdf"),
        preset("oak-a", "t", "a", "OAK"), preset("oak-a2", "t", "A", "oak"),
    };
    sort_presets_for_display(list);
    std::vector<std::string> ids;
    for (const ToolPresetDto& p : list)
        ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"mdf", "oak-a", "oak-a2", "oak-z", "any-a", "any-b"}));
    EXPECT_EQ(preset_materials_label(preset("x", "t", "n", "Oak, MDF")), "Oak, MDF");
    EXPECT_EQ(preset_materials_label(preset("x", "t", "n")), "Any");
}

TEST(PresetPickerRequest, TheStateAndRequestComeFromTheProjectAndTheLibrary) {
    std::vector<records::OperationDto> operations(4);
    operations[0].type = "pocket";
    operations[0].tool_preset_id = "p2";
    operations[1].type = "group";
    operations[1].tool_preset_id = "p9";
    operations[2].type = "contour";
    operations[2].tool_preset_id = "p1";
    operations[3].type = "pause";
    records::OperationTypeDto pocket;
    pocket.type = "pocket";
    pocket.capabilities.compatible_machines = {"spindle"};
    PresetPickerState state =
        preset_picker_state("pocket", operations, "Oak",
                            std::vector<records::OperationTypeDto>{pocket}, {"MDF", "Oak"}, {});
    EXPECT_EQ(state.current_preset_id, "p1");
    EXPECT_EQ(state.used_preset_ids, (std::set<std::string>{"p1", "p2"}));
    EXPECT_EQ(state.compatible_machines, (std::vector<std::string>{"spindle"}));
    EXPECT_FALSE(preset_picker_state("helix", operations, std::nullopt, {}, {}, {})
                     .compatible_machines.has_value());

    const PickRequest request = build_preset_pick_request(
        {tool("flat", "flat_endmill", "Flat")}, {preset("p1", "flat", "Rough", "Oak")}, state);
    EXPECT_EQ(request.title, "Select Tool Preset - Pocket");
    EXPECT_EQ(request.prompt, "Select a tool preset for the Pocket operation:");
    EXPECT_EQ(request.filter_label, "Material:");
    EXPECT_EQ(request.filters, (std::vector<std::string>{"(All Materials)", "MDF", "Oak"}));
    EXPECT_EQ(request.filter, "Oak");
    EXPECT_EQ(request.accept_text, "Select");
    EXPECT_EQ(request.preselected, "p1");
    EXPECT_EQ(
        lines(request.source("MDF")),
        (std::vector<std::string>{"0 H |In This Project", "1 T |Flat", "2 P p1|Rough [Oak]"}));

    state.project_material = "";
    EXPECT_EQ(build_preset_pick_request({}, {}, state).filter, "(All Materials)");

    std::vector<records::MaterialDto> materials(4);
    materials[0].name = "Oak";
    materials[1].name = "  ";
    materials[2].name = "MDF";
    materials[3].name = "Oak";
    EXPECT_EQ(library_material_names(materials), (std::vector<std::string>{"MDF", "Oak"}));
}

}  // namespace
}  // namespace velloran_ui_app::preset_picker_test
