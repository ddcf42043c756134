#include "velloran/server_only.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <fmt/core.h>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_service/address.hpp"
#include "lib_service/token.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/launch/limits.hpp"
#include "velloran_server/launch/runtime.hpp"
#include "velloran_server/server/build.hpp"
#include "velloran_server/server/router.hpp"

namespace velloran {

namespace {

constexpr std::string_view kServerOnlyTarget = "velloran::server_only";

void write_stderr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The signals that stop the server, blocked in every thread so that the
// waiting loop below receives them.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Waits until a stop signal arrives or the serve task ends by itself.
void wait_for_stop(velloran_server::launch::ServerRuntime& runtime, const sigset_t& stop_set) {
    while (true) {
        const timespec pause{0, 100'000'000};
        if (sigtimedwait(&stop_set, nullptr, &pause) > 0)
            return;
        if (runtime.wait_served(std::chrono::steady_clock::duration::zero()))
            return;
    }
}

// A whole number of 1 or more in an environment variable, or nothing when
// it is unset; a value that is not one is logged and ignored.
std::optional<uint64_t> positive_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    const std::string_view text =
        lib_base::unicode::is_valid_utf8(value) ? lib_base::unicode::trim_white_space(value) : "";
    uint64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || number == 0) {
        lib_base::log::warn(kServerOnlyTarget, "{} must be a whole number above 0; ignored", name);
        return std::nullopt;
    }
    return number;
}

}  // namespace

void lower_limits_from_environment(velloran_server::launch::ServerConfig& config) {
    if (const auto most = positive_from_environment("VELLORAN_MAX_CONNECTIONS"))
        config.max_connections = std::min(config.max_connections, *most);
    if (const auto seconds = positive_from_environment("VELLORAN_BODY_TIMEOUT_S"))
        config.body_timeout.seconds = std::min(config.body_timeout.seconds, *seconds);
    if (const auto seconds = positive_from_environment("VELLORAN_IDLE_TIMEOUT_S"))
        config.idle_timeout.seconds = std::min(config.idle_timeout.seconds, *seconds);
}

std::string listening_line(const lib_service::SocketAddress& bind_address, uint16_t port,
                           const std::filesystem::path& library_db,
                           const std::filesystem::path& token_path) {
    // The loopback default listens on 127.0.0.1 and ::1, which localhost
    // names; any other address (127.0.0.2 too) is named as bound, with where
    // its token is when there is one.
    if (bind_address == lib_service::SocketAddress::v4({127, 0, 0, 1}, bind_address.port)) {
        return fmt::format("Velloran server listening on http://localhost:{} (library DB: {})\n",
                           port, library_db.string());
    }
    auto bound = bind_address;
    bound.port = port;
    if (bind_address.is_loopback()) {
        return fmt::format("Velloran server listening on http://{} (library DB: {})\n",
                           bound.to_string(), library_db.string());
    }
    return fmt::format("Velloran server listening on http://{} (library DB: {}; token file: {})\n",
                       bound.to_string(), library_db.string(), token_path.string());
}

std::expected<void, std::string> run_server_only(const std::filesystem::path& library_db,
                                                 uint16_t port) {
    namespace launch = velloran_server::launch;
    // Blocked before the first thread starts: every thread inherits it.
    const sigset_t stop_set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &stop_set, nullptr);

    auto config = launch::starter_config(library_db);
    lower_limits_from_environment(config);
    auto limits = launch::serve_limits_at_start(config);
    if (!limits)
        return std::unexpected(limits.error());
    auto built = velloran_server::server::build_server(config, std::chrono::steady_clock::now());
    if (!built)
        return std::unexpected(built.error().to_string());

    std::optional<std::string_view> host;
    if (const char* value = std::getenv("VELLORAN_HOST");
        value != nullptr && lib_base::unicode::is_valid_utf8(value)) {
        host = value;
    }
    auto bind_address = lib_service::parse_bind_host(host, port);
    if (!bind_address)
        return std::unexpected(bind_address.error());

    auto runtime = launch::ServerRuntime::start();
    if (!runtime)
        return std::unexpected("cannot start the runtime: " + runtime.error());
    auto bound_port = (*runtime)->bind(*bind_address);
    if (!bound_port)
        return std::unexpected(fmt::format("cannot bind port {}: {}", port, bound_port.error()));
    // Only after the bind: a second server that cannot bind leaves the
    // running one's token alone.
    const auto token_path = launch::token_path_for(library_db);
    auto token = lib_service::issue_server_token(*bind_address, token_path);
    if (!token) {
        return std::unexpected(
            fmt::format("cannot write {}: {}", token_path.string(), token.error().message));
    }
    write_stderr(listening_line(*bind_address, *bound_port, library_db, token_path));

    auto router = velloran_server::server::finish_router(built->api, built->events,
                                                         built->max_body_bytes, (*runtime)->pool());
    router = velloran_server::server::with_local_request_guard(
        std::move(router), *bound_port, *token,
        velloran_server::server::origin_of(*bind_address, *bound_port));
    router = lib_service::with_token_guard(std::move(router), std::move(*token));
    (*runtime)->serve(std::move(router), *limits);

    wait_for_stop(**runtime, stop_set);
    (*runtime)->signal_shutdown();
    write_stderr(fmt::format("Stopping Velloran server on port {}\n", *bound_port));
    // The listeners stop accepting; connections in progress may finish
    // until the run time is shut down.
    (*runtime)->wait_served(launch::kRuntimeShutdownLimit);
    const auto failure = (*runtime)->serve_error();
    (*runtime)->shutdown();
    if (failure)
        return std::unexpected("serving failed: " + *failure);
    return {};
}

}  // namespace velloran
