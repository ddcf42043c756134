// The edit routes of the operation tree called directly on an open project:
// each refusal in its check order with the revision and undo stack
// unchanged, and each accepted edit as one undo step with one event that
// undo and redo replay.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_project_rig.hpp"
#include "project_file_support.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::operation_edit_routes_test {
namespace {

namespace ops = http::operations;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::operation::OperationGroup;
using rid_uri::operation::SharedNode;
using rid_uri::property::PropertyValue;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;
using testing::body_of;
using testing::expect_refused;
using Route = ApiResponse (*)(core::registry::ProjectRegistry&, const ApiRequest&);

// Each node gets a fresh id, so tests read ids from the rig instead of writing them out. The
// expectation is not fatal: a null node is reported and still returned, so a type name the factory
// does not know goes on to fail where the node is first used.
SharedNode make(const char* type, const char* name) {
    auto node = rid_uri::operation::create_operation(type, Uuid::new_v4(), name);
    EXPECT_NE(node, nullptr);
    return node;
}

// An open project whose root holds a contour A, a pocket B and a group G;
// G holds a contour C and a group H, H a pocket D.
struct Rig : testing::OpenProjectRig {
    // The members are built in this order, detached from one another, after the base has made its
    // registry. The constructor body joins them, so a node added here is in no project until it is
    // also given a parent there.
    SharedNode a = make("contour", "A");
    SharedNode b = make("pocket", "B");
    std::shared_ptr<OperationGroup> g = OperationGroup::create("G");
    SharedNode c = make("contour", "C");
    std::shared_ptr<OperationGroup> h = OperationGroup::create("H");
    SharedNode d = make("pocket", "D");

    // The tree is complete before open() registers the project and attaches the listener, so
    // building it is not heard. Tests start from revision 0 with an empty undo stack, which
    // expect_refused compares against as fixed values.
    Rig() {
        auto project = testing::new_project();
        const auto& root = project->root_group();
        // G is held as a pointer to OperationGroup and has to be converted by hand, because a
        // braced list in a range-for needs one element type. The list also fixes the root order A,
        // B, G that the reorder and duplicate tests start from.
        for (const SharedNode& node : {a, b, SharedNode(g)})
            EXPECT_TRUE(root->add_child(node));
        EXPECT_TRUE(g->add_child(c));
        EXPECT_TRUE(g->add_child(h));
        EXPECT_TRUE(h->add_child(d));
        // The default prefix "operation" has no dot, so it lets through "operation.renamed",
        // "operation_order.changed" and "operations.properties.changed" alike. A test of some
        // other event family would have to pass its own prefixes.
        open(project);
    }

    // The overloads declared here hide the call() of the base class, whose request leaves the
    // method unset. This one writes the node's id in its to_string form and hands over to the
    // string overload.
    ApiResponse call(Route route, const SharedNode& node, std::string body,
                     std::vector<server::Header> headers = {}) {
        return call(route, node->id().to_string(), std::move(body), std::move(headers));
    }
    // Takes the id as text so that a test can name something that is no node of the rig, such as
    // the project's root. The body is passed on unparsed, which lets a test send malformed JSON.
    ApiResponse call(Route route, std::string op_id, std::string body,
                     std::vector<server::Header> headers = {}) {
        ApiRequest request;
        request.method = Method::Post;
        request.params = {{"id", id}, {"opId", std::move(op_id)}};
        request.body = std::move(body);
        request.headers = std::move(headers);
        return route(*registry, request);
    }
    // The request carries no opId: the group is named by "group_id" in the body, and a body
    // without one means the root. Since the body is dumped from a Json value it is well-formed
    // JSON, so a test of a bad body builds its own request.
    ApiResponse reorder(const Json& body, std::vector<server::Header> headers = {}) {
        ApiRequest request;
        request.method = Method::Post;
        request.params = {{"id", id}};
        request.body = body.dump();
        request.headers = std::move(headers);
        return ops::reorder_operations(*registry, request);
    }
};

// Gives the ids in child order and in the to_string form, so one comparison checks both which
// children a group has and how they are ordered.
std::vector<std::string> ids(const std::vector<SharedNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& node : nodes)
        out.push_back(node->id().to_string());
    return out;
}

