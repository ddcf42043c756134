// The operation tree routes in process: list, get and delete over a
// registered project, the node command's undo and redo, and the tool
// presets and tools it copies in and releases.

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library_support.hpp"
#include "project_file_support.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "test_support.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/operation_routes.hpp"
#include "velloran_server/http/operations/operation_tree_command.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::operation_routes_test {
namespace {

namespace op = rid_uri::operation;
namespace engine = rid_uri::project;
namespace ops = http::operations;
using lib_base::Uuid;
using nlohmann::ordered_json;

// A project registered as the routes find it, with its events recorded.
struct Opened {
    // The member initialiser reads registry, which works because registry is declared before state
    // and members are built in declaration order. A null library is the default, so tests that
    // don't pass one run the routes with nothing to adopt presets from.
    explicit Opened(std::shared_ptr<library::LibraryService> library = nullptr)
        : state{registry, std::move(library)} {
        // The listener holds a raw this, so an Opened has to stay where it was built for as long
        // as its session can emit. A copied or moved Opened would not receive the events in its
        // own list.
        auto listener = std::make_shared<const core::session::EventListener>(
            [this](const core::session::SharedEvent& event, int64_t) {
                // Keeps the type name and drops the payload, so comparisons against events check
                // which events came and in what order, not what they carried.
                events.push_back(core::event_type_name(*event));
            });
        registered.session->set_event_listener(listener);
    }

    // The order of these members matters: registered is made from both project and registry, and
    // state is built from registry. Moving project or registry below them would use an unbuilt
    // shared pointer.
    std::shared_ptr<engine::Project> project = testing::new_project();
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    core::registry::RegisteredProject registered = registry->register_new_project(project);
    ops::OperationRoutesState state;
    std::vector<std::string> events;

    core::session::ProjectSession& session() { return *registered.session; }
    int64_t revision() { return session().revision(); }

    // The handlers are called directly with no router in front, so the path parameters a router
    // would extract are filled in by hand. Passing {} for op_id gives an empty optional, which
    // leaves out opId and yields the address of the whole collection.
    server::ApiRequest request(server::Method method, std::optional<std::string> op_id) {
        server::ApiRequest r;
        r.method = method;
        r.path = "/projects/" + registered.id + "/operations";
        r.params = {{"id", registered.id}};
        if (op_id) {
            r.path += "/" + *op_id;
            r.params.emplace("opId", *op_id);
        }
        return r;
    }
    // The suffix picks the handler as well as extending the path: an empty one goes to the single
    // create route, a non-empty one to the batch route.
    server::ApiResponse create(std::string body, std::string suffix = "") {
        auto r = request(server::Method::Post, {});
        r.path += suffix;
        r.body = std::move(body);
        return suffix.empty() ? ops::create_operation(state, r)
                              : ops::create_operations_batch(state, r);
    }
    server::ApiResponse batch(std::string body) { return create(std::move(body), ":batch"); }
    server::ApiResponse list() {
        return ops::list_operations(state, request(server::Method::Get, {}));
    }
    server::ApiResponse get(const std::string& id) {
        return ops::get_operation(state, request(server::Method::Get, id));
    }
    server::ApiResponse remove(const std::string& id) {
        return ops::delete_operation(state, request(server::Method::Delete, id));
    }
    // Headers are empty by default, so a caller that wants the revision check to fail passes its
    // own if-match.
    server::ApiResponse set_preset(const std::string& id, std::string body,
                                   std::vector<server::Header> headers = {}) {
        auto r = request(server::Method::Put, id);
        r.path += "/tool_preset";
        r.body = std::move(body);
        r.headers = std::move(headers);
        return ops::set_operation_tool_preset(state, r);
    }
    // The node added as the add command adds it, as one undo step.
    void add(const op::SharedNode& node, const std::shared_ptr<op::OperationGroup>& parent) {
        // Goes through the command and not the create route, so the tests can place a prepared
        // node, and can add groups, which the create route refuses as an unknown operation type.
        // The command gets state.library, which lets the insert adopt a preset the project lacks.
        auto applied = http::support::apply_undoable_command(
            session(), std::make_unique<ops::OperationNodeCommand>(node, parent, state.library,
                                                                   ops::NodeEdit::Insert));
        // ASSERT_TRUE returns from this helper alone. The failure is recorded, but the calling
        // test carries on with its next line.
        ASSERT_TRUE(applied) << applied.error().error.to_string();
    }
    void undo() { ASSERT_TRUE(http::support::undo_last_command(session())); }
    void redo() { ASSERT_TRUE(http::support::redo_last_command(session())); }
    // Lists direct children in tree order without descending into groups, so one comparison checks
    // both membership and position.
    std::vector<std::string> child_names(const op::OperationGroup& group) const {
        std::vector<std::string> names;
        for (const auto& child : group.children())
            names.push_back(child->name());
        return names;
    }
};

// The preset id is written to the node as given, with no check that a project knows it. Whether it
// gets resolved is left to the command that inserts the node.
op::SharedNode pocket(std::string name, std::optional<Uuid> preset = std::nullopt) {
    auto node = op::create_operation("pocket", Uuid::new_v4(), std::move(name));
    if (preset)
        node->core().set_tool_preset_id(*preset);
    return node;
}

// Returns the first match by exact, case-sensitive name. An absent header reads as "", which then
// fails a comparison with a revision number instead of throwing.
std::string header(const server::ApiResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return "";
}

// Works for error bodies only. A body that isn't JSON makes parse throw, and one without a
// message, such as {"revision":3}, throws when the null value is converted to a string.
std::string error_message(const server::ApiResponse& response) {
    return ordered_json::parse(response.body)["message"];
}

// Only the id and diameter vary; the other dimensions are fixed because the tests tell tools apart
// by object and id.
rid_uri::tool::SharedTool endmill(const Uuid& id, double diameter) {
    return rid_uri::tool::FlatEndmill::create(id, "Endmill",
                                              rid_uri::tool::EndmillDims{diameter, 20, 50, 6, 2})
        .value();
}

// Makes a new preset id on each call, so two presets made for one tool are still distinct. The
// tool id isn't looked up, which lets a test name a tool that the project holds only through an
// origin id.
rid_uri::tool::SharedToolPreset preset_of(const Uuid& tool_id) {
    return rid_uri::tool::ToolPreset::create(Uuid::new_v4(), "Preset", tool_id, nullptr,
                                             std::nullopt);
}

// Covers the read routes and the ids they refuse. The tree built here is Root holding Group and
// Outer, with Inner inside Group.
TEST(OperationRoutes, ListGetAndTheNodesTheyFind) {
    Opened o;
    const std::string project_id = o.registered.id;
    // A project with no operations answers with an empty array and revision 0, not with an error.
    const auto empty = o.list();
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "[]");
    EXPECT_EQ(header(empty, "X-Project-Revision"), "0");

