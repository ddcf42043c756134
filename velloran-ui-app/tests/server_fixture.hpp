#pragma once
// What the tests over the built server share: the server started once per
// suite, a window client of it, a project made by a second client and a
// session handle over a project on a hand-pumped GUI.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session_support.hpp"
#include "test_client.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/transport.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::server_fixture {

namespace rest = velloran_client::rest;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// A DXF of one closed rectangle from (10, 10) to (50, 40), as four lines.
inline std::string rectangle_dxf() {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    return "0\nSECTION\n2\nENTITIES\n" + line(10, 10, 50, 10) + line(50, 10, 50, 40) +
           line(50, 40, 10, 40) + line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

// Every request a client sends, with its URL cut to the path past the
// client's origin, in the order sent.
class RecordedRequests final : public rest::HttpTransport {
  public:
    RecordedRequests(std::shared_ptr<const rest::HttpTransport> inner, std::string origin)
        : inner_(std::move(inner)), origin_(std::move(origin)) {}
    // Puts a record between the client and its transport.
    static std::shared_ptr<RecordedRequests> install(rest::ApiClient& client) {
        auto recorded = std::make_shared<RecordedRequests>(client.transport, client.origin);
        client.transport = recorded;
        return recorded;
    }

    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        {
            std::lock_guard lock(mutex_);
            rest::PreparedRequest copy = request;
            copy.url = copy.url.substr(origin_.size());
            requests_.push_back(std::move(copy));
        }
        return inner_->execute(request);
    }
    // The requests from `from` on.
    std::vector<rest::PreparedRequest> since(size_t from) const {
        std::lock_guard lock(mutex_);
        return {requests_.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests_.size())),
                requests_.end()};
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

  private:
    std::shared_ptr<const rest::HttpTransport> inner_;
    std::string origin_;
    mutable std::mutex mutex_;
    mutable std::vector<rest::PreparedRequest> requests_;
};

// The built server, started once per suite.
class ServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    static std::string base_url() { return "http://127.0.0.1:" + std::to_string(server_->port()); }

    static std::unique_ptr<ServerProcess> server_;
};

inline std::unique_ptr<ServerProcess> ServerSuite::server_;

// A project's session handle over the server, closed when the test ends.
class ProjectAgainstServer : public ServerSuite {
  protected:
    // A fixture that binds the session elsewhere unbinds it before this runs.
    void TearDown() override {
        if (session_)
            session_->close();
    }

    // A new project of a second client, made from `body` ({"name": …});
    // its id.
    static std::string new_project(const Json& body) {
        HttpClient http(server_->port());
        const auto created = http.post("/projects:new", body);
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.status == 201u ? created.json()["id"].get<std::string>() : std::string();
    }

    // A client with the window's options, of its own: a test may wrap its
    // transport.
    static std::shared_ptr<rest::ApiClient> window_client() {
        return std::make_shared<rest::ApiClient>(
            *rest::new_api_client(base_url(), rest::window_client_options()));
    }

    // Opens the session handle of the project over `replica`, its GUI tasks
    // on `gui_`.
    void open_session(const std::string& project_id, std::shared_ptr<const rest::ApiClient> client,
                      velloran_client::project::ProjectReplica replica) {
        velloran_ui_session::handle::SessionSetup setup;
        setup.project_id = project_id;
        setup.client = std::move(client);
        setup.replica = std::move(replica);
        setup.ui_executor = gui_.executor();
        session_ = velloran_ui_session::handle::open_session_handle(std::move(setup));
    }
    // The same over a new replica of the project (released on close).
    void open_session(const std::string& project_id,
                      const std::shared_ptr<const rest::ApiClient>& client) {
        auto replica = velloran_client::project::open_project_replica(client, project_id, true);
        ASSERT_TRUE(replica) << velloran_client::fmt_client_error(replica.error());
        open_session(project_id, client, std::move(*replica));
    }

    velloran_ui_session::testing::ManualGui gui_;
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session_;
};

}  // namespace velloran_ui_app::server_fixture
