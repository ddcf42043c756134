/*
 * Turns replica events into refresh work and holds back bursts of snapshots. The first state after
 * a quiet interval runs at once; later ones replace each other in a single pending slot until a
 * timer finds the newest one old enough. The count of deferred states is reported as it grows and
 * returns to 0 when the deferred run completes. Undo and tool preset events bypass the debouncer:
 * one sets an observable on the UI executor, the other reloads the tool pool in the background.
 */
#include "velloran_ui_session/reactions.hpp"

#include "velloran_client/rest/library.hpp"
#include "velloran_ui_session/refresh.hpp"

namespace velloran_ui_session::handle {

// ---- the debouncer --------------------------------------------------------

RefreshDebouncer::RefreshDebouncer(lib_ui_kit::Clock clock,
                                   std::shared_ptr<lib_ui_kit::Scheduler> scheduler, Run run,
                                   Report report, std::chrono::nanoseconds interval)
    : clock_(std::move(clock)),
      scheduler_(std::move(scheduler)),
      run_(std::move(run)),
      report_(std::move(report)),
      interval_(interval) {}

// Hands out shared ownership from the start, which weak_from_this depends on: without an owning
// shared_ptr the timers and completions would hold an empty pointer and do nothing.
std::shared_ptr<RefreshDebouncer> RefreshDebouncer::create(
    lib_ui_kit::Clock clock, std::shared_ptr<lib_ui_kit::Scheduler> scheduler, Run run,
    Report report, std::chrono::nanoseconds interval) {
    return std::shared_ptr<RefreshDebouncer>(new RefreshDebouncer(
        std::move(clock), std::move(scheduler), std::move(run), std::move(report), interval));
}

std::chrono::nanoseconds RefreshDebouncer::elapsed_locked(std::chrono::nanoseconds now) const {
    // A reading before the last one counts as no time at all.
    return now > last_ ? now - last_ : std::chrono::nanoseconds(0);
}

// Call with mutex_ held. The scheduler must not run the task inside schedule_after, because expire
// takes the same mutex.
void RefreshDebouncer::arm_locked(std::chrono::nanoseconds delay) {
    // The timer holds the debouncer weakly: one dropped meanwhile ends there.
    scheduler_->schedule_after(
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->expire();
        },
        delay);
}

lib_ui_kit::Task RefreshDebouncer::deferred_completion() {
    return [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->complete();
    };
}

void RefreshDebouncer::submit(project::SharedState state) {
    uint64_t count = 0;
    {
        std::unique_lock lock(mutex_);
        if (stopped_)
            return;
        const std::chrono::nanoseconds now = clock_();
        // With an interval of 200 ms and a last state at 0, one at 150 ms is deferred and one at
        // exactly 200 ms is quiet.
        const bool quiet = !has_last_ || elapsed_locked(now) >= interval_;
        // Moved forward by deferred states too, so the wait counts from the newest state and not
        // from the first of the burst.
        last_ = now;
        has_last_ = true;
        // While a timer is armed even a quiet gap defers, so a late timer cannot run an older
        // waiting state after this one.
        if (!armed_ && quiet) {
            pending_.reset();
            lock.unlock();
            // Runs without the lock, as the callback may lead back into the debouncer. The
            // completion is empty because an immediate run never raised the count.
            run_(std::move(state), [] {});
            return;
        }
        pending_ = std::move(state);
        count = ++pending_count_;
        if (!armed_) {
            armed_ = true;
            arm_locked(interval_);
        }
    }
    report_(count);
}

// Decides at the timer whether the newest state has waited long enough. States at 50, 100 and 150
// ms arm one 200 ms timer; at 250 ms the last is 100 ms old, so it is armed for another 100 and
// runs at 350.
void RefreshDebouncer::expire() {
    project::SharedState state;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || !armed_)
            return;
        const std::chrono::nanoseconds elapsed = elapsed_locked(clock_());
        if (elapsed < interval_) {
            arm_locked(interval_ - elapsed);
            return;
        }
        armed_ = false;
        state = std::move(pending_);
        pending_.reset();
        pending_count_ = 0;
    }
    if (state)
        run_(std::move(state), deferred_completion());
}

// Brings the count back to 0, unless a newer deferral is waiting and its count must stay visible.
void RefreshDebouncer::complete() {
    {
        std::lock_guard lock(mutex_);
        if (armed_ || stopped_)
            return;
    }
    report_(0);
}

// The timer is not cancelled; expire sees the flag and returns. The last reported count stays as
// it is.
void RefreshDebouncer::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    pending_.reset();
}

// ---- the handle's replica listener ----------------------------------------

void SessionReplicaListener::on_snapshot(const project::ReplicaState& state) {
    auto handle = handle_.lock();
    if (!handle)
        return;
    const auto& debouncer = handle->debouncer();
    if (!debouncer)
        return;
    // The state is only lent for the call; the copy shares its records.
    debouncer->submit(std::make_shared<const project::ReplicaState>(state));
}

void SessionReplicaListener::on_undo_state_changed(const records::UndoStateDto& state) {
    auto handle = handle_.lock();
    if (!handle)
        return;
    handle->ui_executor([observable = handle->undo_state, copy = state] {
        observable->set(std::optional<records::UndoStateDto>(copy));
    });
}

// The event's preset is not used: the whole pool is read again, off the calling thread.
void SessionReplicaListener::on_tool_preset_changed(const records::ToolPresetDto&) {
    auto handle = handle_.lock();
    if (!handle)
        return;
    handle->background_executor([weak = handle_] { refresh_tool_pool(weak); });
}

void refresh_tool_pool(const std::weak_ptr<SessionHandle>& weak) {
    auto handle = weak.lock();
    if (!handle)
        return;
    const SessionCore& core = handle->core();
    std::vector<records::ToolPresetDto> presets;
    std::vector<records::ToolDto> tools;
    {
        SessionHandle::ToolPool& pool = handle->tool_pool;
        // Held across both reads, so a session refresh cannot take presets from one read and tools
        // from another. A failed read leaves its list empty. The recorded preset_ids are left
        // alone, so refresh_session still compares with the set it saw last.
        std::lock_guard lock(pool.mutex);
        auto fetched_presets = rest::fetch_project_tool_presets(*core.client, core.project_id);
        auto fetched_tools = rest::fetch_project_tools(*core.client, core.project_id);
        pool.tool_presets =
            fetched_presets ? std::move(*fetched_presets) : std::vector<records::ToolPresetDto>();
        pool.tools = fetched_tools ? std::move(*fetched_tools) : std::vector<records::ToolDto>();
        presets = pool.tool_presets;
        tools = pool.tools;
    }
    handle->ui_executor([handle, presets = std::move(presets), tools = std::move(tools)] {
        sync_tool_pool(*handle->tool_presets, *handle->tools, presets, tools);
    });
}

}  // namespace velloran_ui_session::handle
