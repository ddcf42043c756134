// The REST calls against the real server: the built `velloran --server
// --port 0` run as a user runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lib_base/uuid.hpp"
#include "rest_support.hpp"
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
#include "velloran_client/records/field.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/project_state.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client {
namespace {

using Json = nlohmann::ordered_json;
using velloran_server::testing::ServerProcess;

class RestAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() {
        EXPECT_EQ(server_->stop(), 0) << server_->output();
        server_.reset();
    }

    testing::TestClient client() const {
        return testing::test_client("http://localhost:" + std::to_string(server_->port()) + "/v1",
                                    rest::window_client_options());
    }

    // GET of a path; the answer's JSON (null for an empty body).
    static Json get_json(const rest::ApiClient& client, const std::string& path) {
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
    const auto answer = rest::send_with_retries(
        *t.client, rest::new_request(*t.client, "GET", "/projects/p_000000000000"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 404);
    const ClientError error = rest::read_api_error(*answer);
    EXPECT_EQ(error.api.kind, ApiErrorKind::NotFound);
    EXPECT_EQ(error.api.status, 404);
    EXPECT_EQ(fmt_client_error(error), "not_found: no such project: p_000000000000");
    EXPECT_EQ(t.counter->attempts(), 1);
    EXPECT_TRUE(t.pauses->empty());
}

TEST_F(RestAgainstServer, OneNewProjectWriteSentTwiceMakesOneProject) {
    const auto t = client();
    const size_t before = get_json(*t.client, "/projects").size();
    const auto request =
        rest::new_write_request(*t.client, "POST", "/projects:new", Json{{"name", "Once"}});
    ASSERT_TRUE(request);
    const auto first = rest::send_with_retries(*t.client, *request);
    const auto second = rest::send_with_retries(*t.client, *request);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->status, 201) << first->body;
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
    const auto created = rest::send_with_retries(
        *t.client, *rest::new_write_request(*t.client, "POST", "/projects:new", std::nullopt));
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201) << created->body;
    const std::string id = (*records::read_json_text(created->body))["id"];
    const std::filesystem::path file =
        server_->home() / ("saved-" + lib_base::new_uuid_string() + ".vlrn");
    const auto ack = rest::send_write_for_ack(*t.client, "POST", "/projects/" + id + ":save",
                                              Json{{"path", file.string()}});
    ASSERT_TRUE(ack) << fmt_client_error(ack.error());
    ASSERT_TRUE(*ack);
    EXPECT_TRUE(std::filesystem::exists(file));
    const Json state = get_json(*t.client, "/projects/" + id);
    EXPECT_EQ((*ack)->revision, state["revision"].get<uint64_t>());
    EXPECT_GT((*ack)->revision, 1u);

