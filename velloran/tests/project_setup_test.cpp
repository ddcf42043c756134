// The project setup routes as a client meets them: the built server run
// alone, a project holding an imported drawing, each of the seventeen setup
// routes answered with its revision, its project.setup.changed event read
// from /v1/events and its value read back from the project.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "rid_uri/library/library_db.hpp"
#include "test_client.hpp"

namespace velloran::project_setup_test {
namespace {

using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::RequestOptions;

// Builds one LINE entity of a DXF drawing as pairs of lines, a group code and then its value: 8 is
// the layer, 10 and 20 the start point, 11 and 21 the end point. The closing newline lets calls be
// joined directly, as the square below does.
std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

class ProjectSetup : public velloran::test_support::EventsTest {
  protected:
    void SetUp() override {
        EventsTest::SetUp();
        id_ = follow_new_project();
        // A fatal failure in SetUp keeps the test body from running, so no request goes out with
        // an empty id in its path.
        ASSERT_FALSE(id_.empty());
    }

    // Returns the answer unjudged, so that the same helper serves accepted and refused requests.
    // The body is always dumped JSON; a raw body or another project's id has to go through client_
    // directly.
    HttpResponse put(const std::string& route, const Json& body,
                     const RequestOptions& options = {}) {
        return client_->request("PUT", "/projects/" + id_ + "/setup/" + route, body.dump(),
                                options);
    }
    Json state() { return client_->get("/projects/" + id_).json(); }

