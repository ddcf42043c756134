// The REST calls against the real server: the built `velloran --server
// --port 0` run as a user runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "lib_base/uuid.hpp"
#include "rest_support.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "test_client.hpp"
#include "velloran_client/records/diagnostics.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/diagnostics.hpp"
#include "velloran_client/rest/export.hpp"
#include "velloran_client/rest/operations.hpp"
#include "velloran_client/rest/project_state.hpp"
#include "velloran_client/rest/projects.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest_server_test {
namespace {

using Json = nlohmann::ordered_json;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::ServerProcess;

// All tests of the suite share one server process, and projects made by one test may still be open
// in the next. A test must therefore count relative to a number taken beforehand, look its project
// up by id, or give its files unique names, and must not rely on the order in which tests run.
class RestAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() {
        // The server has to exit with 0, and its output is shown if it does not. This is an EXPECT
        // so that the reset below still runs after a bad exit.
        EXPECT_EQ(server_->stop(), 0) << server_->output();
        server_.reset();
    }

    // The port is known only once the server runs, so it is read from the process for every
    // client. The base URL ends in /v1, and the paths in the tests are relative to that. Each call
    // builds a new client with its own attempt counter, which is why tests can compare the counter
    // with small fixed numbers.
    testing::TestClient client() const {
        return testing::test_client("http://localhost:" + std::to_string(server_->port()) + "/v1",
                                    rest::window_client_options());
    }

    // GET of a path; the answer's JSON (null for an empty body).
    static Json get_json(const rest::ApiClient& client, const std::string& path) {
        // The function returns a value, so it cannot use the ASSERT macros. It records the failure
        // with EXPECT and hands back a null, whose size() is 0.
        const auto answer = rest::send_with_retries(client, rest::new_request(client, "GET", path));
        EXPECT_TRUE(answer);
        if (!answer || answer->body.empty()) {
            return nullptr;
        }
        auto value = records::read_json_text(answer->body);
        EXPECT_TRUE(value) << answer->body;
        return value ? *value : Json();
    }

    static std::unique_ptr<ServerProcess> server_;
};

// The static member needs this definition outside the class. It is null until the suite's set-up
// has run.
std::unique_ptr<ServerProcess> RestAgainstServer::server_;

TEST_F(RestAgainstServer, HealthAnswersOk) {
    const auto t = client();
    const auto health = rest::fetch_health(*t.client);
    ASSERT_TRUE(health) << fmt_client_error(health.error());
    EXPECT_EQ(health->status, "ok");
    EXPECT_EQ(t.counter->attempts(), 1);
}

TEST_F(RestAgainstServer, AnUnknownProjectIsNotFoundAfterOneAttempt) {
    const auto t = client();
    // An answer with an error status still counts as a successful send. The caller looks at the
    // status and turns the answer into an error with read_api_error.
    const auto answer = rest::send_with_retries(
        *t.client, rest::new_request(*t.client, "GET", "/projects/p_000000000000"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 404);
    const ClientError error = rest::read_api_error(*answer);
    EXPECT_EQ(error.api.kind, ApiErrorKind::NotFound);
    EXPECT_EQ(error.api.status, 404);
    EXPECT_EQ(fmt_client_error(error), "not_found: no such project: p_000000000000");
    EXPECT_EQ(t.counter->attempts(), 1);
    // A 404 is final: there was one attempt and no pause before another.
    EXPECT_TRUE(t.pauses->empty());
}

TEST_F(RestAgainstServer, OneNewProjectWriteSentTwiceMakesOneProject) {
    const auto t = client();
    // The count is taken first because other tests may have left projects open on the shared
    // server.
    const size_t before = get_json(*t.client, "/projects").size();
    // The write is built once and sent twice unchanged, which lets the server recognise the second
    // as the first. Built anew, the same body would make another project, as the end of this test
    // shows.
    const auto request =
        rest::new_write_request(*t.client, "POST", "/projects:new", Json{{"name", "Once"}});
    ASSERT_TRUE(request);
    const auto first = rest::send_with_retries(*t.client, *request);
    const auto second = rest::send_with_retries(*t.client, *request);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->status, 201) << first->body;
    // The repeated write gets the same 201 as the first, so a client whose first answer was lost
    // cannot tell the difference.
    ASSERT_EQ(second->status, 201) << second->body;
    const Json one = *records::read_json_text(first->body);
    const Json two = *records::read_json_text(second->body);
    EXPECT_EQ(one["id"], two["id"]);
    EXPECT_EQ(one["name"], "Once");
    EXPECT_EQ(get_json(*t.client, "/projects").size(), before + 1);

    // A new call is a new write.
    const auto again =
        rest::send_write_for_ack(*t.client, "POST", "/projects:new", Json{{"name", "Once"}});
    ASSERT_TRUE(again) << fmt_client_error(again.error());
    EXPECT_EQ(get_json(*t.client, "/projects").size(), before + 2);
}

