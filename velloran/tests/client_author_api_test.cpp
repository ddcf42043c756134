// The API as the author of a new client meets it, through the built server
// run alone: members a client leaves out take the values a user means, ids
// that name nothing are refused, the revision to send with the next write
// is the one the last answer gave, the document's server is where the
// routes answer, one spelling of a machine's id serves every route, a new
// project starts on a router.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "lib_base/uuid.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::client_author_api_test {
namespace {

using velloran_server::testing::EventStream;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::RequestOptions;

std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// A 10 mm square with its corner at the origin.
std::string square_dxf() {
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(0, 0, 10, 0) + dxf_line(10, 0, 10, 10) +
           dxf_line(10, 10, 0, 10) + dxf_line(0, 10, 0, 0) + "0\nENDSEC\n0\nEOF\n";
}

class ClientAuthor : public velloran::test_support::EventsTest {
  protected:
    void SetUp() override {
        EventsTest::SetUp();
        id_ = follow_new_project(Json::object());
        ASSERT_FALSE(id_.empty());
        const auto imported =
            client_->post(project() + "/parts:import-dxf", Json{{"content", square_dxf()}});
        ASSERT_EQ(imported.status, 200u) << imported.body;
        const auto event = events_->next_of_type("part.imported");
        ASSERT_TRUE(event);
        part_ = (*event)["data"]["part_id"];
        path_ = (*event)["data"]["paths"][0]["id"];
    }
    std::string project() const { return "/projects/" + id_; }
    std::string part() const { return project() + "/parts/" + part_; }
    Json state() { return client_->get(project()).json(); }
    int64_t revision() { return state()["revision"]; }
    HttpResponse put(const std::string& target, const Json& body,
                     const RequestOptions& options = {}) {
        return client_->request("PUT", target, body.dump(), options);
    }
    // The smallest x any segment of the square reaches.
    double square_left() {
        const Json geometry = client_->get(part() + "/paths/" + path_ + "/geometry").json();
        double left = 1e300;
        for (const Json& segment : geometry["segments"]) {
            for (const char* end : {"start", "end"}) {
                if (segment.contains(end))
                    left = std::min(left, segment[end]["x"].get<double>());
            }
        }
        return left;
    }
    // The id of the library machine of that name.
    std::string library_machine(const std::string& name) {
        for (const Json& machine : client_->get("/machines").json()) {
            if (machine["name"] == name)
                return machine["id"];
        }
        ADD_FAILURE() << "no library machine " << name;
        return "";
    }

