// The typed calls against the real server (the built `velloran --server
// --port 0`), each project write made through the project's replica: the
// writes land as the server reads them, with the revision the server
// reports, the replica shows each one when its call returns, the creating
// calls return what they created as the replica holds it, and the server's
// refusals come back as errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rest_support.hpp"
#include "test_client.hpp"
#include "velloran_client/project/replica.hpp"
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

namespace velloran_client::typed_calls_server_test {
namespace {

using Json = nlohmann::ordered_json;
using project::ProjectReplica;
using records::JsonValue;
using rest::ProjectScope;
using velloran_server::testing::ServerProcess;

// Runs the typed calls against one real server process that the whole suite shares, while each
// test gets its own client and projects. A test usually opens a replica, sends writes through a
// ProjectScope and hands the result to expect_shown, which checks it against both the replica and
// a fresh read from the server. The content is then compared with what the replica holds. Steps
// within a test build on each other, so their order matters. Machines and presets belong to the
// server and not to a project, so tests that create them delete them again.
template <class T>
std::string failure(const rest::ClientResult<T>& result) {
    return result ? "" : fmt_client_error(result.error());
}

// Owns the server for the suite, and a client and the opened replicas for each test. The server
// outlives the single tests, so anything a test leaves in its library is visible to the tests
// after it.
class TypedCallsAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() {
        // A clean exit is part of what is tested: the server has to stop with code 0 after all the
        // projects the suite opened, and its output is printed if it does not.
        EXPECT_EQ(server_->stop(), 0) << server_->output();
        server_.reset();
    }

    void SetUp() override {
        // The port is asked of the process, because the server picks a free one itself when
        // started with port 0. The base address ends in /v1, so the paths in the tests start after
        // it.
        t_ = testing::test_client("http://localhost:" + std::to_string(server_->port()) + "/v1",
                                  rest::window_client_options());
    }

    void TearDown() override {
        // Closing comes before the fixture's members are destroyed and while the server still
        // runs; the suite stops it only after the last test.
        for (ProjectReplica& replica : replicas_) {
            EXPECT_TRUE(project::close_project_replica(*replica.core));
        }
    }

    const rest::ApiClient& client() const { return *t_.client; }

    // A new project's id.
    std::string new_project(const std::string& name) const {
        // Built from the untyped request calls, because there is no project yet whose replica a
        // typed write could wait for.
        const auto created = rest::send_with_retries(
            client(),
            *rest::new_write_request(client(), "POST", "/projects:new", Json{{"name", name}}));
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(created);
        EXPECT_EQ(created->status, 201) << created->body;
        return (*records::read_json_text(created->body))["id"];
    }

    // A new project and its replica, closed at the end of the test; null
    // when it cannot be opened.
    const ProjectReplica* new_replica(const std::string& name) {
        // The replica shares ownership of the test's client, so both sides use the same connection
        // settings.
        auto opened = project::open_project_replica(t_.client, new_project(name), true);
        if (!opened) {
            // A null return comes with a recorded failure, so callers only need to stop; they do
            // that with ASSERT_NE before dereferencing.
            ADD_FAILURE() << fmt_client_error(opened.error());
            return nullptr;
        }
        // The address of the list element stays valid when a test opens further replicas, and
        // until the fixture is destroyed. A vector could move its elements and leave earlier
        // pointers dangling.
        return &replicas_.emplace_back(std::move(*opened));
    }

    records::ProjectStateDto state(const std::string& project_id) const {
        // Reads the project over HTTP and not from the replica, which gives the checks a second
        // view that does not depend on the events.
        auto read = rest::fetch_project_state(client(), project_id);
        EXPECT_TRUE(read) << failure(read);
        // After a failed read the caller gets an empty state, so its comparisons go on and fail
        // instead of touching a missing value.
        return read ? *read : records::ProjectStateDto{};
    }

