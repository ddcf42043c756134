// The operations API as a client meets it: the built server run alone, its
// operation routes called over HTTP and their events read from /v1/events.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::operations_api_test {
namespace {

namespace fs = std::filesystem;
namespace op = rid_uri::operation;
using lib_base::Uuid;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// The helpers reach a project from two sides: over HTTP, as a client does, and through the engine,
// which writes the file a test opens and reads back the file the server saved. Comparing the two
// shows what really went into the file.
class OperationsApi : public velloran_server::testing::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        files_ = home_folder("projects");
    }

    // A saved two-sided project: Top holds the group "Group" with the
    // pocket "Inner"; Bottom is empty.
    fs::path two_sided_file(const std::string& name) {
        // Built with the engine and not over HTTP, so a test that opens the file begins with a
        // project the server has not yet changed.
        const fs::path path = files_ / name;
        auto project = rid_uri::project::Project::create(
            "Two sides", "Oak", {300, 200, 12}, rid_uri::project::Machine::create("Router"));
        // The two points lie on the middle line, y = 100 of 200, each 20 from its end of the 300
        // length (300 - 280 = 20).
        project->set_two_sided(rid_uri::project::TwoSided::create(rid_uri::project::Turn::EndForEnd,
                                                                  {20, 100}, {280, 100}, 6, 32)
                                   .value());
        // Top is made before Bottom, and the listings of the tests expect the sides in that order.
        auto top = rid_uri::project::ensure_side_group(*project, op::Side::Top);
        rid_uri::project::ensure_side_group(*project, op::Side::Bottom);
        auto group = op::OperationGroup::create("Group");
        EXPECT_TRUE(top->add_child(group));
        EXPECT_TRUE(group->add_child(op::create_operation("pocket", Uuid::new_v4(), "Inner")));
        EXPECT_TRUE(rid_uri::project::save_project_file(project, path));
        return path;
    }

    // The id of a project opened from the file.
    std::string open(const fs::path& path) {
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. The
        // body of the answer is printed when the status is wrong.
        const auto opened = client_->post("/projects:open", Json{{"path", path.string()}});
        EXPECT_EQ(opened.status, 201u) << opened.body;
        return opened.json()["id"];
    }
    std::string new_project() {
        const auto created = client_->post("/projects:new", Json{{"name", "Presets"}});
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.json()["id"];
    }
    // The revision as the operation list reports it.
    int64_t revision(const std::string& id) {
        // Taken from the header of the list, which must agree with the revision that a change
        // reports in its own body.
        const auto listed = client_->get("/projects/" + id + "/operations");
        EXPECT_EQ(listed.status, 200u) << listed.body;
        return std::stoll(listed.header("X-Project-Revision").value_or("-1"));
    }
    // Returns the answer unchecked, so that each caller can stop its test with ASSERT and print
    // the body.
    HttpResponse create(const std::string& id, const Json& body) {
        return client_->post("/projects/" + id + "/operations", body);
    }
    // The next project event of the stream; control frames are skipped.
    static std::optional<Json> next_event(EventStream& stream) {
        // A project event is told by having both `revision` and `data`; a frame that lacks either
        // one is passed over.
        return stream.next_matching(
            [](const Json& frame) { return frame.contains("revision") && frame.contains("data"); });
    }
    // The types of the next `count` project events of the stream.
    static std::vector<std::string> next_types(EventStream& stream, size_t count) {
        std::vector<std::string> types;
        for (size_t i = 0; i < count; ++i) {
            const auto frame = next_event(stream);
            // Stops at the first missing frame. The shorter vector then fails the caller's
            // comparison and shows which events did arrive.
            if (!frame)
                break;
            types.push_back((*frame)["type"]);
        }
        return types;
    }
    // The file of the project after a save to `name`, loaded by the engine.
    std::shared_ptr<rid_uri::project::Project> saved(const std::string& id,
                                                     const std::string& name) {
        const fs::path path = files_ / name;
        // Saves to a path given by the test, so successive states of one project can be kept in
        // separate files.
        const auto answer =
            client_->post("/projects/" + id + ":save", Json{{"path", path.string()}});
        EXPECT_EQ(answer.status, 200u) << answer.body;
        auto project = rid_uri::loader::open_project_file(path);
        EXPECT_TRUE(project) << project.error().to_string();
        // A null result stands for a file that could not be loaded; callers check it before they
        // look inside.
        return project ? *project : nullptr;
    }

    fs::path files_;
};

// The pointer leads into `records`, so the caller must keep that value in a variable for as long
// as the pointer is used; a temporary answer would leave it dangling. The first match wins, and
// null means that no record has the name.
const Json* record_named(const Json& records, const std::string& name) {
    for (const Json& record : records) {
        if (record["name"] == name)
            return &record;
    }
    return nullptr;
}

