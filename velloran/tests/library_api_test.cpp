// The library's machines and materials as a client meets them: the built
// server run alone with a fresh HOME, machines and materials listed,
// created, edited, made the default, reset and deleted over HTTP, with the
// library events read from the library channel and the project events of
// the open projects that use them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_client.hpp"

namespace velloran::library_api_test {
namespace {

using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// The shipped router of the library's seed data.
constexpr const char* kShippedRouter = "d0000002-0000-0000-0000-000000000001";

// Both creating and editing send this body, so a PUT replaces the record with the same speeds and
// work area and changes just the name. The 8000 to 24000 range also serves as the base for the
// crossed-range case further down.
Json machine_body(const std::string& name) {
    return Json{{"name", name},
                {"min_rpm", 8000},
                {"max_rpm", 24000},
                {"max_feed_rate", 4000},
                {"work_area", {{"x", 600}, {"y", 400}, {"z", 90}}}};
}

// Each test gets a server process of its own, so machines made by one test can't show up in
// another's listing or events.
class LibraryApi : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server has to run first: the client and the stream both need the port it listens on.
        server_ = ServerProcess::start_server(VELLORAN_EXE);
        client_ = std::make_unique<HttpClient>(server_->port());
        library_ = std::make_unique<EventStream>(server_->port());
        // Subscribing before the test body runs means that the event of its very first change is
        // already listened for.
        library_->subscribe_channel("library");
    }
    void TearDown() override {
        // The stream and the client go before the server is told to stop, so neither is still in
        // use while it shuts down. The exit code is part of every test: anything but 0 fails it
        // and prints the server's output.
        library_.reset();
        client_.reset();
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << server_->output();
        }
    }

    // Creates a machine; its id from the answer's Location, checked against
    // the created event.
    std::string create_machine(const std::string& name) {
        const HttpResponse created = client_->post("/machines", machine_body(name));
        EXPECT_EQ(created.status, 204u) << created.body;
        const auto location = created.header("Location");
        EXPECT_TRUE(location);
        // The id is what follows the prefix, so "/machines/abc" gives "abc". Without the header
        // the id stays empty and the failed expectation above has already marked the test.
        const std::string id = location ? location->substr(std::string("/machines/").size()) : "";
        // Matching on the id as well as the type ties the event to this very machine, not to
        // another one created earlier in the test.
        const auto event = library_->next_matching([&](const Json& frame) {
            return frame["type"] == "library.machine.created" &&
                   frame["data"]["machine"]["id"] == id;
        });
        EXPECT_TRUE(event) << "no created event for " << id;
        if (event) {
            EXPECT_EQ((*event)["data"]["machine"]["enabled"], true);
            EXPECT_EQ((*event)["data"]["machine"]["name"], name);
        }
        return id;
    }
    // Without an argument the body carries no machineId at all, which is how the materials test
    // makes its projects.
    std::string new_project(const std::optional<std::string>& machine = std::nullopt) {
        Json body = {{"name", "Sign"}};
        if (machine)
            body["machineId"] = *machine;
        const HttpResponse created = client_->post("/projects:new", body);
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.json()["id"];
    }
    Json project(const std::string& id) { return client_->get("/projects/" + id).json(); }
    // Every call asks the server again, so a test that compares revisions must store the old
    // number before it makes the change.
    int64_t revision(const std::string& id) { return project(id)["revision"]; }

    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<EventStream> library_;
};

