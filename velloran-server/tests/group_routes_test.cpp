// The operation group routes called on an open project: the listing, each
// write's refusals with the revision and undo stack unchanged, the
// overrides as stored and as the events show them, and undo and redo of
// every command with the tool presets they bring in and release.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "library_support.hpp"
#include "open_project_rig.hpp"
#include "project_file_support.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/tool/tool.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/operations/group_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::group_routes_test {
namespace {

namespace op = rid_uri::operation;
namespace engine = rid_uri::project;
namespace ops = http::operations;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using op::OperationGroup;
using op::SharedNode;
using server::ApiRequest;
using server::ApiResponse;
using testing::body_of;
using testing::expect_refused;
using Route = ApiResponse (*)(const ops::OperationRoutesState&, const ApiRequest&);

// The type string picks the kind of operation and the id is fresh on each call, so two nodes with
// the same type and name still differ. Tests therefore find nodes by id and use the names only to
// read an order.
SharedNode make(const char* type, const char* name) {
    return op::create_operation(type, Uuid::new_v4(), name);
}

// An open project whose root holds an operation X, a group G (holding an
// operation A and a group B, B an operation D) and an operation Y.
struct Rig : testing::OpenProjectRig {
    // The member initialisers have already made X, G, A, B, D and Y when this body runs, so it
    // only has to link them. The library is null unless a test passes one; the preset test does,
    // since it names a preset that the project does not hold yet.
    explicit Rig(std::shared_ptr<library::LibraryService> library = nullptr, bool two_sided = false)
        : state{registry, std::move(library)} {
        auto project = testing::new_project();
        if (two_sided) {
            project->set_two_sided(
                engine::TwoSided::create(engine::Turn::EndForEnd, {20, 100}, {280, 100}, 6, 32)
                    .value());
            // Set only for a two-sided project; in every other rig top stays null and must not be
            // dereferenced.
            top = engine::ensure_side_group(*project, op::Side::Top);
        }
        // The tree is linked directly on the project before it is opened, not through the routes,
        // so the setup leaves no undo step and the tests can expect revision 0 until a write
        // succeeds.
        const auto& root = project->root_group();
        for (const SharedNode& node : {x, SharedNode(g), y})
            EXPECT_TRUE(root->add_child(node));
        EXPECT_TRUE(g->add_child(a));
        EXPECT_TRUE(g->add_child(b));
        EXPECT_TRUE(b->add_child(d));
        open(project, {"group", "operation"});
    }

    ops::OperationRoutesState state;
    SharedNode x = make("pocket", "X");
    std::shared_ptr<OperationGroup> g = OperationGroup::create("G");
    SharedNode a = make("contour", "A");
    std::shared_ptr<OperationGroup> b = OperationGroup::create("B");
    SharedNode d = make("pocket", "D");
    SharedNode y = make("pocket", "Y");
    std::shared_ptr<OperationGroup> top;

    engine::Project& project() { return *session->project(); }
    const std::shared_ptr<OperationGroup>& root() { return project().root_group(); }