TEST_F(RestAgainstServer, SavingToAPathAcknowledgesTheRevision) {
    const auto t = client();
    // A write without any body is accepted here too; the project then gets no name from this test.
    const auto created = rest::send_with_retries(
        *t.client, *rest::new_write_request(*t.client, "POST", "/projects:new", std::nullopt));
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201) << created->body;
    const std::string id = (*records::read_json_text(created->body))["id"];
    // The unique name makes sure that the first save finds no file in its way, so the refusal
    // further down can only come from that save.
    const std::filesystem::path file =
        server_->home() / ("saved-" + lib_base::new_uuid_string() + ".vlrn");
    const auto ack = rest::send_write_for_ack(*t.client, "POST", "/projects/" + id + ":save",
                                              Json{{"path", file.string()}});
    ASSERT_TRUE(ack) << fmt_client_error(ack.error());
    // The result holds an optional acknowledgement, so success of the call and presence of the
    // acknowledgement are checked one after the other before the revision is read.
    ASSERT_TRUE(*ack);
    EXPECT_TRUE(std::filesystem::exists(file));
    const Json state = get_json(*t.client, "/projects/" + id);
    // The state is read after the save and nothing else writes to this project, so its revision
    // must be the one the save acknowledged.
    EXPECT_EQ((*ack)->revision, state["revision"].get<uint64_t>());
    EXPECT_GT((*ack)->revision, 1u);

    // Saving over it without leave is the server's refusal, read as an error.
    const auto refused = rest::send_write_for_ack(*t.client, "POST", "/projects/" + id + ":save",
                                                  Json{{"path", file.string()}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.status, 409);
    // The client has no kind of its own for this refusal and files it under Other. The server's
    // code is kept in the error, and that is what tells it from other 409 answers.
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::Other);
    EXPECT_EQ(refused.error().api.error->code, "file_exists");
}

// A part of `count` closed 10 mm squares in a row.
std::shared_ptr<rid_uri::part::BasePart> square_part(const std::string& name, int count) {
    // Square i starts at x = 12 * i and is 10 wide, leaving gaps of 2. Three squares cover 0 to
    // 10, 12 to 22 and 24 to 34, which gives the 34 by 10 bounding box the state test expects.
    rid_uri::part::PathMap paths;
    for (int i = 0; i < count; ++i) {
        // The ids are new in each run, so tests take them from the part and compare them sorted.
        const auto id = lib_base::Uuid::new_v4();
        const double x = 12.0 * i;
        const rid_uri::Point3D a{x, 0, 0}, b{x + 10, 0, 0}, c{x + 10, 10, 0}, d{x, 10, 0};
        // The four segments run a, b, c, d and back to a, each starting where the one before
        // ended, as fits a path flagged as closed.
        paths.emplace(id, std::make_shared<rid_uri::path::BasePath>(
                              id, "S" + std::to_string(i),
                              rid_uri::path::SegmentList{rid_uri::path::PathSegment::line(a, b),
                                                         rid_uri::path::PathSegment::line(b, c),
                                                         rid_uri::path::PathSegment::line(c, d),
                                                         rid_uri::path::PathSegment::line(d, a)},
                              true));
    }
    return std::make_shared<rid_uri::part::BasePart>(lib_base::Uuid::new_v4(), name,
                                                     std::move(paths));
}

// The ids of a part's paths as the part lists them.
std::vector<std::string> path_id_texts(const rid_uri::part::Part& part) {
    std::vector<std::string> out;
    for (const auto& [id, path] : part.paths()) {
        out.push_back(id.to_string());
    }
    return out;
}

