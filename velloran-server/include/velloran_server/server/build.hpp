#pragma once
// The server build: turns a configuration and the start instant into every
// long-lived part of a server except the listening sockets and the finished
// router. Both starters call it the same way. Its steps run in a fixed
// order, and a configuration value is checked only when the component that
// needs it is about to be made.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "lib_service/periodic.hpp"
#include "velloran_server/core/autosave/autosave.hpp"
#include "velloran_server/core/exceptions/exception_store.hpp"
#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/launch/config.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/api_state.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::server {

inline constexpr std::string_view kServerTarget = "velloran_server::server";

// A background thread of the server: stopped (and joined within its
// deadline) when the holder is stopped or goes; empty when the thread could
// not be started.
class BackgroundTask {
  public:
    BackgroundTask() = default;
    explicit BackgroundTask(lib_service::PeriodicTask task);
    BackgroundTask(BackgroundTask&& other) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&& other) noexcept;
    ~BackgroundTask();

    bool running() const;
    void stop();

  private:
    std::unique_ptr<lib_service::PeriodicSlot> slot_;
};

// What the build gives both starters. Dropping it stops its threads in the
// reverse order of their declaration: the heartbeat, the reaper and the
// grace sweep (5 s each), then autosave, which first writes every pending
// recovery journal (30 s).
struct BuiltServer {
    std::shared_ptr<ApiState> api;
    std::shared_ptr<ws::EventHub> events;
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    std::shared_ptr<library::LibraryService> library;
    // The store the exception hub holds, also read by the debug routes.
    std::shared_ptr<core::exceptions::ExceptionStore> exceptions;
    std::filesystem::path import_staging;
    uint64_t max_body_bytes = 0;
    // The velloran-autosave thread and its queue.
    std::shared_ptr<core::autosave::Autosaver> autosave;
    // The velloran-disconnect-grace thread.
    BackgroundTask disconnect_sweep;
    // The velloran-project-reaper thread.
    BackgroundTask project_reaper;
    // The velloran-ws-heartbeat thread.
    BackgroundTask heartbeat;
};

// Builds a server. Configuration refusals are InvalidArgument errors with
// the message alone; every library failure is an engine Storage error
// "open library failed: {}".
[[nodiscard]] std::expected<BuiltServer, core::exceptions::ServerError> build_server(
    const launch::ServerConfig& config, std::chrono::steady_clock::time_point started);

// The slow-request threshold of a VELLORAN_SLOW_REQUEST_MS value: trimmed,
// an optional "+" and decimal digits within 64 bits, above 0; anything
// else, and no value, gives 200 ms.
std::chrono::milliseconds slow_request_threshold(std::optional<std::string_view> value);

// The import staging folder of a library path: "<stem>-staging" beside a
// library file; a fresh "velloran-staging-<uuid>" in the temporary folder
// for ":memory:" or a path without a file name.
std::filesystem::path import_staging_folder(const std::filesystem::path& library_db);

}  // namespace velloran_server::server