    // Calls the route function directly, with no server or URL matching in between, so the path
    // parameters must be given by the names the route reads, such as groupId or opId. The project
    // id is put in with emplace, which leaves an "id" the caller passed itself as it is.
    ApiResponse call(Route route, std::map<std::string, std::string> params, std::string body,
                     std::vector<server::Header> headers = {}) {
        ApiRequest request;
        params.emplace("id", id);
        request.params = std::move(params);
        request.body = std::move(body);
        request.headers = std::move(headers);
        return route(state, request);
    }
    // Takes the group id as text, not a group, so that a test can also send the id of an operation
    // or something that is no id at all, such as "nope".
    ApiResponse on_group(Route route, const std::string& group, std::string body,
                         std::vector<server::Header> headers = {}) {
        return call(route, {{"groupId", group}}, std::move(body), std::move(headers));
    }
    ApiResponse create(const Json& body, std::vector<server::Header> headers = {}) {
        return call(ops::create_group, {}, body.dump(), std::move(headers));
    }
    // Sends no headers. A test that needs an If-Match header or a body that is not a JSON object
    // goes through on_group instead.
    ApiResponse edit(const OperationGroup& group, const Json& body) {
        return on_group(ops::update_group_properties, group.id().to_string(), body.dump());
    }
    ApiResponse move(const SharedNode& node, const Json& body,
                     std::vector<server::Header> headers = {}) {
        return call(ops::move_operation_to_group, {{"opId", node->id().to_string()}}, body.dump(),
                    std::move(headers));
    }
};

// Builds the record from the group as it is now, so a check on it sees the stored value and not
// the one the request carried.
Json record_of(const OperationGroup& group) {
    return records::group_to_value(records::build_group_dto(group));
}

// Names of the direct children in their order, so comparing the result checks positions as well as
// membership. Nodes deeper down do not appear: for G it gives A and B, not D.
std::vector<std::string> names(const OperationGroup& group) {
    std::vector<std::string> out;
    for (const auto& child : group.children())
        out.push_back(child->name());
    return out;
}

TEST(ListGroups, EveryGroupDepthFirstWithoutTheRoot) {
    auto project = testing::new_project();
    auto registry = std::make_shared<core::registry::ProjectRegistry>(30000);
    const ops::OperationRoutesState state{registry, nullptr};
    const auto registered = registry->register_new_project(project);
    ApiRequest request;
    request.params = {{"id", registered.id}};
    // The root group exists at this point, yet the list is empty: the root is never one of its
    // records.
    EXPECT_EQ(ops::list_groups(state, request).body, "[]");

    // The groups go straight into the project that the registry already holds, and the next
    // listing shows them without registering again. The tree is A (holding C), the operation, then
    // B. Depth first gives A, C, B, while level by level would give A, B, C.
    auto group_a = OperationGroup::create("A");
    auto group_c = OperationGroup::create("C");
    auto group_b = OperationGroup::create("B");
    ASSERT_TRUE(project->root_group()->add_child(group_a));
    ASSERT_TRUE(project->root_group()->add_child(make("pocket", "op")));
    ASSERT_TRUE(project->root_group()->add_child(group_b));
    ASSERT_TRUE(group_a->add_child(group_c));
    const ApiResponse listed = ops::list_groups(state, request);
    ASSERT_EQ(listed.status, 200);
    std::vector<std::string> ids;
    for (const Json& record : body_of(listed))
        ids.push_back(record["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{group_a->id().to_string(), group_c->id().to_string(),
                                             group_b->id().to_string()}));

    // An id that is not even a UUID gets the same 404 as one that is not registered, with the text
    // echoed in the message.
    request.params = {{"id", "nope"}};
    const ApiResponse unknown = ops::list_groups(state, request);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(body_of(unknown)["message"], "no such project: nope");
}

TEST(CreateGroup, RefusalsInCheckOrder) {
    Rig rig;
    const std::string x = rig.x->id().to_string();
    // The project is at revision 0, so this header can never match. It goes along with every bad
    // body below: a 422 instead of a 409 shows that the body is checked before the revision.
    const std::vector<server::Header> stale = {{"if-match", "7"}};
    // The id of X is a well-formed UUID of an existing node, but an operation cannot be a parent,
    // so it counts as unknown. In the last case the valid rpm does not save the request: one
    // unknown key refuses the whole body.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::object(), "name is required"},
        {{{"name", "   "}}, "name is required"},
        {{{"name", 7}}, "name is required"},
        {{{"name", "N"}, {"parent_group_id", "x"}}, "parent_group_id is not a valid UUID"},
        {{{"name", "N"}, {"parent_group_id", x}}, "unknown parent_group_id: " + x},
        {{{"name", "N"}, {"parent_group_id", 5}}, "parent_group_id must be a string or null"},
        {{{"name", "N"}, {"properties", 3}}, "properties must be a JSON object of group overrides"},
        {{{"name", "N"}, {"properties", {{"rpm", 12000}, {"bogus", 1}}}},
         "unknown group override: bogus"},
    };
    for (const auto& [body, message] : cases)
        expect_refused(rig, rig.create(body, stale), 422, message);
    // An empty array is valid JSON, but the body has to be an object, so this is a 400 and not a
    // 422.
    expect_refused(rig, rig.call(ops::create_group, {}, "[]"), 400, "invalid or missing JSON body");
    // The same stale header with a body that passes every check now reaches the revision check and
    // gives 409.
    EXPECT_EQ(rig.create({{"name", "N"}}, stale).status, 409);
    EXPECT_EQ(rig.revision(), 0);
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "G", "Y"}));
}