    auto group = op::OperationGroup::create("Group");
    auto outer = pocket("Outer");
    auto inner = pocket("Inner");
    o.add(group, o.project->root_group());
    o.add(inner, group);
    o.add(outer, o.project->root_group());

    const auto listed = o.list();
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(header(listed, "X-Project-Revision"), std::to_string(o.revision()));
    const auto records = ordered_json::parse(listed.body);
    // Three records for three added nodes: the root group itself is not listed, which fits the 404
    // its id gets further down.
    ASSERT_EQ(records.size(), 3u);
    // Pre-order: the group, its child, then the later child of Root.
    EXPECT_EQ(records[0]["id"], group->id().to_string());
    EXPECT_EQ(records[0]["type"], "group");
    // A direct child of Root reports a null parent, not Root's id, so a client does not see the
    // root group through this field.
    EXPECT_TRUE(records[0]["parent_group_id"].is_null());
    EXPECT_EQ(records[1]["id"], inner->id().to_string());
    EXPECT_EQ(records[1]["parent_group_id"], group->id().to_string());
    EXPECT_EQ(records[2]["name"], "Outer");

    const auto got = o.get(inner->id().to_string());
    ASSERT_EQ(got.status, 200);
    // The single read must give the same record as the list does for that node, including its
    // parent id.
    EXPECT_EQ(ordered_json::parse(got.body), records[1]);
    // The header list is compared whole: unlike the list route, a single get carries no
    // X-Project-Revision.
    EXPECT_TRUE(got.headers == (std::vector<server::Header>{{"Content-Type", "application/json"}}));
    // A second read without a write between comes from the cache.
    const auto cached = o.session().operation_cache().record(inner->id().to_string());
    // Stops here if the first get left nothing in the cache; otherwise two empty results would
    // compare equal below and the check would prove nothing.
    ASSERT_TRUE(cached);
    EXPECT_EQ(o.get(inner->id().to_string()).body, got.body);
    EXPECT_EQ(o.session().operation_cache().record(inner->id().to_string()), cached);
    // Any usual text form of the id.
    std::string bare = inner->id().to_string();
    // Leaves the 32 hex digits without dashes, which the route must still resolve to the same
    // node.
    std::erase(bare, '-');
    EXPECT_EQ(o.get(bare).status, 200);

    struct Missing {
        std::string op_id;
        server::Method method;
    };
    const std::string root = o.project->root_group()->id().to_string();
    // Root is refused for reading and for deletion, a malformed id gets the same 404 as an unknown
    // one, and the message repeats the id as it was sent. The entries that spell out Missing let
    // the compiler deduce the element type, which bare braces alone would not.
    for (const Missing& m : {Missing{root, server::Method::Get},
                             {root, server::Method::Delete},
                             Missing{"not-a-uuid", server::Method::Get},
                             {Uuid::new_v4().to_string(), server::Method::Delete}}) {
        SCOPED_TRACE(m.op_id);
        const auto answer = m.method == server::Method::Get ? o.get(m.op_id) : o.remove(m.op_id);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body,
                  R"({"code":"not_found","message":"no such operation: )" + m.op_id + R"("})");
    }
    auto unknown = o.request(server::Method::Get, {});
    // Only the parameter changes while the path still holds the real project id, so the answer
    // shows that the route looks the project up by its parameter.
    unknown.params = {{"id", "nope"}};
    EXPECT_EQ(ops::list_operations(o.state, unknown).body,
              R"({"code":"not_found","message":"no such project: nope"})");
    // Group and Outer are still there, so the refused deletes, Root's included, removed nothing.
    EXPECT_EQ(o.project->root_group()->child_count(), 2u);
}

// Places a group with a child between two siblings, so that undo has to restore both the subtree
// and the middle position. Appending on undo would give First, Last, Group and fail.
TEST(OperationRoutes, DeleteIsOneUndoStepAndUndoPutsItBackInPlace) {
    Opened o;
    auto group = op::OperationGroup::create("Group");
    auto first = pocket("First");
    auto inside = pocket("Inside");
    auto last = pocket("Last");
    const auto root = o.project->root_group();
    o.add(first, root);
    o.add(group, root);
    o.add(inside, group);
    o.add(last, root);
    // Drops the events of the four adds, so the later comparison sees just what the delete emits.
    o.events.clear();

    // Taken after the adds, because the delete is measured as a difference: two events move the
    // revision by 2.
    const int64_t before = o.revision();
    const auto deleted = o.remove(group->id().to_string());
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    // The project was dirty already: the event and the undo state.
    EXPECT_EQ(o.revision(), before + 2);
    // The body gives the revision after the undo state event, not the one right after the
    // deletion, so a client can use it directly for its next request.
    EXPECT_EQ(deleted.body, R"({"revision":)" + std::to_string(o.revision()) + "}");
    EXPECT_EQ(header(deleted, "X-Project-Revision"), std::to_string(o.revision()));
    EXPECT_EQ(o.events,
              (std::vector<std::string>{"operation.deleted", "project.undo.state.changed"}));
    EXPECT_EQ(o.child_names(*root), (std::vector<std::string>{"First", "Last"}));
    // Removing a group takes its subtree out of reach too: the child was not deleted by its own id
    // but can no longer be found.
    EXPECT_EQ(o.get(inside->id().to_string()).status, 404);
    EXPECT_EQ(http::support::undo_state_snapshot(o.session()).next_undo_description,
              "Delete operation");

    // Undo puts the group, with its child, back where it was.
    o.undo();
    EXPECT_EQ(o.child_names(*root), (std::vector<std::string>{"First", "Group", "Last"}));
    EXPECT_EQ(o.child_names(*group), (std::vector<std::string>{"Inside"}));
    EXPECT_EQ(ordered_json::parse(o.get(inside->id().to_string()).body)["parent_group_id"],
              group->id().to_string());
    o.redo();
    EXPECT_EQ(o.child_names(*root), (std::vector<std::string>{"First", "Last"}));

    // Undoing an add takes the node out again.
    o.undo();
    // The first undo reverses the redone delete and this one reverses the add of Last, the latest
    // add. That is why First and Group remain and why the next redo is an add.
    o.undo();
    EXPECT_EQ(o.child_names(*root), (std::vector<std::string>{"First", "Group"}));
    EXPECT_EQ(http::support::undo_state_snapshot(o.session()).next_redo_description,
              "Add operation");
}