TEST_F(RestAgainstServer, AProjectStateReadsAsTheServerSentIt) {
    namespace part = rid_uri::part;
    namespace op = rid_uri::operation;
    // The project is built with the library in the test process, saved to a file and then opened
    // by the server. The ids and values known here can so be compared with what comes back over
    // REST.
    auto project = rid_uri::project::Project::create("State", "Oak", {300, 200, 12},
                                                     rid_uri::project::Machine::create("Router"));
    // "Letters" under a transform, under a flip; its paths in nested groups.
    auto letters = square_part("Letters", 3);
    const std::vector<std::string> letter_paths = path_id_texts(*letters);
    auto outer = std::make_shared<part::PathGroup>(lib_base::Uuid::new_v4(), "All");
    // The first path goes into "All" and the second into "Inner" below it, while the third stays
    // in no group. Each group therefore lists one path of its own, not those of its children.
    outer->add_member(letters->paths().begin()->first);
    auto inner = std::make_shared<part::PathGroup>(lib_base::Uuid::new_v4(), "Inner");
    inner->add_member(std::next(letters->paths().begin())->first);
    outer->add_child(inner);
    letters->add_path_group(outer);
    // The arguments after the pivot are the offsets 10 and -5, the scale 2 and the turn of 90
    // degrees. They come back in the same order in the modifier record compared below.
    auto moved =
        part::TransformPart::create(letters, "Move", part::Pivot::custom(3, 4), 10, -5, 2, 90);
    ASSERT_TRUE(moved);
    auto flipped = part::FlipPart::create(
        *moved, "Mirror", part::Pivot::anchored(part::PivotAnchor::Center), part::FlipAxis::Y);
    // Only the outermost layer is added; the transform and the bare part are reached through it.
    // The parts are later read by position, this one at 0 and "Holes" at 1.
    project->add_part(flipped);
    project->add_part(square_part("Holes", 1));
    auto group = op::OperationGroup::create("Roughing");
    ASSERT_TRUE(project->add_operation(group));
    // "Pocket" is added before "Outline", and the test expects the server to list them in that
    // order.
    ASSERT_TRUE(
        group->add_child(op::create_operation("pocket", lib_base::Uuid::new_v4(), "Pocket")));
    ASSERT_TRUE(
        group->add_child(op::create_operation("contour", lib_base::Uuid::new_v4(), "Outline")));
    // "Drill" stands outside the group. Together with the group and its two children that makes
    // the four operations counted at the end, since the group is listed among the operations as
    // well as in the groups.
    ASSERT_TRUE(
        project->add_operation(op::create_operation("drill", lib_base::Uuid::new_v4(), "Drill")));
    const std::filesystem::path file =
        server_->home() / ("state-" + lib_base::new_uuid_string() + ".vlrn");
    ASSERT_TRUE(rid_uri::project::save_project_file(project, file));

    const auto t = client();
    const auto opened = rest::send_with_retries(
        *t.client, *rest::new_write_request(*t.client, "POST", "/projects:open",
                                            Json{{"path", file.string()}}));
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->status, 201) << opened->body;
    const std::string id = (*records::read_json_text(opened->body))["id"];

    // The raw answer is kept because its body is read twice: by the REST reader here, and as a
    // JSON value for the snapshot comparison.
    const auto answer =
        rest::send_with_retries(*t.client, rest::new_request(*t.client, "GET", "/projects/" + id));
    ASSERT_TRUE(answer);
    const auto read = rest::read_project_state_dto(*answer);
    ASSERT_TRUE(read) << fmt_client_error(read.error()) << "\n" << answer->body;
    ASSERT_TRUE(*read);
    // The reference points into the result above, so read must stay alive for as long as state is
    // used.
    const records::ProjectStateDto& state = **read;
    // The same text as a snapshot event's payload reads to the same record.
    const auto snapshot = records::read_project_state_value(Json::parse(answer->body));
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    EXPECT_EQ(*snapshot, state);

    EXPECT_EQ(state.project.id, id);
    EXPECT_EQ(state.project.name, "State");
    EXPECT_EQ(state.project.path, file.string());
    EXPECT_EQ(state.project.material, "Oak");
    EXPECT_EQ(state.project.stock, (records::Vec3{300, 200, 12}));
    // Opening the project made one client; the reads that follow do not add to it. A project just
    // loaded from its file has no unsaved change either.
    EXPECT_EQ(state.project.clients, 1);
    EXPECT_FALSE(state.project.dirty);
    EXPECT_GT(state.project.revision, 0);

    ASSERT_EQ(state.parts.size(), 2u);
    const records::PartStateDto& first = state.parts[0];
    const records::PartDto& top = first.part;
    EXPECT_EQ(top.id, letters->id().to_string());
    EXPECT_EQ(top.name, "Letters");
    // The layers come outermost first: the flip, then the transform, then the bare part without
    // modifier or base. The whole chain is asserted here because the lines below follow these
    // pointers without further checks.
    ASSERT_TRUE(top.modifier && top.base && top.base->modifier && top.base->base);
    EXPECT_EQ(top.modifier->type, "flip");
    EXPECT_EQ(top.modifier->label, "Mirror");
    EXPECT_TRUE(top.modifier->enabled);
    EXPECT_EQ(top.modifier->axis, records::FlipAxis::Y);
    EXPECT_EQ(top.modifier->pivot->anchor, records::PivotAnchor::Center);
    const records::PartDto& middle = *top.base;
    // The layers share the id of the part they wrap, so an id names the part and not one layer of
    // it.
    EXPECT_EQ(middle.id, top.id);
    // A custom pivot carries its coordinates and no anchor, while the flip's anchored pivot above
    // is named by its anchor. The last member is the flip axis, which a transform does not have.
    EXPECT_EQ(*middle.modifier,
              (records::PartModifierDto{"transform", "Move", true, 10.0, -5.0, 2.0, 90.0,
                                        records::PivotDto{std::nullopt, 3.0, 4.0}, std::nullopt}));
    const records::PartDto& bare = *middle.base;
    EXPECT_FALSE(bare.modifier || bare.base);
    ASSERT_TRUE(bare.bbox);
    // The bare part was neither turned nor scaled, so its box can be compared exactly. The turned
    // layers below need a tolerance, as a rotation brings rounding.
    EXPECT_EQ(*bare.bbox, (records::BoundingBoxDto{0, 0, 34, 10}));
    EXPECT_EQ(bare.width, 34.0);
    // The transform scales by 2 and turns a quarter: 20 wide, 68 high.
    ASSERT_TRUE(middle.bbox && top.bbox);
    EXPECT_NEAR(middle.width, 20.0, 1e-9);
    EXPECT_NEAR(middle.height, 68.0, 1e-9);
    EXPECT_NEAR(top.width, 20.0, 1e-9);
    // Every layer repeats the path ids and the groups of the bare part. Both id lists are copied
    // and sorted first, so the order in which the server sends them does not matter.
    for (const records::PartDto* layer : {&top, &middle, &bare}) {
        auto ids = layer->path_ids;
        std::sort(ids.begin(), ids.end());
        auto expected = letter_paths;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
        ASSERT_EQ(layer->path_groups.size(), 1u);
        const records::PathGroupDto& all = layer->path_groups[0];
        EXPECT_EQ(all.id, outer->id().to_string());
        EXPECT_EQ(all.name, "All");
        EXPECT_EQ(all.path_ids.size(), 1u);
        ASSERT_EQ(all.children.size(), 1u);
        EXPECT_EQ(all.children[0].name, "Inner");
    }
    // The paths themselves are sent once for the part, not once for each layer.
    ASSERT_EQ(first.paths.size(), 3u);
    EXPECT_TRUE(first.paths[0].closed);
    EXPECT_EQ(state.parts[1].part.name, "Holes");
    EXPECT_FALSE(state.parts[1].part.modifier);
    EXPECT_EQ(state.parts[1].paths.size(), 1u);

    ASSERT_EQ(state.groups.size(), 1u);
    const records::GroupDto& roughing = state.groups[0];
    EXPECT_EQ(roughing.id, group->id().to_string());
    ASSERT_EQ(state.operations.size(), 4u);
    std::vector<std::string> in_group;
    for (const records::OperationDto& node : state.operations) {
        // Neither the group itself nor "Drill" has this group as its parent, so just the two
        // children are collected.
        if (node.parent_group_id == roughing.id) {
            in_group.push_back(node.name);
        }
    }
    EXPECT_EQ(in_group, (std::vector<std::string>{"Pocket", "Outline"}));
    EXPECT_EQ(roughing.child_ids.size(), 2u);
}