    // Saving over it without leave is the server's refusal, read as an error.
    const auto refused = rest::send_write_for_ack(*t.client, "POST", "/projects/" + id + ":save",
                                                  Json{{"path", file.string()}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.status, 409);
    EXPECT_EQ(refused.error().api.kind, ApiErrorKind::Other);
    EXPECT_EQ(refused.error().api.error->code, "file_exists");
}

// A part of `count` closed 10 mm squares in a row.
std::shared_ptr<rid_uri::part::BasePart> square_part(const std::string& name, int count) {
    rid_uri::part::PathMap paths;
    for (int i = 0; i < count; ++i) {
        const auto id = lib_base::Uuid::new_v4();
        const double x = 12.0 * i;
        const rid_uri::Point3D a{x, 0, 0}, b{x + 10, 0, 0}, c{x + 10, 10, 0}, d{x, 10, 0};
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
    auto project = rid_uri::project::Project::create("State", "Oak", {300, 200, 12},
                                                     rid_uri::project::Machine::create("Router"));
    // "Letters" under a transform, under a flip; its paths in nested groups.
    auto letters = square_part("Letters", 3);
    const std::vector<std::string> letter_paths = path_id_texts(*letters);
    auto outer = std::make_shared<part::PathGroup>(lib_base::Uuid::new_v4(), "All");
    outer->add_member(letters->paths().begin()->first);
    auto inner = std::make_shared<part::PathGroup>(lib_base::Uuid::new_v4(), "Inner");
    inner->add_member(std::next(letters->paths().begin())->first);
    outer->add_child(inner);
    letters->add_path_group(outer);
    auto moved =
        part::TransformPart::create(letters, "Move", part::Pivot::custom(3, 4), 10, -5, 2, 90);
    ASSERT_TRUE(moved);
    auto flipped = part::FlipPart::create(
        *moved, "Mirror", part::Pivot::anchored(part::PivotAnchor::Center), part::FlipAxis::Y);
    project->add_part(flipped);
    project->add_part(square_part("Holes", 1));
    auto group = op::OperationGroup::create("Roughing");
    ASSERT_TRUE(project->add_operation(group));
    ASSERT_TRUE(
        group->add_child(op::create_operation("pocket", lib_base::Uuid::new_v4(), "Pocket")));
    ASSERT_TRUE(
        group->add_child(op::create_operation("contour", lib_base::Uuid::new_v4(), "Outline")));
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

    const auto answer =
        rest::send_with_retries(*t.client, rest::new_request(*t.client, "GET", "/projects/" + id));
    ASSERT_TRUE(answer);
    const auto read = rest::read_project_state_dto(*answer);
    ASSERT_TRUE(read) << fmt_client_error(read.error()) << "\n" << answer->body;
    ASSERT_TRUE(*read);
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
    EXPECT_EQ(state.project.clients, 1);
    EXPECT_FALSE(state.project.dirty);
    EXPECT_GT(state.project.revision, 0);

    ASSERT_EQ(state.parts.size(), 2u);
    const records::PartStateDto& first = state.parts[0];
    const records::PartDto& top = first.part;
    EXPECT_EQ(top.id, letters->id().to_string());
    EXPECT_EQ(top.name, "Letters");
    ASSERT_TRUE(top.modifier && top.base && top.base->modifier && top.base->base);
    EXPECT_EQ(top.modifier->type, "flip");
    EXPECT_EQ(top.modifier->label, "Mirror");
    EXPECT_TRUE(top.modifier->enabled);
    EXPECT_EQ(top.modifier->axis, records::FlipAxis::Y);
    EXPECT_EQ(top.modifier->pivot->anchor, records::PivotAnchor::Center);
    const records::PartDto& middle = *top.base;
    EXPECT_EQ(middle.id, top.id);
    EXPECT_EQ(*middle.modifier,
              (records::PartModifierDto{"transform", "Move", true, 10.0, -5.0, 2.0, 90.0,
                                        records::PivotDto{std::nullopt, 3.0, 4.0}, std::nullopt}));
    const records::PartDto& bare = *middle.base;
    EXPECT_FALSE(bare.modifier || bare.base);
    ASSERT_TRUE(bare.bbox);
    EXPECT_EQ(*bare.bbox, (records::BoundingBoxDto{0, 0, 34, 10}));
    EXPECT_EQ(bare.width, 34.0);
    // The transform scales by 2 and turns a quarter: 20 wide, 68 high.
    ASSERT_TRUE(middle.bbox && top.bbox);
    EXPECT_NEAR(middle.width, 20.0, 1e-9);
    EXPECT_NEAR(middle.height, 68.0, 1e-9);
    EXPECT_NEAR(top.width, 20.0, 1e-9);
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
    ASSERT_NE(created->body.find("\"operations\""), std::string::npos) << created->body;
    records::TextReader in(created->body);
    records::ProjectDto project;
    ASSERT_TRUE(records::read_project_dto(in, project) && in.finish()) << in.error().message;
    EXPECT_FALSE(project.id.empty());
    EXPECT_EQ(project.name, "Fresh");
    EXPECT_EQ(project.clients, 1);

    const auto answer = rest::send_with_retries(
        *t.client, rest::new_request(*t.client, "GET", "/projects/" + project.id));
    ASSERT_TRUE(answer);
    const auto state = rest::read_project_state_dto(*answer);
    ASSERT_TRUE(state && *state);
    EXPECT_EQ((*state)->project, project);
}

}  // namespace
}  // namespace velloran_client