// The revisions are checked by counting events, since each project event takes one revision. From
// `clean`, the first creation adds 3, the delete 2 and the batch 2 for each of its two operations:
// clean + 3, clean + 5, clean + 9.
TEST_F(OperationsApi, CreateListGetDeleteAndBatch) {
    const std::string id = open(two_sided_file("two-sided.vlrn"));
    EventStream stream(server_->port());
    stream.subscribe_project(id);
    const auto before = client_->get("/projects/" + id + "/operations");
    ASSERT_EQ(before.status, 200u);
    const Json records = before.json();
    const Json* top = record_named(records, "Top");
    const Json* group = record_named(records, "Group");
    ASSERT_TRUE(top && group);
    // Copied out as strings, as the ids are still needed after the list has changed.
    const std::string top_id = (*top)["id"];
    const std::string group_id = (*group)["id"];
    const int64_t clean = revision(id);

    // A pocket from its type alone, on a clean project.
    const auto created = create(id, Json{{"type", "pocket"}});
    ASSERT_EQ(created.status, 200u) << created.body;
    // Three events make up the 3: the creation, the project becoming unsaved, and the new undo
    // step.
    EXPECT_EQ(created.json()["revision"], clean + 3);
    EXPECT_EQ(created.header("X-Project-Revision"), std::to_string(clean + 3));
    const auto event = next_event(stream);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["type"], "operation.created");
    // The event carries the revision of its own change, while the answer carries the last one of
    // the request.
    EXPECT_EQ((*event)["revision"], clean + 1);
    const Json operation = (*event)["data"]["operation"];
    EXPECT_EQ(operation["type"], "pocket");
    EXPECT_EQ(operation["name"], "Untitled");
    EXPECT_EQ(operation["enabled"], true);
    // No parent was named, so in a two-sided project the new operation goes into Top.
    EXPECT_EQ(operation["parent_group_id"], top_id);
    // The persistence event appears because the project was clean before. The later changes in
    // this test are made on an unsaved project and bring just their own event and the undo state.
    EXPECT_EQ(next_types(stream, 2), (std::vector<std::string>{"project.persistence.changed",
                                                               "project.undo.state.changed"}));

    // The list shows it last in Top, at the revision it names.
    const auto listed = client_->get("/projects/" + id + "/operations");
    ASSERT_EQ(listed.status, 200u);
    EXPECT_EQ(listed.header("X-Project-Revision"), std::to_string(clean + 3));
    std::vector<std::string> names;
    for (const Json& record : listed.json())
        names.push_back(record["name"]);
    // The list runs depth first: each group is followed by its contents before its next sibling,
    // so Untitled comes after Inner and before Bottom.
    EXPECT_EQ(names, (std::vector<std::string>{"Top", "Group", "Inner", "Untitled", "Bottom"}));
    const std::string made_id = operation["id"];
    const auto got = client_->get("/projects/" + id + "/operations/" + made_id);
    ASSERT_EQ(got.status, 200u);
    // The record sent in the event and the one read over HTTP must be equal in full, so a client
    // can use either.
    EXPECT_EQ(got.json(), operation);
    // An unknown UUID and a text that is no UUID get the same answer, with the id repeated as it
    // was sent.
    for (const std::string& missing : {Uuid::new_v4().to_string(), std::string("not-a-uuid")}) {
        const auto answer = client_->get("/projects/" + id + "/operations/" + missing);
        EXPECT_EQ(answer.status, 404u);
        EXPECT_EQ(answer.json()["message"], "no such operation: " + missing);
    }

    // A side group stays; a group goes with its subtree in one step.
    const auto side = client_->request("DELETE", "/projects/" + id + "/operations/" + top_id);
    EXPECT_EQ(side.status, 422u);
    EXPECT_EQ(side.json()["message"], "Top cannot be deleted: it holds one side of the stock");
    const auto deleted = client_->request("DELETE", "/projects/" + id + "/operations/" + group_id);
    ASSERT_EQ(deleted.status, 200u) << deleted.body;
    // Two more than after the creation: the deletion and the undo state.
    EXPECT_EQ(deleted.json()["revision"], clean + 5);
    const auto gone = next_event(stream);
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["type"], "operation.deleted");
    // One event names the group alone; the operation inside it goes without an event of its own
    // before the undo state.
    EXPECT_EQ((*gone)["data"]["operation_id"], group_id);
    const auto undo_state = next_event(stream);
    ASSERT_TRUE(undo_state);
    EXPECT_EQ((*undo_state)["type"], "project.undo.state.changed");
    // Looks for the label in the text of the data, with its quotes, so the check does not depend
    // on which member holds it.
    EXPECT_NE((*undo_state)["data"].dump().find(R"("Delete operation")"), std::string::npos);
    names.clear();
    for (const Json& record : client_->get("/projects/" + id + "/operations").json())
        names.push_back(record["name"]);
    // Inner is gone along with its group, and the new operation keeps its place in Top.
    EXPECT_EQ(names, (std::vector<std::string>{"Top", "Untitled", "Bottom"}));

    // A batch of two: each its own step.
    const auto batch = client_->post(
        "/projects/" + id + "/operations:batch",
        Json{{"operations", Json::array({Json{{"type", "drill"}}, Json{{"type", "contour"}}})}});
    ASSERT_EQ(batch.status, 200u) << batch.body;
    // clean + 5 plus two events for each of the two operations.
    EXPECT_EQ(batch.json()["revision"], clean + 9);
    // The types alternate. A single undo step for the whole batch would give two creations in a
    // row.
    EXPECT_EQ(next_types(stream, 4),
              (std::vector<std::string>{"operation.created", "project.undo.state.changed",
                                        "operation.created", "project.undo.state.changed"}));
    // A batch whose second element is no object creates nothing.
    const auto refused =
        client_->post("/projects/" + id + "/operations:batch",
                      Json{{"operations", Json::array({Json{{"type", "pocket"}}, 5})}});
    // The first element is valid on its own, so this shows that all elements are checked before
    // any is created.
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.json()["message"], "each operations[] item must be an object");
    EXPECT_EQ(revision(id), clean + 9);
}

