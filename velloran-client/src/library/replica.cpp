/*
 * Keeps a local copy of the machine, tool, material and tool preset lists in step with the server.
 * The replica thread takes stream items, builds a new immutable snapshot for each event or
 * reconnect, publishes it under state_mutex and queues a notice; the notify thread turns notices
 * into listener calls, so a slow listener does not hold up event application. Applied events are
 * also numbered and logged, which lets a caller read the count, send a request and then wait for
 * the event that request causes. Closing ends the subscription first and then stops both threads.
 */
#include "velloran_client/library/replica.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/thread.hpp"
#include "velloran_client/duration_text.hpp"
#include "velloran_client/library/reducer.hpp"
#include "velloran_client/message_queue.hpp"

namespace velloran_client::library {

namespace {

constexpr std::string_view kLogTarget = "velloran_client::library::replica";
constexpr std::string_view kPrefix = "library.";
// How long close waits for each thread.
constexpr auto kJoinBound = std::chrono::seconds(5);

// One notice for the notify thread; none is the stop message.
struct LibraryMessage {
    // Each notice holds the snapshot of its own change, so listeners see that state even if newer
    // ones have been published since.
    SharedSnapshot snapshot;
    std::string_view kind;
};

std::string wanted_text(std::string_view kind, std::string_view action,
                        const std::optional<std::string>& id) {
    std::string text = "library ";
    text.append(kind).append(".").append(action);
    if (id) {
        text.append(" ").append(*id);
    }
    return text;
}

// The timeout is made here and not by the server, so it takes the shape of an API error with
// status 0 and a code of its own, which lets callers handle it like other API errors.
ClientError sync_timeout_error(const std::string& wanted, rest::Duration timeout) {
    ErrorDto body;
    body.code = "replica_sync_timeout";
    body.message = wanted + " not observed within " + compact_duration(timeout);
    return ClientError::from_api(ApiError{ApiErrorKind::ReplicaSyncTimeout, 0, std::move(body)});
}

// The kind text of kKinds that `kind` equals, so a notice can hold it.
std::optional<std::string_view> known_kind(std::string_view kind) {
    // Returns the constant's own view, not the argument, because the argument points into an event
    // that is gone by the time the notify thread reads the kind.
    for (const std::string_view known : kKinds) {
        if (known == kind) {
            return known;
        }
    }
    return std::nullopt;
}

}  // namespace

// The state shared by the handle and both threads. Each thread holds a shared_ptr to it, so it
// outlives a handle whose bounded join ran out.
struct LibraryReplicaCore {
    std::shared_ptr<const rest::ApiClient> client;
    // Empty means waits have no time limit.
    std::optional<rest::Duration> sync_timeout;
    std::shared_ptr<subscription::EventSubscription> subscription;

    // Guards the four below; `state_changed` wakes the waits on every applied
    // event, every reseed and the replica thread's end.
    std::mutex state_mutex;
    std::condition_variable state_changed;
    SharedSnapshot snapshot;
    // The number of events applied so far, which is also the log key of the newest one. Reseeds do
    // not count.
    int64_t applied = 0;
    // Recent events by number, trimmed as new ones arrive.
    std::map<int64_t, ObservedLibraryEvent> log;
    bool replica_ended = false;

    // Kept apart from state_mutex so that listener registration and event application do not block
    // each other.
    std::shared_mutex listeners_mutex;
    std::vector<std::shared_ptr<LibraryListener>> listeners;

    MessageQueue<LibraryMessage> queue;

    void push(LibraryMessage message) { queue.push(std::move(message)); }

    LibraryMessage take() { return queue.take(); }

    template <class Call>
    void each_listener(Call&& call) {
        // Listeners are called on a copy with the lock released, so a callback may add or remove
        // listeners without deadlock. The shared pointers keep each one alive for its call, and an
        // exception from one does not keep the rest from being called.
        std::vector<std::shared_ptr<LibraryListener>> copy;
        {
            std::shared_lock lock(listeners_mutex);
            copy = listeners;
        }
        for (const auto& listener : copy) {
            try {
                call(*listener);
            } catch (...) {
                lib_base::log::warn(kLogTarget, "library listener panicked");
            }
        }
    }

