#pragma once
// How a session handle follows its project's replica: its own replica
// listener (a new state goes through the refresh debounce, an undo state to
// `undo_state`, a changed tool preset to a pool refresh), and the debounce
// that runs the first state after a quiet spell at once and folds a burst
// into one refresh with its newest state, 200 ms after the last of it.
//
// Concurrency: listener calls come on the replica's notify thread and only
// copy and post; the debouncer's lock is held to schedule a timer (which
// only queues it) and never while `run` or `report` is called.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "lib_ui_kit/clock.hpp"
#include "lib_ui_kit/ui_timer.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_session::handle {

inline constexpr std::chrono::nanoseconds kRefreshInterval = std::chrono::milliseconds(200);

class RefreshDebouncer : public std::enable_shared_from_this<RefreshDebouncer> {
  public:
    // Starts the refresh of a state; the completion runs once it was applied.
    using Run = std::function<void(project::SharedState, lib_ui_kit::Task)>;
    // Publishes the number of states waiting.
    using Report = std::function<void(uint64_t)>;

    static std::shared_ptr<RefreshDebouncer> create(
        lib_ui_kit::Clock clock, std::shared_ptr<lib_ui_kit::Scheduler> scheduler, Run run,
        Report report, std::chrono::nanoseconds interval = kRefreshInterval);

    // On the notify thread: runs at once after a quiet spell (or the very
    // first time), else defers the newest state behind one timer.
    void submit(project::SharedState state);
    // The tab closed: nothing runs any more; a pending state is dropped.
    void stop();

    // What the timer runs (through a weak reference).
    void expire();
    // What a deferred run's completion calls (through a weak reference).
    void complete();

  private:
    RefreshDebouncer(lib_ui_kit::Clock clock, std::shared_ptr<lib_ui_kit::Scheduler> scheduler,
                     Run run, Report report, std::chrono::nanoseconds interval);
    std::chrono::nanoseconds elapsed_locked(std::chrono::nanoseconds now) const;
    void arm_locked(std::chrono::nanoseconds delay);
    lib_ui_kit::Task deferred_completion();

    std::mutex mutex_;
    std::chrono::nanoseconds last_{};
    bool has_last_ = false;
    uint64_t pending_count_ = 0;
    project::SharedState pending_;
    bool armed_ = false;
    bool stopped_ = false;
    const lib_ui_kit::Clock clock_;
    const std::shared_ptr<lib_ui_kit::Scheduler> scheduler_;
    const Run run_;
    const Report report_;
    const std::chrono::nanoseconds interval_;
};

// The handle's own listener on its replica; holds only a weak reference, so
// the replica never keeps a closed handle alive.
class SessionReplicaListener final : public project::ProjectListener {
  public:
    explicit SessionReplicaListener(std::weak_ptr<SessionHandle> handle)
        : handle_(std::move(handle)) {}

    void on_snapshot(const project::ReplicaState& state) override;
    void on_undo_state_changed(const records::UndoStateDto& state) override;
    void on_tool_preset_changed(const records::ToolPresetDto& preset) override;

  private:
    std::weak_ptr<SessionHandle> handle_;
};

// The pool refresh after a tool preset changed: both lists read again under
// the pool's lock (a failed read is an empty list, unlogged), then synced on
// the GUI thread. The referenced preset ids stay as recorded.
void refresh_tool_pool(const std::weak_ptr<SessionHandle>& weak);

}  // namespace velloran_ui_session::handle
