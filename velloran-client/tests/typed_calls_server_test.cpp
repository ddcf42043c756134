// The typed calls against the real server (the built `velloran --server
// --port 0`): each family's writes land as the server reads them, with the
// revision the server reports, and its refusals come back as errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rest_support.hpp"
#include "test_client.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/operations.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/projects.hpp"
#include "velloran_client/rest/setup.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client {
namespace {

using Json = nlohmann::ordered_json;
using records::JsonValue;
using rest::ProjectScope;
using velloran_server::testing::ServerProcess;

template <class T>
std::string failure(const rest::ClientResult<T>& result) {
    return result ? "" : fmt_client_error(result.error());
}

class TypedCallsAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() {
        EXPECT_EQ(server_->stop(), 0) << server_->output();
        server_.reset();
    }

    void SetUp() override {
        t_ = testing::test_client("http://localhost:" + std::to_string(server_->port()) + "/v1",
                                  rest::window_client_options());
    }

    const rest::ApiClient& client() const { return *t_.client; }

    // A new project's id.
    std::string new_project(const std::string& name) const {
        const auto created = rest::send_with_retries(
            client(),
            *rest::new_write_request(client(), "POST", "/projects:new", Json{{"name", name}}));
        EXPECT_TRUE(created);
        EXPECT_EQ(created->status, 201) << created->body;
        return (*records::read_json_text(created->body))["id"];
    }

    records::ProjectStateDto state(const std::string& project_id) const {
        auto read = rest::fetch_project_state(client(), project_id);
        EXPECT_TRUE(read) << failure(read);
        return read ? *read : records::ProjectStateDto{};
    }

    // A write's revision is the one the server holds right after it.
    void expect_current(const std::string& project_id, const rest::ClientResult<uint64_t>& write,
                        const char* what) const {
        ASSERT_TRUE(write) << what << ": " << failure(write);
        EXPECT_EQ(static_cast<int64_t>(*write), state(project_id).project.revision) << what;
    }

    // The catalogue entry of a kind.
    records::OperationTypeDto operation_type(const std::string& project_id,
                                             const std::string& type) const {
        const auto types = rest::fetch_operation_types(client(), project_id);
        EXPECT_TRUE(types) << failure(types);
        if (types) {
            for (const auto& entry : *types) {
                if (entry.type == type) {
                    return entry;
                }
            }
        }
        ADD_FAILURE() << "no operation type " << type;
        return {};
    }

    static std::unique_ptr<ServerProcess> server_;
    testing::TestClient t_;
};

std::unique_ptr<ServerProcess> TypedCallsAgainstServer::server_;

std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// Two closed rectangles side by side, as loose lines.
std::string rectangles_dxf() {
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(10, 10, 50, 10) + dxf_line(50, 10, 50, 40) +
           dxf_line(50, 40, 10, 40) + dxf_line(10, 40, 10, 10) + dxf_line(60, 10, 70, 10) +
           dxf_line(70, 10, 70, 20) + dxf_line(70, 20, 60, 20) + dxf_line(60, 20, 60, 10) +
           "0\nENDSEC\n0\nEOF\n";
}

const records::OperationDto* find_operation(const records::ProjectStateDto& state,
                                            const std::string& id) {
    const auto it = std::find_if(state.operations.begin(), state.operations.end(),
                                 [&](const records::OperationDto& op) { return op.id == id; });
    return it == state.operations.end() ? nullptr : &*it;
}

TEST_F(TypedCallsAgainstServer, TheCatalogueReadsWhole) {
    const std::string project = new_project("Catalogue");
    const auto types = rest::fetch_operation_types(client(), project);
    ASSERT_TRUE(types) << failure(types);
    ASSERT_GE(types->size(), 18u);
    for (const auto& entry : *types) {
        EXPECT_FALSE(entry.type.empty());
        EXPECT_FALSE(entry.display_name.empty()) << entry.type;
        EXPECT_FALSE(entry.capabilities.compatible_machines.empty()) << entry.type;
        for (const auto& descriptor : entry.optional_properties) {
            EXPECT_FALSE(descriptor.name.empty()) << entry.type;
            EXPECT_FALSE(descriptor.type.empty()) << entry.type << " " << descriptor.name;
        }
    }
    EXPECT_TRUE(operation_type(project, "contour").capabilities.supports_tabs);
}

