#pragma once
// What the tests of the window's library side over the built server share:
// per test, the window's client of the suite's server and a library replica
// over that client, closed when the test ends.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "lib_service/ws_client.hpp"
#include "server_fixture.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/subscription/subscription.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/server_connection.hpp"

namespace velloran_ui_app::library_server_fixture {

namespace client_lib = velloran_client::library;
namespace rest = velloran_client::rest;
using FrameFilter = std::function<bool(const nlohmann::ordered_json&)>;

// The client's connector, with every frame `drop` holds for left out, as a
// replica whose stream lost those events would see it.
inline velloran_client::subscription::Connector dropping_connector(const rest::ApiClient& client,
                                                                   FrameFilter drop) {
    return [inner = velloran_client::subscription::client_connector(client),
            drop = std::move(drop)](lib_service::WsCallbacks callbacks) {
        callbacks.on_frame =
            [on_frame = std::move(callbacks.on_frame),
             drop](const nlohmann::ordered_json& frame) -> std::optional<std::string> {
            if (drop(frame))
                return std::nullopt;
            return on_frame(frame);
        };
        return inner(std::move(callbacks));
    };
}

class LibraryAgainstServer : public server_fixture::ServerSuite {
  protected:
    // Connects as the window does. A fixture that connects otherwise
    // overrides this and calls `connect` itself.
    void SetUp() override { connect(); }
    // A fixture with threads of its own stops them before this runs.
    void TearDown() override {
        if (replica_)
            client_lib::close_library_replica(*replica_);
    }

    // The window's client of the server with `options`, and its library
    // replica; with `drop`, the replica's stream leaves out the frames it
    // holds for.
    void connect(rest::ClientOptions options = rest::window_client_options(),
                 FrameFilter drop = {}) {
        client_ = rest::new_api_client(base_url(), std::move(options));
        client_lib::LibraryReplicaOptions replica_options;
        if (drop)
            replica_options.connector = dropping_connector(*client_, std::move(drop));
        auto replica = client_lib::start_library_replica(client_, std::move(replica_options));
        ASSERT_TRUE(replica) << velloran_client::fmt_client_error(replica.error());
        replica_ = *replica;
    }

    services::ServerConnection connection() const { return {client_, replica_}; }
    // A current-machine service over this connection.
    std::shared_ptr<services::machine::MachineState> connected_machines() const {
        auto machines = std::make_shared<services::machine::MachineState>();
        machines->set_connection(connection());
        return machines;
    }
    client_lib::LibraryReplicaCore& library() const { return *replica_->core(); }

    // Adds a tool through the client; its id (empty, with a failure, when
    // the server refused it).
    std::string create_tool(std::string kind, nlohmann::ordered_json properties) const {
        rest::ToolWriteDto tool;
        tool.kind = std::move(kind);
        tool.properties = std::move(properties);
        auto request = rest::new_tool_write_request(*client_, "POST", rest::kTools, tool);
        EXPECT_TRUE(request);
        if (!request)
            return {};
        const auto answer = rest::send_with_retries(*client_, *request);
        EXPECT_TRUE(answer) << velloran_client::fmt_client_error(answer.error());
        EXPECT_TRUE(answer && rest::is_success(answer->status)) << (answer ? answer->body : "");
        if (!answer)
            return {};
        const auto id = rest::created_id_from_location(answer->headers);
        EXPECT_TRUE(id);
        return id.value_or("");
    }

    std::shared_ptr<const rest::ApiClient> client_;
    std::shared_ptr<client_lib::LibraryReplica> replica_;
};

}  // namespace velloran_ui_app::library_server_fixture
