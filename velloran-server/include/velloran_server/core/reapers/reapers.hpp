#pragma once
// The two sweeps that close projects nobody will come back for, each a
// periodic task on a thread of its own:
// - the idle-project reaper ("velloran-project-reaper", every 60 s) closes a
//   project without live subscribers that is saved and clean once it has
//   not been looked up for the idle time-out (900 s). Open HTTP references
//   do not keep it: such a project can be reopened from its file unchanged.
// - the disconnect-grace sweep ("velloran-disconnect-grace", every 5 s)
//   closes a project whose last subscriber was lost to a broken connection
//   once its grace deadline has passed and nobody holds it. A dirty project
//   with a file has its recovery journal written first, so that reopening
//   the file offers every change; a dirty project that never had a file is
//   left open, since closing it would lose its changes.
//
// Both compare wall-clock milliseconds (the registry's clock) and close a
// project only after checking it again under the registry's open/close
// lock, so that a close agrees with every path that opens, acquires or
// releases it. The log and the project-closed hooks run after that lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "lib_service/periodic.hpp"
#include "velloran_server/core/autosave/autosave.hpp"
#include "velloran_server/core/registry/project_registry.hpp"

namespace velloran_server::core::reapers {

inline constexpr std::string_view kReapersTarget = "velloran_server::core::reapers";
inline constexpr std::string_view kReaperThreadName = "velloran-project-reaper";
inline constexpr std::string_view kGraceThreadName = "velloran-disconnect-grace";

// Wall-clock milliseconds since 1970.
using WallClock = std::function<int64_t()>;

struct IdleReaper {
    std::shared_ptr<registry::ProjectRegistry> registry;
    // Milliseconds without a lookup after which a project may be reaped.
    int64_t idle_timeout_ms = 900'000;
    std::chrono::steady_clock::duration sweep_interval = std::chrono::seconds(60);
    WallClock clock = registry::wall_clock_ms;
};

struct DisconnectGraceSweep {
    // The registry holds the grace itself and the WebSocket side stamps the
    // deadlines with it.
    std::shared_ptr<registry::ProjectRegistry> registry;
    std::chrono::steady_clock::duration sweep_interval = std::chrono::seconds(5);
    WallClock clock = registry::wall_clock_ms;
    // Writes the journal of a dirty project with a file before it closes.
    autosave::JournalWriter journal_writer = autosave::write_autosave;
};

// One pass of the reaper at its clock's time.
void reap_idle_projects(const IdleReaper& reaper);
// One pass of the grace sweep at its clock's time.
void disconnect_grace_sweep(const DisconnectGraceSweep& sweep);

// The periodic tasks, their first pass one interval from now; the system's
// error when the thread cannot start.
[[nodiscard]] std::expected<lib_service::PeriodicTask, std::error_code> start_idle_reaper(
    std::shared_ptr<const IdleReaper> reaper);
[[nodiscard]] std::expected<lib_service::PeriodicTask, std::error_code>
start_disconnect_grace_sweep(std::shared_ptr<const DisconnectGraceSweep> sweep);

}  // namespace velloran_server::core::reapers