    // A write returns once the replica shows it, at the revision the server
    // holds right after it.
    void expect_shown(const ProjectReplica& replica, const rest::ClientResult<uint64_t>& write,
                      const char* what) const {
        // The write is an argument, so it has been sent and its wait has ended before this body
        // runs. A failure here ends only this helper, not the test that called it.
        ASSERT_TRUE(write) << what << ": " << failure(write);
        // The replica may be further on than the write, never behind it: for a write at 7, states
        // at 7 and 8 pass and 6 fails.
        EXPECT_GE(replica.core->current_state()->revision(), static_cast<int64_t>(*write)) << what;
        // Equality holds only if nothing else has changed the project since, so each write has to
        // be checked before the next one is sent. For a write at 7 the server itself must still
        // report 7.
        EXPECT_EQ(static_cast<int64_t>(*write), state(replica.project_id).project.revision) << what;
    }

    // The catalogue entry of a kind.
    records::OperationTypeDto operation_type(const std::string& project_id,
                                             const std::string& type) const {
        // Returns the first entry of that kind. A missing kind and a failed fetch both record a
        // failure and give an empty entry, whose capabilities the caller's own checks then judge.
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
    // A list for its stable addresses, as new_replica hands out pointers into it. Declared after
    // the client, so it is destroyed first.
    std::list<ProjectReplica> replicas_;
};

std::unique_ptr<ServerProcess> TypedCallsAgainstServer::server_;

// DXF is written as pairs of lines, a group code and then its value: 0 starts the LINE, 8 names
// its layer, 10 and 20 are the start point, 11 and 21 the end point. The layer is called "0",
// which is the value the selector further down asks for.
std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// Two closed rectangles side by side, as loose lines.
std::string rectangles_dxf() {
    // The first four lines run (10,10), (50,10), (50,40), (10,40) and back, the next four do the
    // same for a 10 by 10 square starting at (60,10). Each line begins exactly where the one
    // before it ended, so the import can join them; a gap would leave open paths and upset the
    // operations built on them.
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(10, 10, 50, 10) + dxf_line(50, 10, 50, 40) +
           dxf_line(50, 40, 10, 40) + dxf_line(10, 40, 10, 10) + dxf_line(60, 10, 70, 10) +
           dxf_line(70, 10, 70, 20) + dxf_line(70, 20, 60, 20) + dxf_line(60, 20, 60, 10) +
           "0\nENDSEC\n0\nEOF\n";
}

// A copy of the replica's record of an operation, when it holds one.
std::optional<records::OperationDto> shown_operation(const ProjectReplica& replica,
                                                     const std::string& id) {
    // The shared state is held in a local while the record is copied, because the pointer from
    // find_operation points into it. Returning a copy lets callers keep the value while the
    // replica moves on.
    const project::SharedState state = replica.core->current_state();
    const records::OperationDto* operation = state->find_operation(id);
    return operation ? std::optional(*operation) : std::nullopt;
}

TEST_F(TypedCallsAgainstServer, TheCatalogueReadsWhole) {
    const std::string project = new_project("Catalogue");
    const auto types = rest::fetch_operation_types(client(), project);
    ASSERT_TRUE(types) << failure(types);
    // A lower bound, so the server can gain kinds without breaking the test, but cannot lose them
    // unnoticed.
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
    // The edit test below puts tabs on a contour and depends on this capability.
    EXPECT_TRUE(operation_type(project, "contour").capabilities.supports_tabs);
}

TEST_F(TypedCallsAgainstServer, OperationEditsAreShownWhenTheirCallsReturn) {
    const ProjectReplica* replica = new_replica("Operations");
    ASSERT_NE(replica, nullptr);
    const ProjectScope scope = ProjectScope::of(*replica);
    // The drawing is sent as content, so no file has to exist on the server's side.
    const auto imported = rest::import_part(*replica, rest::kImportDxf,
                                            rest::ImportSource::content(rectangles_dxf()));
    ASSERT_TRUE(imported) << failure(imported);
    ASSERT_GE(imported->paths.size(), 2u);
    // The names only give the two paths their roles as edge and island. The rectangles lie side by
    // side, so neither encloses the other.
    const records::PathRefDto outer{imported->part.id, imported->paths[0].id};
    const records::PathRefDto inner{imported->part.id, imported->paths[1].id};

    // The creating calls return the new operation as the replica holds it.
    rest::OperationCreate contour;
    contour.type = "contour";
    contour.name = "Outline";
    contour.edge = outer;
    const auto first = rest::create_operation(*replica, contour);
    ASSERT_TRUE(first) << failure(first);
    EXPECT_EQ(first->type, "contour");
    EXPECT_EQ(first->name, "Outline");
    EXPECT_EQ(first->edge, outer);
    // The returned operation could have been taken from the answer alone; this finds the same id
    // in the replica's state.
    ASSERT_TRUE(shown_operation(*replica, first->id));
    EXPECT_EQ(shown_operation(*replica, first->id)->name, "Outline");
    rest::OperationCreate pocket;
    pocket.type = "pocket";
    pocket.name = "Pocket";
    pocket.edge = outer;
    pocket.islands = std::vector<records::PathRefDto>{inner};
    const auto second = rest::create_operation(*replica, pocket);
    ASSERT_TRUE(second) << failure(second);
    EXPECT_EQ(second->name, "Pocket");
    EXPECT_EQ(second->islands, std::vector<records::PathRefDto>{inner});
    // The server's own list confirms both operations and their order of creation, independent of
    // the replica.
    const auto created = rest::fetch_operations_with_revision(client(), replica->project_id);
    ASSERT_TRUE(created) << failure(created);
    ASSERT_EQ(created->operations.size(), 2u);
    EXPECT_EQ(created->operations[0].id, first->id);
    EXPECT_EQ(created->operations[1].id, second->id);

    // Tabs on the contour, a selector on a kind that takes one: each in the
    // replica as its call returns.
    records::TabsSpecDto tabs{"auto", 3, 4.0, 1.5, std::nullopt, false};
    expect_shown(*replica, rest::set_operation_tabs(scope, first->id, tabs), "tabs");
    EXPECT_EQ(shown_operation(*replica, first->id)->tabs, tabs);
    // The positions are computed by the server from the tabs just written: a count of 3 gives
    // three markers, and the width of 4.0 comes back unchanged. The result wraps an optional,
    // hence the two checks and the double dereference.
    const auto positions = rest::fetch_tab_positions(client(), replica->project_id, first->id);
    ASSERT_TRUE(positions) << failure(positions);
    ASSERT_TRUE(*positions);
    EXPECT_EQ((*positions)->markers.size(), 3u);
    EXPECT_EQ((*positions)->width, 4.0);

    // The kind is looked up in the catalogue and not fixed by name, so the test holds for
    // whichever kind takes a selector. The empty check keeps the first match.
    std::string selector_kind;
    const auto types = rest::fetch_operation_types(client(), replica->project_id);
    ASSERT_TRUE(types) << failure(types);
    for (const auto& entry : *types) {
        if (entry.capabilities.supports_selector && selector_kind.empty()) {
            selector_kind = entry.type;
        }
    }
    ASSERT_FALSE(selector_kind.empty());
    rest::OperationCreate selecting;
    selecting.type = selector_kind;
    // Created without an edge; the selector set next is what tells it which paths to use.
    selecting.name = "Selecting";
    const auto third = rest::create_operation(*replica, selecting);
    ASSERT_TRUE(third) << failure(third);
    EXPECT_EQ(third->type, selector_kind);
    records::PathSelectorDto selector;
    // Both fields have to survive the round trip: the whole selector is compared, so a field
    // dropped on the way would show.
    selector.include_tags = records::StringMap{{"layer", "0"}};
    selector.name_exclude = "none*";
    expect_shown(*replica, rest::set_operation_selector(scope, third->id, selector), "selector");
    EXPECT_EQ(shown_operation(*replica, third->id)->selector, selector);

    JsonValue properties = JsonValue::object();
    properties["endDepth"] = -2.5;
    // From here on the pocket is edited one property at a time, and each check reads the replica
    // again after its own write.
    expect_shown(*replica, rest::set_operation_properties(scope, second->id, properties),
                 "properties");
    EXPECT_EQ(shown_operation(*replica, second->id)->properties["endDepth"], -2.5);

    expect_shown(*replica, rest::set_operation_enabled(scope, second->id, false), "enabled");
    EXPECT_FALSE(shown_operation(*replica, second->id)->enabled);
    expect_shown(*replica, rest::rename_operation(scope, second->id, "Pocket 2"), "rename");
    EXPECT_EQ(shown_operation(*replica, second->id)->name, "Pocket 2");
    expect_shown(*replica,
                 rest::set_operation_entry_strategy(scope, second->id,
                                                    records::EntryStrategyDto{"ramp", 3.0}),
                 "entry strategy");
    EXPECT_EQ(shown_operation(*replica, second->id)->op_entry_strategy,
              (records::EntryStrategyDto{"ramp", 3.0}));
    expect_shown(*replica, rest::set_operation_target(scope, second->id, {inner, std::nullopt}),
                 "target");
    // The edge was the outer path at creation, so finding the inner one proves that the target was
    // replaced.
    EXPECT_EQ(shown_operation(*replica, second->id)->edge, inner);

    // The three in reverse order within their group.
    const std::optional<std::string> group = first->parent_group_id;
    // Creation order was first, second, third. The request names the group and its complete new
    // order, so all three ids are given.
    expect_shown(*replica,
                 rest::request_operation_reorder(scope, group, {third->id, second->id, first->id}),
                 "reorder");
    std::vector<std::string> order;
    // The replica's list also holds entries of type "group"; they are left out, as only the order
    // of the three operations is compared.
    for (const auto& op : replica->core->current_state()->operations) {
        if (op->type != "group") {
            order.push_back(op->id);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{third->id, second->id, first->id}));

    // The copy has to be made before the original is deleted below. It gets an id of its own and
    // keeps the type and the tabs.
    const auto copy = rest::duplicate_operation(*replica, first->id);
    ASSERT_TRUE(copy) << failure(copy);
    EXPECT_NE(copy->id, first->id);
    EXPECT_EQ(copy->type, "contour");
    EXPECT_EQ(copy->tabs, tabs);
    ASSERT_TRUE(shown_operation(*replica, copy->id));
    // The name is compared with the replica's record and not with a fixed text, so the test
    // assumes no rule for how copies are named.
    EXPECT_EQ(shown_operation(*replica, copy->id)->name, copy->name);
    expect_shown(*replica, rest::delete_operation(scope, first->id), "delete");
    EXPECT_FALSE(shown_operation(*replica, first->id));

    // An unknown operation is the server's refusal, read as such.
    const auto refused = rest::set_operation_enabled(scope, lib_base::new_uuid_string(), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::NotFound);
}

// A Gerber layer of one trace and one round pad.
constexpr std::string_view kGerber =
    "%FSLAX26Y26*%\n%MOMM*%\n%ADD10C,0.5*%\n%ADD11C,2*%\nD10*\nX0Y0D02*\nX10000000Y0D01*\n"
    "D11*\nX10000000Y0D03*\nM02*\n";

// Two named top-level groups and a loose rectangle.
constexpr std::string_view kPanelSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" )"
    R"(xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" )"
    R"(width="100mm" height="100mm" viewBox="0 0 100 100">)"
    R"(<g inkscape:label="A"><rect x="10" y="10" width="10" height="10"/></g>)"
    R"(<g inkscape:label="B"><rect x="40" y="10" width="10" height="10"/></g>)"
    R"(<rect x="80" y="80" width="5" height="5"/></svg>)";

TEST_F(TypedCallsAgainstServer, PartImportsAndAPartModifierAreShownWhenTheirCallsReturn) {
    const ProjectReplica* replica = new_replica("Board");
    ASSERT_NE(replica, nullptr);
    const ProjectScope scope = ProjectScope::of(*replica);
    // False selects the Gerber import and true, as at the end of the test, the drill file. The
    // source kind checked below shows which reader the server used.
    const auto imported =
        rest::import_pcb_part(*replica, rest::ImportSource::content(std::string(kGerber)), false);
    ASSERT_TRUE(imported) << failure(imported);
    // Refers to the import's result, which stays as it was while the part in the project changes;
    // its id is what the later calls use.
    const records::PartDto& part = imported->part;
    EXPECT_FALSE(imported->paths.empty());
    ASSERT_TRUE(part.source);
    EXPECT_EQ(part.source->kind, "gerber");
    // Looks the part up again on each call, so the result follows the latest write and becomes
    // empty once the part is deleted.
    const auto shown_part = [&] {
        const project::SharedState state = replica->core->current_state();
        const records::PartStateDto* found = state->find_part(part.id);
        return found ? std::optional(*found) : std::nullopt;
    };
    // The complete record, paths included, has to match, not just the id.
    EXPECT_EQ(shown_part(), *imported);

    // The fields are given by position, so their order matters: the first number, 5.0, is the X
    // translation checked below, and the last field, the flip axis, stays unset for a transform.
    records::PartModifierDto move{
        "transform", "Move", true, 5.0,
        -2.0,        1.0,    90.0, records::PivotDto{records::PivotAnchor::Center, {}, {}},
        std::nullopt};
    expect_shown(*replica, rest::push_part_modifier(scope, part.id, move), "push");
    ASSERT_TRUE(shown_part()->part.modifier);
    EXPECT_EQ(shown_part()->part.modifier->label, "Move");
    EXPECT_EQ(shown_part()->part.modifier->translate_x, 5.0);
    EXPECT_EQ(shown_part()->part.modifier->pivot, move.pivot);

    // A flip has no translation, angle or pivot, so those stay empty and only the axis is set.
    // Index 0 replaces the transform pushed above instead of adding a second modifier.
    records::PartModifierDto flip{"flip", "Mirror", true, {}, {}, {}, {}, {}, records::FlipAxis::X};
    expect_shown(*replica, rest::update_part_modifier(scope, part.id, 0, flip), "update");
    EXPECT_EQ(shown_part()->part.modifier->axis, records::FlipAxis::X);

    expect_shown(*replica, rest::remove_part_modifier(scope, part.id, 0), "remove");
    // With its only modifier removed, the part shows none at all, not an empty one.
    EXPECT_FALSE(shown_part()->part.modifier);

    const records::PathDto& path = imported->paths[0];
    expect_shown(*replica, rest::rename_path(scope, part.id, path.id, "Trace"), "rename path");
    EXPECT_EQ(shown_part()->paths[0].name, "Trace");

    // Also clears the project for the split import, whose three parts are later compared with the
    // server's complete list.
    expect_shown(*replica, rest::delete_part(scope, part.id), "delete part");
    EXPECT_FALSE(shown_part());

    // A split import gives every part it created, in order, and a drill
    // file its one part.
    const auto split =
        rest::import_svg_split(*replica, rest::ImportSource::content(std::string(kPanelSvg)));
    ASSERT_TRUE(split) << failure(split);
    std::vector<std::string> names;
    for (const auto& created : *split) {
        names.push_back(created.part.name);
    }
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "A");
    EXPECT_EQ(names[1], "B");
    // The rectangle outside the two groups becomes a part of its own. Only the ending of its name
    // is checked, because the start is left to the server.
    EXPECT_TRUE(names[2].ends_with("-loose")) << names[2];
    // Read from the server, to show that the ids the call returned are in the project's own order
    // and that the split created nothing else.
    const auto parts = state(replica->project_id).parts;
    ASSERT_EQ(parts.size(), 3u);
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ((*split)[i].part.id, parts[i].part.id) << i;
    }
    // A drill file counts as one part. It is imported after the comparison above, as it would
    // otherwise be a fourth entry in the list.
    const auto drill = rest::import_pcb_part(
        *replica, rest::ImportSource::content("M48\nMETRIC\nT1C0.8\n%\nX1Y1\nT1\nX10Y20\nM30\n"),
        true);
    ASSERT_TRUE(drill) << failure(drill);
    ASSERT_TRUE(drill->part.source);
    EXPECT_EQ(drill->part.source->kind, "excellon");
}