TEST_F(OperationsApi, RefusedBodiesLeaveTheRevision) {
    const std::string id = new_project();
    // Every request from here on is refused, so one comparison at the end is enough.
    const int64_t start = revision(id);
    struct Case {
        std::string target;
        std::string body;
        unsigned status;
        std::string message;
    };
    const std::string operations = "/projects/" + id + "/operations";
    // A fresh UUID that names nothing in the project. Within this test the name hides the
    // namespace alias `op`.
    const std::string op = Uuid::new_v4().to_string();
    // Each body fails one rule. The type is compared without trimming: " pocket" is unknown, and
    // the double space in its message is the one that was sent. The table also pins that a value
    // can be valid in itself and still be refused for the kind: a selector on a pause, tabs on a
    // pocket.
    const std::vector<Case> cases = {
        {operations, "not json", 400, "invalid or missing JSON body"},
        {operations, R"({"name":"no type"})", 422, "type is required"},
        {operations, R"({"type":" pocket"})", 422, "unknown operation type:  pocket"},
        {operations, R"({"type":"pocket","tool_preset_id":"7"})", 422,
         "tool_preset_id is not a valid UUID"},
        {operations, R"({"type":"pocket","edge":{}})", 422, "edge.path_id is missing or invalid"},
        {operations, R"({"type":"pocket","islands":[{}]})", 422,
         "islands[].path_id is missing or invalid"},
        {operations, R"({"type":"pocket","parent_group_id":")" + op + R"("})", 422,
         "unknown parent_group_id: " + op},
        {operations, R"({"type":"pocket","template":{}})", 422,
         "template is no longer supported: every operation carries its own selector"},
        {operations, R"({"type":"pause","selector":{}})", 422,
         "selector is only valid on a selector-capable operation"},
        {operations, R"({"type":"pocket","tabs":{"mode":"auto"}})", 422,
         "operation type PocketOperation does not support tabs"},
        {operations, R"({"type":"pocket","properties":{"nope":1}})", 422, "unknown property: nope"},
        {operations + ":batch", R"({"operations":{}})", 422, "operations must be an array"},
        {"/projects/nope/operations", R"({"type":"pocket"})", 404, "no such project: nope"},
    };
    for (const Case& c : cases) {
        // The body identifies the failing case in the output, since most cases share one target.
        SCOPED_TRACE(c.body);
        const auto answer = client_->request("POST", c.target, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.json()["message"], c.message);
    }
    // Deleting an unknown UUID and deleting a text that is no UUID are both answered 404.
    for (const std::string& target : {operations + "/" + op, operations + "/nope"}) {
        EXPECT_EQ(client_->request("DELETE", target).status, 404u);
    }
    // The transport refuses a body over 32 MiB before the route reads it.
    std::string huge = R"({"type":"pocket","name":")";
    // The limit is 32 × 1,048,576 = 33,554,432 bytes, and the name alone is one MiB longer. The
    // JSON around it is complete, so nothing but the size can be refused.
    huge.append(33u << 20, 'a');
    huge += R"("})";
    EXPECT_EQ(client_->request("POST", operations, std::move(huge)).status, 413u);
    // Covers the refused creations, the deletes and the oversized body.
    EXPECT_EQ(revision(id), start);
}

// A number a route would store, outside the range its units give it, is
// refused naming the member and the range: nothing stored, no revision, and
// nothing recorded as a fault of the server (a refused value is the
// client's mistake).
TEST_F(OperationsApi, NumbersOutsideTheirRangeAreRefusedByName) {
    const std::string id = new_project();
    const auto made = create(id, Json{{"type", "pocket"}, {"name", "P"}});
    ASSERT_EQ(made.status, 200u) << made.body;
    const Json listed = client_->get("/projects/" + id + "/operations").json();
    // Points into `listed`, which therefore stays a named variable.
    const Json* pocket = record_named(listed, "P");
    ASSERT_NE(pocket, nullptr);
    const std::string op = "/projects/" + id + "/operations/" + (*pocket)["id"].get<std::string>();
    // Builds a clamp that is valid in each member and then replaces just one. The refusal can then
    // concern no other member, and its message must name that one.
    const auto keep_out = [](const char* member, double value) {
        Json clamp = {{"id", Uuid::new_v4().to_string()},
                      {"name", "Clamp"},
                      {"shape", "RECTANGLE"},
                      {"x0", 0},
                      {"y0", 0},
                      {"x1", 40},
                      {"y1", 30},
                      {"radius", 0},
                      {"path_id", nullptr},
                      {"bottom", 0},
                      {"top", 25},
                      {"margin", 2},
                      {"frame", "WORK"}};
        // Overwrites the valid value set above; the member must be spelled as it is there, or a
        // new one would be added beside it.
        clamp[member] = value;
        return Json{{"keep_outs", {clamp}}}.dump();
    };
    // Read after the pocket exists, so that its creation is not counted among the changes.
    const int64_t start = revision(id);
    // Method, target, body and message; the status is 422 throughout. The values lie outside their
    // range in different ways: below zero, finite but enormous (1e308), beyond a 64-bit signed
    // integer (2 to the power 63), and twice the limit (2,000,000 against 1,000,000). The messages
    // also fix how the number is printed: -5 as -5.0 and 1e308 as 1.0E308.
    const struct {
        std::string method;
        std::string target;
        std::string body;
        std::string message;
    } cases[] = {
        {"PATCH", op + "/properties", R"({"rpm": -5})",
         "rpm must be a finite number between 0.0 and 1000000.0, got -5.0"},
        {"PUT", op + "/entry_strategy", R"({"strategy": {"type": "ramp", "ramp_angle": 1e308}})",
         "invalid entry strategy: ramp_angle must be above 0 and at most 90 degrees, got: 1.0E308"},
        {"PUT", "/projects/" + id + "/setup/keep-outs", keep_out("x0", 9223372036854775808.0),
         "keep_outs: x0 must be a finite number between -1000000.0 and 1000000.0, got "
         "9.223372036854776E18"},
        {"PUT", "/projects/" + id + "/setup/keep-outs", keep_out("y1", 2000000),
         "keep_outs: y1 must be a finite number between -1000000.0 and 1000000.0, got 2000000.0"},
        // A point that is no Vec3 is refused the same way.
        {"PUT", op + "/entry_point", R"({"point": {"x": 1}})",
         "point must be a Vec3 or null: missing field `y`"},
    };
    for (const auto& c : cases) {
        const auto refused = client_->request(c.method, c.target, c.body);
        EXPECT_EQ(refused.status, 422u) << c.target << " " << c.body << ": " << refused.body;
        EXPECT_EQ(refused.json()["message"], c.message) << c.body;
    }
    EXPECT_EQ(revision(id), start);
    EXPECT_EQ(client_->get("/debug/exceptions").json(), Json::array());
}