    void apply(const subscription::LibraryEvent& event) {
        if (!event.type.starts_with(kPrefix)) {
            return;
        }
        // "library.<kind>.<action>" is split at the first dot after the prefix. Types without that
        // dot or with an unknown kind are ignored without a log line.
        const std::string_view rest = std::string_view(event.type).substr(kPrefix.size());
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos) {
            return;
        }
        const auto kind = known_kind(rest.substr(0, dot));
        if (!kind) {
            return;
        }
        const std::string_view action = rest.substr(dot + 1);
        SharedSnapshot published;
        {
            std::lock_guard lock(state_mutex);
            // The event is applied to a copy because readers may hold the current snapshot without
            // a lock. On failure the copy is dropped, and neither the snapshot nor the count
            // moves.
            LibrarySnapshot copy = *snapshot;
            auto applied_event = apply_library_event(copy, *kind, action, event.data);
            if (!applied_event) {
                lib_base::log::warn(kLogTarget, "dropping malformed library event {}.{}: {}", *kind,
                                    action, fmt_client_error(applied_event.error()));
                return;
            }
            published = std::make_shared<const LibrarySnapshot>(std::move(copy));
            snapshot = published;
            ++applied;
            // The number is raised before the entry is stored, so the first event gets 1 and a
            // wait with after = 0 sees it.
            log.insert_or_assign(applied, std::move(*applied_event));
            // Drops the keys up to applied minus the log size. With a size of 100 and applied at
            // 101, key 1 goes and 2 to 101 stay.
            log.erase(log.begin(), log.upper_bound(applied - kLibraryEventLogSize));
            state_changed.notify_all();
        }
        // Queued after the lock is released. The replica thread alone publishes snapshots, so
        // notices still enter the queue in the order of the changes.
        push(LibraryMessage{std::move(published), *kind});
    }

    // Events may have been missed while disconnected, so the whole library is fetched again. If
    // that fails, the old snapshot stays in use and later events are applied on top of it.
    void reseed() {
        auto fetched = fetch_library(*client);
        if (!fetched) {
            lib_base::log::warn(kLogTarget, "library reseed after reconnect failed: {}",
                                fmt_client_error(fetched.error()));
            return;
        }
        auto published = std::make_shared<const LibrarySnapshot>(std::move(*fetched));
        {
            std::lock_guard lock(state_mutex);
            snapshot = published;
        }
        state_changed.notify_all();
        // What changed is unknown after a refetch, so one notice is queued for each kind, all
        // sharing one snapshot. on_library therefore runs once per kind.
        for (const std::string_view kind : kKinds) {
            push(LibraryMessage{published, kind});
        }
    }

    void replica_loop() {
        for (;;) {
            const subscription::StreamItem item = subscription->take_item();
            if (const auto* event = std::get_if<subscription::LibraryEvent>(&item)) {
                apply(*event);
            } else if (std::holds_alternative<subscription::Reconnected>(item)) {
                reseed();
            } else if (std::holds_alternative<subscription::Closed>(item)) {
                break;
            }
        }
        {
            std::lock_guard lock(state_mutex);
            // Set under the mutex so that a wait cannot check the flag, miss the change and then
            // sleep through the notification.
            replica_ended = true;
        }
        state_changed.notify_all();
    }

    void notify_loop() {
        for (;;) {
            LibraryMessage message = take();
            // The empty message from close ends the loop.
            if (!message.snapshot) {
                return;
            }
            const LibrarySnapshot& s = *message.snapshot;
            if (message.kind == kMachine) {
                each_listener([&](LibraryListener& l) { l.on_machines_changed(s.machines); });
            } else if (message.kind == kTool) {
                each_listener([&](LibraryListener& l) { l.on_tools_changed(s.tools); });
            } else if (message.kind == kMaterial) {
                each_listener([&](LibraryListener& l) { l.on_materials_changed(s.materials); });
            } else if (message.kind == kToolPreset) {
                each_listener(
                    [&](LibraryListener& l) { l.on_tool_presets_changed(s.tool_presets); });
            }
            // Runs after the callback for the kind, so a listener hears of the specific list first
            // and then gets the whole library.
            each_listener([&](LibraryListener& l) { l.on_library(s); });
        }
    }
};

namespace {

lib_base::NamedThread spawn_library_thread(std::string name,
                                           const std::shared_ptr<LibraryReplicaCore>& core,
                                           void (LibraryReplicaCore::*body)()) {
    // The lambda owns a reference to the core, so the loop can keep using it even after the handle
    // is gone. A failed start is logged and gives an empty thread, which the caller detects with
    // joinable.
    auto started = lib_base::NamedThread::start(
        name, [core, body](const lib_base::StopSignal&) { ((*core).*body)(); },
        kLibraryThreadStack);
    if (!started) {
        lib_base::log::warn(kLogTarget, "cannot start {}: {}", name, started.error());
        return {};
    }
    return std::move(*started);
}

}  // namespace