TEST(CreateGroup, LandsInTopOrUnderTheRootAndKeepsItsIdThroughUndo) {
    Rig two_sided(nullptr, true);
    // With no parent named, a two-sided project puts the group into Top instead of the root. The
    // blanks around the name are kept: a name is refused when it is all blank, but it is not
    // trimmed.
    ASSERT_EQ(two_sided.create({{"name", " Roughing "}}).status, 200);
    ASSERT_EQ(two_sided.top->children().size(), 1u);
    EXPECT_EQ(two_sided.top->children()[0]->name(), " Roughing ");
    EXPECT_EQ(two_sided.only_event("group.created")["node"]["parent_group_id"],
              two_sided.top->id().to_string());

    Rig rig;
    ASSERT_EQ(rig.create({{"name", "R"}, {"properties", {{"rpm", 1000}}}}).status, 200);
    const Json created = rig.only_event("group.created");
    const std::string made = created["node"]["id"];
    EXPECT_EQ(created["node"]["type"], "group");
    // Without sides the group lands directly under the root, which the event reports as a null
    // parent rather than by the root's id.
    EXPECT_EQ(created["node"]["parent_group_id"], nullptr);
    EXPECT_EQ(created["group"]["id"], made);
    EXPECT_EQ(created["group"]["rpm"], 1000);
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "G", "Y", "R"}));

    // Undoing a create is reported as a delete. The new group had no children, so the list of
    // detached operations is an empty array, not a missing key.
    rig.undo();
    EXPECT_EQ(rig.only_event("group.deleted"),
              (Json{{"group_id", made}, {"detached_operation_ids", Json::array()}}));
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "G", "Y"}));
    // Redo must bring back the group under its first id. A redo that made a new id would leave a
    // client that remembers the group from the first event with an id that no longer exists.
    rig.redo();
    EXPECT_EQ(rig.only_event("group.created")["node"]["id"], made);
    EXPECT_EQ(rig.root()->children().back()->id().to_string(), made);

    // The root named by its own id; a sub-group named as the parent.
    ASSERT_EQ(rig.create({{"name", "S"}, {"parent_group_id", rig.root()->id().to_string()}}).status,
              200);
    EXPECT_EQ(rig.root()->children().back()->name(), "S");
    ASSERT_EQ(rig.create({{"name", "T"}, {"parent_group_id", rig.b->id().to_string()}}).status,
              200);
    EXPECT_EQ(names(*rig.b), (std::vector<std::string>{"D", "T"}));
}