TEST_F(TypedCallsAgainstServer, SetupSectionsAndSavingAreShownWhenTheirCallsReturn) {
    const ProjectReplica* replica = new_replica("Setup");
    ASSERT_NE(replica, nullptr);
    const ProjectScope scope = ProjectScope::of(*replica);
    // Reads the replica's project anew at each use, so one expression serves before and after
    // every write.
    const auto shown = [&] { return project::replica_project(*replica->core); };
    expect_shown(*replica, rest::set_stock(scope, {300, 200, 18.5}), "stock");
    EXPECT_EQ(shown().stock, (records::Vec3{300, 200, 18.5}));
    // The first field, the id, is left empty; the server assigns one, and the check below expects
    // it to be filled in when the replica shows the keep-out. The 20 is the x1 that is compared.
    records::KeepOutDto clamp{"", "Clamp",      "RECTANGLE", 0,  0, 20,    30,
                              0,  std::nullopt, 0,           25, 2, "WORK"};
    expect_shown(*replica, rest::set_keep_outs(scope, {clamp}), "keep-outs");
    ASSERT_EQ(shown().keep_outs.size(), 1u);
    EXPECT_FALSE(shown().keep_outs[0].id.empty());
    EXPECT_EQ(shown().keep_outs[0].name, "Clamp");
    EXPECT_EQ(shown().keep_outs[0].x1, 20.0);
    // Three sections are written before they are compared, so a write that reset another section
    // would be noticed.
    expect_shown(*replica, rest::set_clearance(scope, 7.5), "clearance");
    expect_shown(*replica, rest::set_notes(scope, "two clamps"), "notes");
    expect_shown(*replica, rest::set_work_offset(scope, "G55"), "work offset");
    EXPECT_EQ(shown().clearance, 7.5);
    EXPECT_EQ(shown().notes, "two clamps");
    EXPECT_EQ(shown().work_offset, "G55");
    // Unsaved changes are tracked by the server and reach the replica with the writes; the saves
    // below have to clear this flag.
    EXPECT_TRUE(shown().dirty);

    // A section the server refuses.
    const auto refused = rest::set_clearance(scope, -1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::ValidationFailed);

    // Saved in place before any path: the server asks for one.
    const auto no_path = rest::save_project_and_wait(scope, std::nullopt);
    ASSERT_FALSE(no_path);
    EXPECT_EQ(no_path.error().api.kind, ApiErrorKind::UnsavedChanges);

    // The name has a fresh UUID, so the file cannot exist yet and the save is not refused for that
    // reason.
    const std::filesystem::path file =
        server_->home() / ("typed-" + lib_base::new_uuid_string() + ".vlrn");
    expect_shown(*replica, rest::save_project_and_wait(scope, file.string()), "save as");
    // The server runs on the same machine as the test, so the file can be looked for directly.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(shown().path, file.string());
    EXPECT_FALSE(shown().dirty);

    // Sent without a scope, so no replica is involved. With false as the last argument the save is
    // refused because the file exists, even though it is the project's own.
    const auto exists =
        rest::post_save_project(client(), replica->project_id, file.string(), false);
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().api.status, 409);
    ASSERT_TRUE(exists.error().api.error);
    EXPECT_EQ(exists.error().api.error->code, "file_exists");

    // Makes the project dirty again, so that the save after it has a change to clear.
    expect_shown(*replica, rest::set_safe_z(scope, 12), "safe z");
    EXPECT_TRUE(shown().dirty);
    // The same call that was refused above now succeeds, because the earlier save gave the project
    // its path, and that path stays the same.
    expect_shown(*replica, rest::save_project_and_wait(scope, std::nullopt), "save");
    EXPECT_FALSE(shown().dirty);
    EXPECT_EQ(shown().path, file.string());
}