// Compares two saved files: one in which an operation uses a library preset, and one made after
// that operation is deleted. The files are loaded by the engine because the copied presets and
// tools are to be seen there.
TEST_F(OperationsApi, LibraryPresetsAreCopiedInAndReleased) {
    // A preset the seeded library holds, with its tool.
    auto library = rid_uri::library::open_library(server_->library_db());
    ASSERT_TRUE(library) << library.error().to_string();
    // Sorted before the first row is taken, so the same library gives the same preset on each run.
    auto statement = library->prepare("SELECT id FROM tool_preset ORDER BY id LIMIT 1").value();
    // step() must report a row before its column can be read on the next line.
    ASSERT_TRUE(statement.step().value());
    const Uuid preset_id = Uuid::parse(statement.text("id").value().value()).value();
    const auto preset = rid_uri::library::library_preset_by_id(*library, preset_id).value();
    // The preset must exist and name a tool, because the test expects that tool to come into the
    // project with it.
    ASSERT_TRUE(preset && preset->tool_id());
    const Uuid tool_id = *preset->tool_id();

    const std::string id = new_project();
    // A preset id that is well formed but unknown to the library does not refuse the creation. The
    // count of one snapshot below shows that nothing was copied in for it.
    const auto stray =
        create(id, Json{{"type", "pocket"}, {"tool_preset_id", Uuid::new_v4().to_string()}});
    ASSERT_EQ(stray.status, 200u) << stray.body;
    // Named, so that it can be told from the stray operation when its id is looked up for the
    // delete.
    const auto with_preset = create(
        id, Json{{"type", "pocket"}, {"name", "P"}, {"tool_preset_id", preset_id.to_string()}});
    ASSERT_EQ(with_preset.status, 200u) << with_preset.body;
    auto file = saved(id, "adopted.vlrn");
    ASSERT_TRUE(file);
    // Only the library's preset came in, with its tool.
    ASSERT_EQ(file->tool_preset_snapshot().size(), 1u);
    EXPECT_EQ(file->tool_preset_snapshot()[0]->id(), preset_id);
    ASSERT_EQ(file->tools().size(), 1u);
    EXPECT_EQ(file->tools()[0]->id(), tool_id);

    // Its last user deleted: the preset and its tool leave the project.
    std::string user;
    for (const Json& record : client_->get("/projects/" + id + "/operations").json()) {
        if (record["name"] == "P")
            user = record["id"];
    }
    // An empty id would turn the delete below into a request for another address.
    ASSERT_FALSE(user.empty());
    ASSERT_EQ(client_->request("DELETE", "/projects/" + id + "/operations/" + user).status, 200u);
    // Saved under a second name and loaded afresh, so the check sees what this save wrote. The
    // stray operation is still in the project, yet it holds back neither the preset nor the tool.
    file = saved(id, "released.vlrn");
    ASSERT_TRUE(file);
    // Both lists must be empty: releasing the preset alone would leave its tool behind.
    EXPECT_TRUE(file->tool_preset_snapshot().empty());
    EXPECT_TRUE(file->tools().empty());
}