TEST_F(RestAgainstServer, TheNewProjectAnswerReadsAsTheProjectRecord) {
    const auto t = client();
    const auto created = rest::send_with_retries(
        *t.client,
        *rest::new_write_request(*t.client, "POST", "/projects:new", Json{{"name", "Fresh"}}));
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201) << created->body;
    // The answer has to hold this member for the read below to mean anything: it shows that the
    // project record can be read from the full answer of a new project.
    ASSERT_NE(created->body.find("\"operations\""), std::string::npos) << created->body;
    records::TextReader in(created->body);
    records::ProjectDto project;
    // finish() runs only after the record was read, and it demands that nothing is left over
    // behind it.
    ASSERT_TRUE(records::read_project_dto(in, project) && in.finish()) << in.error().message;
    EXPECT_FALSE(project.id.empty());
    EXPECT_EQ(project.name, "Fresh");
    EXPECT_EQ(project.clients, 1);

    const auto answer = rest::send_with_retries(
        *t.client, rest::new_request(*t.client, "GET", "/projects/" + project.id));
    ASSERT_TRUE(answer);
    const auto state = rest::read_project_state_dto(*answer);
    ASSERT_TRUE(state && *state);
    // Nothing changed the project between the two calls, so the record sent on creation and the
    // one inside the state must be equal in every member.
    EXPECT_EQ((*state)->project, project);
}