TEST_F(TypedCallsAgainstServer, OperationEditsLandWithTheirRevisions) {
    const std::string project = new_project("Operations");
    const ProjectScope scope{client(), project};
    expect_current(project,
                   rest::request_part_import(scope, rest::kImportDxf,
                                             rest::ImportSource::content(rectangles_dxf())),
                   "import");
    const auto imported = state(project);
    ASSERT_EQ(imported.parts.size(), 1u);
    ASSERT_GE(imported.parts[0].paths.size(), 2u);
    const records::PathRefDto outer{imported.parts[0].part.id, imported.parts[0].paths[0].id};
    const records::PathRefDto inner{imported.parts[0].part.id, imported.parts[0].paths[1].id};

    rest::OperationCreate contour;
    contour.type = "contour";
    contour.name = "Outline";
    contour.edge = outer;
    expect_current(project, rest::request_operation_create(scope, contour), "create contour");
    rest::OperationCreate pocket;
    pocket.type = "pocket";
    pocket.name = "Pocket";
    pocket.edge = outer;
    pocket.islands = std::vector<records::PathRefDto>{inner};
    expect_current(project, rest::request_operation_create(scope, pocket), "create pocket");
    const auto created = rest::fetch_operations_with_revision(client(), project);
    ASSERT_TRUE(created) << failure(created);
    ASSERT_EQ(created->operations.size(), 2u);
    const records::OperationDto first = created->operations[0];
    const records::OperationDto second = created->operations[1];
    EXPECT_EQ(first.name, "Outline");
    EXPECT_EQ(first.edge, outer);
    EXPECT_EQ(second.islands, std::vector<records::PathRefDto>{inner});

    // Tabs on the contour, a selector on a kind that takes one.
    records::TabsSpecDto tabs{"auto", 3, 4.0, 1.5, std::nullopt, false};
    expect_current(project, rest::set_operation_tabs(scope, first.id, tabs), "tabs");
    EXPECT_EQ(find_operation(state(project), first.id)->tabs, tabs);
    const auto positions = rest::fetch_tab_positions(client(), project, first.id);
    ASSERT_TRUE(positions) << failure(positions);
    ASSERT_TRUE(*positions);
    EXPECT_EQ((*positions)->markers.size(), 3u);
    EXPECT_EQ((*positions)->width, 4.0);

    std::string selector_kind;
    const auto types = rest::fetch_operation_types(client(), project);
    ASSERT_TRUE(types) << failure(types);
    for (const auto& entry : *types) {
        if (entry.capabilities.supports_selector && selector_kind.empty()) {
            selector_kind = entry.type;
        }
    }
    ASSERT_FALSE(selector_kind.empty());
    rest::OperationCreate selecting;
    selecting.type = selector_kind;
    selecting.name = "Selecting";
    expect_current(project, rest::request_operation_create(scope, selecting), "create selecting");
    const auto with_selector = state(project);
    const std::string selecting_id = with_selector.operations.back().id;
    records::PathSelectorDto selector;
    selector.include_tags = records::StringMap{{"layer", "0"}};
    selector.name_exclude = "none*";
    expect_current(project, rest::set_operation_selector(scope, selecting_id, selector),
                   "selector");
    EXPECT_EQ(find_operation(state(project), selecting_id)->selector, selector);

    JsonValue properties = JsonValue::object();
    properties["endDepth"] = -2.5;
    expect_current(project, rest::set_operation_properties(scope, second.id, properties),
                   "properties");
    EXPECT_EQ(find_operation(state(project), second.id)->properties["endDepth"], -2.5);

    expect_current(project, rest::set_operation_enabled(scope, second.id, false), "enabled");
    EXPECT_FALSE(find_operation(state(project), second.id)->enabled);
    expect_current(project, rest::rename_operation(scope, second.id, "Pocket 2"), "rename");
    expect_current(project,
                   rest::set_operation_entry_strategy(scope, second.id,
                                                      records::EntryStrategyDto{"ramp", 3.0}),
                   "entry strategy");
    EXPECT_EQ(find_operation(state(project), second.id)->op_entry_strategy,
              (records::EntryStrategyDto{"ramp", 3.0}));
    expect_current(project, rest::set_operation_target(scope, second.id, {inner, std::nullopt}),
                   "target");
    EXPECT_EQ(find_operation(state(project), second.id)->edge, inner);

    // The three in reverse order within their group.
    const std::optional<std::string> group = first.parent_group_id;
    expect_current(
        project, rest::request_operation_reorder(scope, group, {selecting_id, second.id, first.id}),
        "reorder");
    std::vector<std::string> order;
    for (const auto& op : state(project).operations) {
        if (op.type != "group") {
            order.push_back(op.id);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{selecting_id, second.id, first.id}));

    expect_current(project, rest::request_operation_duplicate(scope, first.id), "duplicate");
    EXPECT_EQ(state(project).operations.size(), with_selector.operations.size() + 1);
    expect_current(project, rest::delete_operation(scope, first.id), "delete");
    EXPECT_EQ(find_operation(state(project), first.id), nullptr);

    // An unknown operation is the server's refusal, read as such.
    const auto refused = rest::set_operation_enabled(scope, lib_base::new_uuid_string(), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::NotFound);
}