TEST(UpdateGroupProperties, OverridesAsStoredAndAsSent) {
    Rig rig;
    const auto group_of = [&] { return record_of(*rig.g); };
    // Accepted: the event shows the value as sent, the record as stored.
    const std::vector<std::tuple<Json, std::string, Json>> accepted = {
        {{{"rpm", 1200.9}}, "rpm", 1200},
        {{{"rpm", 1000000}}, "rpm", 1000000},
        {{{"rpm", -0.5}}, "rpm", 0},
        {{{"stepover", -1}}, "stepover", -1.0},
        {{{"expanded", true}}, "expanded", true},
        {{{"expanded", nullptr}}, "expanded", false},
        {{{"depth_of_cut", 2}}, "depth_of_cut", 2.0},
        {{{"depth_of_cut", nullptr}}, "depth_of_cut", nullptr},
        {{{"direction", "CONVENTIONAL"}}, "direction", "CONVENTIONAL"},
        {{{"coolant", "MIST"}}, "coolant", "MIST"},
        {{{"lead_type", "ARC"}}, "lead_type", "ARC"},
        {{{"spring_pass", false}}, "spring_pass", false},
        {{{"entry_strategy", {{"type", "Ramp"}}}},
         "entry_strategy",
         {{"type", "ramp"}, {"ramp_angle", 3.0}}},
        {{{"entry_strategy", {{"type", "helix"}, {"ramp_angle", 2.5}}}},
         "entry_strategy",
         {{"type", "helix"}, {"ramp_angle", 2.5}}},
    };
    // All cases edit the same G, so the overrides pile up from one to the next. The event must
    // still carry just the keys of the current body.
    for (const auto& [body, key, stored] : accepted) {
        SCOPED_TRACE(body.dump());
        ASSERT_EQ(rig.edit(*rig.g, body).status, 200);
        EXPECT_EQ(group_of()[key], stored);
        const Json event = rig.only_event("group.properties.changed");
        EXPECT_EQ(event["group_id"], rig.g->id().to_string());
        EXPECT_EQ(event["properties"], body);
        // Every operation below the group, none of the groups.
        std::vector<std::string> resolved;
        // The event's resolved values are an object keyed by operation id. The keys keep the order
        // they were inserted in, so this also checks that A comes before D. X and Y lie outside G
        // and must not appear.
        for (const auto& [id, values] : event["resolved"].items())
            resolved.push_back(id);
        EXPECT_EQ(resolved,
                  (std::vector<std::string>{rig.a->id().to_string(), rig.d->id().to_string()}));
    }
    // The last rpm stored on G is the 0 from the -0.5 case. D lies two levels down, in B, which
    // has no rpm override of its own, and is expected to resolve to that 0.
    EXPECT_EQ(rig.d->core().effective_rpm(), 0);
}