// One project is carried through all the routes, so each step starts from the result of the one
// before: the new order of the sides and the value given to Inner are relied on further down.
TEST_F(OperationsApi, EditRoutesThroughTheServer) {
    const fs::path file = two_sided_file("edits.vlrn");
    const std::string id = open(file);
    std::map<std::string, std::string> ids;
    // The names in the file are all different, so each can serve as a key for its id.
    for (const Json& record : client_->get("/projects/" + id + "/operations").json())
        ids[record["name"]] = record["id"];
    const std::string top = ids["Top"], bottom = ids["Bottom"], group = ids["Group"],
                      inner = ids["Inner"];
    const std::string ops = "/projects/" + id + "/operations";
    // Opened after the project and before its first edit, so that the events of the edits are seen
    // from the start.
    EventStream stream(server_->port());
    stream.subscribe_project(id);

    // The root's children: a null group; a nested group: its id.
    const auto answer =
        client_->post(ops + ":reorder", Json{{"order", Json{bottom, top}}, {"group_id", nullptr}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const auto event = stream.next_of_type("operation_order.changed");
    ASSERT_TRUE(event);
    // Both members are compared: the parent, null for the root, and the complete new order, Bottom
    // first.
    EXPECT_EQ((*event)["data"], (Json{{"group_id", nullptr}, {"order", Json{bottom, top}}}));
    ASSERT_EQ(
        client_->post(ops + ":reorder", Json{{"order", Json{group}}, {"group_id", top}}).status,
        200u);
    const auto nested = stream.next_of_type("operation_order.changed");
    ASSERT_TRUE(nested);
    // Reordering one child to the same place is still answered and announced, which is how the
    // group id of a nested parent is seen.
    EXPECT_EQ((*nested)["data"]["group_id"], top);

    // A disabled group disables its whole subtree.
    ASSERT_EQ(client_->request("PUT", ops + "/" + top + "/enabled", R"({"enabled":false})").status,
              200u);
    const auto disabled = stream.next_of_type("operation.enabled.changed");
    ASSERT_TRUE(disabled);
    // The map holds Top itself and what lies below it at any depth. Bottom is not in it, because
    // its effective state did not change.
    EXPECT_EQ((*disabled)["data"]["effective_enabled"],
              (Json{{top, false}, {group, false}, {inner, false}}));

    // A bag with an unknown key changes nothing, not even its good key.
    ASSERT_EQ(client_->request("PATCH", ops + "/" + inner + "/properties", R"({"startDepth":1.5})")
                  .status,
              200u);
    // The reference for the next two steps: the refused edit must leave it as it is, and the batch
    // must add exactly 2.
    const int64_t patched = revision(id);
    // The edit's own two events may still be on their way: wait for them
    // (skipping the earlier ones) rather than dropping what is queued now.
    ASSERT_TRUE(stream.next_of_type("operation.properties.changed"));
    // Once this event is read, the stream holds nothing of the first edit, and the next_types()
    // call below meets the events of the batch first.
    ASSERT_TRUE(stream.next_of_type("project.undo.state.changed"));
    // The good key carries a new value, 3 in place of 1.5. If keys were applied one at a time, the
    // read that follows would find 3.
    const auto unknown = client_->request("PATCH", ops + "/" + inner + "/properties",
                                          R"({"startDepth":3,"bogus":1})");
    EXPECT_EQ(unknown.status, 422u);
    EXPECT_EQ(unknown.json()["message"], "unknown property: bogus");
    EXPECT_EQ(client_->get(ops + "/" + inner).json()["properties"]["startDepth"], 1.5);
    EXPECT_EQ(revision(id), patched);

    // A batch is one step and one event.
    const auto once = client_->post(
        ops + ":setProperties",
        Json{{"operations",
              Json::array({Json{{"id", inner}, {"properties", {{"stepover", 0.3}}}}})}});
    ASSERT_EQ(once.status, 200u) << once.body;
    EXPECT_EQ(once.json()["revision"], patched + 2);  // its event, then the undo state
    // The plural `operations.properties.changed` is the event of the batch route; the PATCH of one
    // operation sends the singular form.
    EXPECT_EQ(next_types(stream, 2), (std::vector<std::string>{"operations.properties.changed",
                                                               "project.undo.state.changed"}));
    ASSERT_EQ(client_->post("/projects/" + id + "/undo").status, 200u);
    const auto undone = stream.next_of_type("operations.properties.changed");
    ASSERT_TRUE(undone);
    // Undo reports the earlier state of the changed key alone. The null says that stepover had no
    // value of its own before, and startDepth, set by another step, is not mentioned.
    EXPECT_EQ((*undone)["data"]["changes"][0]["properties"], (Json{{"stepover", nullptr}}));
    // Puts the batch back, so the project goes on with its last edit applied.
    ASSERT_EQ(client_->post("/projects/" + id + "/redo").status, 200u);

    // A copied group: the top copy "(copy)", the nested ones "(Copy)".
    ASSERT_EQ(client_->post(ops + "/" + group + ":duplicate").status, 200u);
    const auto copied = stream.next_of_type("operation.duplicated");
    ASSERT_TRUE(copied);
    // The event carries the copy itself, under its new name.
    EXPECT_EQ((*copied)["data"]["operation"]["name"], "Group (copy)");
    std::vector<std::string> names;
    for (const Json& record : client_->get(ops).json())
        names.push_back(record["name"]);
    // The copy stands directly after its original, inside Top and with its own contents. Bottom
    // leads because of the reorder at the start.
    EXPECT_EQ(names, (std::vector<std::string>{"Bottom", "Top", "Group", "Inner", "Group (copy)",
                                               "Inner (Copy)"}));

    // A stale If-Match: a bad body still answers first, a good one 409;
    // a body over 32 MiB is refused by the transport. Nothing changes.
    const int64_t now = revision(id);
    velloran_server::testing::RequestOptions stale;
    // Revision 1 is long past after the edits above, so this condition cannot hold.
    stale.if_match = "1";
    // An order of 5 is malformed, and the 422 shows that the body is checked before the revision.
    EXPECT_EQ(client_->post(ops + ":reorder", Json{{"order", 5}}, stale).status, 422u);
    // The same route with an order that is well formed, so the outdated revision is the reason
    // left for a refusal.
    const auto conflict =
        client_->post(ops + ":reorder", Json{{"order", Json{bottom, top}}}, stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(conflict.json()["code"], "revision_conflict");
    std::string huge = R"({"name":")";
    // Makes the name alone 33 MiB long, inside JSON that is otherwise complete.
    huge.append(33u << 20, 'a');
    huge += R"("})";
    EXPECT_EQ(client_->request("POST", ops + "/" + inner + "/rename", std::move(huge)).status,
              413u);
    // Both reorders and the oversized rename must have left the project at the same revision.
    EXPECT_EQ(revision(id), now);
}