// Deletion of a side group depends on the project's two-sided settings at the time of the call,
// not on a lasting mark on the group: the same Top is refused first and deleted later.
TEST(OperationRoutes, SideGroupsOfATwoSidedProjectAreNotDeleted) {
    Opened o;
    // Set on the project directly and not through a command, so this setup leaves no undo step
    // that would upset the can_undo check below.
    o.project->set_two_sided(
        engine::TwoSided::create(engine::Turn::EndForEnd, {20, 100}, {280, 100}, 6, 32).value());
    const auto top = engine::ensure_side_group(*o.project, op::Side::Top);
    const auto bottom = engine::ensure_side_group(*o.project, op::Side::Bottom);
    const int64_t before = o.revision();
    // The refusal names the group, so both sides are tried with the expected name next to each.
    for (const auto& [group, name] : {std::pair{top, "Top"}, std::pair{bottom, "Bottom"}}) {
        const auto refused = o.remove(group->id().to_string());
        EXPECT_EQ(refused.status, 422);
        EXPECT_EQ(refused.body, std::string(R"({"code":"validation_failed","message":")") + name +
                                    R"( cannot be deleted: it holds one side of the stock"})");
    }
    // A refusal must leave no trace: no revision step, no undo entry, and both side groups still
    // under Root.
    EXPECT_EQ(o.revision(), before);
    EXPECT_FALSE(http::support::undo_state_snapshot(o.session()).can_undo);
    EXPECT_EQ(o.project->root_group()->child_count(), 2u);

    // Without two-sided settings the same group is an ordinary group.
    o.project->set_two_sided(std::nullopt);
    EXPECT_EQ(o.remove(top->id().to_string()).status, 200);
    EXPECT_EQ(o.child_names(*o.project->root_group()), (std::vector<std::string>{"Bottom"}));
}

// Walks a shared preset through its users one at a time. A, Group and B all name it, so it may
// leave the project only when the third is deleted, and its tool goes with it because no other
// preset needs that tool.
TEST(OperationNodeCommand, ReleasesAPresetAndItsToolWithTheLastUser) {
    Opened o;
    const auto tool = endmill(Uuid::new_v4(), 6);
    const auto kept_tool = endmill(Uuid::new_v4(), 3);
    o.project->add_tool(tool);
    o.project->add_tool(kept_tool);
    const auto preset = preset_of(tool->id());
    const auto other = preset_of(kept_tool->id());
    o.project->add_tool_preset(preset);
    o.project->add_tool_preset(other);
    const auto root = o.project->root_group();
    auto a = pocket("A", preset->id());
    auto group = op::OperationGroup::create("Group");
    // A group can carry a preset id of its own and counts as a user just as an operation does.
    group->core().set_tool_preset_id(preset->id());
    auto b = pocket("B", preset->id());
    o.add(a, root);
    o.add(group, root);
    o.add(b, root);

    // Others still name the preset: it stays.
    ASSERT_EQ(o.remove(a->id().to_string()).status, 200);
    ASSERT_EQ(o.remove(group->id().to_string()).status, 200);
    // After two deletes B still names the preset, so releasing it now would leave B with an id the
    // project can't resolve.
    EXPECT_EQ(o.project->find_tool_preset(preset->id()), preset);

    // The last user goes: so do the preset and its tool, not the others.
    ASSERT_EQ(o.remove(b->id().to_string()).status, 200);
    // No operation names other at this point, yet it stays. The release looks at the preset of the
    // deleted node and does not sweep the project for unused ones.
    EXPECT_EQ(o.project->tool_preset_snapshot(),
              (std::vector<rid_uri::tool::SharedToolPreset>{other}));
    EXPECT_EQ(o.project->tools(), (std::vector<rid_uri::tool::SharedTool>{kept_tool}));

    // Undo brings back the tool, the preset, then the operation.
    o.undo();
    // Compared as shared pointers, so undo has to put back the same tool and preset objects, not
    // equal copies.
    EXPECT_EQ(o.project->find_tool(tool->id()), tool);
    EXPECT_EQ(o.project->find_tool_preset(preset->id()), preset);
    EXPECT_EQ(o.child_names(*root), (std::vector<std::string>{"B"}));
    o.redo();
    EXPECT_EQ(o.project->find_tool_preset(preset->id()), nullptr);
    EXPECT_EQ(o.project->find_tool(tool->id()), nullptr);
    // Reverses the redone delete of B, which leaves the delete of Group as the next step to undo.
    o.undo();

    // Undoing the group's delete puts it back; the release of a group
    // considers only its own preset.
    o.undo();
    // Child is the sole user of other, while Group's own preset is still named by B. Deleting
    // Group therefore releases neither: one still has a user and the other belongs to a
    // descendant, which is not examined.
    auto child = pocket("Child", other->id());
    o.add(child, group);
    ASSERT_EQ(o.remove(group->id().to_string()).status, 200);
    EXPECT_EQ(o.project->find_tool_preset(other->id()), other);
}

