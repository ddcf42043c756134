#pragma once
// The window's live copy of one project the server holds open: subscribed to
// the project's events, seeded by one read of its state, then kept current
// by applying every event in revision order on the replica thread
// ("velloran-replica-<id>"), with the reconcile watchdog
// ("velloran-reconcile-<id>", only with a watchdog period) and the notify
// thread ("velloran-notify-<id>") beside it. Writers read their own writes by
// waiting until the replica holds the revision their write produced.
//
// Lock order: the state lock, then the hub's queue lock. No lock is held
// while a listener runs, a REST call is in flight or a thread is joined.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib_base/thread.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/listener.hpp"
#include "velloran_client/project/replica_state.hpp"
#include "velloran_client/project/watchdog.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/subscription/subscription.hpp"

namespace velloran_client::project {

// The stack of each thread of a replica.
inline constexpr size_t kReplicaThreadStack = size_t{2} << 20;

// A worker object and the thread that serves it.
template <class T>
struct ThreadSlot {
    std::shared_ptr<T> object;
    std::mutex mutex;
    // None when the thread could not be started, and once taken by close.
    std::optional<lib_base::NamedThread> thread;

    // Takes the thread out and joins it (bounded) unless the caller runs on
    // it; false when there was nothing to join or the caller is that thread.
    bool join(Duration bound);
};

class ReplicaCore final : public ReconcileTarget {
  public:
    ReplicaCore(std::string project_id, std::optional<Duration> sync_timeout);

    const std::string project_id;
    const std::optional<Duration> sync_timeout;
    std::shared_ptr<subscription::EventSubscription> subscription;
    std::function<rest::ClientResult<void>()> release_on_close;
    ThreadSlot<ListenerHub> hub;
    ThreadSlot<Watchdog> watchdog;
    // The replica thread: ends at the subscription's Closed (or at the first
    // event after close); close joins it, bounded, unless run on it.
    ThreadSlot<void> replica_thread;

    // Guards `state`, `created` and `applied_revision`.
    std::mutex state_mutex;
    SharedState state;
    // Revision of an event to the id of the entity it created.
    std::unordered_map<int64_t, std::string> created;
    // The highest revision of any project event the replica thread took.
    int64_t applied_revision = 0;
    // Woken on every change of the three, and at close.
    std::condition_variable changed;
    std::atomic<bool> closed{false};

    SharedState current_state() override;
    bool adopt_state(records::ProjectStateDto fetched) override;
    bool adopt_operations(std::vector<records::OperationDto> fetched, int64_t revision) override;
    bool is_closed() override { return closed.load(); }

  private:
    // Installs `next`, queues Snapshot and wakes every waiter; the state
    // lock is held.
    void install_locked(SharedState next);
};

// The handle the window keeps for the life of a project tab.
struct ProjectReplica {
    std::string project_id;
    std::shared_ptr<const rest::ApiClient> client;
    std::shared_ptr<ReplicaCore> core;
};

// What open needs besides the client; tests put their own here.
struct ReplicaOptions {
    subscription::SubscriptionSettings subscription;
    // None: the client's event stream.
    subscription::Connector connector;
    std::shared_ptr<WatchdogClock> clock = steady_watchdog_clock();
};

// Subscribes to the project's events, reads its state (a failed read closes
// the subscription, so the server sees the unsubscribe), builds the
// watchdog (and its thread with a watchdog period), the hub and its notify
// thread, installs the state and starts the replica thread. A thread that
// cannot be started is logged and skipped. With `release_on_close` the
// close tells the server this client no longer holds the project.
[[nodiscard]] rest::ClientResult<ProjectReplica> open_project_replica(
    std::shared_ptr<const rest::ApiClient> client, std::string project_id, bool release_on_close,
    ReplicaOptions options = ReplicaOptions());

// Once: stops the watchdog, queues Stop and joins the notify thread (unless
// called on it: a listener may close its own project), closes the event
// stream (ending the replica thread), then runs the release and returns its
// result. Later calls succeed at once.
[[nodiscard]] rest::ClientResult<void> close_project_replica(ReplicaCore& core);

void add_project_listener(ReplicaCore& core, std::shared_ptr<ProjectListener> listener);
void remove_project_listener(ReplicaCore& core, const ProjectListener* listener);

// A copy of the current state's project record.
records::ProjectDto replica_project(ReplicaCore& core);

// Returns when the state's revision is at least `revision`. Fails with
// ReplicaSyncTimeout after the sync time-out, or with InvalidState "project
// <id> was closed before revision <n> arrived" once the replica is closed.
[[nodiscard]] rest::ClientResult<void> wait_for_replica_revision(ReplicaCore& core,
                                                                 int64_t revision);
// The same until the lower of the state's revision and `applied_revision`
// reaches `revision`: the created-entity record of that event exists then.
[[nodiscard]] rest::ClientResult<void> wait_for_replica_events(ReplicaCore& core, int64_t revision);

// After a write acknowledged at `new_revision` on a replica that stood at
// `old_revision`: a copy of the entity the write created, taking the id
// recorded for the highest revision of (old, new] out of the log.
[[nodiscard]] rest::ClientResult<records::OperationDto> find_created_operation(
    ReplicaCore& core, int64_t old_revision, int64_t new_revision);
[[nodiscard]] rest::ClientResult<records::PartStateDto> find_created_part(ReplicaCore& core,
                                                                          int64_t old_revision,
                                                                          int64_t new_revision);
[[nodiscard]] rest::ClientResult<records::GroupDto> find_created_group(ReplicaCore& core,
                                                                       int64_t old_revision,
                                                                       int64_t new_revision);
// Every part created in (old, new], in revision order, once the replica's
// events have reached `new_revision`: each revision's recorded id is taken
// out of the log, and one that names no part of the state is passed over.
[[nodiscard]] rest::ClientResult<std::vector<records::PartStateDto>> collect_created_parts(
    ReplicaCore& core, int64_t old_revision, int64_t new_revision);

// The replica thread's handling of one item of the subscription: a project
// event is recorded (created id, applied revision), then dropped when stale,
// reconciled at once when beyond a gap or when it cannot be applied, or
// applied all or nothing and published with an Event message; a job event
// goes to the notify thread as it is; other items are dropped.
void apply_project_event(ReplicaCore& core, subscription::StreamItem item);

// The body of the replica thread, until the subscription's Closed or the
// first event after close.
void replica_thread_loop(const std::shared_ptr<ReplicaCore>& core);

}  // namespace velloran_client::project