// A complete machine that the server accepts. Updates send the whole record again, so tests start
// from this one and change single fields.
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
    // Two things can be missing, the answer and the id within it, so both are checked before the
    // double dereference.
    ASSERT_TRUE(*created);
    const std::string id = **created;
    // Fetches the machine anew each time, as machines have no replica here. If the answer is not a
    // 200 it gives an empty value, and the comparison that follows fails instead of reading a bad
    // body.
    const auto read = [&] {
        const auto answer = rest::send_get(client(), "/machines/" + id);
        EXPECT_TRUE(answer);
        return answer && answer->status == 200 ? *records::read_json_text(answer->body)
                                               : JsonValue();
    };
    EXPECT_EQ(read()["name"], "Typed router");
    EXPECT_EQ(read()["manufacturer"], "Acme");

    rest::MachineWrite changed = machine("Typed router 2");
    // Six pockets with none described; the count is what is read back below.
    changed.tool_table = records::ToolTableDto{6, {}};
    changed.supports_tool_change = true;
    changed.program_number = 1234;
    ASSERT_TRUE(rest::update_machine(client(), id, changed));
    EXPECT_EQ(read()["name"], "Typed router 2");
    EXPECT_EQ(read()["tool_table"]["pockets"], 6);
    EXPECT_EQ(read()["program_number"], 1234);

    // Disabled first and then enabled, so each action has to change the value; the machine's
    // starting state is not assumed.
    ASSERT_TRUE(rest::request_machine_action(client(), id, "disable"));
    EXPECT_EQ(read()["enabled"], false);
    ASSERT_TRUE(rest::request_machine_action(client(), id, "enable"));
    EXPECT_EQ(read()["enabled"], true);

    // Not a shipped machine: nothing to reset to.
    const auto reset = rest::reset_library_item(client(), rest::kMachines, id);
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().api.error->code, "not_a_default");

    rest::MachineWrite bad = machine("Bad");
    // The rest of the record is valid, so the rate alone causes the refusal. JSON has no way to
    // write NaN as a number, which makes this a value that cannot simply pass through.
    bad.max_feed_rate = std::numeric_limits<double>::quiet_NaN();
    const auto refused = rest::update_machine(client(), id, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::ValidationFailed);

    ASSERT_TRUE(rest::delete_library_item(client(), rest::kMachines, id, true));
    // A plain GET reports the 404 as an ordinary answer with that status, so the result itself is
    // a success. The typed calls turn such a status into an error.
    const auto gone = rest::send_get(client(), "/machines/" + id);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST_F(TypedCallsAgainstServer, APresetAnOpenProjectUsesIsNotDeleted) {
    const auto presets = rest::fetch_tool_presets(client(), "/tool_presets");
    ASSERT_TRUE(presets) << failure(presets);
    ASSERT_TRUE(*presets && !(*presets)->empty());
    // A copy, since the test needs its id, tool and properties long after this list was read.
    const records::ToolPresetDto used = (*presets)->front();
    const auto tools = rest::fetch_tools(client(), "/tools");
    ASSERT_TRUE(tools) << failure(tools);
    ASSERT_TRUE(*tools);
    // The preset has to name a tool that exists, because the test's own preset further down is
    // created for the same tool.
    EXPECT_TRUE(std::any_of((*tools)->begin(), (*tools)->end(),
                            [&](const records::ToolDto& tool) { return tool.id == used.tool_id; }));

    const ProjectReplica* replica = new_replica("Uses a preset");
    ASSERT_NE(replica, nullptr);
    rest::OperationCreate drill;
    drill.type = "drill";
    drill.name = "Drill";
    // This reference from an operation in an open project is what makes the server refuse the
    // deletion below.
    drill.tool_preset_id = used.id;
    const auto created_drill = rest::create_operation(*replica, drill);
    ASSERT_TRUE(created_drill) << failure(created_drill);
    EXPECT_EQ(created_drill->tool_preset_id, used.id);

    const auto refused = rest::delete_library_item(client(), rest::kToolPresets, used.id, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::ReferentialConflict);
    const auto after = rest::fetch_tool_presets(client(), "/tool_presets");
    ASSERT_TRUE(after && *after) << failure(after);
    // The refused deletion must leave the whole list as it was, not only the preset in question.
    // Nothing may change the library between the two reads, so the test's own preset is created
    // afterwards.
    EXPECT_EQ(**after, **presets);
    EXPECT_EQ(state(replica->project_id).operations.at(0).tool_preset_id, used.id);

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
    // Found by id, so other presets with the same tool or properties cannot be mistaken for it.
    const auto mine = std::find_if((*listed)->begin(), (*listed)->end(),
                                   [&](const auto& preset) { return preset.id == **created; });
    ASSERT_NE(mine, (*listed)->end());
    EXPECT_EQ(mine->properties["name"], "Typed preset 2");
    EXPECT_FALSE(mine->meta.is_default);
    // The same call with the same last argument as the refused one. It succeeds because no
    // operation uses this preset, and it leaves the shared library as the test found it.
    ASSERT_TRUE(rest::delete_library_item(client(), rest::kToolPresets, **created, false));
}

}  // namespace
}  // namespace velloran_client::typed_calls_server_test