// A tool may be named by its own id or by an origin id, so deciding whether it is still needed
// means resolving each preset's tool id first. Comparing raw ids would miss that by_own_id needs
// the same tool and would take it out.
TEST(OperationNodeCommand, PresetsWhoseToolsResolveToOneToolKeepIt) {
    Opened o;
    const Uuid library_tool = Uuid::new_v4();
    const auto tool = endmill(Uuid::new_v4(), 6);
    // The origin id makes a lookup of library_tool find this project tool.
    tool->add_origin_id(library_tool);
    o.project->add_tool(tool);
    // One preset names the project tool, the other the library tool it was
    // copied from.
    const auto by_own_id = preset_of(tool->id());
    const auto by_origin = preset_of(library_tool);
    o.project->add_tool_preset(by_own_id);
    o.project->add_tool_preset(by_origin);
    auto a = pocket("A", by_origin->id());
    o.add(a, o.project->root_group());
    ASSERT_EQ(o.remove(a->id().to_string()).status, 200);
    // The preset loses its last user and goes, but the tool stays for by_own_id, even though no
    // operation uses that preset: a remaining preset is enough to hold a tool.
    EXPECT_EQ(o.project->find_tool_preset(by_origin->id()), nullptr);
    EXPECT_EQ(o.project->tools(), (std::vector<rid_uri::tool::SharedTool>{tool}));
}

// Inserting a node whose preset the project lacks pulls the preset and its tool in from the
// library. Three situations are covered: an id the library doesn't know, a plain adoption, and a
// project tool that already stands for the library's tool.
TEST(OperationNodeCommand, CopiesALibraryPresetAndItsToolIn) {
    const testing::ScratchDir dir("operation-presets");
    // Opened in a scratch directory. The test depends on the opened library having at least one
    // preset row, since it reads one instead of creating it.
    auto db = rid_uri::library::open_library(dir.file("library.db"));
    ASSERT_TRUE(db) << db.error().to_string();
    auto library = std::make_shared<library::LibraryService>(std::move(*db));
    const auto library_preset = library->with_connection([](rid_uri::persistence::Database& d) {
        // Ordering by id makes the choice definite for a given set of rows. EXPECT is used in the
        // lambda because ASSERT expands to a bare return, which won't compile in a function that
        // returns a value.
        auto stmt = d.prepare("SELECT id FROM tool_preset ORDER BY id LIMIT 1").value();
        EXPECT_TRUE(stmt.step().value());
        const Uuid id = Uuid::parse(stmt.text("id").value().value()).value();
        return rid_uri::library::library_preset_by_id(d, id).value();
    });
    // Both parts are needed below: the preset to adopt, and its tool id, which is dereferenced
    // without a further check.
    ASSERT_TRUE(library_preset && library_preset->tool_id());

    Opened o(library);
    const auto root = o.project->root_group();
    // An id nobody knows: added, nothing adopted, the id kept.
    const Uuid unknown = Uuid::new_v4();
    auto stray = pocket("Stray", unknown);
    o.add(stray, root);
    EXPECT_TRUE(o.project->tool_preset_snapshot().empty());
    // The node keeps its unresolved id, so an insert doesn't fail or quietly clear the preset when
    // the library has no match.
    EXPECT_EQ(stray->tool_preset_id(), unknown);

    auto a = pocket("A", library_preset->id());
    o.add(a, root);
    const auto adopted = o.project->find_tool_preset(library_preset->id());
    ASSERT_NE(adopted, nullptr);
    // The adopted preset keeps the library's id and has equal fields, so the node's stored id
    // resolves in the project without being rewritten.
    EXPECT_EQ(adopted->fields(), library_preset->fields());
    ASSERT_EQ(o.project->tools().size(), 1u);
    EXPECT_EQ(o.project->tools()[0]->id(), *library_preset->tool_id());
    // A second user adopts nothing more; undoing the add keeps the preset.
    o.add(pocket("B", library_preset->id()), root);
    EXPECT_EQ(o.project->tool_preset_snapshot().size(), 1u);
    // Two undos take out B and then A. The preset remains with no user left, unlike undoing a
    // preset change, which does release the preset it brought in.
    o.undo();
    o.undo();
    EXPECT_EQ(o.child_names(*root), (std::vector<std::string>{"Stray"}));
    EXPECT_EQ(o.project->find_tool_preset(library_preset->id()), adopted);

    // The project's own tool for the preset's tool stands for it: the
    // library's tool is not added beside it.
    Opened p(library);
    const auto own = endmill(Uuid::new_v4(), 1);
    // Marks the project's tool as a copy of the library's tool, so the adopted preset's tool id
    // resolves to it. Without this line the insert would bring in a second tool and the comparison
    // below would fail.
    own->add_origin_id(*library_preset->tool_id());
    p.project->add_tool(own);
    p.add(pocket("A", library_preset->id()), p.project->root_group());
    EXPECT_EQ(p.project->tools(), (std::vector<rid_uri::tool::SharedTool>{own}));
    ASSERT_NE(p.project->find_tool_preset(library_preset->id()), nullptr);
}

