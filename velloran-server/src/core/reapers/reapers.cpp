#include "velloran_server/core/reapers/reapers.hpp"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "lib_base/log.hpp"

namespace velloran_server::core::reapers {

namespace {

using registry::PathIndex;
using registry::ProjectRegistry;
using session::ProjectSession;

// Whether the reaper may close the project at `now`; the idle time it
// measured when so.
std::optional<int64_t> reapable(const ProjectSession& session, int64_t now,
                                int64_t idle_timeout_ms) {
    if (session.subscribers.load() != 0)
        return std::nullopt;
    if (!session::session_save_path(session))
        return std::nullopt;
    if (session.dirty.load())
        return std::nullopt;
    // Signed: a clock set back makes the idle time negative.
    int64_t idle = 0;
    if (__builtin_sub_overflow(now, session.last_access.load(), &idle))
        return std::nullopt;
    if (idle < idle_timeout_ms)
        return std::nullopt;
    return idle;
}

// Whether the grace sweep may close the project at `now`, as far as its
// holders and deadline go.
bool orphaned_past_grace(const ProjectSession& session, int64_t now) {
    if (static_cast<int64_t>(session.clients.load()) + session.subscribers.load() != 0)
        return false;
    const int64_t deadline = session.grace_deadline_ms.load();
    return deadline != 0 && now >= deadline;
}

int64_t later_by(int64_t now, int64_t grace) {
    if (grace > 0 && now > std::numeric_limits<int64_t>::max() - grace)
        return std::numeric_limits<int64_t>::max();
    return now + grace;
}

}  // namespace

void reap_idle_projects(const IdleReaper& reaper) {
    ProjectRegistry& registry = *reaper.registry;
    const int64_t now = reaper.clock();
    for (const auto& [id, candidate] : registry.snapshot_open_projects()) {
        const auto idle = reapable(*candidate, now, reaper.idle_timeout_ms);
        if (!idle)
            continue;
        const bool reaped = registry.with_open_close_lock([&](PathIndex& index) {
            const auto session = registry.find_open_project(id);
            if (!session || !reapable(*session, now, reaper.idle_timeout_ms))
                return false;
            registry.remove_project(index, id, *session);
            return true;
        });
        if (!reaped)
            continue;
        registry.notify_project_closed(id);
        lib_base::log::info(kReapersTarget,
                            "Reaped idle project {} after {}s idle (no live subscribers, saved to "
                            "disk, no unsaved changes)",
                            id, *idle / 1000);
    }
}

void disconnect_grace_sweep(const DisconnectGraceSweep& sweep) {
    ProjectRegistry& registry = *sweep.registry;
    const int64_t now = sweep.clock();
    for (const auto& [id, candidate] : registry.snapshot_open_projects()) {
        // A dirty project with a file gets its journal written before it
        // may close, outside the open/close lock (a write can take long);
        // the close below then requires that nothing changed since.
        std::optional<int64_t> journaled_revision;
        bool journal_failed = false;
        if (orphaned_past_grace(*candidate, now) && candidate->dirty.load()) {
            const auto path = session::session_save_path(*candidate);
            if (!path)
                continue;  // never had a file: closing would lose its changes
            const auto written =
                autosave::write_session_journal(*candidate, *path, sweep.journal_writer);
            autosave::report_journal_write(*candidate, *path, written.result);
            if (written.result) {
                journaled_revision = written.revision;
            } else {
                journal_failed = true;
            }
        }
        const bool closed = registry.with_open_close_lock([&](PathIndex& index) {
            const auto session = registry.find_open_project(id);
            if (!session || !orphaned_past_grace(*session, now))
                return false;
            if (journal_failed) {
                // Held for another grace, then the write is tried again.
                if (session == candidate)
                    session->grace_deadline_ms.store(later_by(now, registry.disconnect_grace_ms()));
                return false;
            }
            if (session->dirty.load()) {
                if (session != candidate || !journaled_revision ||
                    session->revision() != *journaled_revision) {
                    return false;  // changed since its journal was written
                }
                if (!session::session_save_path(*session))
                    return false;
            }
            registry.remove_project(index, id, *session);
            return true;
        });
        if (!closed)
            continue;
        lib_base::log::info(registry::kRegistryTarget,
                            "Closed project {}, reconnect grace elapsed with no re-subscription",
                            id);
        registry.notify_project_closed(id);
    }
}

std::expected<lib_service::PeriodicTask, std::error_code> start_idle_reaper(
    std::shared_ptr<const IdleReaper> reaper) {
    const auto interval = reaper->sweep_interval;
    return lib_service::PeriodicTask::spawn(
        std::string(kReaperThreadName), interval,
        [reaper = std::move(reaper)] { reap_idle_projects(*reaper); });
}

std::expected<lib_service::PeriodicTask, std::error_code> start_disconnect_grace_sweep(
    std::shared_ptr<const DisconnectGraceSweep> sweep) {
    const auto interval = sweep->sweep_interval;
    return lib_service::PeriodicTask::spawn(
        std::string(kGraceThreadName), interval,
        [sweep = std::move(sweep)] { disconnect_grace_sweep(*sweep); });
}

}  // namespace velloran_server::core::reapers