    std::string id_;
    std::string part_;
    std::string path_;
};

// A client moves the drawing with a modifier holding only its type and its
// move: the layer acts, at the part's own size, and pushing it again with
// `enabled` false leaves the drawing where it was.
TEST_F(ClientAuthor, AModifierSentWithoutItsOptionalMembersActs) {
    ASSERT_DOUBLE_EQ(square_left(), 0.0);
    const auto pushed =
        client_->post(part() + "/modifiers", Json{{"type", "transform"}, {"translate_x", 10}});
    ASSERT_EQ(pushed.status, 200u) << pushed.body;
    const auto changed = events_->next_of_type("part.modifiers.changed");
    ASSERT_TRUE(changed);
    const Json layer = (*changed)["data"]["part"]["modifier"];
    EXPECT_EQ(layer["enabled"], true);
    EXPECT_EQ(layer["scale"], 1);
    EXPECT_DOUBLE_EQ(square_left(), 10.0);

    const auto off = client_->request(
        "PATCH", part() + "/modifiers/0",
        Json{{"type", "transform"}, {"translate_x", 10}, {"enabled", false}}.dump());
    ASSERT_EQ(off.status, 200u) << off.body;
    EXPECT_DOUBLE_EQ(square_left(), 0.0);

    const auto mirrored = client_->request("PATCH", part() + "/modifiers/0",
                                           Json{{"type", "flip"}, {"axis", "X"}}.dump());
    ASSERT_EQ(mirrored.status, 200u) << mirrored.body;
    EXPECT_EQ(client_->get(part()).json()["modifier"]["enabled"], true);
}

// An operation, or an operation's new target, on a path the project does
// not hold is refused naming the id; nothing is created or changed.
TEST_F(ClientAuthor, AnOperationOnAPathTheProjectDoesNotHoldIsRefused) {
    const std::string stranger = lib_base::Uuid::new_v4().to_string();
    const int64_t before = revision();
    struct Case {
        std::string method;
        std::string target;
        Json body;
        std::string message;
    };
    const std::vector<Case> refused = {
        {"POST", project() + "/operations",
         Json{{"type", "pocket"}, {"edge", {{"path_id", stranger}}}},
         "edge.path_id names no path of this project: " + stranger},
        {"POST", project() + "/operations",
         Json{{"type", "pocket"},
              {"edge", {{"path_id", path_}}},
              {"islands", Json::array({Json{{"path_id", stranger}}})}},
         "islands[].path_id names no path of this project: " + stranger},
        {"POST", project() + "/operations:batch",
         Json{{"operations",
               Json::array({Json{{"type", "contour"}, {"edge", {{"path_id", path_}}}},
                            Json{{"type", "contour"}, {"edge", {{"path_id", stranger}}}}})}},
         "edge.path_id names no path of this project: " + stranger},
    };
    for (const Case& c : refused) {
        const auto answer = client_->request(c.method, c.target, c.body.dump());
        EXPECT_EQ(answer.status, 422u) << c.body.dump() << ": " << answer.body;
        EXPECT_EQ(answer.json()["message"], c.message) << c.body.dump();
    }
    EXPECT_EQ(client_->get(project() + "/operations").json(), Json::array());
    EXPECT_EQ(revision(), before);

    const auto made = client_->post(project() + "/operations",
                                    Json{{"type", "contour"}, {"edge", {{"path_id", path_}}}});
    ASSERT_EQ(made.status, 200u) << made.body;
    const auto created = events_->next_of_type("operation.created");
    ASSERT_TRUE(created);
    const std::string op = (*created)["data"]["operation"]["id"];
    const int64_t at = revision();
    const auto retarget =
        put(project() + "/operations/" + op + "/target", Json{{"edge", {{"path_id", stranger}}}});
    EXPECT_EQ(retarget.status, 422u) << retarget.body;
    EXPECT_EQ(retarget.json()["message"],
              "edge.path_id names no path of this project: " + stranger);
    EXPECT_EQ(revision(), at);
    EXPECT_EQ(client_->get(project() + "/operations/" + op).json()["edge"]["path_id"], path_);
}

// One write may publish more than one event, each raising the revision: a
// client takes the revision of each answer (its body and header agree) as
// the If-Match of its next write, and finds the write's last event on the
// stream under that revision.
TEST_F(ClientAuthor, EachAnswerNamesTheRevisionForTheNextWrite) {
    const std::vector<std::pair<std::string, Json>> writes = {
        {"/setup/notes", {{"notes", "first"}}},
        {"/setup/material", {{"material", "Oak"}}},
        {"/setup/clearance", {{"clearance", 4}}},
        {"/setup/notes", {{"notes", nullptr}}},
    };
    int64_t at = revision();
    for (const auto& [route, body] : writes) {
        RequestOptions options;
        options.if_match = std::to_string(at);
        const auto answer = put(project() + route, body, options);
        ASSERT_EQ(answer.status, 200u) << route << ": " << answer.body;
        const int64_t acknowledged = answer.json()["revision"];
        EXPECT_EQ(answer.header("X-Project-Revision"), std::to_string(acknowledged));
        EXPECT_GT(acknowledged, at);
        const auto last = events_->next_matching([&](const Json& frame) {
            return frame.value("revision", int64_t{-1}) >= acknowledged;
        });
        ASSERT_TRUE(last) << route;
        EXPECT_EQ((*last)["revision"], acknowledged) << route;
        EXPECT_EQ((*last)["type"], "project.undo.state.changed") << route;
        at = acknowledged;
    }
    // A revision the project has moved past is refused with the current one.
    RequestOptions stale;
    stale.if_match = std::to_string(at - 1);
    const auto conflict = put(project() + "/setup/notes", Json{{"notes", "late"}}, stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(conflict.json()["current_revision"], at);
    // The document says what a client may rely on.
    const std::string told = client_->get("/openapi.json").json()["info"]["description"];
    EXPECT_EQ(told.find("grows by one per successful mutation"), std::string::npos);
    EXPECT_NE(told.find("must not predict the next revision"), std::string::npos);
}

// A client generated from the document asks its server URL plus a path:
// the REST routes answer there, and so does the event stream.
TEST_F(ClientAuthor, TheDocumentsServerIsWhereItsRoutesAnswer) {
    const Json document = client_->get("/openapi.json").json();
    ASSERT_EQ(document["servers"].size(), 1u);
    const std::string url = document["servers"][0]["url"];
    const std::string origin = "http://localhost:8787";
    ASSERT_TRUE(url.starts_with(origin)) << url;
    const std::string base = url.substr(origin.size());
    EXPECT_EQ(client_->get(base + "/projects").status, 200u);
    EXPECT_EQ(client_->get(base + "/projects/" + id_).status, 200u);
    EXPECT_EQ(client_->get(base + "/machines").status, 200u);
    ASSERT_TRUE(document["paths"].contains(base + "/v1/events"));
    EXPECT_EQ(document["paths"][base + "/v1/events"]["get"]["operationId"], "subscribeEvents");
    // EventStream connects to /v1/events: the stream of this test runs there.
    EXPECT_TRUE(events_->close_code() == std::nullopt);
}

// `machine_id` names the machine for a new project as for the machine
// route; the older `machineId` still reads.
TEST_F(ClientAuthor, OneSpellingNamesTheMachineEverywhere) {
    const std::string haas = library_machine("Haas VF-4");
    ASSERT_FALSE(haas.empty());
    for (const char* key : {"machine_id", "machineId"}) {
        const auto created = client_->post("/projects:new", Json{{key, haas}});
        ASSERT_EQ(created.status, 201u) << created.body;
        EXPECT_EQ(created.json()["machine_id"], haas) << key;
    }
    const auto missing = client_->post(
        "/projects:new", Json{{"machine_id", "00000000-0000-4000-8000-000000000000"}});
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.json()["message"], "no machine: 00000000-0000-4000-8000-000000000000");
    const auto set = put(project() + "/setup/machine", Json{{"machine_id", haas}});
    ASSERT_EQ(set.status, 200u) << set.body;
    EXPECT_EQ(state()["machine_id"], haas);
    const Json body = client_->get("/openapi.json")
                          .json()["paths"]["/projects:new"]["post"]["requestBody"]["content"]
                                 ["application/json"]["schema"]["properties"];
    EXPECT_TRUE(body.contains("machine_id"));
    EXPECT_EQ(body["machineId"]["deprecated"], true);
}

// A project made without naming a machine starts on the library's router,
// as the defaults say, not on an unconfigured placeholder or on the laser
// the list names first; once the user chooses a default machine, new
// projects start on that one.
TEST_F(ClientAuthor, ANewProjectWithoutAMachineStartsOnTheShippedRouter) {
    const Json defaults = client_->get("/projects:defaults").json();
    ASSERT_TRUE(defaults["machine_id"].is_string()) << defaults.dump();
    const std::string router = defaults["machine_id"];
    const Json machine = client_->get("/machines/" + router).json();
    EXPECT_EQ(machine["name"], "Default CNC Router");
    EXPECT_EQ(machine["supports_spindle"], true);
    EXPECT_EQ(machine["supports_laser"], false);
    EXPECT_EQ(state()["machine_id"], router);

    const std::string altmill = library_machine("Sienci AltMill (4x4)");
    ASSERT_EQ(client_->post("/machines/" + altmill + ":make-default").status, 204u);
    EXPECT_EQ(client_->get("/projects:defaults").json()["machine_id"], altmill);
    const auto created = client_->post("/projects:new");
    ASSERT_EQ(created.status, 201u) << created.body;
    EXPECT_EQ(created.json()["machine_id"], altmill);
}

}  // namespace
}  // namespace velloran::client_author_api_test