// DXF is a list of pairs, a group code on one line and its value on the next. Code 0 starts the
// entity, 8 names its layer, 10 and 20 are the x and y of the start, 11 and 21 those of the end.
std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// A 40 x 30 mm rectangle with its corner at (10, 10), as four loose lines.
std::string rectangle_dxf() {
    // Each line starts where the one before ended: (10,10), (50,10), (50,40), (10,40) and back to
    // (10,10). Only so do the four entities bound one closed shape.
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(10, 10, 50, 10) + dxf_line(50, 10, 50, 40) +
           dxf_line(50, 40, 10, 40) + dxf_line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

// A project of a second client: a new project on a 100 x 80 x 12 mm stock
// holding the rectangle imported from DXF and a pocket 3 mm deep inside it
// cut with a flat end mill of the library. The stream follows it.
struct PocketProject {
    std::string id;
    // This stays empty when the set-up stops early, so callers assert that it is filled before
    // they go on.
    std::string pocket_id;
};

// As it returns a value, the function can only record failures with EXPECT and return what it has
// so far. It drives the server through the second client and takes the new ids from the event
// stream, not from the answers to the import and the operation.
PocketProject pocket_project(ServerProcess& server, HttpClient& http, EventStream& events,
                             const std::string& name) {
    PocketProject out;
    const auto created = http.post(
        "/projects:new", Json{{"name", name}, {"stock", Json{{"x", 100}, {"y", 80}, {"z", 12}}}});
    EXPECT_EQ(created.status, 201u) << created.body;
    out.id = created.json()["id"];
    // The subscription comes before the import, so that the events awaited below cannot be sent
    // before the stream listens. It is also the one subscriber that the list of open projects
    // later shows.
    events.subscribe_project(out.id);
    const auto imported =
        http.post("/projects/" + out.id + "/parts:import-dxf", Json{{"content", rectangle_dxf()}});
    EXPECT_EQ(imported.status, 200u) << imported.body;
    const auto part = events.next_of_type("part.imported");
    EXPECT_TRUE(part);
    if (!part) {
        return out;
    }
    const std::string path_id = (*part)["data"]["paths"][0]["id"];
    std::string preset;
    // The preset id is read straight from the server's library file. The database and its
    // statement are closed at the end of this block, before the request that makes the server use
    // the preset.
    if (auto db = rid_uri::library::open_library(server.library_db())) {
        // Ordering by id with a limit of one gives the same preset each time, however many flat
        // end mills the library holds.
        auto stmt = db->prepare(
            "SELECT p.id FROM tool_preset AS p JOIN tool AS t ON t.id = p.tool_id "
            "WHERE t.type = 'flat_endmill' ORDER BY p.id LIMIT 1");
        EXPECT_TRUE(stmt && stmt->step().value_or(false));
        preset = stmt ? std::get<std::string>(stmt->value_at(0).value()) : "";
    }
    // The depth is negative because z points up from the top of the stock: -3 is 3 mm down, and
    // the same -3 is found again in the moves and in the exported program.
    const auto pocket = http.post("/projects/" + out.id + "/operations",
                                  Json{{"type", "pocket"},
                                       {"name", "Pocket"},
                                       {"tool_preset_id", preset},
                                       {"edge", Json{{"path_id", path_id}}},
                                       {"properties", Json{{"endDepth", -3}}}});
    EXPECT_EQ(pocket.status, 200u) << pocket.body;
    const auto made = events.next_of_type("operation.created");
    EXPECT_TRUE(made);
    if (made) {
        out.pocket_id = (*made)["data"]["operation"]["id"];
    }
    return out;
}

TEST_F(RestAgainstServer, OpenProjectsTheirStateOperationsAndRevisions) {
    // These two make the single client and single subscriber expected below. The REST client under
    // test only reads, and that leaves both counts as they are.
    HttpClient other(server_->port());
    EventStream events(server_->port());
    const PocketProject project = pocket_project(*server_, other, events, "Opened elsewhere");
    ASSERT_FALSE(project.pocket_id.empty());

    const auto t = client();
    const auto open = rest::fetch_open_projects(*t.client);
    ASSERT_TRUE(open) << fmt_client_error(open.error());
    // The project is looked up by id because projects of other tests may be listed too. The
    // iterator is checked against end() before it is used.
    const auto listed = std::find_if(open->begin(), open->end(),
                                     [&](const auto& summary) { return summary.id == project.id; });
    ASSERT_NE(listed, open->end());
    EXPECT_EQ(listed->name, "Opened elsewhere");
    EXPECT_EQ(listed->clients, 1);
    EXPECT_EQ(listed->subscribers, 1);
    // The project was never saved, so it has unsaved changes and no path.
    EXPECT_TRUE(listed->dirty);
    EXPECT_FALSE(listed->path);

    // The state is what getProject sends, read the same way from its text.
    const auto state = rest::fetch_project_state(*t.client, project.id);
    ASSERT_TRUE(state) << fmt_client_error(state.error());
    const auto sent = other.get("/projects/" + project.id);
    ASSERT_EQ(sent.status, 200u);
    const auto expected = records::read_project_state_value(sent.json());
    ASSERT_TRUE(expected) << expected.error().message;
    EXPECT_EQ(*state, *expected);
    EXPECT_EQ(state->project.revision, listed->revision);
    ASSERT_EQ(state->parts.size(), 1u);

    const auto operations = rest::fetch_operations_with_revision(*t.client, project.id);
    ASSERT_TRUE(operations) << fmt_client_error(operations.error());
    // The list, the state and the header of the operations answer must agree on one revision. They
    // can, because nothing writes to the project between these reads.
    EXPECT_EQ(operations->revision, state->project.revision);
    EXPECT_EQ(operations->operations, state->operations);
    ASSERT_EQ(operations->operations.size(), 1u);
    EXPECT_EQ(operations->operations[0].id, project.pocket_id);
    EXPECT_EQ(operations->operations[0].type, "pocket");

    const auto revision = rest::server_project_revision(*t.client, project.id);
    ASSERT_TRUE(revision) << fmt_client_error(revision.error());
    EXPECT_EQ(*revision, state->project.revision);
    // The probe finds no such id in the list and fails with the client's own words. The operations
    // call below puts the same id into its path, and there it is the server that answers not
    // found.
    const auto unknown = rest::server_project_revision(*t.client, "p_000000000000");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(fmt_client_error(unknown.error()),
              "project p_000000000000 is not open on the server");
    const auto missing = rest::fetch_operations_with_revision(*t.client, "p_000000000000");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().api.kind, ApiErrorKind::NotFound);

    // The pocket's region is the rectangle; a pocket has no surface.
    const auto region = rest::fetch_operation_region(*t.client, project.id, project.pocket_id);
    ASSERT_TRUE(region) << fmt_client_error(region.error());
    ASSERT_TRUE(*region);
    ASSERT_EQ((*region)->polygons.size(), 1u);
    // Four corners mean that the region is the outline itself, with no extra vertices.
    EXPECT_EQ((*region)->polygons[0].vertices.size(), 4u);
    const auto surface = rest::fetch_surface_geometry(*t.client, project.id, project.pocket_id);
    // The server refuses this with a 404, so the call fails. That differs from an empty answer,
    // which would be a success holding no surface.
    ASSERT_FALSE(surface);
    EXPECT_EQ(surface.error().api.kind, ApiErrorKind::NotFound);
    EXPECT_EQ(surface.error().api.status, 404);
}