// The steps build on each other. Alpha is put to use by a project, made the default, replaced as
// default by zeta and then deleted; zeta, the default from then on, later stands in for a user's
// own machine in the refusals. Moving a step changes what the later ones find.
TEST_F(LibraryApi, MachinesThroughTheirRoutes) {
    const std::string zeta = create_machine("Zeta");
    const std::string alpha = create_machine("alpha");

    // Binary name order: a capital Z before a small a.
    const HttpResponse listed = client_->get("/machines");
    ASSERT_EQ(listed.status, 200u);
    std::vector<std::string> ids;
    for (const Json& record : listed.json())
        ids.push_back(record["id"]);
    // Positions in the list stand for the order served. Both must be found before they are
    // compared, since a missing alpha would give the end iterator and let the order check pass.
    const auto z = std::find(ids.begin(), ids.end(), zeta);
    const auto a = std::find(ids.begin(), ids.end(), alpha);
    ASSERT_NE(z, ids.end());
    ASSERT_NE(a, ids.end());
    EXPECT_LT(z, a);

    // An edit of the machine an open, clean project uses reaches it: one
    // setup event and the dirty announcement, nothing to undo.
    const std::string used = new_project(alpha);
    // This stream opens after the project is made and before the edit, so what it reads next comes
    // from the edit.
    EventStream events(server_->port());
    events.subscribe_project(used);
    const int64_t clean = revision(used);
    const HttpResponse put =
        client_->request("PUT", "/machines/" + alpha, machine_body("alpha mk2").dump());
    ASSERT_EQ(put.status, 204u) << put.body;
    const auto updated = library_->next_of_type("library.machine.updated");
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)["data"]["machine"]["name"], "alpha mk2");
    const auto setup = events.next_of_type("project.setup.changed");
    ASSERT_TRUE(setup);
    // Two steps are counted from the clean revision: if it was 5, the setup event carries 6, the
    // dirty announcement 7, and the project then reads 7.
    EXPECT_EQ((*setup)["revision"], clean + 1);
    // The whole object is compared, so an extra field fails too: the project hears which machine
    // changed, not its new name. The extra parentheses keep the macro from splitting the argument
    // at commas inside the braces.
    EXPECT_EQ((*setup)["data"], (Json{{"machine_id", alpha}}));
    const auto dirty = events.next_of_type("project.persistence.changed");
    ASSERT_TRUE(dirty);
    EXPECT_EQ((*dirty)["revision"], clean + 2);
    EXPECT_EQ(revision(used), clean + 2);
    EXPECT_NE(client_->post("/projects/" + used + "/undo").status, 200u);

    // Make-default of a disabled machine: the former default is announced
    // first, no longer the default, then the new one.
    ASSERT_EQ(client_->post("/machines/" + alpha + ":make-default").status, 204u);
    // Alpha's rise to default is read off here, so that it isn't mistaken for the later update in
    // which alpha stops being the default.
    ASSERT_TRUE(library_->next_matching([&](const Json& frame) {
        return frame["type"] == "library.machine.updated" &&
               frame["data"]["machine"]["id"] == alpha &&
               frame["data"]["machine"]["is_default_machine"] == true;
    }));
    ASSERT_EQ(client_->post("/machines/" + zeta + ":disable").status, 204u);
    ASSERT_TRUE(library_->next_matching([&](const Json& frame) {
        return frame["data"]["machine"]["id"] == zeta &&
               frame["data"]["machine"]["enabled"] == false;
    }));
    ASSERT_EQ(client_->post("/machines/" + zeta + ":make-default").status, 204u);
    // Two reads in a row, with no filter on the id, are what pins the order of the two
    // announcements.
    const auto former = library_->next_of_type("library.machine.updated");
    ASSERT_TRUE(former);
    EXPECT_EQ((*former)["data"]["machine"]["id"], alpha);
    EXPECT_EQ((*former)["data"]["machine"]["is_default_machine"], false);
    const auto made = library_->next_of_type("library.machine.updated");
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["data"]["machine"]["id"], zeta);
    EXPECT_EQ((*made)["data"]["machine"]["is_default_machine"], true);
    // Zeta was disabled just above, so making it the default must also have enabled it again.
    EXPECT_EQ((*made)["data"]["machine"]["enabled"], true);
    const HttpResponse refused = client_->post("/machines/" + zeta + ":disable");
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.json()["code"], "default_machine");

    // A delete of the machine the project uses: refused unless forced with
    // "true" in any case; the project keeps its machine.
    const int64_t before = revision(used);
    for (const char* query : {"", "?force=1", "?force=yes"}) {
        const HttpResponse conflict = client_->request("DELETE", "/machines/" + alpha + query);
        EXPECT_EQ(conflict.status, 409u) << query;
        EXPECT_EQ(conflict.json()["code"], "referential_conflict");
        EXPECT_EQ(
            conflict.json()["references"],
            (Json::array({{{"project_id", used}, {"kind", "project_machine"}, {"id", used}}})));
    }
    const HttpResponse forced = client_->request("DELETE", "/machines/" + alpha + "?force=TRUE");
    ASSERT_EQ(forced.status, 204u) << forced.body;
    const auto deleted = library_->next_of_type("library.machine.deleted");
    ASSERT_TRUE(deleted);
    EXPECT_EQ((*deleted)["data"]["machine_id"], alpha);
    // Forcing doesn't hide the conflict: the event still lists the one reference that was
    // overridden.
    EXPECT_EQ((*deleted)["data"]["references"].size(), 1u);
    EXPECT_EQ(client_->get("/machines/" + alpha).status, 404u);
    const Json kept = project(used);
    // The project goes on naming an id that now answers 404, and its revision hasn't moved.
    EXPECT_EQ(kept["machine_id"], alpha);
    EXPECT_EQ(kept["revision"], before);

    // Resetting an edited shipped machine restores it.
    const std::string shipped = std::string("/machines/") + kShippedRouter;
    ASSERT_EQ(client_->request("PUT", shipped, machine_body("My router").dump()).status, 204u);
    Json edited = client_->get(shipped).json();
    EXPECT_EQ(edited["name"], "My router");
    // The meta flag is_default marks a shipped record. It is not is_default_machine, which belongs
    // to zeta at this point.
    EXPECT_EQ(edited["meta"], (Json{{"is_default", true}, {"is_user_modified", true}}));
    ASSERT_EQ(client_->post(shipped + ":reset").status, 204u);
    // The edit above concerns the same machine, so the id alone could match its event; the
    // restored name singles out the reset.
    const auto reset = library_->next_matching([&](const Json& frame) {
        return frame["type"] == "library.machine.updated" &&
               frame["data"]["machine"]["id"] == kShippedRouter &&
               frame["data"]["machine"]["name"] == "Default CNC Router";
    });
    ASSERT_TRUE(reset);
    const Json restored = client_->get(shipped).json();
    EXPECT_EQ(restored["name"], "Default CNC Router");
    EXPECT_EQ(restored["meta"], (Json{{"is_default", true}, {"is_user_modified", false}}));
    EXPECT_EQ(restored, (*reset)["data"]["machine"]);

    // Refusals change nothing.
    const std::string library_before = client_->get("/machines").body;
    EXPECT_EQ(client_->post("/machines", Json::array()).status, 400u);
    const HttpResponse no_name = client_->post("/machines", Json{{"name", " "}});
    EXPECT_EQ(no_name.status, 422u);
    EXPECT_EQ(no_name.json()["message"], "name is required");
    // The other fields are valid, which leaves work_area as the one fault. The braces hold bare
    // numbers, so they become a JSON array, not the object with x, y and z that machine_body
    // sends.
    const HttpResponse vec3 = client_->post("/machines", Json{{"name", "V"},
                                                              {"min_rpm", 1},
                                                              {"max_rpm", 2},
                                                              {"max_feed_rate", 3},
                                                              {"work_area", {1, 2, 3}}});
    EXPECT_EQ(vec3.status, 422u);
    EXPECT_EQ(vec3.json()["message"], "work_area must be a Vec3");
    // A speed range whose ends are crossed, by a new machine or an edit.
    Json crossed = machine_body("Crossed");
    // One above the maximum of 24000 is the smallest whole number that crosses the range.
    crossed["min_rpm"] = 24001;
    for (const auto& [method, target] :
         {std::pair<std::string, std::string>{"POST", "/machines"}, {"PUT", "/machines/" + zeta}}) {
        const HttpResponse answer = client_->request(method, target, crossed.dump());
        EXPECT_EQ(answer.status, 422u) << method;
        EXPECT_EQ(answer.json()["code"], "validation_failed") << method;
        EXPECT_EQ(answer.json()["message"], "min_rpm must not be above max_rpm") << method;
    }
    const HttpResponse user_reset = client_->post("/machines/" + zeta + ":reset");
    EXPECT_EQ(user_reset.status, 422u);
    EXPECT_EQ(user_reset.json()["code"], "not_a_default");
    EXPECT_EQ(client_->get("/machines/abc").json()["message"], "no such machine");
    // The body is 34,603,008 spaces. It must be turned away for its size with 413, not with the
    // 400 or 422 that the malformed bodies above get.
    EXPECT_EQ(client_->request("POST", "/machines", std::string(33 * 1024 * 1024, ' ')).status,
              413u);
    EXPECT_EQ(client_->get("/machines").body, library_before);
}