TEST(UpdateGroupProperties, RefusalsChangeNothing) {
    Rig rig;
    const std::string group = rig.g->id().to_string();
    const std::string x = rig.x->id().to_string();
    // 3000000000 does not fit a 32-bit integer and is refused as no integer at all, while 1000001
    // fits and fails the range check. lead_radius may be negative, down to -1000000. The entry
    // angle has two messages: 0 is told it must be positive, while 90.5 and 1e308 are told the
    // upper limit of 90. Enum values and keys are case sensitive, so "climb" and "Rpm" both fail.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"rpm", 3000000000LL}}, "rpm must be an integer"},
        {{{"rpm", "1200"}}, "rpm must be an integer"},
        {{{"rpm", -5}}, "rpm must be a finite number between 0.0 and 1000000.0, got -5.0"},
        {{{"rpm", 1000001}},
         "rpm must be a finite number between 0.0 and 1000000.0, got 1000001.0"},
        {{{"rpm", -5.7}}, "rpm must be a finite number between 0.0 and 1000000.0, got -5.7"},
        {{{"stepover", "0.5"}}, "stepover must be a number"},
        {{{"h_feed_rate", -1e308}},
         "h_feed_rate must be a finite number between 0.0 and 1000000.0, got -1.0E308"},
        {{{"v_feed_rate", 2e6}},
         "v_feed_rate must be a finite number between 0.0 and 1000000.0, got 2000000.0"},
        {{{"depth_of_cut", -0.5}},
         "depth_of_cut must be a finite number between 0.0 and 1000000.0, got -0.5"},
        {{{"lead_radius", 1e308}},
         "lead_radius must be a finite number between -1000000.0 and 1000000.0, got 1.0E308"},
        {{{"spring_pass", 1}}, "spring_pass must be a boolean"},
        {{{"direction", "climb"}}, "direction has invalid value: climb"},
        {{{"direction", 1}}, "direction must be a string"},
        {{{"tool_preset_id", "abc"}}, "tool_preset_id must be a UUID string"},
        {{{"entry_strategy", "ramp"}}, "entry_strategy must be an object {type, ramp_angle}"},
        {{{"entry_strategy", {{"type", "ramp"}, {"ramp_angle", 0}}}},
         "entry_strategy invalid: Ramp angle must be positive, got: 0"},
        {{{"entry_strategy", {{"type", "ramp"}, {"ramp_angle", 1e308}}}},
         "entry_strategy invalid: ramp_angle must be above 0 and at most 90 degrees, got: "
         "1.0E308"},
        {{{"entry_strategy", {{"type", "helix"}, {"ramp_angle", 90.5}}}},
         "entry_strategy invalid: ramp_angle must be above 0 and at most 90 degrees, got: "
         "90.5"},
        {{{"start_depth", 1}}, "unknown group override: start_depth"},
        {{{"Rpm", 1}}, "unknown group override: Rpm"},
        {{{"rpm", 12000}, {"bogus", 1}}, "unknown group override: bogus"},
        {{{"bogus", 1}, {"rpm", "x"}}, "unknown group override: bogus"},
    };
    for (const auto& [body, message] : cases)
        expect_refused(rig, rig.edit(*rig.g, body), 422, message);
    // Several refused bodies held an rpm, one of them the valid 12000 next to an unknown key. The
    // override is still unset, so nothing is applied piecemeal before a refusal.
    EXPECT_EQ(rig.g->core().rpm(), std::nullopt);
    expect_refused(rig, rig.on_group(ops::update_group_properties, x, "{}"), 404,
                   "no such group: " + x);
    expect_refused(rig, rig.on_group(ops::update_group_properties, group, "[1]"), 400,
                   "invalid or missing JSON body");
    // The empty object is a valid edit, so only the stale revision can refuse it here.
    EXPECT_EQ(rig.on_group(ops::update_group_properties, group, "{}", {{"if-match", "3"}}).status,
              409);
    EXPECT_EQ(rig.revision(), 0);

    // The root group is a group too; an empty body is still a step.
    ASSERT_EQ(rig.edit(*rig.root(), Json::object()).status, 200);
    EXPECT_EQ(rig.only_event("group.properties.changed")["properties"], Json::object());
}

TEST(UpdateGroupProperties, UndoRestoresTheValuesOfTheFirstApply) {
    Rig rig;
    // Set on the group directly, so 800 is no undo step but the earlier value that the undo below
    // has to find again.
    rig.g->core().set_rpm(800);
    ASSERT_EQ(rig.edit(*rig.g, {{"rpm", 1000}, {"depth_of_cut", 2}}).status, 200);
    // Drops the event of the edit itself, which no check has taken, so that only the one sent by
    // the undo is left to look at.
    rig.heard.clear();
    rig.undo();
    // The undo event lists the same keys as the edit, with their earlier values. depth_of_cut had
    // none, so it is sent as null; leaving it out would let a client keep showing 2.
    EXPECT_EQ(rig.only_event("group.properties.changed")["properties"],
              (Json{{"rpm", 800}, {"depth_of_cut", nullptr}}));
    EXPECT_EQ(rig.g->core().rpm(), 800);
    EXPECT_EQ(rig.g->core().depth_of_cut(), std::nullopt);
    rig.redo();
    EXPECT_EQ(rig.g->core().rpm(), 1000);
    EXPECT_EQ(rig.g->core().depth_of_cut(), 2.0);
}

rid_uri::tool::SharedTool endmill(double diameter) {
    return rid_uri::tool::FlatEndmill::create(Uuid::new_v4(), "Endmill",
                                              rid_uri::tool::EndmillDims{diameter, 20, 50, 6, 2})
        .value();
}

