#pragma once
// The embedded server of the window: built, bound and served inside the
// window's process on a run time of its own, and stopped again at the
// window's shutdown.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "lib_service/address.hpp"
#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/launch/config.hpp"
#include "velloran_server/launch/runtime.hpp"
#include "velloran_server/server/build.hpp"

namespace velloran_server::launch {

// The window's handle of the server it runs. Every part but `port` is taken
// out by stop_server; dropping the handle stops it too.
struct EmbeddedServer {
    std::unique_ptr<ServerRuntime> runtime;
    // The temporary library database the launch made, when the caller gave
    // no library path.
    std::optional<std::filesystem::path> temp_library_db;
    std::optional<server::BuiltServer> parts;
    // The port the server listens on (the system's choice for port 0).
    uint16_t port = 0;

    EmbeddedServer() = default;
    EmbeddedServer(EmbeddedServer&& other) noexcept;
    EmbeddedServer& operator=(EmbeddedServer&&) noexcept;
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;
    ~EmbeddedServer();
};

// The configuration both starters build a server from, with `library_db`.
ServerConfig starter_config(std::filesystem::path library_db);

// "server.token" beside the library database.
std::filesystem::path token_path_for(const std::filesystem::path& library_db);

// Builds the server, starts its run time, binds `bind_address`, issues the
// token (none for a loopback address) and starts serving. Blocks the
// calling thread until the listeners are bound; must not be called on a
// thread of a run time. Fails with an InvalidState error: "cannot build the
// server: {}", "cannot start the server runtime: {}", "cannot bind {}: {}"
// or "cannot write {}: {}", having released what it made.
[[nodiscard]] std::expected<EmbeddedServer, core::exceptions::ServerError> launch_server(
    const lib_service::SocketAddress& bind_address,
    std::optional<std::filesystem::path> library_db);

// Stops accepting, shuts the run time down within its limit and deletes the
// temporary library database. Leaves "server.token" in place; a second call
// does nothing. Reports nothing.
void stop_server(EmbeddedServer& server);

}  // namespace velloran_server::launch