// The tree is changed step by step, and the listing after each stage is compared as a whole. It
// starts as A with C inside, beside B. C is then moved into B, B is deleted and C comes out to the
// root, and an undo puts B back around C.
TEST_F(OperationsApi, GroupRoutesThroughTheServer) {
    // One-sided: the listing, a group under the root, one inside it.
    const std::string plain = new_project();
    const std::string groups = "/projects/" + plain + "/groups";
    EXPECT_EQ(client_->get(groups).body, "[]");
    EventStream stream(server_->port());
    stream.subscribe_project(plain);
    // Creates a group and takes its id from the event, which it removes from the stream on the
    // way. The calls must therefore stay in step with the reads of `group.created` that follow.
    const auto made = [&](const Json& body) -> std::string {
        const auto answer = client_->post(groups, body);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        const auto event = stream.next_of_type("group.created");
        EXPECT_TRUE(event);
        return event ? (*event)["data"]["node"]["id"].get<std::string>() : std::string();
    };
    const std::string a = made(Json{{"name", "A"}});
    // The fraction is there to show the conversion: 1200.9 is cut to 1200 and not rounded to 1201,
    // as the listing confirms.
    const std::string b = made(Json{{"name", "B"}, {"properties", {{"rpm", 1200.9}}}});
    const std::string c = made(Json{{"name", "C"}, {"parent_group_id", a}});
    std::vector<std::string> listed;
    for (const Json& record : client_->get(groups).json())
        listed.push_back(record["id"]);
    // Depth first: C was created last but comes directly after its parent A.
    EXPECT_EQ(listed, (std::vector<std::string>{a, c, b}));
    // Index 2 is B, by the order just checked.
    EXPECT_EQ(client_->get(groups).json()[2]["rpm"], 1200);

    // Undo and redo of the last create: one id throughout.
    const std::string undo = "/projects/" + plain + "/undo";
    const std::string redo = "/projects/" + plain + "/redo";
    ASSERT_EQ(client_->post(undo).status, 200u);
    const auto undone = stream.next_of_type("group.deleted");
    ASSERT_TRUE(undone);
    // The undo of a creation is announced as a deletion. The group was empty, so no children are
    // reported as detached.
    EXPECT_EQ((*undone)["data"],
              (Json{{"group_id", c}, {"detached_operation_ids", Json::array()}}));
    ASSERT_EQ(client_->post(redo).status, 200u);
    const auto redone = stream.next_of_type("group.created");
    ASSERT_TRUE(redone);
    // The group comes back under its old id, so references that a client holds to it stay good.
    EXPECT_EQ((*redone)["data"]["node"]["id"], c);
    EXPECT_EQ((*redone)["data"]["node"]["parent_group_id"], a);

    // An operation in C, then C moved into B: the event resolves it.
    const auto created = create(plain, Json{{"type", "pocket"}, {"parent_group_id", c}});
    // Gives the group something inside it, so the move that follows has an operation to report on.
    ASSERT_EQ(created.status, 200u) << created.body;
    const auto operation = stream.next_of_type("operation.created");
    ASSERT_TRUE(operation);
    const std::string pocket = (*operation)["data"]["operation"]["id"];
    // A group is moved through the operations route: the id in the path is that of C, and the body
    // names its new parent.
    ASSERT_EQ(client_
                  ->request("PUT", "/projects/" + plain + "/operations/" + c + "/group",
                            Json{{"group_id", b}}.dump())
                  .status,
              200u);
    const auto moved = stream.next_of_type("operation.group.changed");
    ASSERT_TRUE(moved);
    EXPECT_EQ((*moved)["data"]["parent_group_id"], b);
    // Moving a group can change what its operations inherit, so the event lists them by id. The
    // pocket is the single entry; the moved group itself is not among them.
    ASSERT_TRUE((*moved)["data"]["resolved"].contains(pocket));
    EXPECT_EQ((*moved)["data"]["resolved"].size(), 1u);
    // B into C (now inside B) would lose the tree: refused.
    const int64_t before = revision(plain);
    const auto cycle = client_->request("PUT", "/projects/" + plain + "/operations/" + b + "/group",
                                        Json{{"group_id", c}}.dump());
    // The message names the group that was to be moved, not the target.
    EXPECT_EQ(cycle.status, 422u);
    EXPECT_EQ(cycle.json()["message"],
              "Group 'B' cannot be moved into itself or into a group inside it");

    // Refusals through the transport leave the revision.
    const auto unknown =
        client_->request("PATCH", groups + "/" + b + "/properties", R"({"rpm":12000,"bogus":1})");
    // The bag is refused as a whole although its rpm is a valid override.
    EXPECT_EQ(unknown.status, 422u);
    EXPECT_EQ(unknown.json()["message"], "unknown group override: bogus");
    // The id belongs to an existing operation, but the groups route accepts groups alone and
    // answers as for an unknown id.
    EXPECT_EQ(
        client_->request("PATCH", groups + "/" + pocket + "/properties", "{}").json()["message"],
        "no such group: " + pocket);
    std::string huge = R"({"name":")";
    huge.append(33u << 20, 'a');
    huge += R"("})";
    EXPECT_EQ(client_->request("POST", groups, std::move(huge)).status, 413u);
    velloran_server::testing::RequestOptions stale;
    stale.if_match = "1";
    // A blank name is refused with 422 even when the revision is outdated; the valid name on the
    // next line gets as far as the 409.
    EXPECT_EQ(client_->post(groups, Json{{"name", "  "}}, stale).status, 422u);
    EXPECT_EQ(client_->post(groups, Json{{"name", "N"}}, stale).status, 409u);
    // The refused move, the unknown override, the oversized body and both outdated requests are
    // covered together.
    EXPECT_EQ(revision(plain), before);

    // Deleting B moves C up to the root's end.
    ASSERT_EQ(client_->request("DELETE", groups + "/" + b).status, 200u);
    const auto deleted = stream.next_of_type("group.deleted");
    ASSERT_TRUE(deleted);
    // The list names direct children, and a group counts as one: C is in it, while the pocket
    // inside C is not, because it stays where it was.
    EXPECT_EQ((*deleted)["data"]["detached_operation_ids"], Json{c});
    listed.clear();
    for (const Json& record : client_->get(groups).json())
        listed.push_back(record["id"]);
    // C is now at the root, after A.
    EXPECT_EQ(listed, (std::vector<std::string>{a, c}));
    ASSERT_EQ(client_->post(undo).status, 200u);
    const auto back = stream.next_of_type("group.created");
    ASSERT_TRUE(back);
    // The undo brings B back with C inside it again, and the event lists that child so that a
    // client can rebuild the branch.
    EXPECT_EQ((*back)["data"]["group"]["child_ids"], Json{c});
    listed.clear();
    for (const Json& record : client_->get(groups).json())
        listed.push_back(record["id"]);
    // Depth first again: B follows A at the root, and C is listed under B.
    EXPECT_EQ(listed, (std::vector<std::string>{a, b, c}));

    // Two-sided: a group without a parent lands in Top; Top stays.
    const std::string sides = open(two_sided_file("groups.vlrn"));
    std::string top;
    for (const Json& record : client_->get("/projects/" + sides + "/operations").json()) {
        if (record["name"] == "Top")
            top = record["id"];
    }
    ASSERT_EQ(client_->post("/projects/" + sides + "/groups", Json{{"name", "Finish"}}).status,
              200u);
    // Set after `records` is filled, because it will point into that variable.
    const Json* finish = nullptr;
    const Json records = client_->get("/projects/" + sides + "/operations").json();
    finish = record_named(records, "Finish");
    ASSERT_TRUE(finish);
    // The same rule as for operations: without a parent, a new group in a two-sided project
    // belongs to Top.
    EXPECT_EQ((*finish)["parent_group_id"], top);
    // The groups route protects a side with the same status and message as the operations route.
    const auto side = client_->request("DELETE", "/projects/" + sides + "/groups/" + top);
    EXPECT_EQ(side.status, 422u);
    EXPECT_EQ(side.json()["message"], "Top cannot be deleted: it holds one side of the stock");
}

