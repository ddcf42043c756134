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
    EXPECT_EQ(lines(build_preset_items({}, {}, state, "")),
              (std::vector<std::string>{"0 H |No compatible tool presets found for Laser Fill."}));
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
