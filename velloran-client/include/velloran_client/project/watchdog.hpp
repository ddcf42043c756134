#pragma once
// The reconcile watchdog of one project replica: a thread
// ("velloran-reconcile-<id>") that sleeps until a deadline and then brings the
// replica back in line with the server: after events that change what the
// server computes for operations, a refetch of the operation list alone;
// otherwise a probe of the server's revision and, when the replica is
// behind, a fetch of the whole state. Every scheduling pushes the deadline
// back, so a burst of events costs one pass after the burst.
//
// The watchdog's mutex guards only the deadline and the stop flag and is
// never held during a fetch or a call into the replica; the replica is
// reached through a weak ReconcileTarget, so the watchdog never keeps a
// closed replica alive.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica_state.hpp"
#include "velloran_client/rest/operations.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::project {

using Duration = std::chrono::nanoseconds;

// What the watchdog asks of the replica. Each call takes the replica's
// state lock itself; none is made with it held.
class ReconcileTarget {
  public:
    virtual ~ReconcileTarget() = default;
    virtual SharedState current_state() = 0;
    // Installs the fetched state only when its revision is at least the
    // current one (one read at the same revision brings the values the
    // server computes and no event carries); true when it did.
    virtual bool adopt_state(records::ProjectStateDto fetched) = 0;
    // Installs the fetched operations only when `revision` equals the
    // current state's; true when it did.
    virtual bool adopt_operations(std::vector<records::OperationDto> fetched, int64_t revision) = 0;
    virtual bool is_closed() = 0;
};

// The time the watchdog reads and sleeps by (tests put a manual one here).
class WatchdogClock {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~WatchdogClock() = default;
    virtual Instant now() const = 0;
    // Waits on `wakeup` (whose mutex `lock` holds) until woken or, when
    // given, until `deadline` has passed; may return early.
    virtual void wait(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock,
                      std::optional<Instant> deadline) = 0;
};

// The monotonic clock, deadlines rounded up to whole milliseconds.
std::shared_ptr<WatchdogClock> steady_watchdog_clock();

struct WatchdogActions {
    std::function<rest::ClientResult<records::ProjectStateDto>()> fetch_state;
    std::function<rest::ClientResult<rest::OperationsAtRevision>()> fetch_operations;
    // None: a full reconcile fetches the state without probing first.
    std::function<rest::ClientResult<int64_t>()> probe_revision;
};

class Watchdog {
  public:
    Watchdog(std::string project_id, std::optional<Duration> period, WatchdogActions actions,
             std::weak_ptr<ReconcileTarget> target,
             std::shared_ptr<WatchdogClock> clock = steady_watchdog_clock());

    const std::string& project_id() const { return project_id_; }
    const std::optional<Duration>& period() const { return period_; }
    // The next pass refetches the operations only.
    std::atomic<bool> ops_check_pending{false};

    // Sets the stop flag and wakes the thread.
    void stop();
    // When the next pass is due; none when not armed.
    std::optional<WatchdogClock::Instant> deadline() const;

  private:
    friend void schedule_reconcile(Watchdog& watchdog, std::optional<Duration> delay);
    friend void watchdog_loop(Watchdog& watchdog);
    friend void reconcile_project(Watchdog& watchdog, ReconcileTarget& target);
    void operations_pass(ReconcileTarget& target);

    const std::string project_id_;
    const std::optional<Duration> period_;
    const WatchdogActions actions_;
    const std::weak_ptr<ReconcileTarget> target_;
    const std::shared_ptr<WatchdogClock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable wakeup_;
    std::optional<WatchdogClock::Instant> deadline_;
    bool stop_ = false;
};

// The pause after an event that touches operations.
inline constexpr Duration kOperationsCheckDelay = std::chrono::milliseconds(150);
// A fetch taking this long or longer is logged as SLOW, at warning level.
inline constexpr Duration kSlowReconcile = std::chrono::milliseconds(150);

// Arms the watchdog at now + delay, replacing any earlier deadline, and
// wakes its thread; nothing when the delay or the watchdog's period is
// absent.
void schedule_reconcile(Watchdog& watchdog, std::optional<Duration> delay);

// The thread's body: waits for the deadline, then runs one pass (skipped
// when the replica is gone or closed); returns when stopped.
void watchdog_loop(Watchdog& watchdog);

// One full reconcile: the revision probe (unless an operations check is
// pending), then, when the server is ahead or the probe failed, a fetch of
// the whole state offered to the replica. Run by the watchdog thread and,
// after a gap or an unmodelable event, by the replica thread.
void reconcile_project(Watchdog& watchdog, ReconcileTarget& target);

// "reconcile[<label>] <id> fetch <ms>ms, <count> ops, adopted|in-sync (rev
// <revision>)" at info level, or with "SLOW: " before "fetch" at warning
// level when the fetch took 150 ms or more.
void log_reconcile(const std::string& project_id, std::string_view label, Duration elapsed,
                   size_t count, bool adopted, int64_t revision);

}  // namespace velloran_client::project