// Every row carries a stale if-match as well as its own fault. Getting the row's error and not 409
// shows that these checks run before the revision check.
TEST(SetOperationToolPreset, RefusalsInCheckOrderChangeNothing) {
    Opened o;
    auto a = pocket("A");
    o.add(a, o.project->root_group());
    const int64_t start = o.revision();
    const std::string id = a->id().to_string();
    // The project has had a single add, so its revision is far below 99 and the header can't
    // match.
    const std::vector<server::Header> stale = {{"if-match", "99"}};
    const std::vector<std::tuple<std::string, std::string, int, std::string>> cases = {
        {id, "[]", 400, "invalid or missing JSON body"},
        {id, R"({"tool_preset_id":"7"})", 422, "tool_preset_id is not a valid UUID"},
        {id, R"({"tool_preset_id":7})", 422, "tool_preset_id must be a string or null"},
        {o.project->root_group()->id().to_string(), "{}", 404,
         "no such operation: " + o.project->root_group()->id().to_string()},
    };
    for (const auto& [node, body, status, message] : cases) {
        SCOPED_TRACE(body);
        const auto answer = o.set_preset(node, body, stale);
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(error_message(answer), message);
    }
    // With a good id and body the stale header is the one remaining fault, so the revision check
    // finally answers, with 409.
    EXPECT_EQ(o.set_preset(id, "{}", stale).status, 409);
    // Compared with the value from after the add, this covers the table and the 409 together.
    EXPECT_EQ(o.revision(), start);
}

// Changing a node's preset does two jobs in one undo step: it adopts the new preset with its tool
// and releases the old one if this node was its last user.
TEST(SetOperationToolPreset, TheOnlyUserMovedAwayReleasesThePresetUntilUndone) {
    const testing::ScratchDir dir("operation-tool-preset");
    const auto [library, library_preset] = testing::first_library_preset(dir);
    ASSERT_TRUE(library_preset && library_preset->tool_id());
    Opened o(library);
    const auto tool = endmill(Uuid::new_v4(), 6);
    o.project->add_tool(tool);
    const auto p = preset_of(tool->id());
    o.project->add_tool_preset(p);
    auto a = pocket("A", p->id());
    o.add(a, o.project->root_group());
    const std::string id = a->id().to_string();
    // The add already made the project dirty, so the move below is expected to emit no persistence
    // event.
    o.events.clear();

    // P to the library's Q: Q and its tool come in, P and its tool leave.
    const auto moved =
        o.set_preset(id, ordered_json{{"tool_preset_id", library_preset->id().to_string()}}.dump());
    ASSERT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(a->tool_preset_id(), library_preset->id());
    EXPECT_EQ(o.project->find_tool_preset(p->id()), nullptr);
    EXPECT_EQ(o.project->find_tool(tool->id()), nullptr);
    ASSERT_NE(o.project->find_tool_preset(library_preset->id()), nullptr);
    ASSERT_EQ(o.project->tools().size(), 1u);
    EXPECT_EQ(o.project->tools()[0]->id(), *library_preset->tool_id());
    // One operation event and one undo state event cover the whole move; the presets and tools
    // that came and went add no events of their own.
    EXPECT_EQ(o.events, (std::vector<std::string>{"operation.tool_preset.changed",
                                                  "project.undo.state.changed"}));

    // Undo restores P and its tool and releases Q; redo repeats the move.
    for (int round = 0; round < 2; ++round) {
        o.undo();
        EXPECT_EQ(a->tool_preset_id(), p->id());
        EXPECT_EQ(o.project->find_tool_preset(p->id()), p);
        EXPECT_EQ(o.project->tools(), (std::vector<rid_uri::tool::SharedTool>{tool}));
        // The preset adopted by the move must leave again here, otherwise each undo would leave an
        // unused preset and tool behind.
        EXPECT_EQ(o.project->find_tool_preset(library_preset->id()), nullptr);
        o.redo();
        EXPECT_EQ(a->tool_preset_id(), library_preset->id());
        EXPECT_EQ(o.project->find_tool_preset(p->id()), nullptr);
        EXPECT_NE(o.project->find_tool_preset(library_preset->id()), nullptr);
    }

    // An empty body clears the preset; an unknown id is stored as it is.
    ASSERT_EQ(o.set_preset(id, "{}").status, 200);
    // A body without tool_preset_id counts as null. The node was the last user of the library's
    // preset, so clearing the id also empties the project's preset list.
    EXPECT_EQ(a->tool_preset_id(), std::nullopt);
    EXPECT_TRUE(o.project->tool_preset_snapshot().empty());
    const Uuid unknown = Uuid::new_v4();
    ASSERT_EQ(o.set_preset(id, ordered_json{{"tool_preset_id", unknown.to_string()}}.dump()).status,
              200);
    EXPECT_EQ(a->tool_preset_id(), unknown);
    EXPECT_TRUE(o.project->tool_preset_snapshot().empty());
}

// A two-sided project's Top and Bottom side groups.
struct TwoSidedOpened : Opened {
    // The base part is complete before this body runs, so project is ready to use. These edits
    // bypass the session, leaving the revision at 0, the project clean and the undo history empty,
    // which the tests using this fixture rely on.
    TwoSidedOpened() {
        project->set_two_sided(
            engine::TwoSided::create(engine::Turn::EndForEnd, {20, 100}, {280, 100}, 6, 32)
                .value());
        top = engine::ensure_side_group(*project, op::Side::Top);
        bottom = engine::ensure_side_group(*project, op::Side::Bottom);
    }
    std::shared_ptr<op::OperationGroup> top, bottom;
};

