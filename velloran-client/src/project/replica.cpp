#include "velloran_client/project/replica.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/duration_text.hpp"
#include "velloran_client/rest/operations.hpp"
#include "velloran_client/rest/projects.hpp"

namespace velloran_client::project {

namespace {

constexpr std::string_view kLogTarget = "velloran_client::project::replica";
constexpr std::string_view kWatchdogTarget = "velloran_client::project::watchdog";
constexpr std::string_view kDispatcherTarget = "velloran_client::project::dispatcher";
// How long close waits for each of the replica's threads.
constexpr Duration kJoinBound = std::chrono::seconds(5);

ClientError sync_timeout_error(int64_t reached, int64_t expected, Duration timeout) {
    ErrorDto body;
    body.code = "replica_sync_timeout";
    body.message = "replica reached revision " + std::to_string(reached) +
                   " but the write expected " + std::to_string(expected) + " within " +
                   compact_duration(timeout);
    return ClientError::from_api(ApiError{ApiErrorKind::ReplicaSyncTimeout, 0, std::move(body)});
}

// The waits' loop over the value `compared` reads under the state lock.
template <class Compared>
rest::ClientResult<void> wait_until_reached(ReplicaCore& core, int64_t target, Compared compared) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (core.sync_timeout) {
        deadline = std::chrono::steady_clock::now() + *core.sync_timeout;
    }
    std::unique_lock lock(core.state_mutex);
    for (;;) {
        const int64_t value = compared();
        if (value >= target) {
            return {};
        }
        // A closed replica takes no more events: the revision cannot come.
        if (core.closed.load()) {
            return std::unexpected(ClientError::invalid_state("project " + core.project_id +
                                                              " was closed before revision " +
                                                              std::to_string(target) + " arrived"));
        }
        if (!deadline) {
            core.changed.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= *deadline) {
            return std::unexpected(sync_timeout_error(value, target, *core.sync_timeout));
        }
        core.changed.wait_for(lock, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
}

// The lookup shared by both kinds: the newest recorded id of (old, new],
// taken out of the log, and the record of that id in the current state.
template <class Find>
auto find_created(ReplicaCore& core, int64_t old_revision, int64_t new_revision, Find find)
    -> rest::ClientResult<std::remove_cvref_t<decltype(*find(*core.state, std::string()))>> {
    if (auto waited = wait_for_replica_events(core, new_revision); !waited) {
        return std::unexpected(std::move(waited.error()));
    }
    std::lock_guard lock(core.state_mutex);
    for (int64_t r = new_revision; r > old_revision; --r) {
        auto entry = core.created.find(r);
        if (entry == core.created.end()) {
            continue;
        }
        const std::string id = std::move(entry->second);
        core.created.erase(entry);
        if (const auto* record = find(*core.state, id)) {
            return *record;
        }
        return std::unexpected(
            ClientError::invalid_state("created entity " + id + " absent from replica"));
    }
    return std::unexpected(ClientError::invalid_state("no created entity in revisions (" +
                                                      std::to_string(old_revision) + ", " +
                                                      std::to_string(new_revision) + "]"));
}

std::optional<lib_base::NamedThread> start_thread(std::string_view target, std::string_view what,
                                                  const std::string& project_id, std::string name,
                                                  lib_base::NamedThread::Body body) {
    auto started =
        lib_base::NamedThread::start(std::move(name), std::move(body), kReplicaThreadStack);
    if (!started) {
        lib_base::log::warn(target, "cannot start the {} thread of {}: {}", what, project_id,
                            started.error());
        return std::nullopt;
    }
    return std::move(*started);
}

}  // namespace

template <class T>
bool ThreadSlot<T>::join(Duration bound) {
    std::optional<lib_base::NamedThread> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(thread);
    }
    if (!taken) {
        return false;
    }
    if (taken->is_current()) {
        // Closing from this very thread: it ends after the call that closed
        // returns.
        taken->join_for(Duration::zero());
        return false;
    }
    taken->join_for(bound);
    return true;
}

template struct ThreadSlot<ListenerHub>;
template struct ThreadSlot<Watchdog>;
template struct ThreadSlot<void>;

ReplicaCore::ReplicaCore(std::string id, std::optional<Duration> timeout)
    : project_id(std::move(id)), sync_timeout(timeout) {}

SharedState ReplicaCore::current_state() {
    std::lock_guard lock(state_mutex);
    return state;
}

void ReplicaCore::install_locked(SharedState next) {
    state = next;
    push_notify_message(*hub.object, notify::Snapshot{std::move(next)});
    changed.notify_all();
}

bool ReplicaCore::adopt_state(records::ProjectStateDto fetched) {
    std::lock_guard lock(state_mutex);
    // A state read at the replica's own revision is taken too: it holds the
    // values the server computes that no event carries.
    if (fetched.project.revision < state->revision()) {
        return false;
    }
    ReplicaState next = ReplicaState::from_dto(std::move(fetched));
    next.removed = state->removed;
    install_locked(std::make_shared<const ReplicaState>(std::move(next)));
    return true;
}

bool ReplicaCore::adopt_operations(std::vector<records::OperationDto> fetched, int64_t revision) {
    std::lock_guard lock(state_mutex);
    if (revision != state->revision()) {
        return false;
    }
    ReplicaState copy;
    copy.project = state->project;
    copy.parts = state->parts;
    copy.groups = state->groups;
    copy.removed = state->removed;
    copy.operations =
        std::move(ReplicaState::from_dto({{}, {}, {}, std::move(fetched)}).operations);
    install_locked(std::make_shared<const ReplicaState>(std::move(copy)));
    return true;
}

rest::ClientResult<ProjectReplica> open_project_replica(
    std::shared_ptr<const rest::ApiClient> client, std::string project_id, bool release_on_close,
    ReplicaOptions options) {
    auto key = subscription::SubscriptionKey::project(project_id);
    auto subscribed =
        options.connector
            ? subscription::subscribe_with_retries(std::move(options.connector), std::move(key),
                                                   std::move(options.subscription))
            : subscription::subscribe_with_retries(*client, std::move(key),
                                                   std::move(options.subscription));
    if (!subscribed) {
        return std::unexpected(std::move(subscribed.error()));
    }
    auto fetched = rest::fetch_project_state(*client, project_id);
    if (!fetched) {
        subscription::close_subscription(**subscribed);
        return std::unexpected(std::move(fetched.error()));
    }

    auto core = std::make_shared<ReplicaCore>(project_id, client->options.replica_sync_timeout);
    core->subscription = std::move(*subscribed);
    if (release_on_close) {
        core->release_on_close = [client, project_id] {
            return rest::release_project_on_server(*client, project_id);
        };
    } else {
        core->release_on_close = []() -> rest::ClientResult<void> { return {}; };
    }

    WatchdogActions actions;
    actions.fetch_state = [client, project_id] {
        return rest::fetch_project_state(*client, project_id);
    };
    actions.fetch_operations = [client, project_id] {
        return rest::fetch_operations_with_revision(*client, project_id);
    };
    actions.probe_revision = [client, project_id] {
        return rest::server_project_revision(*client, project_id);
    };
    const std::optional<Duration> period = client->options.watchdog_period;
    auto watchdog =
        std::make_shared<Watchdog>(project_id, period, std::move(actions),
                                   std::weak_ptr<ReconcileTarget>(core), std::move(options.clock));
    core->watchdog.object = watchdog;
    if (period) {
        core->watchdog.thread = start_thread(
            kWatchdogTarget, "reconcile", project_id, "velloran-reconcile-" + project_id,
            [watchdog](const lib_base::StopSignal&) { watchdog_loop(*watchdog); });
    }

    auto hub = std::make_shared<ListenerHub>(project_id);
    core->hub.object = hub;
    core->hub.thread =
        start_thread(kDispatcherTarget, "listener", project_id, "velloran-notify-" + project_id,
                     [hub](const lib_base::StopSignal&) { listener_thread(*hub); });

    {
        std::lock_guard lock(core->state_mutex);
        core->applied_revision = fetched->project.revision;
        core->state =
            std::make_shared<const ReplicaState>(ReplicaState::from_dto(std::move(*fetched)));
    }

    core->replica_thread.thread =
        start_thread(kLogTarget, "replica", project_id, "velloran-replica-" + project_id,
                     [core](const lib_base::StopSignal&) { replica_thread_loop(core); });
    return ProjectReplica{std::move(project_id), std::move(client), std::move(core)};
}

rest::ClientResult<void> close_project_replica(ReplicaCore& core) {
    if (core.closed.exchange(true)) {
        return {};
    }
    {
        // Pending waits see the flag: their revision can no longer come.
        std::lock_guard lock(core.state_mutex);
        core.changed.notify_all();
    }
    lib_base::log::info(kLogTarget, "closing project {}: stopping the reconcile watchdog",
                        core.project_id);
    bool on_watchdog = false;
    {
        std::lock_guard lock(core.watchdog.mutex);
        on_watchdog = core.watchdog.thread && core.watchdog.thread->is_current();
    }
    if (!on_watchdog) {
        core.watchdog.object->stop();
        core.watchdog.join(kJoinBound);
    }
    lib_base::log::info(kLogTarget, "closing project {}: stopping the listener thread",
                        core.project_id);
    push_notify_message(*core.hub.object, notify::Stop{});
    core.hub.join(kJoinBound);
    lib_base::log::info(kLogTarget, "closing project {}: closing the event stream",
                        core.project_id);
    subscription::close_subscription(*core.subscription);
    core.replica_thread.join(kJoinBound);
    lib_base::log::info(kLogTarget, "closing project {}: releasing it on the server",
                        core.project_id);
    return core.release_on_close();
}

void add_project_listener(ReplicaCore& core, std::shared_ptr<ProjectListener> listener) {
    add_project_listener(*core.hub.object, std::move(listener));
}

void remove_project_listener(ReplicaCore& core, const ProjectListener* listener) {
    remove_project_listener(*core.hub.object, listener);
}

records::ProjectDto replica_project(ReplicaCore& core) {
    return core.current_state()->project;
}

rest::ClientResult<void> wait_for_replica_revision(ReplicaCore& core, int64_t revision) {
    return wait_until_reached(core, revision, [&core] { return core.state->revision(); });
}

rest::ClientResult<void> wait_for_replica_events(ReplicaCore& core, int64_t revision) {
    return wait_until_reached(core, revision, [&core] {
        return std::min(core.applied_revision, core.state->revision());
    });
}

rest::ClientResult<records::OperationDto> find_created_operation(ReplicaCore& core,
                                                                 int64_t old_revision,
                                                                 int64_t new_revision) {
    return find_created(
        core, old_revision, new_revision,
        [](const ReplicaState& state, const std::string& id) { return state.find_operation(id); });
}

rest::ClientResult<records::PartStateDto> find_created_part(ReplicaCore& core, int64_t old_revision,
                                                            int64_t new_revision) {
    return find_created(
        core, old_revision, new_revision,
        [](const ReplicaState& state, const std::string& id) { return state.find_part(id); });
}

rest::ClientResult<records::GroupDto> find_created_group(ReplicaCore& core, int64_t old_revision,
                                                         int64_t new_revision) {
    return find_created(
        core, old_revision, new_revision,
        [](const ReplicaState& state, const std::string& id) { return state.find_group(id); });
}

rest::ClientResult<std::vector<records::PartStateDto>> collect_created_parts(ReplicaCore& core,
                                                                             int64_t old_revision,
                                                                             int64_t new_revision) {
    if (auto waited = wait_for_replica_events(core, new_revision); !waited) {
        return std::unexpected(std::move(waited.error()));
    }
    std::lock_guard lock(core.state_mutex);
    // The log holds few entries; the window may span many revisions.
    std::vector<int64_t> revisions;
    for (const auto& [r, id] : core.created) {
        if (r > old_revision && r <= new_revision) {
            revisions.push_back(r);
        }
    }
    std::sort(revisions.begin(), revisions.end());
    std::vector<records::PartStateDto> out;
    for (const int64_t r : revisions) {
        auto entry = core.created.find(r);
        const std::string id = std::move(entry->second);
        core.created.erase(entry);
        if (const auto* part = core.state->find_part(id)) {
            out.push_back(*part);
        }
    }
    return out;
}

}  // namespace velloran_client::project