TEST(ReorderOperations, RefusalsInCheckOrder) {
    Rig rig;
    const std::string a = rig.a->id().to_string();
    const std::string b = rig.b->id().to_string();
    const std::string g = rig.g->id().to_string();
    const std::string unknown = Uuid::new_v4().to_string();
    // The revision is 0 throughout, so "7" would be answered with 409 if it were looked at first.
    // Getting 422 for each case below shows that the body is checked before the revision.
    const std::vector<server::Header> stale = {{"if-match", "7"}};
    // Each body passes the checks before the one it is meant to fail. The bad group ids come with
    // an empty order, which would not fit the root's three children, so the group is looked up
    // before the count. [a] fails the count, one against three, while [a, 5, b] has three entries
    // and so reaches the check of the single entries.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"group_id", g}}, "order must be an array of operation ids"},
        {{{"order", "x"}}, "order must be an array of operation ids"},
        {{{"order", Json::array()}, {"group_id", ""}}, "group_id is not a valid UUID: "},
        {{{"order", Json::array()}, {"group_id", 5}}, "group_id must be an id string"},
        {{{"order", Json::array()}, {"group_id", unknown}}, "unknown group_id: " + unknown},
        // An operation is no group.
        {{{"order", Json::array()}, {"group_id", a}}, "unknown group_id: " + a},
        {{{"order", {a}}}, "order must be a full permutation of top-level operation ids"},
        {{{"order", {a, 5, b}}}, "order entries must be id strings"},
        {{{"order", {a, "nope", b}}}, "order entry is not a valid UUID: nope"},
        {{{"order", {a, a, b}}}, "order contains unknown or duplicate id: " + a},
        {{{"order", {a, unknown, b}}}, "order contains unknown or duplicate id: " + unknown},
        // A child of another group is unknown here.
        {{{"order", {rig.c->id().to_string(), a, b}}},
         "order contains unknown or duplicate id: " + rig.c->id().to_string()},
    };
    // The cases share one rig, so an edit that slipped through would also fail the cases after it,
    // because expect_refused wants revision 0 each time.
    for (const auto& [body, message] : cases)
        expect_refused(rig, rig.reorder(body, stale), 422, message);
    // "[1]" parses as JSON but is no object, and it gets the same 400 as text that does not parse.
    ApiRequest bad;
    bad.params = {{"id", rig.id}};
    bad.body = "[1]";
    expect_refused(rig, ops::reorder_operations(*rig.registry, bad), 400,
                   "invalid or missing JSON body");
    // A well-formed body meets the stale revision.
    const ApiResponse conflict = rig.reorder({{"order", {b, g, a}}}, stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(rig.revision(), 0);
    EXPECT_EQ(ids(rig.session->project()->root_group()->children()),
              (std::vector<std::string>{a, b, g}));
}

