// The REST calls against the real server: the built `velloran --server
// --port 0` run as a user runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lib_base/uuid.hpp"
#include "rest_support.hpp"
#include "test_client.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/rest/client.hpp"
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

}  // namespace
}  // namespace velloran_client
