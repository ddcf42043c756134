#pragma once
// The window's wait for the server it has just started in its own process:
// the launch returns as soon as the server's threads run, and the window
// may talk to it only once GET /health answers. Generic over the launch
// result, so this library links no server code: the handle needs a `port`
// and releasing it stops the server; the error needs `to_string()`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "velloran_client/rest/client.hpp"

namespace velloran_client::rest {

struct ServerWaitSettings {
    // The working client's options (the window's own).
    ClientOptions client_options = window_client_options();
    // Probing stops after this long; the pause schedule stays.
    Duration bound = std::chrono::seconds(30);
    // How the pauses are taken and time is read (tests replace both).
    std::function<void(Duration)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The pause before the probe after `pause`: doubled, at most 500 ms.
inline constexpr Duration kFirstHealthPause = std::chrono::milliseconds(20);
inline constexpr Duration kLongestHealthPause = std::chrono::milliseconds(500);

// Builds the client of "http://localhost:<port>" and calls fetch_health
// until it succeeds (any status text), pausing 20, 40, 80 ... 500, 500 ms
// after each failure, which is dropped unreported. The client, or "the
// server on port <port> did not answer GET /health within <bound>" once
// the bound has passed.
[[nodiscard]] std::expected<std::shared_ptr<const ApiClient>, std::string> probe_until_healthy(
    uint16_t port, const ServerWaitSettings& settings);

template <class Server>
struct WaitedServer {
    Server server;
    std::shared_ptr<const ApiClient> client;
};

// A launch error comes back as its text, unchanged, with no probe; a server
// that never answers is released (which stops it) before the failure
// returns.
template <class Server, class LaunchError>
[[nodiscard]] std::expected<WaitedServer<Server>, std::string> wait_for_server(
    std::expected<Server, LaunchError> launched,
    const ServerWaitSettings& settings = ServerWaitSettings()) {
    if (!launched) {
        return std::unexpected(launched.error().to_string());
    }
    Server server = std::move(*launched);
    auto client = probe_until_healthy(server.port, settings);
    if (!client) {
        { Server stopped = std::move(server); }
        return std::unexpected(std::move(client.error()));
    }
    return WaitedServer<Server>{std::move(server), std::move(*client)};
}

}  // namespace velloran_client::rest