// A Gerber layer of one trace and one round pad.
constexpr std::string_view kGerber =
    "%FSLAX26Y26*%\n%MOMM*%\n%ADD10C,0.5*%\n%ADD11C,2*%\nD10*\nX0Y0D02*\nX10000000Y0D01*\n"
    "D11*\nX10000000Y0D03*\nM02*\n";

TEST_F(TypedCallsAgainstServer, APcbImportAndAPartModifier) {
    const std::string project = new_project("Board");
    const ProjectScope scope{client(), project};
    expect_current(
        project,
        rest::request_pcb_import(scope, rest::ImportSource::content(std::string(kGerber)), false),
        "gerber");
    const auto imported = state(project);
    ASSERT_EQ(imported.parts.size(), 1u);
    const records::PartDto& part = imported.parts[0].part;
    EXPECT_FALSE(imported.parts[0].paths.empty());
    ASSERT_TRUE(part.source);
    EXPECT_EQ(part.source->kind, "gerber");

    records::PartModifierDto move{
        "transform", "Move", true, 5.0,
        -2.0,        1.0,    90.0, records::PivotDto{records::PivotAnchor::Center, {}, {}},
        std::nullopt};
    expect_current(project, rest::push_part_modifier(scope, part.id, move), "push");
    const auto moved = state(project);
    ASSERT_TRUE(moved.parts[0].part.modifier);
    EXPECT_EQ(moved.parts[0].part.modifier->label, "Move");
    EXPECT_EQ(moved.parts[0].part.modifier->translate_x, 5.0);
    EXPECT_EQ(moved.parts[0].part.modifier->pivot, move.pivot);

    records::PartModifierDto flip{"flip", "Mirror", true, {}, {}, {}, {}, {}, records::FlipAxis::X};
    expect_current(project, rest::update_part_modifier(scope, part.id, 0, flip), "update");
    EXPECT_EQ(state(project).parts[0].part.modifier->axis, records::FlipAxis::X);

    expect_current(project, rest::remove_part_modifier(scope, part.id, 0), "remove");
    EXPECT_FALSE(state(project).parts[0].part.modifier);

    const records::PathDto& path = imported.parts[0].paths[0];
    expect_current(project, rest::rename_path(scope, part.id, path.id, "Trace"), "rename path");
    EXPECT_EQ(state(project).parts[0].paths[0].name, "Trace");

    expect_current(project, rest::delete_part(scope, part.id), "delete part");
    EXPECT_TRUE(state(project).parts.empty());
}