// Subscribes before fetching, so a change made during the fetch is waiting in the subscription
// when the loop starts. Applying an event the fetched lists already contain does no harm, since
// records are replaced by id. Fetching first would lose changes made in between.
rest::ClientResult<std::shared_ptr<LibraryReplica>> start_library_replica(
    std::shared_ptr<const rest::ApiClient> client, LibraryReplicaOptions options) {
    auto key = subscription::SubscriptionKey::library();
    auto subscribed =
        options.connector
            ? subscription::subscribe_with_retries(std::move(options.connector), std::move(key),
                                                   std::move(options.subscription))
            : subscription::subscribe_with_retries(*client, std::move(key),
                                                   std::move(options.subscription));
    if (!subscribed) {
        return std::unexpected(std::move(subscribed.error()));
    }
    auto fetched = fetch_library(*client);
    if (!fetched) {
        // The subscription is already running at this point and must be ended before the error is
        // returned.
        subscription::close_subscription(**subscribed);
        return std::unexpected(std::move(fetched.error()));
    }
    auto core = std::make_shared<LibraryReplicaCore>();
    // Read before the client pointer is moved away on the next line.
    core->sync_timeout = client->options.replica_sync_timeout;
    core->client = std::move(client);
    core->subscription = std::move(*subscribed);
    core->snapshot = std::make_shared<const LibrarySnapshot>(std::move(*fetched));
    std::shared_ptr<LibraryReplica> replica(new LibraryReplica(core));
    replica->notify_thread_ =
        spawn_library_thread("velloran-lib-notify", core, &LibraryReplicaCore::notify_loop);
    replica->replica_thread_ =
        spawn_library_thread("velloran-lib-replica", core, &LibraryReplicaCore::replica_loop);
    if (!replica->replica_thread_.joinable()) {
        // Nothing will apply an event: waits must not hang on one.
        std::lock_guard lock(core->state_mutex);
        core->replica_ended = true;
    }
    return replica;
}

LibraryReplica::~LibraryReplica() {
    close_library_replica(*this);
}

const std::shared_ptr<subscription::EventSubscription>& LibraryReplica::subscription() const {
    return core_->subscription;
}

void close_library_replica(LibraryReplica& replica) {
    // The first caller does the closing; later calls, the destructor's included, return at once
    // without waiting for the threads.
    if (replica.closed_.exchange(true)) {
        return;
    }
    LibraryReplicaCore& core = *replica.core_;
    // Closing the subscription is what ends replica_loop, and the empty message ends notify_loop.
    // Both must come before the joins, or each join would run to its bound.
    subscription::close_subscription(*core.subscription);
    core.push(LibraryMessage{});
    replica.replica_thread_.join_for(kJoinBound);
    replica.notify_thread_.join_for(kJoinBound);
}

void add_library_listener(LibraryReplicaCore& core, std::shared_ptr<LibraryListener> listener) {
    std::unique_lock lock(core.listeners_mutex);
    core.listeners.push_back(std::move(listener));
}

void remove_library_listener(LibraryReplicaCore& core, const LibraryListener* listener) {
    std::unique_lock lock(core.listeners_mutex);
    // Matches by address. A round of calls already running on an older copy of the list can still
    // reach the removed listener.
    std::erase_if(core.listeners, [&](const auto& entry) { return entry.get() == listener; });
}

// The lock covers just the pointer copy. The snapshot behind it is const, so the caller can read
// it without a lock for as long as it holds the pointer.
SharedSnapshot library_snapshot(LibraryReplicaCore& core) {
    std::lock_guard lock(core.state_mutex);
    return core.snapshot;
}

// Read this before sending a request and pass it to wait_for_library_event, so that an event
// arriving before the wait begins is still found.
int64_t library_event_count(LibraryReplicaCore& core) {
    std::lock_guard lock(core.state_mutex);
    return core.applied;
}

// Looks for a logged event numbered above `after`; with after = 7 the search starts at 8. Without
// an id, the first event of that kind and action matches. The result holds the entity, or nothing
// for a deletion.
rest::ClientResult<std::optional<LibraryEntity>> wait_for_library_event(
    LibraryReplicaCore& core, int64_t after, std::string_view kind, std::string_view action,
    const std::optional<std::string>& id) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (core.sync_timeout) {
        // Fixed once, so wakeups by unrelated events do not extend the limit.
        deadline = std::chrono::steady_clock::now() + *core.sync_timeout;
    }
    std::unique_lock lock(core.state_mutex);
    for (;;) {
        // The log is searched before the stop and deadline checks, so an event that has already
        // arrived is returned even if the replica has ended or time is up. Every wakeup searches
        // again from `after`.
        for (auto it = core.log.upper_bound(after); it != core.log.end(); ++it) {
            const ObservedLibraryEvent& event = it->second;
            if (event.kind == kind && event.action == action && (!id || event.id == *id)) {
                return event.entity;
            }
        }
        if (core.replica_ended) {
            return std::unexpected(ClientError::invalid_state(
                wanted_text(kind, action, id) + " cannot arrive: the library replica has stopped"));
        }
        if (!deadline) {
            core.state_changed.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= *deadline) {
            return std::unexpected(
                sync_timeout_error(wanted_text(kind, action, id), *core.sync_timeout));
        }
        // Rounded up to whole milliseconds: with 0.4 ms left this waits 1 ms, where rounding down
        // would give 0 and spin until the deadline.
        core.state_changed.wait_for(lock,
                                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
}

}  // namespace velloran_client::library