TEST(ReorderOperations, RootAndNestedGroupsWithUndoAndRedo) {
    Rig rig;
    const auto root = rig.session->project()->root_group();
    const std::string a = rig.a->id().to_string();
    const std::string b = rig.b->id().to_string();
    const std::string g = rig.g->id().to_string();

    // The root named by its id, in upper case, still answers a null group.
    std::string upper = root->id().to_string();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed. Digits and hyphens come through unchanged.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const ApiResponse answer = rig.reorder({{"order", {g, a, b}}, {"group_id", upper}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(rig.only_event("operation_order.changed"),
              (Json{{"group_id", nullptr}, {"order", {g, a, b}}}));
    EXPECT_EQ(rig.undo_label(), "Reorder operations");
    EXPECT_EQ(ids(root->children()), (std::vector<std::string>{g, a, b}));

    rig.undo();
    EXPECT_EQ(ids(root->children()), (std::vector<std::string>{a, b, g}));
    // Undo publishes the same event type as the edit, with the order it has restored, so a
    // listener can follow undo without a case of its own.
    EXPECT_EQ(rig.only_event("operation_order.changed")["order"], (Json{a, b, g}));
    rig.redo();
    EXPECT_EQ(ids(root->children()), (std::vector<std::string>{g, a, b}));
    // The event of the redo is dropped here unread. only_event expects exactly one event, so a
    // leftover would make the next check fail.
    rig.heard.clear();

    // A nested group answers its own id; the same order again is a step.
    const std::string c = rig.c->id().to_string();
    const std::string h = rig.h->id().to_string();
    // The group is named in the form simple() gives, yet the event below carries the to_string
    // form: the answer is written from the parsed id and not copied from the request.
    ASSERT_EQ(rig.reorder({{"order", {h, c}}, {"group_id", rig.g->id().simple()}}).status, 200u);
    EXPECT_EQ(rig.only_event("operation_order.changed"),
              (Json{{"group_id", g}, {"order", {h, c}}}));
    // Only growth is checked, not a number, because one edit can raise the revision by more than
    // one.
    const int64_t before = rig.revision();
    ASSERT_EQ(rig.reorder({{"order", {h, c}}, {"group_id", g}}).status, 200u);
    EXPECT_GT(rig.revision(), before);
    rig.heard.clear();

    // An empty group takes an empty order.
    auto empty = OperationGroup::create("E");
    // The new group is added straight to the tree, past the routes, so it makes no event and no
    // undo step. The one event read below is therefore that of the reorder. Its order has zero
    // entries for zero children, which passes the count check.
    ASSERT_TRUE(rig.h->add_child(empty));
    ASSERT_EQ(rig.reorder({{"order", Json::array()}, {"group_id", empty->id().to_string()}}).status,
              200u);
    EXPECT_EQ(rig.only_event("operation_order.changed")["order"], Json::array());
}

TEST(ReorderOperations, ACommandWhoseGroupLeftTheTreeFailsAndChangesNothing) {
    Rig rig;
    const std::string c = rig.c->id().to_string();
    const std::string h = rig.h->id().to_string();
    ASSERT_EQ(rig.reorder({{"order", {h, c}}, {"group_id", rig.g->id().to_string()}}).status, 200u);
    // G is taken out behind the command's back while the rig's own pointer keeps it alive, so its
    // children can still be read afterwards. The undo has to find the group in the project's tree,
    // and it reports false instead of reordering the detached G.
    rig.session->project()->root_group()->remove_child(rig.g);
    // Called directly because the rig's undo() asserts success, and here the failure is the
    // expected result.
    EXPECT_FALSE(http::support::undo_last_command(*rig.session));
    EXPECT_EQ(ids(rig.g->children()), (std::vector<std::string>{h, c}));
}

TEST(OrderEntries, TakesEachChildOnceInAnyIdForm) {
    Rig rig;
    // The map holds the children not yet placed, and order_entries removes each one it places.
    // That is how a repeated id is found: the second time it is no longer in the map, just like an
    // id that was never there, and so both share one message.
    std::unordered_map<Uuid, SharedNode> remaining{{rig.a->id(), rig.a}, {rig.b->id(), rig.b}};
    std::string upper = rig.b->id().to_string();
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Braces around a single string make an array of one entry, not a string, so this is a
    // well-formed order. B is found although its id is in upper case, because the entry is parsed
    // before the lookup, and the map shrinks from two nodes to one.
    const auto placed = ops::order_entries(Json{upper}, remaining);
    ASSERT_TRUE(placed);
    EXPECT_EQ(ids(*placed), (std::vector<std::string>{rig.b->id().to_string()}));
    EXPECT_EQ(remaining.size(), 1u);
    EXPECT_EQ(ops::order_entries(Json{rig.b->id().to_string()}, remaining).error(),
              "order contains unknown or duplicate id: " + rig.b->id().to_string());
}

TEST(RenameOperation, RefusalsAndTheNameKeptAsSent) {
    Rig rig;
    const std::vector<server::Header> stale = {{"if-match", "3"}};
    // The bodies are raw strings, so the escapes reach the JSON parser and are decoded there. The
    // last name is then a space, a tab, a newline and a no-break space, which shows that blank
    // covers more than ASCII white space.
    for (const char* body : {"{}", R"({"name": 5})", R"({"name": " \t\n\u00a0"})"})
        expect_refused(rig, rig.call(ops::rename_operation, rig.a, body, stale), 422,
                       "name must be a non-blank string");
    expect_refused(rig, rig.call(ops::rename_operation, rig.a, "nope", stale), 400,
                   "invalid or missing JSON body");
    const std::string root = rig.session->project()->root_group()->id().to_string();
    // The root is a group of the project but cannot be renamed through this route: its id gets the
    // same 404 as an id that names nothing.
    expect_refused(rig, rig.call(ops::rename_operation, root, R"({"name": "x"})"), 404,
                   "no such operation: " + root);
    EXPECT_EQ(rig.call(ops::rename_operation, rig.a, R"({"name": "x"})", stale).status, 409u);

    // The blank check does not trim what is stored: the spaces on both sides stay in the name, in
    // the event and in what redo brings back.
    ASSERT_EQ(rig.call(ops::rename_operation, rig.a, R"({"name": "  Outline "})").status, 200u);
    EXPECT_EQ(rig.a->name(), "  Outline ");
    EXPECT_EQ(rig.only_event("operation.renamed"),
              (Json{{"operation_id", rig.a->id().to_string()}, {"name", "  Outline "}}));
    EXPECT_EQ(rig.undo_label(), "Rename operation");
    rig.undo();
    EXPECT_EQ(rig.a->name(), "A");
    EXPECT_EQ(rig.only_event("operation.renamed")["name"], "A");
    rig.redo();
    EXPECT_EQ(rig.a->name(), "  Outline ");
}

TEST(RenameOperation, TheSameNameIsAStepWithoutANameChange) {
    Rig rig;
    int name_changes = 0;
    // This listener hears changes of the name property on the node itself, apart from the project
    // events the rig hears. Renaming B to "B" must leave it at zero while the undo depth, the
    // revision and the project event still show a step.
    rig.b->core().events().add_listener(
        "name", [&](const rid_uri::property::PropertyChangeEvent&) { ++name_changes; });
    ASSERT_EQ(rig.call(ops::rename_operation, rig.b, R"({"name": "B"})").status, 200u);
    EXPECT_EQ(rig.undo_depth(), 1u);
    EXPECT_GT(rig.revision(), 0);
    EXPECT_EQ(rig.only_event("operation.renamed")["name"], "B");
    EXPECT_EQ(name_changes, 0);
}

TEST(SetOperationEnabled, AGroupDisablesItsWholeSubtree) {
    Rig rig;
    expect_refused(rig, rig.call(ops::set_operation_enabled, rig.g, R"({"enabled": "false"})"), 422,
                   "enabled must be a boolean");
    expect_refused(rig, rig.call(ops::set_operation_enabled, rig.g, R"({})"), 422,
                   "enabled must be a boolean");
    // Set on the node and not through the route, so there is no event or undo step for it. D now
    // has a flag of its own that differs from its groups, which the undo below must not overwrite.
    rig.d->core().set_enabled(false);

    ASSERT_EQ(rig.call(ops::set_operation_enabled, rig.g, R"({"enabled": false})").status, 200u);
    const auto id = [](const SharedNode& node) { return node->id().to_string(); };
    // ordered_json compares objects member by member in insertion order, so the sequence here
    // matters: G first, then its subtree in tree order C, H, D. A change in how the route walks
    // the tree would fail this check even with equal values.
    EXPECT_EQ(
        rig.only_event("operation.enabled.changed"),
        (Json{{"operation_id", id(rig.g)},
              {"enabled", false},
              {"effective_enabled",
               {{id(rig.g), false}, {id(rig.c), false}, {id(rig.h), false}, {id(rig.d), false}}}}));
    // Disabling a group writes the flag of the group alone. C counts as disabled in the event
    // because G is, but its own flag stays true, and so undo can bring it back without having
    // stored it.
    EXPECT_TRUE(rig.c->enabled());
    EXPECT_EQ(rig.undo_label(), "Toggle operation");

    // Enabling again gives every child its own flag and-ed with its groups.
    rig.undo();
    // With G enabled again, C and H give true and true, which is true. D gives false and true,
    // which stays false from its own flag.
    EXPECT_EQ(rig.only_event("operation.enabled.changed")["effective_enabled"],
              (Json{{id(rig.g), true}, {id(rig.c), true}, {id(rig.h), true}, {id(rig.d), false}}));
    rig.redo();
    EXPECT_FALSE(rig.g->enabled());
}

TEST(DuplicateOperation, ACopyAtTheEndOfItsParentThatUndoAndRedoKeep) {
    Rig rig;
    EXPECT_EQ(
        rig.call(ops::duplicate_operation, rig.b, R"({"name": "x"})", {{"if-match", "4"}}).status,
        409u);
    EXPECT_EQ(rig.g->child_count(), 2u);
    // Both values are set before the copy is made so that they differ from those of a fresh
    // operation. The copy must carry them over, while its id and name are its own.
    rig.b->core().set_enabled(false);
    rig.b->core().set_edge_id(Uuid::new_v4());

    // The second of three root children; a name that is no string is ignored.
    ASSERT_EQ(rig.call(ops::duplicate_operation, rig.b, R"({"name": 5})").status, 200u);
    const auto root = rig.session->project()->root_group();
    auto children = root->children();
    ASSERT_EQ(children.size(), 4u);
    // B sits at index 1, so a copy put next to its source would be at index 2. Index 3 shows that
    // it goes to the end of the parent.
    const SharedNode copy = children[3];
    EXPECT_NE(copy->id(), rig.b->id());
    EXPECT_EQ(copy->name(), "B (copy)");
    EXPECT_FALSE(copy->enabled());
    EXPECT_EQ(copy->core().edge_id(), rig.b->core().edge_id());
    const Json event = rig.only_event("operation.duplicated");
    EXPECT_EQ(event["source_operation_id"], rig.b->id().to_string());
    EXPECT_EQ(event["operation"]["id"], copy->id().to_string());
    EXPECT_EQ(event["operation"]["name"], "B (copy)");
    EXPECT_EQ(rig.undo_label(), "Duplicate operation");

    rig.undo();
    EXPECT_EQ(root->child_count(), 3u);
    EXPECT_EQ(rig.only_event("operation.deleted"),
              (Json{{"operation_id", copy->id().to_string()}}));
    // Something else goes last meanwhile; redo still appends the same copy.
    root->reorder_children({rig.b, rig.g, rig.a});
    rig.redo();
    children = root->children();
    ASSERT_EQ(children.size(), 4u);
    // This compares pointers, so redo must put back the very node that undo removed. A newly made
    // copy would have another id, and later commands that name the first one would not find it.
    EXPECT_EQ(children[3], copy);
}

TEST(DuplicateOperation, AGroupIsCopiedWholeAndAnEmptyNameIsKept) {
    Rig rig;
    // Unlike the other edit routes tested here, this one takes a body that is not JSON and falls
    // back to the default name instead of answering 400.
    ASSERT_EQ(rig.call(ops::duplicate_operation, rig.g, "not json").status, 200u);
    const auto root = rig.session->project()->root_group();
    const SharedNode copy = root->children().back();
    EXPECT_EQ(copy->name(), "G (copy)");
    const auto inner = copy->as_group()->children();
    ASSERT_EQ(inner.size(), 2u);
    // The copied operation itself gets "(copy)" while everything below it gets "(Copy)". The two
    // spellings come from different steps, and both are checked as they stand.
    EXPECT_EQ(inner[0]->name(), "C (Copy)");
    EXPECT_NE(inner[0]->id(), rig.c->id());
    EXPECT_EQ(inner[1]->name(), "H (Copy)");
    ASSERT_EQ(inner[1]->as_group()->child_count(), 1u);
    EXPECT_EQ(inner[1]->as_group()->children()[0]->name(), "D (Copy)");

    ASSERT_EQ(rig.call(ops::duplicate_operation, rig.c, R"({"name": ""})").status, 200u);
    // C's parent is G, so its copy is looked for at the end of G and not at the end of the root.
    EXPECT_EQ(rig.g->children().back()->name(), "");
}

// ---- entry strategy and entry point ----------------------------------------

TEST(SetOperationEntryStrategy, RefusalsInCheckOrder) {
    Rig rig;
    const std::vector<server::Header> stale = {{"if-match", "9"}};
    // A group is refused before its body is read.
    expect_refused(rig, rig.call(ops::set_operation_entry_strategy, rig.g, "", stale), 422,
                   "groups have no per-operation entry strategy");
    // The cases also fix the order inside the parser. "zigzag" with the angle "steep" is refused
    // for the angle, so the angle's type is checked before the type name. A helix with angle 0
    // passes both and fails on the value, and a missing type is reported as null.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", R"(body must contain a "strategy" (EntryStrategy or null))"},
        {R"({"strategy": "ramp"})", "invalid entry strategy: the strategy must be an object"},
        {R"({"strategy": {"type": "zigzag", "ramp_angle": "steep"}})",
         "invalid entry strategy: ramp_angle must be a number"},
        {R"({"strategy": {"type": "helix", "ramp_angle": 0}})",
         "invalid entry strategy: Ramp angle must be positive, got: 0"},
        {R"({"strategy": {"ramp_angle": 5}})",
         "invalid entry strategy: entry strategy type must be plunge | ramp | slot | helix, got: "
         "null"},
    };
    for (const auto& [body, message] : cases)
        expect_refused(rig, rig.call(ops::set_operation_entry_strategy, rig.a, body, stale), 422,
                       message);
    expect_refused(rig, rig.call(ops::set_operation_entry_strategy, rig.a, "[]", stale), 400,
                   "invalid or missing JSON body");
    // Null is a valid strategy that clears the value, so this body passes the checks and is the
    // first in this test to meet the stale revision.
    EXPECT_EQ(
        rig.call(ops::set_operation_entry_strategy, rig.a, R"({"strategy": null})", stale).status,
        409u);
}

TEST(SetOperationEntryStrategy, SetClearAndUndo) {
    Rig rig;
    const std::string id = rig.a->id().to_string();
    // The type is matched without regard to case and stored in lower case, and a ramp sent without
    // an angle gets 3.0. The event shows the stored value, not the text of the request.
    ASSERT_EQ(
        rig.call(ops::set_operation_entry_strategy, rig.a, R"({"strategy": {"type": "RAMP"}})")
            .status,
        200u);
    EXPECT_EQ(rig.only_event("operation.entry_strategy.changed"),
              (Json{{"operation_id", id},
                    {"op_entry_strategy", {{"type", "ramp"}, {"ramp_angle", 3.0}}}}));
    EXPECT_EQ(rig.undo_label(), "Set entry strategy");
    // An angle of -1 is accepted here because a plunge has no use for one: it is dropped and shows
    // as null. The rule that the angle must be positive is met by the helix case of the refusal
    // test.
    ASSERT_EQ(rig.call(ops::set_operation_entry_strategy, rig.a,
                       R"({"strategy": {"type": "plunge", "ramp_angle": -1}})")
                  .status,
              200u);
    EXPECT_EQ(rig.only_event("operation.entry_strategy.changed")["op_entry_strategy"],
              (Json{{"type", "plunge"}, {"ramp_angle", nullptr}}));
    ASSERT_EQ(rig.call(ops::set_operation_entry_strategy, rig.a, R"({"strategy": null})").status,
              200u);
    EXPECT_EQ(rig.only_event("operation.entry_strategy.changed")["op_entry_strategy"], nullptr);
    // The steps so far are ramp, plunge and none. One undo goes back to plunge, the second to
    // ramp, and the third to the state before the first edit, where the operation has no strategy
    // of its own.
    rig.undo();
    EXPECT_EQ(rig.only_event("operation.entry_strategy.changed")["op_entry_strategy"]["type"],
              "plunge");
    rig.undo();
    rig.undo();
    EXPECT_FALSE(rig.a->core().read_param(&rid_uri::operation::OperationParams::entry_strategy));
}

TEST(SetOperationEntryPoint, RefusalsAndTheValueBeforeTheFirstSet) {
    Rig rig;
    expect_refused(rig, rig.call(ops::set_operation_entry_point, rig.h, "x"), 422,
                   "groups have no entry point");
    expect_refused(rig, rig.call(ops::set_operation_entry_point, rig.a, "{}"), 422,
                   R"(body must contain a "point" (Vec3 or null))");
    const ApiResponse bad = rig.call(ops::set_operation_entry_point, rig.a, R"({"point": "x"})");
    EXPECT_EQ(bad.status, 422u);
    EXPECT_TRUE(
        body_of(bad)["message"].get<std::string>().starts_with("point must be a Vec3 or null: "));
    // A point names all three coordinates; nothing is stored otherwise.
    for (const auto& [body, message] : std::vector<std::pair<const char*, const char*>>{
             {R"({"point": [1]})", "invalid length 1, expected 3 elements"},
             {R"({"point": [1, 2]})", "invalid length 2, expected 3 elements"},
             {R"({"point": []})", "invalid length 0, expected 3 elements"},
             {R"({"point": {"x": 10, "y": 20}})", "missing field `z`"},
             {R"({"point": {"y": 20, "z": 0}})", "missing field `x`"},
             {R"({"point": [1, 2, 3, 4]})",
              "invalid length 4, expected fewer elements in array"}}) {
        expect_refused(rig, rig.call(ops::set_operation_entry_point, rig.a, body), 422,
                       std::string("point must be a Vec3 or null: ") + message);
    }
    EXPECT_FALSE(rig.a->core().entry_point());

    // An array and an object set the same point.
    const rid_uri::Point3D start{1, 2, 3};
    // Set on the node before the first route call, so that call has to record (1, 2, 3) as the
    // value to go back to. Without it the undo chain would end at no point at all.
    rig.a->core().set_entry_point(start);
    ASSERT_EQ(rig.call(ops::set_operation_entry_point, rig.a, R"({"point": [10, 20, 0]})").status,
              200u);
    const Json set_a = rig.only_event("operation.entry_point.changed");
    EXPECT_EQ(set_a["entry_point"], (Json{{"x", 10.0}, {"y", 20.0}, {"z", 0.0}}));
    ASSERT_EQ(
        rig.call(ops::set_operation_entry_point, rig.a, R"({"point": {"x": 10, "y": 20, "z": 0}})")
            .status,
        200u);
    // Sending the same point in the other form is still a step with its own event, which is why
    // three undos are needed below.
    EXPECT_EQ(rig.only_event("operation.entry_point.changed"), set_a);
    ASSERT_EQ(
        rig.call(ops::set_operation_entry_point, rig.a, R"({"point": {"x": 4, "y": 5, "z": 6}})")
            .status,
        200u);
    rig.heard.clear();
    // From (4, 5, 6) the undos go to (10, 20, 0), again to (10, 20, 0) from the repeated edit, and
    // then to (1, 2, 3). One redo brings back (10, 20, 0).
    rig.undo();
    rig.undo();
    rig.undo();
    EXPECT_EQ(rig.a->core().entry_point(), start);
    rig.redo();
    EXPECT_EQ(rig.a->core().entry_point(), (rid_uri::Point3D{10, 20, 0}));
}

// ---- property edits -----------------------------------------------------------

double own_double(const SharedNode& node, const char* key) {
    const auto value = node->get_property(key);
    return value && value->if_double() ? *value->if_double() : -1.0;
}

TEST(UpdateOperationProperties, RefusalsLeaveTheOperationAsItWas) {
    Rig rig;
    const std::vector<server::Header> stale = {{"if-match", "2"}};
    // A group is refused before the revision; a good bag meets the stale one.
    expect_refused(rig, rig.call(ops::update_operation_properties, rig.g, "{}", stale), 422,
                   "groups have no tunable properties");
    // The bag names a property that does not exist and still gets 409: here the revision is
    // checked before the properties. That is the reverse of renaming, where a bad name is refused
    // before the revision is looked at.
    const ApiResponse conflict =
        rig.call(ops::update_operation_properties, rig.a, R"({"nope": 1})", stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(body_of(conflict)["current_revision"], 0);

    rig.a->core().set_start_depth(1.5);
    // Each bag starts with a valid startDepth of 4 followed by a bad entry, so a route that stored
    // entries as it read them would leave 4 instead of 1.5. For rpm, 3000000000 does not fit a
    // signed 32-bit integer and is refused as no integer, while 2000000 fits and fails the range
    // check.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"startDepth": 4, "nope": 1})", "unknown property: nope"},
        {R"({"startDepth": 4, "rpm": 3000000000})", "rpm must be an integer"},
        {R"({"startDepth": 4, "rpm": -5})",
         "rpm must be a finite number between 0.0 and 1000000.0, got -5.0"},
        {R"({"startDepth": 4, "rpm": 2000000})",
         "rpm must be a finite number between 0.0 and 1000000.0, got 2000000.0"},
        {R"({"startDepth": 4, "stepover": "wide"})", "stepover must be a number"},
        {R"({"startDepth": 4, "opEntryStrategy": 3})",
         "opEntryStrategy must be an EntryStrategy object or null"},
    };
    for (const auto& [body, message] : cases) {
        expect_refused(rig, rig.call(ops::update_operation_properties, rig.a, body), 422, message);
        EXPECT_EQ(own_double(rig.a, "startDepth"), 1.5) << body;
    }
}

TEST(UpdateOperationProperties, OneStepWhoseUndoRestoresTheOwnValues) {
    Rig rig;
    const std::string id = rig.a->id().to_string();
    rig.a->core().set_h_feed_rate(900.0);
    // The three entries cover three cases: 3.7 is cut to the integer 3, null removes the
    // operation's own value, and stepover is stored as sent.
    ASSERT_EQ(rig.call(ops::update_operation_properties, rig.a,
                       R"({"rpm": 3.7, "hFeedRate": null, "stepover": 0.3})")
                  .status,
              200u);
    EXPECT_EQ(rig.a->get_property("rpm"), PropertyValue::of_int(3));
    const Json event = rig.only_event("operation.properties.changed");
    EXPECT_EQ(event["operation_id"], id);
    EXPECT_EQ(event["properties"], (Json{{"rpm", 3}, {"hFeedRate", nullptr}, {"stepover", 0.3}}));
    EXPECT_EQ(event["resolved"]["stepover"], 0.3);
    // The resolved values cover just the properties named in the request, one for each, and not
    // all that the operation has.
    EXPECT_EQ(event["resolved"].size(), 3u);
    EXPECT_EQ(rig.undo_label(), "Edit operation");

    rig.undo();
    // A property without an own value before the edit is undone to null, which means removed and
    // not set to zero. The feed rate had 900.0 and gets it back.
    EXPECT_EQ(rig.only_event("operation.properties.changed")["properties"],
              (Json{{"rpm", nullptr}, {"hFeedRate", 900.0}, {"stepover", nullptr}}));
    EXPECT_FALSE(rig.a->get_property("rpm"));
    EXPECT_EQ(own_double(rig.a, "hFeedRate"), 900.0);
    rig.redo();
    EXPECT_EQ(rig.a->get_property("rpm"), PropertyValue::of_int(3));
    EXPECT_FALSE(rig.a->get_property("hFeedRate"));

    // The empty bag is a step of its own.
    rig.heard.clear();
    ASSERT_EQ(rig.call(ops::update_operation_properties, rig.a, "{}").status, 200u);
    EXPECT_EQ(
        rig.only_event("operation.properties.changed"),
        (Json{{"operation_id", id}, {"properties", Json::object()}, {"resolved", Json::object()}}));
}

// The operations are named inside the body, so the request has no opId. The body goes through
// dump(), which means that these tests cover the shape of the JSON but not text that fails to
// parse.
ApiResponse batch(Rig& rig, const Json& body, std::vector<server::Header> headers = {}) {
    ApiRequest request;
    request.method = Method::Post;
    request.params = {{"id", rig.id}};
    request.body = body.dump();
    request.headers = std::move(headers);
    return ops::set_operations_properties(*rig.registry, request);
}

TEST(SetOperationsProperties, ShapeRefusalsBeforeAnythingChanges) {
    Rig rig;
    const std::string a = rig.a->id().to_string();
    std::string a_upper = a;
    for (char& ch : a_upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string root = rig.session->project()->root_group()->id().to_string();
    const Json bag = {{"stepover", 0.2}};
    // An unknown id and the root both give 422 here and not 404, since the id is part of the body.
    // The repeated operation is sent once in each letter case, so repeats are found by the parsed
    // id while the message quotes the text as sent.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::object(), "operations must be an array"},
        {{{"operations", Json::array()}}, "operations must not be empty"},
        {{{"operations", {5}}}, "each operations[] item must be an object"},
        {{{"operations", {{{"id", "x"}, {"properties", bag}}}}}, "unknown operation: x"},
        {{{"operations", {{{"id", root}, {"properties", bag}}}}}, "unknown operation: " + root},
        {{{"operations", {{{"id", rig.g->id().to_string()}, {"properties", bag}}}}},
         "groups have no tunable properties"},
        {{{"operations",
           {{{"id", a}, {"properties", bag}}, {{"id", a_upper}, {"properties", bag}}}}},
         "operation " + a_upper + " is listed more than once"},
        {{{"operations", {{{"id", a}, {"properties", 3}}}}},
         "each operations[] item needs a properties object"},
    };
    for (const auto& [body, message] : cases)
        expect_refused(rig, batch(rig, body), 422, message);
    EXPECT_FALSE(rig.a->get_property("stepover"));
}

TEST(SetOperationsProperties, AllOrNothingAndOneEventPerStep) {
    Rig rig;
    const std::string a = rig.a->id().to_string();
    const std::string b = rig.b->id().to_string();
    // A starts without a stepover of its own and B with 0.4, so the rollback and the undo below
    // must both restore one missing value and one present value.
    rig.b->core().set_stepover(0.4);

    // The second bag's refusal undoes the first, and the bare message answers.
    expect_refused(
        rig,
        batch(rig, {{"operations",
                     {{{"id", a}, {"properties", {{"stepover", 0.2}}}},
                      {{"id", b}, {"properties", {{"stepover", 0.1}, {"rpm", "fast"}}}}}}}),
        422, "rpm must be an integer");
    // The bag of A was valid and came first, and the stepover of B stood before the bad rpm.
    // Neither may remain after the refusal.
    EXPECT_FALSE(rig.a->get_property("stepover"));
    EXPECT_EQ(own_double(rig.b, "stepover"), 0.4);

    ASSERT_EQ(batch(rig, {{"operations",
                           {{{"id", a}, {"properties", {{"stepover", 0.2}}}},
                            {{"id", b}, {"properties", {{"stepover", 0.1}}}}}}})
                  .status,
              200u);
    EXPECT_EQ(rig.revision(), 3);  // the event, the persistence change, the undo state
    EXPECT_EQ(rig.undo_label(), "Edit operations");
    const Json applied = rig.only_event("operations.properties.changed");
    ASSERT_EQ(applied["changes"].size(), 2u);
    EXPECT_EQ(applied["changes"][0]["operation_id"], a);
    EXPECT_EQ(applied["changes"][1]["properties"], (Json{{"stepover", 0.1}}));

    rig.undo();
    const Json undone = rig.only_event("operations.properties.changed");
    // One undo takes back both operations and publishes one event, with the changes in the order
    // of the request: A loses its value and B returns to 0.4.
    EXPECT_EQ(undone["changes"][0]["properties"], (Json{{"stepover", nullptr}}));
    EXPECT_EQ(undone["changes"][1]["properties"], (Json{{"stepover", 0.4}}));
    EXPECT_FALSE(rig.a->get_property("stepover"));
    EXPECT_EQ(own_double(rig.b, "stepover"), 0.4);
    rig.redo();
    EXPECT_EQ(own_double(rig.a, "stepover"), 0.2);
    EXPECT_EQ(own_double(rig.b, "stepover"), 0.1);
}

}  // namespace
}  // namespace velloran_server::operation_edit_routes_test
