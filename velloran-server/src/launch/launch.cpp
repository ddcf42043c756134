#include "velloran_server/launch/launch.hpp"

#include <system_error>

#include <fmt/core.h>

#include "lib_base/uuid.hpp"
#include "lib_service/token.hpp"
#include "velloran_server/launch/limits.hpp"
#include "velloran_server/server/router.hpp"

namespace velloran_server::launch {

using core::exceptions::ServerError;

namespace {

std::unexpected<ServerError> launch_failure(std::string message) {
    return std::unexpected(ServerError::invalid_state(std::move(message)));
}

}  // namespace

EmbeddedServer::EmbeddedServer(EmbeddedServer&& other) noexcept
    : runtime(std::move(other.runtime)),
      temp_library_db(std::exchange(other.temp_library_db, std::nullopt)),
      parts(std::exchange(other.parts, std::nullopt)),
      port(other.port) {}

EmbeddedServer& EmbeddedServer::operator=(EmbeddedServer&& other) noexcept {
    if (this != &other) {
        stop_server(*this);
        runtime = std::move(other.runtime);
        temp_library_db = std::exchange(other.temp_library_db, std::nullopt);
        parts = std::exchange(other.parts, std::nullopt);
        port = other.port;
    }
    return *this;
}

EmbeddedServer::~EmbeddedServer() {
    stop_server(*this);
}

ServerConfig starter_config(std::filesystem::path library_db) {
    return ServerConfig{
        .library_db = std::move(library_db),
        .autosave_delay = kAutosaveDelay,
        .idempotency_ttl = kIdempotencyTtl,
        .idempotency_max_entries = kIdempotencyMaxEntries,
        .idle_ttl = kIdleTtl,
        .reaper_sweep_interval = kReaperSweepInterval,
        .disconnect_grace = kDisconnectGrace,
        .grace_sweep_interval = kGraceSweepInterval,
        .max_body_bytes = kMaxBodyBytes,
        .max_connections = kMaxConnections,
        .body_timeout = kBodyTimeout,
        .body_min_rate = kBodyMinRate,
        .idle_timeout = kIdleTimeout,
    };
}

std::filesystem::path token_path_for(const std::filesystem::path& library_db) {
    if (!library_db.has_filename())
        return library_db / lib_service::kTokenFileName;
    return library_db.parent_path() / lib_service::kTokenFileName;
}

std::expected<EmbeddedServer, ServerError> launch_server(
    const lib_service::SocketAddress& bind_address,
    std::optional<std::filesystem::path> library_db) {
    EmbeddedServer server;
    // 1-2.
    if (!library_db) {
        server.temp_library_db = std::filesystem::temp_directory_path() /
                                 ("velloran-embed-" + lib_base::new_uuid_string() + ".db");
        library_db = server.temp_library_db;
    }
    const auto token_path = token_path_for(*library_db);
    // 3-5.
    const auto config = starter_config(*library_db);
    auto limits = serve_limits_at_start(config);
    if (!limits)
        return launch_failure(fmt::format("cannot build the server: {}", limits.error()));
    const auto started = std::chrono::steady_clock::now();
    auto built = server::build_server(config, started);
    if (!built)
        return launch_failure(
            fmt::format("cannot build the server: {}", built.error().to_string()));
    server.parts = std::move(*built);
    // 6.
    auto runtime = ServerRuntime::start();
    if (!runtime)
        return launch_failure(fmt::format("cannot start the server runtime: {}", runtime.error()));
    server.runtime = std::move(*runtime);
    // 7.
    auto port = server.runtime->bind(bind_address);
    if (!port) {
        return launch_failure(
            fmt::format("cannot bind {}: {}", bind_address.to_string(), port.error()));
    }
    server.port = *port;
    // 8. Only after the bind: a second server that cannot bind leaves the
    // running one's token alone.
    auto token = lib_service::issue_server_token(bind_address, token_path);
    if (!token) {
        return launch_failure(
            fmt::format("cannot write {}: {}", token_path.string(), token.error().message));
    }
    // 10-11.
    auto router = server::finish_router(server.parts->api, server.parts->events,
                                        server.parts->max_body_bytes, server.runtime->pool());
    router = server::with_local_request_guard(std::move(router), server.port, *token,
                                              server::origin_of(bind_address, server.port));
    router = lib_service::with_token_guard(std::move(router), std::move(*token));
    server.runtime->serve(std::move(router), *limits);
    return server;
}

void stop_server(EmbeddedServer& server) {
    // 1. No new connections from here on. The stop sends the event stream's
    // subscribers their going-away close; wait, within the run time's limit,
    // for those closes to end before anything is cut off.
    if (server.runtime) {
        server.runtime->signal_shutdown();
        server.runtime->wait_served(kRuntimeShutdownLimit);
    }
    // 2. The registry, sessions and library stay alive while the router on
    // the run time still refers to them.
    server.parts.reset();
    // 3.
    if (server.runtime) {
        server.runtime->shutdown();
        server.runtime.reset();
    }
    // 4. The database file only; a failure is ignored.
    if (server.temp_library_db) {
        std::error_code ignored;
        std::filesystem::remove(*server.temp_library_db, ignored);
        server.temp_library_db.reset();
    }
}

}  // namespace velloran_server::launch