TEST_F(RestAgainstServer, AToolpathJobItsResultsAndItsExport) {
    HttpClient other(server_->port());
    EventStream events(server_->port());
    const PocketProject project = pocket_project(*server_, other, events, "Panel");
    ASSERT_FALSE(project.pocket_id.empty());
    const auto t = client();

    // Before any job has run there are no statistics, and the server says so with a 409 of its own
    // kind. Validation, by contrast, works already at this point.
    const auto none = rest::fetch_toolpath_stats(*t.client, project.id);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().api.kind, ApiErrorKind::NoToolpath);
    EXPECT_EQ(none.error().api.status, 409);
    const auto before = rest::validate_toolpaths(*t.client, project.id);
    ASSERT_TRUE(before) << fmt_client_error(before.error());

    // The start returns at once; the job runs on and is followed as events.
    ASSERT_TRUE(rest::request_toolpath_job(*t.client, project.id));
    // The wait ends on any of the three final events, not on completion alone. A job that fails or
    // is cancelled then ends the test at once with its frame printed, and does not use up the 120
    // seconds first.
    const auto completed = events.next_matching(
        [](const Json& frame) {
            const Json& type = frame["type"];
            return type == "toolpath.job.completed" || type == "toolpath.job.failed" ||
                   type == "toolpath.job.cancelled";
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(completed);
    ASSERT_EQ((*completed)["type"], "toolpath.job.completed") << completed->dump();
    // The job in the event is the yardstick: the list and the single fetch below must both give
    // this same record.
    const auto from_event = records::read_job_value((*completed)["data"]["job"]);
    ASSERT_TRUE(from_event) << from_event.error().message;

    const auto jobs = rest::fetch_toolpath_jobs(*t.client, project.id);
    ASSERT_TRUE(jobs) << fmt_client_error(jobs.error());
    // The job belongs to a project made for this test, so it is the only one in the list.
    ASSERT_EQ(jobs->size(), 1u);
    EXPECT_EQ((*jobs)[0], *from_event);
    const auto job = rest::fetch_toolpath_job(*t.client, project.id, from_event->id);
    ASSERT_TRUE(job) << fmt_client_error(job.error());
    EXPECT_EQ(*job, *from_event);
    EXPECT_EQ(job->state, "complete");
    EXPECT_EQ(job->project_id, project.id);
    ASSERT_TRUE(job->completed_at);
    EXPECT_LE(job->created_at, *job->completed_at);
    // A time left at zero would pass the comparison with the completion time; this bound rules
    // that out.
    EXPECT_GT(job->created_at.seconds, 1'600'000'000);
    const auto unknown_job = rest::fetch_toolpath_job(*t.client, project.id, "j_none");
    ASSERT_FALSE(unknown_job);
    EXPECT_EQ(unknown_job.error().api.kind, ApiErrorKind::NotFound);

    const auto status = rest::fetch_toolpath_status(*t.client, project.id);
    ASSERT_TRUE(status) << fmt_client_error(status.error());
    EXPECT_EQ(status->state, "ready");
    EXPECT_EQ(status->last_job_id, job->id);
    EXPECT_GT(status->effective_voxel_resolution, 0.0);

    const auto stats = rest::fetch_toolpath_stats(*t.client, project.id);
    ASSERT_TRUE(stats) << fmt_client_error(stats.error());
    EXPECT_GT(stats->total_cutting_distance_mm, 0.0);
    EXPECT_GT(stats->cutting_moves, 0);

    const auto geometry = rest::fetch_toolpath_geometry(*t.client, project.id, std::nullopt);
    ASSERT_TRUE(geometry) << fmt_client_error(geometry.error());
    ASSERT_FALSE(geometry->moves.empty());
    size_t cuts = 0;
    for (const records::ToolMoveDto& move : geometry->moves) {
        // Only linear moves below the top of the stock are cuts. Other moves may pass outside the
        // rectangle, so the bounds below do not hold for them.
        if (move.type != "linear" || move.target.z >= 0.0) {
            continue;
        }
        ++cuts;
        EXPECT_TRUE(move.positional);
        EXPECT_GE(move.target.x, -1e-6);
        // The rectangle was drawn from x 10 to 50, but here x runs from 0 to 40: its 40 mm of
        // width, counted from its left edge. The small margin on each bound allows for rounding.
        EXPECT_LE(move.target.x, 40.0 + 1e-6);
        EXPECT_GE(move.target.z, -3.0 - 1e-6);
    }
    // If no move passed the filter, the loop would check nothing and still succeed, so at least
    // one cut is required.
    EXPECT_GT(cuts, 0u);
    const auto front =
        rest::fetch_toolpath_geometry(*t.client, project.id, rest::ToolpathSide::Front);
    ASSERT_TRUE(front) << fmt_client_error(front.error());

    // Whether there are collisions is left open; what counts is that the real server's pages can
    // be read to the end.
    const auto collisions = rest::fetch_collision_regions(*t.client, project.id, std::nullopt);
    ASSERT_TRUE(collisions) << fmt_client_error(collisions.error());
    const auto report = rest::validate_toolpaths(*t.client, project.id);
    ASSERT_TRUE(report) << fmt_client_error(report.error());
    for (const auto& issue : report->issues) {
        EXPECT_FALSE(issue.message.empty());
    }

    // The programs with their texts and the setup sheet; without the texts,
    // the summaries alone.
    const auto exported =
        rest::request_gcode_export(*t.client, project.id, {std::nullopt, std::nullopt, true});
    ASSERT_TRUE(exported) << fmt_client_error(exported.error());
    // One pocket cut with one tool gives one program, and it bears the project's name.
    ASSERT_EQ(exported->programs.size(), 1u);
    const records::GcodeProgramDto& program = exported->programs[0];
    EXPECT_EQ(program.name, "Panel");
    EXPECT_EQ(program.tool_type, "rotary");
    ASSERT_TRUE(program.gcode);
    EXPECT_NE(program.gcode->find("Z-3"), std::string::npos);
    EXPECT_EQ(program.summary.units, "mm");
    // The count is one more than the number of line breaks, because the last line has none after
    // it: two lines joined by one break count as 2.
    EXPECT_EQ(
        program.summary.line_count,
        static_cast<uint64_t>(std::count(program.gcode->begin(), program.gcode->end(), '\n') + 1));
    ASSERT_TRUE(program.summary.bounds);
    EXPECT_DOUBLE_EQ(program.summary.bounds->min_z, -3.0);
    EXPECT_EQ(exported->setup_sheet_name, "Panel-setup");
    ASSERT_TRUE(exported->setup_sheet);
    EXPECT_FALSE(exported->setup_sheet->empty());
    // Without options neither the program texts nor the setup sheet are sent. The summary must
    // still equal the one that came with the text, so it does not depend on what was asked for.
    const auto summaries = rest::request_gcode_export(*t.client, project.id, {});
    ASSERT_TRUE(summaries) << fmt_client_error(summaries.error());
    ASSERT_EQ(summaries->programs.size(), 1u);
    EXPECT_FALSE(summaries->programs[0].gcode);
    EXPECT_FALSE(summaries->setup_sheet);
    EXPECT_EQ(summaries->programs[0].summary, program.summary);
    // An unknown datum name is sent on by the client as it stands, and the server refuses it as a
    // validation failure.
    const auto refused =
        rest::request_gcode_export(*t.client, project.id, {"NOWHERE", std::nullopt, true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::ValidationFailed);
}

TEST_F(RestAgainstServer, DiagnosticsWrittenBackReadToTheSameRecord) {
    HttpClient other(server_->port());
    // This makes sure that the diagnostics list at least one project, even when this test runs
    // alone.
    ASSERT_EQ(other.post("/projects:new", Json{{"name", "Diagnosed"}}).status, 201u);
    // A refused call, so that a failed call is listed with its error.
    ASSERT_EQ(other.get("/projects/p_000000000000").status, 404u);

    const auto t = client();
    const auto diagnostics = rest::fetch_diagnostics(*t.client);
    ASSERT_TRUE(diagnostics) << fmt_client_error(diagnostics.error());
    EXPECT_FALSE(diagnostics->server.version.empty());
    EXPECT_FALSE(diagnostics->calls.empty());
    // Other tests make failing calls too, so any 404 with its error will do. It also puts a call
    // with an error into the record that is written and read back below.
    EXPECT_TRUE(std::any_of(
        diagnostics->calls.begin(), diagnostics->calls.end(),
        [](const records::CallDto& call) { return call.status == 404 && call.error.has_value(); }));
    ASSERT_FALSE(diagnostics->projects.empty());
    const std::string written = records::write_diagnostics(*diagnostics);
    const auto again = records::read_diagnostics(written);
    ASSERT_TRUE(again) << again.error().message;
    // Equality of the whole records shows that writing loses nothing the reader knows, the
    // optional error of a call included.
    EXPECT_EQ(*again, *diagnostics);

    // The first project listed may belong to any test of the suite, so only the file's ending and
    // the presence of content are checked, not its name.
    const auto file = rest::fetch_project_file(*t.client, diagnostics->projects[0].project_id);
    ASSERT_TRUE(file) << fmt_client_error(file.error());
    EXPECT_TRUE(file->file_name.ends_with(".vlrn")) << file->file_name;
    EXPECT_FALSE(file->vlrn_base64.empty());
}

}  // namespace
}  // namespace velloran_client::rest_server_test