// Gives nothing but a type, so the placement, name, enabled flag and id all come from defaults.
TEST(CreateOperation, APocketFromItsTypeAloneGoesLastIntoTop) {
    TwoSidedOpened o;
    // Added to the group directly and not with o.add, which would count as an edit and spoil the
    // revision and event list expected below.
    o.top->add_child(pocket("Earlier")).value();
    const auto created = o.create(R"({"type":"pocket"})");
    ASSERT_EQ(created.status, 200) << created.body;
    // A clean project: the event, the persistence change, the undo state.
    EXPECT_EQ(o.revision(), 3);
    EXPECT_EQ(created.body, R"({"revision":3})");
    EXPECT_EQ(header(created, "X-Project-Revision"), "3");
    EXPECT_EQ(o.events,
              (std::vector<std::string>{"operation.created", "project.persistence.changed",
                                        "project.undo.state.changed"}));
    const auto children = o.top->children();
    ASSERT_EQ(children.size(), 2u);
    const auto& made = children[1];
    // The earlier child keeps index 0, so the new one was appended and took the default name.
    EXPECT_EQ(made->name(), "Untitled");
    EXPECT_TRUE(made->enabled());
    EXPECT_EQ(rid_uri::operation::operation_type_name(*made), "pocket");
    // The request held no id, so a new random (version 4) UUID was made for the operation.
    EXPECT_EQ(made->id().version(), 4);
    EXPECT_EQ(http::support::undo_state_snapshot(o.session()).next_undo_description,
              "Add operation");

    // Undo takes it out, redo appends it to Top again.
    o.undo();
    EXPECT_EQ(o.child_names(*o.top), (std::vector<std::string>{"Earlier"}));
    o.redo();
    EXPECT_EQ(o.child_names(*o.top), (std::vector<std::string>{"Earlier", "Untitled"}));

    // Without a Top side group, the end of Root.
    Opened plain;
    ASSERT_EQ(plain.create(R"({"type":"contour","name":"C"})").status, 200);
    // A project with no side groups has no Top to prefer, so Root itself takes the new operation.
    EXPECT_EQ(plain.child_names(*plain.project->root_group()), (std::vector<std::string>{"C"}));
}

// Sends one body with nearly every setting filled in, then one with the settings null or blank, to
// tell what is stored from what is defaulted.
TEST(CreateOperation, BodySettingsReachTheOperation) {
    TwoSidedOpened o;
    const Uuid edge = Uuid::new_v4();
    const Uuid island = Uuid::new_v4();
    const Uuid preset = Uuid::new_v4();
    // The part supplies paths with these two ids. Without it the create would be refused, because
    // edge and island ids must name a path of the project.
    testing::add_square_part(*o.project, {edge, island});
    std::string bare_edge = edge.to_string();
    std::erase(bare_edge, '-');
    // Three text forms of a UUID are mixed in: the urn:uuid: prefix, bare digits and braces. The
    // same island is listed twice in different forms, and unknown_key must be ignored. In
    // nlohmann's syntax a braced list of pairs that start with a string becomes an object, hence
    // the doubled braces.
    const ordered_json body = {
        {"type", "contour"},
        {"name", "  Outline  "},
        {"enabled", false},
        {"tool_preset_id", "urn:uuid:" + preset.to_string()},
        {"edge", {{"path_id", bare_edge}}},
        {"islands",
         {{{"path_id", island.to_string()}}, {{"path_id", "{" + island.to_string() + "}"}}}},
        {"properties", {{"stepover", 0.25}}},
        {"selector", {{"include_tags", {{"layer", "cut"}}}}},
        {"tabs", {{"mode", "Auto"}, {"count", 4}, {"width", 6}, {"height", 2}}},
        {"parent_group_id", o.bottom->id().to_string()},
        {"unknown_key", {1, 2}},
    };
    ASSERT_EQ(o.create(body.dump()).status, 200);
    ASSERT_EQ(o.bottom->child_count(), 1u);
    const auto made = o.bottom->children()[0];
    // The outer blanks survive, so names aren't trimmed; only a name made up of blanks is
    // replaced, as the later body shows.
    EXPECT_EQ(made->name(), "  Outline  ");
    EXPECT_FALSE(made->enabled());
    // The preset exists nowhere, yet its id is stored, now in its parsed form without the prefix.
    EXPECT_EQ(made->tool_preset_id(), preset);
    EXPECT_EQ(made->core().edge_id(), edge);
    // Two entries went in and one id comes out: duplicates are found after parsing, so "{...}" and
    // the plain form count as one path.
    EXPECT_EQ(made->core().island_ids(), (std::vector<Uuid>{island}));
    EXPECT_EQ(made->get_property("stepover"), rid_uri::property::PropertyValue::of_double(0.25));
    ASSERT_TRUE(made->core().path_selector());
    EXPECT_EQ(made->core().path_selector()->include_tags.size(), 1u);
    const auto tabs = made->as_contour_like()->tabs();
    ASSERT_TRUE(tabs);
    // The body spells the mode "Auto" while other bodies here use "auto", so the mode is read
    // without regard to that capital.
    EXPECT_EQ(tabs->mode, op::TabMode::Auto);
    EXPECT_EQ(tabs->auto_count, 4u);

    // A selector in its positional form: include_tags, exclude_tags,
    // name_include, ...
    ASSERT_EQ(o.create(R"({"type":"pocket","selector":[{"layer":"cut"},null,"hole*"]})").status,
              200);
    // No parent was given, so the new pocket is the last child of Top, although the previous
    // create went to Bottom.
    const auto positional = o.top->children().back();
    ASSERT_TRUE(positional->core().path_selector());
    EXPECT_EQ(positional->core().path_selector()->include_tags.size(), 1u);
    EXPECT_EQ(positional->core().path_selector()->name_include, "hole*");

    // Forms that take the defaults: a name of blanks, `tool_preset_id`,
    // tabs and a selector null (a member of another kind is refused, below).
    const ordered_json loose = {
        {"type", "contour"},   {"name", " \t "},  {"tool_preset_id", nullptr},
        {"selector", nullptr}, {"tabs", nullptr},
    };
    ASSERT_EQ(o.create(loose.dump()).status, 200);
    const auto plain = o.top->children().back();
    EXPECT_EQ(plain->name(), "Untitled");
    EXPECT_TRUE(plain->enabled());
    EXPECT_FALSE(plain->tool_preset_id());
    EXPECT_TRUE(plain->core().island_ids().empty());
    EXPECT_FALSE(plain->core().path_selector());
    EXPECT_FALSE(plain->as_contour_like()->tabs());

    // The root group may be named as the parent.
    ASSERT_EQ(o.create(ordered_json{{"type", "pause"},
                                    {"parent_group_id", o.project->root_group()->id().to_string()}}
                           .dump())
                  .status,
              200);
    // Root works as a parent although get and delete answer 404 for its id. The pause comes after
    // the two side groups and gets the default name.
    EXPECT_EQ(o.child_names(*o.project->root_group()),
              (std::vector<std::string>{"Top", "Bottom", "Untitled"}));
}