TEST(GroupPresets, BroughtInAndReleasedThroughUndoAndRedo) {
    // Declared first, so it is destroyed last, after the rigs and the library that was set up from
    // it.
    const testing::ScratchDir dir("group-presets");
    const auto [library, library_preset] = testing::first_library_preset(dir);
    // Both are needed below: the preset is dereferenced on the next line, and its tool is what the
    // second rig checks for after the undo.
    ASSERT_TRUE(library_preset && library_preset->tool_id());
    const Uuid b_id = library_preset->id();
    Rig rig(library);
    const auto tool = endmill(6);
    rig.project().add_tool(tool);
    const auto preset_a =
        rid_uri::tool::ToolPreset::create(Uuid::new_v4(), "A", tool->id(), nullptr, std::nullopt);
    rig.project().add_tool_preset(preset_a);
    // Set without a command, so preset A and its tool are the state before the first undo step.
    rig.g->core().set_tool_preset_id(preset_a->id());

    // A to the library's B: B comes in, A and its tool leave.
    ASSERT_EQ(rig.edit(*rig.g, {{"tool_preset_id", b_id.to_string()}}).status, 200);
    // The full state after the edit, checked again after each redo. The tool has to go too,
    // because preset A was the only thing using it.
    const auto moved_to_b = [&] {
        EXPECT_EQ(rig.g->tool_preset_id(), b_id);
        EXPECT_NE(rig.project().find_tool_preset(b_id), nullptr);
        EXPECT_EQ(rig.project().find_tool_preset(preset_a->id()), nullptr);
        EXPECT_EQ(rig.project().find_tool(tool->id()), nullptr);
    };
    moved_to_b();
    // The second round shows that a redo leaves the command ready to be undone again, with A and
    // its tool still kept for the way back.
    for (int round = 0; round < 2; ++round) {
        rig.undo();
        EXPECT_EQ(rig.g->tool_preset_id(), preset_a->id());
        // Shared pointers compare by address, so undo must put back the very same preset and tool
        // objects, not equal copies.
        EXPECT_EQ(rig.project().find_tool_preset(preset_a->id()), preset_a);
        EXPECT_EQ(rig.project().find_tool(tool->id()), tool);
        EXPECT_EQ(rig.project().find_tool_preset(b_id), nullptr);
        rig.redo();
        moved_to_b();
    }

    // A created group that names a library-only preset brings it in; its
    // undo releases it.
    Rig other(library);
    ASSERT_EQ(other.create({{"name", "P"}, {"properties", {{"tool_preset_id", b_id.to_string()}}}})
                  .status,
              200);
    EXPECT_NE(other.project().find_tool_preset(b_id), nullptr);
    other.undo();
    EXPECT_EQ(other.project().find_tool_preset(b_id), nullptr);
    // The preset brought its tool along when it came in, so releasing the preset must take that
    // tool out as well.
    EXPECT_TRUE(other.project().tools().empty());
    other.redo();
    EXPECT_NE(other.project().find_tool_preset(b_id), nullptr);

    // Deleting the group releases its preset; undo puts it back.
    ASSERT_EQ(rig.on_group(ops::delete_group, rig.g->id().to_string(), "").status, 200);
    EXPECT_EQ(rig.project().find_tool_preset(b_id), nullptr);
    rig.undo();
    EXPECT_NE(rig.project().find_tool_preset(b_id), nullptr);
}