TEST_F(LibraryApi, MaterialsAndAForcedDelete) {
    // Each pair is what is sent and what is read back. Case is folded, so "WOOD" becomes "wood",
    // but a leading space isn't trimmed and a number isn't refused: both are stored as null.
    const std::vector<std::pair<Json, Json>> categories = {
        {"WOOD", "wood"}, {" wood", nullptr}, {7, nullptr}};
    std::string teak;
    for (const auto& [sent, shown] : categories) {
        const HttpResponse created =
            client_->post("/materials", Json{{"name", "Teak"}, {"category", sent}});
        ASSERT_EQ(created.status, 204u) << created.body;
        const std::string id =
            created.header("Location")->substr(std::string("/materials/").size());
        const Json record = client_->get("/materials/" + id).json();
        EXPECT_EQ(record["category"], shown) << sent.dump();
        EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
        const auto event = library_->next_of_type("library.material.created");
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["data"]["material"], record);
        // All three materials are named Teak; the first one's id is kept for the delete.
        if (teak.empty())
            teak = id;
    }
    const HttpResponse blank = client_->post("/materials", Json{{"name", "  "}});
    EXPECT_EQ(blank.status, 422u);
    EXPECT_EQ(blank.json()["message"], "name is required");

    // Two projects on Teak; a forced delete empties both.
    const std::vector<std::string> projects = {new_project(), new_project()};
    // One stream follows both projects, so their frames may arrive mixed and are told apart by
    // project_id.
    EventStream events(server_->port());
    for (const std::string& p : projects)
        events.subscribe_project(p);
    for (const std::string& p : projects) {
        ASSERT_EQ(client_
                      ->request("PUT", "/projects/" + p + "/setup/material",
                                Json{{"material", "Teak"}}.dump())
                      .status,
                  200u);
    }
    const HttpResponse conflict = client_->request("DELETE", "/materials/" + teak);
    ASSERT_EQ(conflict.status, 409u);
    // The projects were given the material by name, while the delete goes by id; both must still
    // be counted as references.
    EXPECT_EQ(conflict.json()["references"].size(), 2u);
    std::vector<int64_t> before;
    for (const std::string& p : projects)
        before.push_back(revision(p));
    ASSERT_EQ(client_->request("DELETE", "/materials/" + teak + "?force=true").status, 204u);
    // The projects are cleared one after the other, in no set order.
    std::map<std::string, Json> cleared;
    // Frames are keyed by project, so a second frame for the same project doesn't end the loop
    // early. Filtering on a null material passes over the events from setting Teak.
    while (cleared.size() < projects.size()) {
        const auto frame = events.next_matching([](const Json& f) {
            return f["type"] == "project.setup.changed" && f["data"] == Json{{"material", nullptr}};
        });
        ASSERT_TRUE(frame) << cleared.size();
        cleared[(*frame)["project_id"]] = *frame;
    }
    for (size_t i = 0; i < projects.size(); ++i) {
        ASSERT_TRUE(cleared.contains(projects[i]));
        // Clearing takes one step: a project at revision 4 before the delete must announce 5.
        EXPECT_EQ(cleared[projects[i]]["revision"], before[i] + 1);
        EXPECT_EQ(project(projects[i])["material"], "");
    }
    const auto deleted = library_->next_of_type("library.material.deleted");
    ASSERT_TRUE(deleted);
    EXPECT_EQ((*deleted)["data"]["material_id"], teak);
}

}  // namespace
}  // namespace velloran::library_api_test
