/*
 * Keeps a local project in step with fetched state by running one reconcile pass each time a
 * deadline comes due. schedule_reconcile sets the deadline and wakes watchdog_loop, which clears
 * it and then runs either an operations-only pass or reconcile_project, depending on
 * ops_check_pending. A deadline serves for one pass, so the next pass needs a new call to
 * schedule_reconcile. The mutex guards the deadline and the stop flag and is released before any
 * fetch, so scheduling and stopping do not wait for one.
 */
#include "velloran_client/project/watchdog.hpp"

#include <algorithm>
#include <utility>

#include "lib_base/log.hpp"

namespace velloran_client::project {

namespace {

constexpr std::string_view kLogTarget = "velloran_client::project::watchdog";

class SteadyClock final : public WatchdogClock {
  public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    void wait(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock,
              std::optional<Instant> deadline) override {
        // With no deadline only a notification is awaited. Either wait may also return early,
        // which is harmless because watchdog_loop checks its conditions again after each one.
        if (!deadline) {
            wakeup.wait(lock);
            return;
        }
        // Rounded up so that the wait never ends just before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
        wakeup.wait_for(lock, left);
    }
};

Duration elapsed_since(const WatchdogClock& clock, WatchdogClock::Instant start) {
    // Clamped at zero because the clock is replaceable and need not be monotonic.
    return std::max(Duration::zero(), Duration(clock.now() - start));
}

}  // namespace

std::shared_ptr<WatchdogClock> steady_watchdog_clock() {
    return std::make_shared<SteadyClock>();
}

Watchdog::Watchdog(std::string project_id, std::optional<Duration> period, WatchdogActions actions,
                   std::weak_ptr<ReconcileTarget> target, std::shared_ptr<WatchdogClock> clock)
    : project_id_(std::move(project_id)),
      period_(period),
      actions_(std::move(actions)),
      target_(std::move(target)),
      clock_(std::move(clock)) {}

void Watchdog::stop() {
    {
        // Setting the flag under the mutex keeps the loop from missing it between its check and
        // its wait. A pass already running is not interrupted; the loop returns when it next
        // checks the flag.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeup_.notify_all();
}

std::optional<WatchdogClock::Instant> Watchdog::deadline() const {
    std::lock_guard lock(mutex_);
    return deadline_;
}

void schedule_reconcile(Watchdog& watchdog, std::optional<Duration> delay) {
    // A watchdog without a period never gets a deadline, whatever delay is passed.
    if (!delay || !watchdog.period_) {
        return;
    }
    {
        std::lock_guard lock(watchdog.mutex_);
        // The latest call wins: it replaces an earlier deadline even when the new one is later.
        // The notification makes a sleeping loop work out its wait again.
        watchdog.deadline_ = watchdog.clock_->now() + *delay;
    }
    watchdog.wakeup_.notify_all();
}

void watchdog_loop(Watchdog& watchdog) {
    for (;;) {
        {
            std::unique_lock lock(watchdog.mutex_);
            for (;;) {
                // Checked ahead of the deadline, so a stop wins over a pass that is already due.
                if (watchdog.stop_) {
                    return;
                }
                if (watchdog.deadline_ && watchdog.clock_->now() >= *watchdog.deadline_) {
                    break;
                }
                watchdog.clock_->wait(watchdog.wakeup_, lock, watchdog.deadline_);
            }
            // Cleared before the pass rather than after it, so that a deadline set while the pass
            // runs is kept.
            watchdog.deadline_.reset();
        }
        // The strong reference lasts for this turn only, so the loop does not keep the target
        // alive while it sleeps. A target that is gone or closed skips the pass but does not end
        // the loop.
        const std::shared_ptr<ReconcileTarget> target = watchdog.target_.lock();
        if (!target || target->is_closed()) {
            continue;
        }
        // Reading and clearing in one atomic step means that a request raised during the pass
        // stays set for the next one.
        if (watchdog.ops_check_pending.exchange(false)) {
            watchdog.operations_pass(*target);
        } else {
            reconcile_project(watchdog, *target);
        }
    }
}

void Watchdog::operations_pass(ReconcileTarget& target) {
    const auto start = clock_->now();
    auto fetched = actions_.fetch_operations();
    if (!fetched) {
        lib_base::log::debug(kLogTarget, "operations reconcile fetch failed for {}: {}",
                             project_id_, fmt_client_error(fetched.error()));
        // The loop has already cleared the flag, so it is raised again to make the retry another
        // operations pass.
        ops_check_pending.store(true);
        schedule_reconcile(*this, period_);
        return;
    }
    const Duration elapsed = elapsed_since(*clock_, start);
    // Count and revision are read now because the operations are moved away just below.
    const size_t count = fetched->operations.size();
    const int64_t revision = fetched->revision;
    const bool adopted = target.adopt_operations(std::move(fetched->operations), revision);
    if (!adopted) {
        ops_check_pending.store(true);
    }
    log_reconcile(project_id_, "ops", elapsed, count, adopted, revision);
    if (period_) {
        // At least two seconds pass before the next run: a period of 500 ms becomes 2 s, while 30
        // s stays 30 s.
        schedule_reconcile(*this, std::max<Duration>(*period_, std::chrono::seconds(2)));
    }
}

void reconcile_project(Watchdog& watchdog, ReconcileTarget& target) {
    // The cheap probe is skipped while an operations check is pending, since an unchanged revision
    // would end the pass before anything was fetched. A failed probe is only logged, and the full
    // fetch goes ahead.
    if (watchdog.actions_.probe_revision && !watchdog.ops_check_pending.load()) {
        auto probed = watchdog.actions_.probe_revision();
        if (!probed) {
            lib_base::log::debug(kLogTarget, "revision probe failed for {}: {}",
                                 watchdog.project_id_, fmt_client_error(probed.error()));
        } else {
            const SharedState current = target.current_state();
            // With a local revision of 12, a probe of 12 or lower ends the pass here and 13 leads
            // to the full fetch.
            if (*probed <= current->revision()) {
                log_reconcile(watchdog.project_id_, "probe", Duration::zero(),
                              current->operations.size(), false, current->revision());
                return;
            }
        }
    }
    // A full fetch covers the operations too, so the request is taken over here and raised again
    // below if the fetch fails or the state is not adopted.
    const bool ops_pending = watchdog.ops_check_pending.exchange(false);
    const auto start = watchdog.clock_->now();
    auto fetched = watchdog.actions_.fetch_state();
    if (!fetched) {
        lib_base::log::debug(kLogTarget, "reconcile fetch failed for {}: {}", watchdog.project_id_,
                             fmt_client_error(fetched.error()));
        if (ops_pending) {
            watchdog.ops_check_pending.store(true);
        }
        schedule_reconcile(watchdog, watchdog.period_);
        return;
    }
    const Duration elapsed = elapsed_since(*watchdog.clock_, start);
    const size_t count = fetched->operations.size();
    const int64_t revision = fetched->project.revision;
    const bool adopted = target.adopt_state(std::move(*fetched));
    if (ops_pending && !adopted) {
        watchdog.ops_check_pending.store(true);
    }
    log_reconcile(watchdog.project_id_, "full", elapsed, count, adopted, revision);
    if (adopted) {
        schedule_reconcile(watchdog, watchdog.period_);
    }
}

void log_reconcile(const std::string& project_id, std::string_view label, Duration elapsed,
                   size_t count, bool adopted, int64_t revision) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const std::string_view outcome = adopted ? "adopted" : "in-sync";
    // The slow limit is compared with the exact duration, while the logged figure is cut to whole
    // milliseconds, so 1.9 ms is shown as 1.
    if (elapsed >= kSlowReconcile) {
        lib_base::log::warn(kLogTarget, "reconcile[{}] {} SLOW: fetch {}ms, {} ops, {} (rev {})",
                            label, project_id, millis, count, outcome, revision);
    } else {
        lib_base::log::info(kLogTarget, "reconcile[{}] {} fetch {}ms, {} ops, {} (rev {})", label,
                            project_id, millis, count, outcome, revision);
    }
}

}  // namespace velloran_client::project