TEST(MoveOperationToGroup, RefusalsAndAGroupNeverBelowItself) {
    Rig rig;
    const std::string x = rig.x->id().to_string();
    const std::string unknown = Uuid::new_v4().to_string();
    const std::vector<server::Header> stale = {{"if-match", "7"}};
    // Every case carries the stale header and still gets 422, so the target group is checked
    // before the revision. The id of X exists but names an operation, which cannot hold the moved
    // node.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"group_id", "x"}}, "group_id is not a valid UUID"},
        {{{"group_id", unknown}}, "unknown group_id: " + unknown},
        {{{"group_id", x}}, "unknown group_id: " + x},
        {{{"group_id", 5}}, "group_id must be a string or null"},
    };
    for (const auto& [body, message] : cases)
        expect_refused(rig, rig.move(rig.a, body, stale), 422, message);
    expect_refused(rig,
                   rig.call(ops::move_operation_to_group, {{"opId", rig.a->id().to_string()}}, ""),
                   400, "invalid or missing JSON body");
    // The root is a node of the tree, but it cannot be moved, and its id is answered as if no such
    // operation existed.
    expect_refused(
        rig, rig.call(ops::move_operation_to_group, {{"opId", rig.root()->id().to_string()}}, "{}"),
        404, "no such operation: " + rig.root()->id().to_string());
    // An empty object is a valid move, so this one gets past the body checks and fails on the
    // revision alone.
    EXPECT_EQ(rig.move(rig.a, Json::object(), stale).status, 409);

    // G itself is the direct case and B, a child of G, the nested one. Either move would cut G off
    // from the root and close a loop in the tree.
    for (const auto& target : {rig.g, rig.b}) {
        expect_refused(rig, rig.move(rig.g, {{"group_id", target->id().to_string()}}), 422,
                       "Group 'G' cannot be moved into itself or into a group inside it");
    }
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "G", "Y"}));
    EXPECT_EQ(names(*rig.g), (std::vector<std::string>{"A", "B"}));

    Rig two_sided(nullptr, true);
    expect_refused(two_sided, two_sided.move(two_sided.top, Json::object()), 422,
                   "Top cannot be moved: it holds one side of the stock");
}

TEST(MoveOperationToGroup, EventsCarryTheSubtreeAndUndoAppends) {
    Rig rig;
    // A group carries its subtree: every operation below it, no group.
    ASSERT_EQ(rig.move(rig.b, {{"group_id", nullptr}}).status, 200);
    const Json moved = rig.only_event("operation.group.changed");
    EXPECT_EQ(moved["operation_id"], rig.b->id().to_string());
    EXPECT_EQ(moved["parent_group_id"], nullptr);
    std::vector<std::string> resolved;
    for (const auto& [id, values] : moved["resolved"].items())
        resolved.push_back(id);
    EXPECT_EQ(resolved, (std::vector<std::string>{rig.d->id().to_string()}));
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "G", "Y", "B"}));

    // The root named by its id is reported with it.
    ASSERT_EQ(rig.move(rig.x, {{"group_id", rig.root()->id().to_string()}}).status, 200);
    EXPECT_EQ(rig.only_event("operation.group.changed")["parent_group_id"],
              rig.root()->id().to_string());

    // An operation moved from the first place of G into B comes back to G
    // on undo, as its last child.
    ASSERT_TRUE(rig.g->add_child(make("pocket", "Z")));
    ASSERT_EQ(rig.move(rig.a, {{"group_id", rig.b->id().to_string()}}).status, 200);
    EXPECT_EQ(names(*rig.g), (std::vector<std::string>{"Z"}));
    EXPECT_EQ(rig.only_event("operation.group.changed")["parent_group_id"],
              rig.b->id().to_string());
    rig.undo();
    EXPECT_EQ(names(*rig.g), (std::vector<std::string>{"Z", "A"}));
    EXPECT_EQ(names(*rig.b), (std::vector<std::string>{"D"}));
    EXPECT_EQ(rig.only_event("operation.group.changed")["parent_group_id"],
              rig.g->id().to_string());
}