TEST_F(TypedCallsAgainstServer, SetupSectionsAndSaving) {
    const std::string project = new_project("Setup");
    const ProjectScope scope{client(), project};
    expect_current(project, rest::set_stock(scope, {300, 200, 18.5}), "stock");
    records::KeepOutDto clamp{"", "Clamp",      "RECTANGLE", 0,  0, 20,    30,
                              0,  std::nullopt, 0,           25, 2, "WORK"};
    expect_current(project, rest::set_keep_outs(scope, {clamp}), "keep-outs");
    expect_current(project, rest::set_clearance(scope, 7.5), "clearance");
    expect_current(project, rest::set_notes(scope, "two clamps"), "notes");
    expect_current(project, rest::set_work_offset(scope, "G55"), "work offset");
    const auto set = state(project).project;
    EXPECT_EQ(set.stock, (records::Vec3{300, 200, 18.5}));
    ASSERT_EQ(set.keep_outs.size(), 1u);
    EXPECT_FALSE(set.keep_outs[0].id.empty());
    EXPECT_EQ(set.keep_outs[0].name, "Clamp");
    EXPECT_EQ(set.keep_outs[0].x1, 20.0);
    EXPECT_EQ(set.clearance, 7.5);
    EXPECT_EQ(set.notes, "two clamps");
    EXPECT_EQ(set.work_offset, "G55");

    // A section the server refuses.
    const auto refused = rest::set_clearance(scope, -1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::ValidationFailed);

    // Saved in place before any path: the server asks for one.
    const auto no_path = rest::save_project_and_wait(scope, std::nullopt);
    ASSERT_FALSE(no_path);
    EXPECT_EQ(no_path.error().api.kind, ApiErrorKind::UnsavedChanges);

    const std::filesystem::path file =
        server_->home() / ("typed-" + lib_base::new_uuid_string() + ".vlrn");
    expect_current(project, rest::save_project_and_wait(scope, file.string()), "save as");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(state(project).project.path, file.string());
    EXPECT_FALSE(state(project).project.dirty);

    const auto exists = rest::post_save_project(client(), project, file.string(), false);
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().api.status, 409);
    ASSERT_TRUE(exists.error().api.error);
    EXPECT_EQ(exists.error().api.error->code, "file_exists");

    expect_current(project, rest::set_safe_z(scope, 12), "safe z");
    const auto in_place = rest::post_save_project(client(), project, std::nullopt, false);
    ASSERT_TRUE(in_place) << failure(in_place);
    EXPECT_EQ(static_cast<int64_t>(in_place->revision), state(project).project.revision);
    EXPECT_FALSE(state(project).project.dirty);
}

rest::MachineWrite machine(const std::string& name) {
    rest::MachineWrite m;
    m.name = name;
    m.manufacturer = "Acme";
    m.min_rpm = 8000;
    m.max_rpm = 24000;
    m.max_feed_rate = 5000;
    m.max_cutting_rate = 3000;
    m.work_area = {600, 400, 100};
    m.supports_spindle = true;
    m.gcode_dialect = "grbl";
    m.gcode_units = "mm";
    m.cutter_comp = "off";
    return m;
}