// Each row is refused for the first fault the route finds. The existing pocket serves as an id
// that is real but belongs to no group.
TEST(CreateOperation, RefusalsInCheckOrderChangeNothing) {
    TwoSidedOpened o;
    auto existing = pocket("Existing");
    o.top->add_child(existing).value();
    const std::string op_id = existing->id().to_string();
    struct Case {
        std::string body;
        int status;
        std::string message;
        // Set on the rows whose refusal must also leave an entry in the exception store; here
        // these are the selector and tabs bodies that fail to read as their declared shape.
        bool captured = false;
    };
    // Some rows hold two faults to fix the order: a bad tool_preset_id beats an empty edge, and a
    // bad stepover beats template. A blank type counts as missing, but " pocket" is not trimmed,
    // so its message has two spaces. A path id sent as bare digits is reported back with dashes.
    const std::vector<Case> cases = {
        {"", 400, "invalid or missing JSON body"},
        {"[]", 400, "invalid or missing JSON body"},
        {R"({"type":"pocket"} x)", 400, "invalid or missing JSON body"},
        {"{}", 422, "type is required"},
        {R"({"type":"  "})", 422, "type is required"},
        {R"({"type":5})", 422, "type is required"},
        {R"({"type":" pocket"})", 422, "unknown operation type:  pocket"},
        {R"({"type":"group"})", 422, "unknown operation type: group"},
        {R"({"type":"pocket","tool_preset_id":"x","edge":{}})", 422,
         "tool_preset_id is not a valid UUID"},
        {R"({"type":"pocket","edge":{}})", 422, "edge.path_id is missing or invalid"},
        {R"({"type":"pocket","edge":"abc"})", 422,
         R"(edge: invalid type: string "abc", expected an object)"},
        // Each member of its declared kind, never read as its default.
        {R"({"type":"pocket","name":5})", 422,
         "name: invalid type: integer `5`, expected a string"},
        {R"({"type":"pocket","enabled":"yes"})", 422,
         R"(enabled: invalid type: string "yes", expected a boolean)"},
        {R"({"type":"pocket","tool_preset_id":7})", 422,
         "tool_preset_id: invalid type: integer `7`, expected a string"},
        {R"({"type":"pocket","parent_group_id":true})", 422,
         "parent_group_id: invalid type: boolean `true`, expected a string"},
        {R"({"type":"pocket","islands":{}})", 422, "islands: invalid type: map, expected an array"},
        {R"({"type":"pocket","properties":"deep"})", 422,
         R"(properties: invalid type: string "deep", expected an object)"},
        {R"({"type":"pocket","properties":[["stepover",0.3]]})", 422,
         "properties: invalid type: sequence, expected an object"},
        {R"({"type":"pocket","selector":"layer=cut"})", 422,
         R"(selector: invalid type: string "layer=cut", expected an object)"},
        {R"({"type":"pocket","edge":{"path_id":5}})", 422, "edge.path_id is missing or invalid"},
        {R"({"type":"pocket","islands":[{"path_id":"nope"}]})", 422,
         "islands[].path_id is missing or invalid"},
        {R"({"type":"pocket","islands":[7]})", 422, "islands[].path_id is missing or invalid"},
        {R"({"type":"pocket","edge":{"path_id":"00000000-0000-4000-8000-000000000000"}})", 422,
         "edge.path_id names no path of this project: 00000000-0000-4000-8000-000000000000"},
        {R"({"type":"pocket","islands":[{"path_id":"00000000000040008000000000000001"}]})", 422,
         "islands[].path_id names no path of this project: 00000000-0000-4000-8000-000000000001"},
        {R"({"type":"pocket","properties":{"stepover":0.3,"step_over":1}})", 422,
         "unknown property: step_over"},
        {R"({"type":"pocket","properties":{"stepover":"x"},"template":null})", 422,
         "stepover must be a number"},
        {R"({"type":"pocket","template":null})", 422,
         "template is no longer supported: every operation carries its own selector"},
        {R"({"type":"pause","selector":{}})", 422,
         "selector is only valid on a selector-capable operation"},
        {R"({"type":"pocket","selector":{"name_include":3}})", 422,
         "selector body shape invalid: invalid type: integer `3`, expected a string", true},
        {R"({"type":"pocket","tabs":{"mode":"off"}})", 422,
         "operation type PocketOperation does not support tabs"},
        {R"({"type":"contour","tabs":{"mode":null}})", 422,
         "tabs shape invalid: invalid type: null, expected a string", true},
        {R"({"type":"contour","tabs":{"mode":"auto","count":-1,"width":1,"height":1}})", 422,
         "auto tabs count must be >= 0"},
        {R"({"type":"contour","tabs":{"mode":"auto","count":6,"width":-10,"height":3}})", 422,
         "tabs.width must be a finite number above 0 and at most 1000000.0, got -10.0"},
        {R"({"type":"contour","tabs":{"mode":"auto","count":0,"width":10,"height":3}})", 422,
         "tabs.count must be a whole number between 1 and 10000, got 0"},
        {R"({"type":"pocket","parent_group_id":"nope"})", 422,
         "parent_group_id is not a valid UUID"},
        {R"({"type":"pocket","parent_group_id":")" + op_id + R"("})", 422,
         "unknown parent_group_id: " + op_id},
    };
    const auto store = testing::fresh_exception_store();
    const int64_t before = o.revision();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Read anew for each row, so entries left by an earlier row, or by its batch call, don't
        // count against this one.
        const size_t captures = store->size();
        const auto answer = o.create(c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(error_message(answer), c.message);
        // The code is the same for the 400 and the 422 rows; the status alone separates an
        // unreadable body from a refused one.
        EXPECT_EQ(ordered_json::parse(answer.body)["code"], "validation_failed");
        EXPECT_EQ(store->size(), captures + (c.captured ? 1 : 0));
        // The batch answers an element's refusal as the single route does.
        if (c.status == 422) {
            // The refused element comes second, after a valid pocket, so a batch that inserted
            // while it read would leave an extra operation in Top. The 400 bodies are left out
            // because they are not JSON objects and can't stand as elements.
            const auto batched = o.batch(R"({"operations":[{"type":"pocket"},)" + c.body + "]}");
            EXPECT_EQ(batched.status, 422);
            EXPECT_EQ(error_message(batched), c.message);
        }
    }
    // Checked once after the loop, which covers the single and the batch calls of all the rows.
    EXPECT_EQ(o.revision(), before);
    EXPECT_FALSE(http::support::undo_state_snapshot(o.session()).can_undo);
    EXPECT_EQ(o.child_names(*o.top), (std::vector<std::string>{"Existing"}));
    // Asks for one entry and expects the newest: the null tabs mode is the last row in the table
    // marked as captured.
    const auto captured = store->recent_captures(1, std::nullopt, std::nullopt);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].message, "tabs shape invalid: invalid type: null, expected a string");
    EXPECT_EQ(captured[0].project_id, o.registered.id);
}