TEST(DeleteGroup, ChildrenMoveUpAndUndoPutsThemBackInPlace) {
    Rig rig;
    const std::string a = rig.a->id().to_string();
    const std::string b = rig.b->id().to_string();
    ASSERT_EQ(rig.on_group(ops::delete_group, rig.g->id().to_string(), "").status, 200);
    // The children go to the end of the parent, in their own order, and not to the place G had
    // between X and Y. B moves as a whole and keeps D, so the event lists only A and B as
    // detached.
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "Y", "A", "B"}));
    EXPECT_EQ(rig.only_event("group.deleted"),
              (Json{{"group_id", rig.g->id().to_string()}, {"detached_operation_ids", {a, b}}}));
    // Undo puts the group back in its place, its children in it.
    rig.undo();
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "G", "Y"}));
    EXPECT_EQ(names(*rig.g), (std::vector<std::string>{"A", "B"}));
    // Undo sends two events, and their order matters: the first introduces the group with its
    // child ids, and the second reports the order that now includes it.
    ASSERT_EQ(rig.heard.size(), 2u);
    EXPECT_EQ(rig.heard[0].first, "group.created");
    EXPECT_EQ(rig.heard[0].second["group"]["child_ids"], (Json{a, b}));
    EXPECT_EQ(rig.heard[1].first, "operation_order.changed");
    rig.heard.clear();
    // G came back between X and Y, and the redo has to move the same two children up again and
    // append them as the first delete did.
    rig.redo();
    EXPECT_EQ(names(*rig.root()), (std::vector<std::string>{"X", "Y", "A", "B"}));
}

TEST(DeleteAndRenameGroup, Refusals) {
    Rig rig;
    const std::string root = rig.root()->id().to_string();
    const std::string x = rig.x->id().to_string();
    expect_refused(rig, rig.on_group(ops::delete_group, root, ""), 422,
                   "cannot delete the root group");
    expect_refused(rig, rig.on_group(ops::delete_group, x, ""), 404, "no such group: " + x);
    expect_refused(rig, rig.on_group(ops::rename_group, x, R"({"name":"N"})"), 404,
                   "no such group: " + x);
    expect_refused(rig, rig.on_group(ops::rename_group, "nope", R"({"name":"N"})"), 404,
                   "no such group: nope");
    // Aimed at the root, which may be renamed, so each refusal comes from the name. In the raw
    // string the backslashes reach the JSON parser, which turns them into a real tab and newline;
    // a name made only of white space counts as blank.
    for (const std::string body : {R"({})", R"({"name":" \t\n"})", R"({"name":3})"})
        expect_refused(rig, rig.on_group(ops::rename_group, root, body), 422,
                       "name must be a non-blank string");
    expect_refused(rig, rig.on_group(ops::rename_group, root, "x"), 400,
                   "invalid or missing JSON body");

    Rig two_sided(nullptr, true);
    const std::string top = two_sided.top->id().to_string();
    // Top exists and the request is well formed, so what refuses both calls is its role as a side
    // of the stock. The refusal is a 422 and not the 404 of an unknown group.
    expect_refused(two_sided, two_sided.on_group(ops::delete_group, top, ""), 422,
                   "Top cannot be deleted: it holds one side of the stock");
    expect_refused(two_sided, two_sided.on_group(ops::rename_group, top, R"({"name":"N"})"), 422,
                   "Top cannot be renamed: it holds one side of the stock");
}

TEST(RenameGroup, TheNameAsSentThroughUndoAndRedo) {
    Rig rig;
    ASSERT_EQ(
        rig.on_group(ops::rename_group, rig.g->id().to_string(), R"({"name":" Roughing "})").status,
        200);
    EXPECT_EQ(rig.g->name(), " Roughing ");
    EXPECT_EQ(rig.only_event("group.renamed"),
              (Json{{"group_id", rig.g->id().to_string()}, {"name", " Roughing "}}));
    // Undo gives back the old name, and redo must apply the new one with its blanks intact, just
    // as it was sent.
    rig.undo();
    EXPECT_EQ(rig.g->name(), "G");
    rig.redo();
    EXPECT_EQ(rig.g->name(), " Roughing ");
    // The root can be renamed.
    EXPECT_EQ(
        rig.on_group(ops::rename_group, rig.root()->id().to_string(), R"({"name":"R"})").status,
        200);
}

}  // namespace
}  // namespace velloran_server::group_routes_test