TEST_F(TypedCallsAgainstServer, AMachineCreatedUpdatedEnabledAndDeleted) {
    const auto created = rest::create_machine(client(), machine("Typed router"));
    ASSERT_TRUE(created) << failure(created);
    ASSERT_TRUE(*created);
    const std::string id = **created;
    const auto read = [&] {
        const auto answer = rest::send_get(client(), "/machines/" + id);
        EXPECT_TRUE(answer);
        return answer && answer->status == 200 ? *records::read_json_text(answer->body)
                                               : JsonValue();
    };
    EXPECT_EQ(read()["name"], "Typed router");
    EXPECT_EQ(read()["manufacturer"], "Acme");

    rest::MachineWrite changed = machine("Typed router 2");
    changed.tool_table = records::ToolTableDto{6, {}};
    changed.supports_tool_change = true;
    changed.program_number = 1234;
    ASSERT_TRUE(rest::update_machine(client(), id, changed));
    EXPECT_EQ(read()["name"], "Typed router 2");
    EXPECT_EQ(read()["tool_table"]["pockets"], 6);
    EXPECT_EQ(read()["program_number"], 1234);

    ASSERT_TRUE(rest::request_machine_action(client(), id, "disable"));
    EXPECT_EQ(read()["enabled"], false);
    ASSERT_TRUE(rest::request_machine_action(client(), id, "enable"));
    EXPECT_EQ(read()["enabled"], true);

    // Not a shipped machine: nothing to reset to.
    const auto reset = rest::reset_library_item(client(), rest::kMachines, id);
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().api.error->code, "not_a_default");

    rest::MachineWrite bad = machine("Bad");
    bad.max_feed_rate = std::numeric_limits<double>::quiet_NaN();
    const auto refused = rest::update_machine(client(), id, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::ValidationFailed);

    ASSERT_TRUE(rest::delete_library_item(client(), rest::kMachines, id, true));
    const auto gone = rest::send_get(client(), "/machines/" + id);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST_F(TypedCallsAgainstServer, APresetAnOpenProjectUsesIsNotDeleted) {
    const auto presets = rest::fetch_tool_presets(client(), "/tool_presets");
    ASSERT_TRUE(presets) << failure(presets);
    ASSERT_TRUE(*presets && !(*presets)->empty());
    const records::ToolPresetDto used = (*presets)->front();
    const auto tools = rest::fetch_tools(client(), "/tools");
    ASSERT_TRUE(tools) << failure(tools);
    ASSERT_TRUE(*tools);
    EXPECT_TRUE(std::any_of((*tools)->begin(), (*tools)->end(),
                            [&](const records::ToolDto& tool) { return tool.id == used.tool_id; }));

    const std::string project = new_project("Uses a preset");
    const ProjectScope scope{client(), project};
    rest::OperationCreate drill;
    drill.type = "drill";
    drill.name = "Drill";
    drill.tool_preset_id = used.id;
    expect_current(project, rest::request_operation_create(scope, drill), "create");

    const auto refused = rest::delete_library_item(client(), rest::kToolPresets, used.id, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::ReferentialConflict);
    const auto after = rest::fetch_tool_presets(client(), "/tool_presets");
    ASSERT_TRUE(after && *after) << failure(after);
    EXPECT_EQ(**after, **presets);
    EXPECT_EQ(state(project).operations.at(0).tool_preset_id, used.id);

    // A preset of its own: created, replaced and deleted.
    rest::ToolPresetWrite write{used.tool_id, used.properties};
    write.properties["name"] = "Typed preset";
    const auto created = rest::create_tool_preset(client(), write);
    ASSERT_TRUE(created) << failure(created);
    ASSERT_TRUE(*created);
    write.properties["name"] = "Typed preset 2";
    ASSERT_TRUE(rest::update_tool_preset(client(), **created, write));
    const auto listed = rest::fetch_tool_presets(client(), "/tool_presets");
    ASSERT_TRUE(listed && *listed);
    const auto mine = std::find_if((*listed)->begin(), (*listed)->end(),
                                   [&](const auto& preset) { return preset.id == **created; });
    ASSERT_NE(mine, (*listed)->end());
    EXPECT_EQ(mine->properties["name"], "Typed preset 2");
    EXPECT_FALSE(mine->meta.is_default);
    ASSERT_TRUE(rest::delete_library_item(client(), rest::kToolPresets, **created, false));
}

}  // namespace
}  // namespace velloran_client