// Creation runs in two stages, and this test calls them apart to delete the parent in between. The
// parent found while building may be gone at insertion, so the insert has to check it again.
TEST(CreateOperation, AParentGroupDeletedBeforeTheInsertAddsNothing) {
    Opened o;
    auto group = op::OperationGroup::create("Group");
    o.add(group, o.project->root_group());
    const auto body =
        ordered_json{{"type", "pocket"}, {"parent_group_id", group->id().to_string()}};
    // The group is still in the tree here, so the build succeeds and its result refers to that
    // parent.
    auto made = ops::build_new_operation(o.request(server::Method::Post, {}), o.session(), body);
    ASSERT_TRUE(made);
    ASSERT_EQ(o.remove(group->id().to_string()).status, 200);
    // Read after the delete, whose own events moved the revision, so what is compared is the
    // insert alone.
    const int64_t before = o.revision();
    std::vector<ops::NewOperation> list;
    list.push_back(std::move(*made));
    const auto answer = ops::insert_new_operations(nullptr, o.request(server::Method::Post, {}),
                                                   o.session(), std::move(list));
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(error_message(answer), "unknown parent_group_id: " + group->id().to_string());
    EXPECT_EQ(o.revision(), before);
    // The test still holds the detached group, so a node inserted into it would show up here even
    // though the project's tree can no longer reach it.
    EXPECT_EQ(group->child_count(), 0u);
}

// A batch checks all its elements before inserting the first, but it is not a single undo step:
// each inserted element has its own.
TEST(CreateOperationsBatch, BuildsEveryElementThenInsertsEachAsAStep) {
    Opened o;
    // Makes the project dirty beforehand, so no persistence event appears and each inserted
    // element accounts for exactly two events.
    o.add(pocket("Dirty"), o.project->root_group());
    o.events.clear();
    const int64_t before = o.revision();
    struct Case {
        std::string body;
        std::string message;
    };
    // The member name is case-sensitive, since "Operations" counts as absent. The last two rows
    // start with a valid pocket, whose insertion would show up in the revision and event checks
    // after the loop.
    for (const Case& c : std::vector<Case>{
             {"{}", "operations must be an array"},
             {R"({"operations":null})", "operations must be an array"},
             {R"({"operations":{"type":"pocket"}})", "operations must be an array"},
             {R"({"Operations":[]})", "operations must be an array"},
             {R"({"operations":[{"type":"pocket"},5]})",
              "each operations[] item must be an object"},
             {R"({"operations":[{"type":"pocket"},{"type":"nope"}]})",
              "unknown operation type: nope"},
         }) {
        SCOPED_TRACE(c.body);
        const auto refused = o.batch(c.body);
        EXPECT_EQ(refused.status, 422);
        EXPECT_EQ(error_message(refused), c.message);
    }
    // A body that is valid JSON but not an object gets 400, as on the single route, while an
    // object with a bad operations member gets 422.
    EXPECT_EQ(o.batch("[1]").status, 400);
    EXPECT_EQ(o.revision(), before);
    EXPECT_TRUE(o.events.empty());

    const auto empty = o.batch(R"({"operations":[]})");
    EXPECT_EQ(empty.status, 200);
    // An empty list is accepted and changes nothing, so the answer carries the current revision.
    EXPECT_EQ(empty.body, R"({"revision":)" + std::to_string(before) + "}");

    auto r = o.request(server::Method::Post, {});
    r.path += ":batch";
    r.body = R"({"operations":[{"type":"pocket","name":"A"},{"type":"drill","name":"B"}]})";
    r.headers = {{"if-match", "1"}};  // stale, and not read
    const auto made = ops::create_operations_batch(o.state, r);
    ASSERT_EQ(made.status, 200) << made.body;
    // Two elements with two events each move the revision by 4, and the answer reports the
    // revision after the last one.
    EXPECT_EQ(o.revision(), before + 4);
    EXPECT_EQ(header(made, "X-Project-Revision"), std::to_string(before + 4));
    EXPECT_EQ(o.events,
              (std::vector<std::string>{"operation.created", "project.undo.state.changed",
                                        "operation.created", "project.undo.state.changed"}));
    EXPECT_EQ(o.child_names(*o.project->root_group()),
              (std::vector<std::string>{"Dirty", "A", "B"}));
    // One undo removes B and leaves A, in the reverse order of insertion.
    o.undo();
    EXPECT_EQ(o.child_names(*o.project->root_group()), (std::vector<std::string>{"Dirty", "A"}));
    o.undo();
    EXPECT_EQ(o.child_names(*o.project->root_group()), (std::vector<std::string>{"Dirty"}));
}

}  // namespace
}  // namespace velloran_server::operation_routes_test