    std::string id_;
};

TEST_F(ProjectSetup, EverySetupRouteAnswersAndReadsBack) {
    // A 100 x 100 mm square drawn as four LINEs: one closed path.
    const std::string square = "0\nSECTION\n2\nENTITIES\n" + dxf_line(250, 100, 350, 100) +
                               dxf_line(350, 100, 350, 200) + dxf_line(350, 200, 250, 200) +
                               dxf_line(250, 200, 250, 100) + "0\nENDSEC\n0\nEOF\n";
    ASSERT_EQ(client_
                  ->post("/projects/" + id_ + "/parts:import-dxf",
                         Json{{"content", square}, {"preserve_position", true}})
                  .status,
              200u);
    const auto imported = events_->next_of_type("part.imported");
    ASSERT_TRUE(imported);
    // The path's id is known only from this event, and the waste area below has to name a path the
    // project holds.
    const std::string path_id = (*imported)["data"]["paths"][0]["id"];

    // A machine of the server's seeded library.
    auto library = rid_uri::library::open_library(server_->library_db());
    ASSERT_TRUE(library) << library.error().to_string();
    auto statement = library->prepare("SELECT id FROM machine ORDER BY id LIMIT 1").value();
    // A false step means no row: a library without machines fails here, not later with a puzzling
    // answer.
    ASSERT_TRUE(statement.step().value());
    const std::string machine_id = statement.text("id").value().value();

    // Every field is spelled out because the record read back is compared whole at the end.
    // Integers sent still equal reals read back, since JSON numbers compare by value.
    const Json keep_out = {{"id", "6f9619ff-8b86-4011-b42d-00c04fc964ff"},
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
    const Json waste = {{"path_ids", {path_id}}, {"end_depth", -1.5}, {"side", "INSIDE"}};
    // The member is listed beside the route because it can't be derived from it: "machine" sets
    // "machine_id", while "xy-zero" sets "xy_zero".
    struct Step {
        std::string route;
        Json body;
        std::string member;  // of the event, and of the project record
    };
    // The stock comes before two-sided, so the pins checked at the end belong to the 600 x 300
    // stock.
    const std::vector<Step> steps = {
        {"machine", {{"machine_id", machine_id}}, "machine_id"},
        {"material", {{"material", "Walnut"}}, "material"},
        {"stock", {{"x", 600}, {"y", 300}, {"z", 18}}, "stock"},
        {"xy-zero", {{"x", 10}, {"y", 5}}, "xy_zero"},
        {"clearance", {{"clearance", 4}}, "clearance"},
        {"safe-z", {{"safe_z", 12}}, "safe_z"},
        {"skim-lifts", {{"skim_lifts", false}}, "skim_lifts"},
        {"z-datum", {{"z_datum", "SPOILBOARD"}}, "z_datum"},
        {"name", {{"name", "Shelf"}}, "name"},
        {"notes", {{"notes", "glue first"}}, "notes"},
        {"entry-strategy", {{"strategy", {{"type", "ramp"}, {"ramp_angle", 5}}}}, "entry_strategy"},
        {"work-offset", {{"work_offset", "G55"}}, "work_offset"},
        {"back-work-offset", {{"back_work_offset", "G56"}}, "back_work_offset"},
        {"optimization",
         {{"voxel_resolution", 0.5}, {"auto_voxel_resolution", true}},
         "optimization"},
        {"keep-outs", {{"keep_outs", {keep_out}}}, "keep_outs"},
        {"waste-areas", {{"waste_areas", {waste}}}, "waste_areas"},
        {"two-sided", {{"two_sided", {{"turn", "END_FOR_END"}}}}, "two_sided"},
    };
    // The asserts end the test at the first bad step, since each later step counts on the events
    // before it having been read.
    for (const Step& step : steps) {
        const auto answer = put(step.route, step.body);
        ASSERT_EQ(answer.status, 200u) << step.route << ": " << answer.body;
        // If the answer says revision 8, the header says 8, the change event carries 7 and the
        // project then reads 8.
        const int64_t revision = answer.json()["revision"];
        EXPECT_EQ(answer.header("X-Project-Revision"), std::to_string(revision)) << step.route;
        const auto event = events_->next_of_type("project.setup.changed");
        ASSERT_TRUE(event) << step.route;
        // The undo state is announced after the change, within the answer's revision.
        EXPECT_EQ((*event)["revision"], revision - 1) << step.route;
        const Json& data = (*event)["data"];
        // Asserted before the lookup below, because indexing a const object by a missing key is
        // undefined.
        ASSERT_TRUE(data.contains(step.member)) << step.route << ": " << data.dump();
        const Json project = state();
        EXPECT_EQ(project["revision"], revision) << step.route;
        // The record is compared with the event, not with the body sent, as the server may
        // complete a value: two_sided is sent with a turn alone and comes back with a pitch and
        // pins.
        EXPECT_EQ(project[step.member], data[step.member]) << step.route;
    }

    // Read once more after the last step, to show that no later set disturbed an earlier value.
    const Json project = state();
    EXPECT_EQ(project["machine_id"], machine_id);
    EXPECT_EQ(project["stock"], (Json{{"x", 600.0}, {"y", 300.0}, {"z", 18.0}}));
    EXPECT_EQ(project["xy_zero"], (Json{{"x", 10.0}, {"y", 5.0}}));
    EXPECT_EQ(project["entry_strategy"], (Json{{"type", "ramp"}, {"ramp_angle", 5.0}}));
    EXPECT_EQ(project["keep_outs"], Json::array({keep_out}));
    EXPECT_EQ(project["waste_areas"], Json::array({waste}));
    EXPECT_EQ(project["optimization"]["voxel_resolution"], 0.5);
    // The pins on the default pin row for a 600 x 300 stock, and the tree's
    // side groups.
    EXPECT_EQ(project["two_sided"]["pitch"], 435.0);
    // The pins lie symmetrically along X: 82.5 from the left edge and 600 - 82.5 = 517.5, which
    // makes the pitch 517.5 - 82.5 = 435.
    EXPECT_EQ(project["two_sided"]["pins"],
              (Json{{{"x", 82.5}, {"y", 20.0}}, {{"x", 517.5}, {"y", 20.0}}}));
    ASSERT_EQ(project["groups"].size(), 2u);
    EXPECT_EQ(project["groups"][0]["side"], "TOP");

    // Undo after two sets restores the value before the second, in one step
    // with one event.
    for (const int safe_z : {20, 21}) {
        ASSERT_EQ(put("safe-z", Json{{"safe_z", safe_z}}).status, 200u);
        // Each set's event is read here, so the next setup event after the undo is the undo's own.
        const auto set = events_->next_of_type("project.setup.changed");
        ASSERT_TRUE(set);
        EXPECT_EQ((*set)["data"]["safe_z"], safe_z);
    }
    const auto undone = client_->post("/projects/" + id_ + "/undo");
    ASSERT_EQ(undone.status, 200u) << undone.body;
    const auto event = events_->next_of_type("project.setup.changed");
    ASSERT_TRUE(event);
    // The whole data is compared: the undo announces safe_z and nothing else. The value is 20,
    // from the first of the two sets, not the 12 of the table above.
    EXPECT_EQ((*event)["data"], (Json{{"safe_z", 20.0}}));
    EXPECT_EQ(state()["safe_z"], 20.0);
    const auto undo_state = events_->next_of_type("project.undo.state.changed");
    ASSERT_TRUE(undo_state);
    EXPECT_EQ((*undo_state)["data"]["state"]["next_redo_description"], "Set safe Z");
    // Absence can only be shown by waiting, so each passing run spends these 300 ms.
    EXPECT_FALSE(events_->next_of_type("project.setup.changed", std::chrono::milliseconds(300)));
}

TEST_F(ProjectSetup, RefusalsLeaveTheRevision) {
    const int64_t before = state()["revision"];
    RequestOptions stale;
    stale.if_match = "99";
    // This body would be refused for its content too; 409 shows that the stale revision is judged
    // first.
    EXPECT_EQ(put("stock", Json{{"x", 0}}, stale).status, 409u);
    const auto zero = put("stock", Json{{"x", 100}, {"y", 0}, {"z", 18}});
    EXPECT_EQ(zero.status, 422u);
    EXPECT_EQ(zero.json()["message"], "stock dimensions must be positive (got 100.0, 0.0, 18.0)");
    const auto machine = put("machine", Json{{"machine_id", "lathe"}});
    EXPECT_EQ(machine.status, 404u);
    EXPECT_EQ(machine.json()["message"], "no machine: lathe");
    // This project has no imported drawing, so the id, though well formed, names no path.
    const auto missing_path =
        put("keep-outs", Json{{"keep_outs",
                               {{{"shape", "PATH"},
                                 {"path_id", "6f9619ff-8b86-4011-b42d-00c04fc964ff"},
                                 {"top", 10},
                                 {"frame", "WORK"}}}}});
    EXPECT_EQ(missing_path.status, 422u);
    EXPECT_EQ(missing_path.json()["message"],
              "No path 6f9619ff-8b86-4011-b42d-00c04fc964ff in the project");
    // 33 MiB of spaces is not JSON either; 413 shows that the size decides before the content is
    // parsed.
    const auto too_big = client_->request("PUT", "/projects/" + id_ + "/setup/notes",
                                          std::string(33u * 1024 * 1024, ' '));
    EXPECT_EQ(too_big.status, 413u);
    // The body lacks its notes, yet the unknown project is what gets reported.
    EXPECT_EQ(client_->request("PUT", "/projects/not-open/setup/notes", "{}").status, 404u);
    EXPECT_EQ(state()["revision"], before);
}

}  // namespace
}  // namespace velloran::project_setup_test