// How many "Autosaved" lines the output holds.
size_t autosaved_lines(const std::string& output) {
    size_t count = 0;
    // Each search starts one character after the last hit, so a hit is not counted twice. The
    // trailing blank is part of what is looked for.
    for (size_t at = output.find("Autosaved "); at != std::string::npos;
         at = output.find("Autosaved ", at + 1))
        ++count;
    return count;
}

// The built server on a HOME the test keeps, so that a second run finds
// what the first left; debug logging shows each journal write.
std::unique_ptr<ServerProcess> server_on(const fs::path& home) {
    // The environment is written out in full, so HOME points at the test's folder and not at that
    // of the user running it.
    std::vector<std::string> env{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                 "VELLORAN_LOG=debug"};
    // The sanitizer options must be handed on by name, because the server gets just the variables
    // in this list. A variable that is not set is left out.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    // Port 0 lets the system choose a free one, and the library file lies in the kept folder, so a
    // second run opens the same library.
    auto process = std::make_unique<ServerProcess>(
        VELLORAN_EXE,
        std::vector<std::string>{"--server", "--port", "0", "--library-db",
                                 (home / "lib" / "library.db").string()},
        env);
    // An ASSERT cannot be used in a function that returns a value. Throwing ends the test and
    // shows what the server printed.
    if (!process->wait_for_port(std::chrono::seconds(60)))
        throw std::runtime_error("no listening line:\n" + process->output());
    return process;
}

// Operations created in bursts, each burst acknowledged and followed by a
// pause for its journal write; the server killed with SIGKILL just after
// the second burst's write was due. Restarted on the same HOME, the file
// offers its journal, and the restored project holds every operation
// acknowledged before the last "Autosaved" line, whole operations only.
TEST(OperationsCrash, ARestoredJournalHoldsTheAcknowledgedOperations) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBursts = 3;
    constexpr int kPerBurst = 3;
    // The time from the last change to the journal write that the test counts on. The kill is
    // placed by it, and the wait for a normal write allows 20 seconds more.
    constexpr auto kAutosaveDelay = std::chrono::seconds(5);
    // A new random name for each run, so runs side by side do not meet and no earlier journal is
    // found.
    const fs::path home =
        fs::temp_directory_path() / ("velloran-crash-" + Uuid::new_v4().to_string());
    fs::create_directories(home / "lib");
    const fs::path file = home / "crash.vlrn";

    int acked = 0;
    // The lower bound for what must survive: the operations known to have been acknowledged before
    // a write that the output confirms.
    int acked_at_last_write = 0;
    {
        // The first server lives in this block, so it is gone before the second is started on the
        // same folder.
        auto server = server_on(home);
        HttpClient client(server->port());
        const auto created = client.post("/projects:new", Json{{"name", "Crash"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        // The project needs a file of its own before the crash, since the second run finds the
        // journal by opening that path.
        ASSERT_EQ(client.post("/projects/" + id + ":save", Json{{"path", file.string()}}).status,
                  200u);
        // Writes already logged by now are not those of the bursts; they are subtracted by
        // comparing with this count.
        size_t writes = autosaved_lines(server->output());
        for (int burst = 1; burst <= kBursts; ++burst) {
            int64_t last = 0;
            for (int i = 0; i < kPerBurst; ++i) {
                // The names are numbered in the order of acknowledgement, op-1, op-2 and so on, so
                // the restored list can be checked for gaps.
                const auto answer = client.post(
                    "/projects/" + id + "/operations",
                    Json{{"type", "pocket"}, {"name", "op-" + std::to_string(acked + 1)}});
                ASSERT_EQ(answer.status, 200u) << answer.body;
                // Each acknowledgement must carry a higher revision than the one before it in the
                // burst.
                ASSERT_GT(answer.json()["revision"].get<int64_t>(), last);
                last = answer.json()["revision"];
                ++acked;
            }
            // The time is taken at the last acknowledgement, as the delay of the write is measured
            // from there.
            const auto last_ack = Clock::now();
            // The loop ends here with 6 operations acknowledged: 3 from the first burst, whose
            // write was waited for, and 3 whose write is in doubt.
            if (burst == 2) {
                // Killed around the write: its line may or may not come.
                std::this_thread::sleep_until(last_ack + kAutosaveDelay +
                                              std::chrono::milliseconds(30));
                server->kill();
                break;
            }
            const auto until = last_ack + kAutosaveDelay + std::chrono::seconds(20);
            // Polls the output every 20 ms until a new line appears, for at most 5 + 20 = 25
            // seconds, so a slow machine does not fail a write that is merely late.
            while (autosaved_lines(server->output()) == writes && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_GT(autosaved_lines(server->output()), writes) << server->output();
            writes = autosaved_lines(server->output());
            // The write came after the whole burst had been acknowledged, so all operations so far
            // are counted as kept.
            acked_at_last_write = acked;
        }
        // A line written before the kill is a fact of the run.
        if (autosaved_lines(server->output()) > writes)
            acked_at_last_write = acked;
    }

    auto server = server_on(home);
    HttpClient client(server->port());
    const auto offered = client.post("/projects:open", Json{{"path", file.string()}});
    // Opening the file without a choice is refused as long as a journal exists, so the client has
    // to say what to do with it.
    ASSERT_EQ(offered.status, 409u) << offered.body;
    EXPECT_EQ(offered.json()["code"], "recovery_available");
    // The same request with the choice made. `include_state` puts the operations into the answer,
    // so no second read is needed.
    const auto restored = client.post(
        "/projects:open",
        Json{{"path", file.string()}, {"recovery", "restore"}, {"include_state", true}});
    ASSERT_EQ(restored.status, 201u) << restored.body;
    std::vector<std::string> names;
    const Json state = restored.json();
    for (const Json& record : state["operations"])
        names.push_back(record["name"]);
    const int held = static_cast<int>(names.size());
    // The names must be op-1, op-2 and so on in order. The journal may end early, but it may not
    // lack an operation in the middle or hold one twice.
    for (int i = 0; i < held; ++i)
        EXPECT_EQ(names[static_cast<size_t>(i)], "op-" + std::to_string(i + 1));
    // Two outcomes are in order: without a line for the second write at least 3 operations are
    // held, with one all 6. The upper bound rules out anything that was not acknowledged.
    EXPECT_GE(held, acked_at_last_write);
    EXPECT_LE(held, acked);
    // Makes sure that the lower bound above means something: with 0 an empty restored project
    // would pass.
    EXPECT_GE(acked_at_last_write, kPerBurst);
    // The second server is stopped in the ordinary way and must end with exit code 0, before its
    // folder is removed.
    EXPECT_EQ(server->stop(), 0);
    std::error_code ignored;
    // The form with an error code does not throw, so trouble while cleaning up does not fail the
    // test.
    fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace velloran::operations_api_test
