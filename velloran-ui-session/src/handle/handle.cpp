/*
 * Opens a project's session handle, forwards replica events to listeners on the UI executor, and
 * closes it all again. A snapshot event travels from the replica listener to the debouncer, then
 * as a task to the background executor, where the refresh reads what it needs and posts its result
 * to the UI executor. Listeners added from outside take a shorter path: an adapter per listener
 * copies each event's data and posts the call. The tasks and callbacks wired up at opening hold
 * the handle weakly, so pending work does not keep a dropped handle alive. Closing detaches the
 * event sources before it stops the workers and closes the replica.
 */
#include "velloran_ui_session/handle.hpp"

#include "lib_base/log.hpp"
#include "velloran_ui_session/reactions.hpp"
#include "velloran_ui_session/refresh.hpp"

namespace velloran_ui_session::handle {

namespace {
constexpr std::string_view kHandleTarget = "velloran_ui_session::handle";
}

// ---- listener adapters ----------------------------------------------------

template <class Call>
void ListenerAdapter::forward(Call call) {
    // The task captures the listener pointer by value and not the adapter, so it does not depend
    // on the adapter still existing when the executor gets to it. A task posted before
    // remove_listener can therefore still reach the listener after the removal has returned.
    ui_executor_([listener = listener_, call = std::move(call)]() mutable { call(*listener); });
}

void ListenerAdapter::on_snapshot(const project::ReplicaState& state) {
    // The state's records are immutable and shared: the copy shares them.
    forward([copy = state](project::ProjectListener& l) { l.on_snapshot(copy); });
}
// The record comes in by reference while the posted task may run after this call has returned, so
// the task must own a copy. The same holds for the callbacks below.
void ListenerAdapter::on_setup_changed(const records::ProjectDto& project) {
    forward([copy = project](project::ProjectListener& l) { l.on_setup_changed(copy); });
}
void ListenerAdapter::on_persistence_changed(const records::ProjectDto& project) {
    forward([copy = project](project::ProjectListener& l) { l.on_persistence_changed(copy); });
}
void ListenerAdapter::on_project_opened_or_closed(const records::ProjectDto& project) {
    forward([copy = project](project::ProjectListener& l) { l.on_project_opened_or_closed(copy); });
}
void ListenerAdapter::on_undo_state_changed(const records::UndoStateDto& state) {
    forward([copy = state](project::ProjectListener& l) { l.on_undo_state_changed(copy); });
}
void ListenerAdapter::on_tool_preset_changed(const records::ToolPresetDto& preset) {
    forward([copy = preset](project::ProjectListener& l) { l.on_tool_preset_changed(copy); });
}
void ListenerAdapter::on_part_imported(const records::PartStateDto& part) {
    forward([copy = part](project::ProjectListener& l) { l.on_part_imported(copy); });
}
void ListenerAdapter::on_part_changed(const records::PartStateDto& part) {
    forward([copy = part](project::ProjectListener& l) { l.on_part_changed(copy); });
}
void ListenerAdapter::on_part_deleted(const std::string& part_id) {
    forward([copy = part_id](project::ProjectListener& l) { l.on_part_deleted(copy); });
}
void ListenerAdapter::on_operation_created(const records::OperationDto& operation) {
    forward([copy = operation](project::ProjectListener& l) { l.on_operation_created(copy); });
}
void ListenerAdapter::on_operation_changed(const records::OperationDto& operation) {
    forward([copy = operation](project::ProjectListener& l) { l.on_operation_changed(copy); });
}
void ListenerAdapter::on_operation_deleted(const std::string& operation_id) {
    forward([copy = operation_id](project::ProjectListener& l) { l.on_operation_deleted(copy); });
}
// A span does not own its elements, so capturing it would leave the task pointing into the
// caller's storage. The handles are copied into a vector, which converts back to a span when the
// listener is called.
void ListenerAdapter::on_operation_order_changed(
    std::span<const project::OperationHandle> operations) {
    forward([copy = std::vector<project::OperationHandle>(operations.begin(), operations.end())](
                project::ProjectListener& l) { l.on_operation_order_changed(copy); });
}
void ListenerAdapter::on_group_created(const records::GroupDto& group) {
    forward([copy = group](project::ProjectListener& l) { l.on_group_created(copy); });
}
void ListenerAdapter::on_group_changed(const records::GroupDto& group) {
    forward([copy = group](project::ProjectListener& l) { l.on_group_changed(copy); });
}
void ListenerAdapter::on_group_deleted(const std::string& group_id) {
    forward([copy = group_id](project::ProjectListener& l) { l.on_group_deleted(copy); });
}
void ListenerAdapter::on_job_started(const records::JobDto& job) {
    forward([copy = job](project::ProjectListener& l) { l.on_job_started(copy); });
}
void ListenerAdapter::on_job_progress(const records::JobDto& job) {
    forward([copy = job](project::ProjectListener& l) { l.on_job_progress(copy); });
}
void ListenerAdapter::on_job_completed(const records::JobDto& job) {
    forward([copy = job](project::ProjectListener& l) { l.on_job_completed(copy); });
}
void ListenerAdapter::on_job_cancelled(const records::JobDto& job) {
    forward([copy = job](project::ProjectListener& l) { l.on_job_cancelled(copy); });
}
void ListenerAdapter::on_job_failed(const records::JobDto& job) {
    forward([copy = job](project::ProjectListener& l) { l.on_job_failed(copy); });
}

// ---- the handle -----------------------------------------------------------

SessionHandle::SessionHandle(std::shared_ptr<const SessionCore> core,
                             lib_ui_kit::Executor ui_executor_in,
                             std::optional<lib_ui_kit::Executor> mutation_executor,
                             const records::ProjectDto& seed)
    : parts(std::make_shared<lib_ui_kit::ObservableList<records::PartStateDto>>()),
      operations(std::make_shared<lib_ui_kit::ObservableList<records::OperationDto>>()),
      groups(std::make_shared<lib_ui_kit::ObservableList<records::GroupDto>>()),
      tool_presets(std::make_shared<lib_ui_kit::ObservableList<records::ToolPresetDto>>()),
      tools(std::make_shared<lib_ui_kit::ObservableList<records::ToolDto>>()),
      dirty(std::make_shared<lib_ui_kit::Observable<bool>>(seed.dirty)),
      name(std::make_shared<lib_ui_kit::Observable<std::string>>(seed.name)),
      project(std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(seed)),
      undo_state(std::make_shared<lib_ui_kit::Observable<std::optional<records::UndoStateDto>>>(
          std::nullopt)),
      pending_refreshes(std::make_shared<lib_ui_kit::Observable<uint64_t>>(0)),
      selected_part(
          std::make_shared<lib_ui_kit::Observable<std::optional<std::string>>>(std::nullopt)),
      selected_operation(
          std::make_shared<lib_ui_kit::Observable<std::optional<std::string>>>(std::nullopt)),
      selected_group(
          std::make_shared<lib_ui_kit::Observable<std::optional<std::string>>>(std::nullopt)),
      ui_executor(std::move(ui_executor_in)),
      background_executor(lib_ui_kit::discarding_executor()),
      core_(core),
      mutation_core_(core),
      mutation_executor_(std::move(mutation_executor)) {}

// Wraps the listener in an adapter of its own and registers that adapter with the replica. Adding
// the same listener twice makes two pairs, so it hears each event twice and needs two removals.
void SessionHandle::add_listener(std::shared_ptr<project::ProjectListener> listener) {
    // Built from a copy of the pointer, since the push below moves the parameter away.
    auto adapter = std::make_shared<ListenerAdapter>(ui_executor, listener);
    {
        std::lock_guard lock(listeners_mutex_);
        listeners_.push_back(ListenerPair{std::move(listener), adapter});
    }
    // Registered after the pair is recorded and the lock released: an adapter the replica knows
    // can already be found by remove_listener and close, and the replica is not called with
    // listeners_mutex_ held.
    project::add_project_listener(*core_->replica.core, std::move(adapter));
}

// Finds the pair by the listener's address, not by any equality of its own. A listener that was
// never added, or was removed before, is ignored; of several pairs with the same listener the
// oldest goes.
void SessionHandle::remove_listener(const std::shared_ptr<project::ProjectListener>& listener) {
    std::shared_ptr<ListenerAdapter> adapter;
    {
        std::lock_guard lock(listeners_mutex_);
        const auto found = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& p) {
            return p.listener.get() == listener.get();
        });
        if (found == listeners_.end())
            return;
        // Moved out before the erase, so the adapter stays alive until the replica has been given
        // its raw pointer below. The replica knows the adapter, not the caller's listener.
        adapter = std::move(found->adapter);
        listeners_.erase(found);
    }
    project::remove_project_listener(*core_->replica.core, adapter.get());
}

// Returns a copy made under the lock, because apply_session_refresh replaces the whole map and a
// reference into it would dangle. A path without loaded geometry gives none, which is not the same
// as an empty segment list.
std::optional<Segments> SessionHandle::cached_path_segments(std::string_view path_id) const {
    std::lock_guard lock(path_geometry.mutex);
    const auto found = path_geometry.map.find(std::string(path_id));
    if (found == path_geometry.map.end())
        return std::nullopt;
    return found->second;
}

void SessionHandle::close() {
    // The exchange lets one caller through, so repeated or concurrent calls do the work once. A
    // later caller returns at once, possibly while the first is still closing.
    if (closed_.exchange(true))
        return;
    project::ReplicaCore& replica = *core_->replica.core;
    // The source of snapshots goes before the debouncer is stopped. A state that still slips
    // through is dropped by submit once stop has run.
    if (replica_listener_)
        project::remove_project_listener(replica, replica_listener_.get());
    if (debouncer_)
        debouncer_->stop();
    std::vector<ListenerPair> pairs;
    {
        std::lock_guard lock(listeners_mutex_);
        // The list is swapped out under the lock and worked off without it, so the replica is
        // called with no listener lock held. A remove_listener that comes later finds nothing and
        // returns.
        pairs.swap(listeners_);
    }
    for (ListenerPair& pair : pairs)
        project::remove_project_listener(replica, pair.adapter.get());
    pairs.clear();
    // This applies to a thread handed in through the setup as well as to one spawned at opening,
    // so a caller that shares its thread must expect it to be stopped here.
    if (task_thread_)
        lib_ui_kit::stop_task_thread(*task_thread_);
    // A failure is logged and not returned. As closed_ is already set, calling close again does
    // not retry it.
    if (auto closed = project::close_project_replica(replica); !closed) {
        lib_base::log::warn(kHandleTarget, "closing project {} failed: {}", core_->project_id,
                            velloran_client::fmt_client_error(closed.error()));
    }
}

// Builds the handle in dependency order: core, seed, executors, debouncer, and at last the replica
// listener and the first refresh. Lists start out empty and fill when that refresh is applied;
// name, dirty flag and project record are there at once from the seed.
std::shared_ptr<SessionHandle> open_session_handle(SessionSetup setup) {
    auto core = std::make_shared<const SessionCore>(
        SessionCore{setup.project_id, setup.client, setup.replica});
    const records::ProjectDto seed = project::replica_project(*core->replica.core);
    auto handle = std::make_shared<SessionHandle>(core, std::move(setup.ui_executor),
                                                  std::move(setup.mutation_executor), seed);
    // A thread from the setup wins over spawning one. If neither is to be had, background_executor
    // remains the discarding one the constructor put in.
    if (setup.task_thread) {
        handle->task_thread_ = setup.task_thread;
        handle->background_executor = lib_ui_kit::background_executor(setup.task_thread);
    } else if (auto thread = lib_ui_kit::spawn_task_thread("velloran-reconcile")) {
        handle->task_thread_ = *thread;
        handle->background_executor = lib_ui_kit::background_executor(*thread);
    } else {
        // The tab still works; only its refreshes are lost.
        lib_base::log::error(kHandleTarget, "cannot start the refresh thread of project {}: {}",
                             core->project_id, thread.error().message());
    }

    std::shared_ptr<lib_ui_kit::Scheduler> scheduler = setup.scheduler;
    if (!scheduler)
        scheduler = lib_ui_kit::ui_timer();
    lib_ui_kit::Clock clock = setup.clock ? setup.clock : lib_ui_kit::process_clock();
    // The handle owns the debouncer, which owns the two callbacks below; a strong pointer in
    // either would form a cycle and the handle would never be freed.
    const std::weak_ptr<SessionHandle> weak = handle;
    // Called by the debouncer with the state to load. The handle is locked twice, here and in the
    // task, because it may go away while the task waits in the queue; in both cases the completion
    // is dropped uncalled.
    auto run = [weak](project::SharedState state, lib_ui_kit::Task completion) {
        auto strong = weak.lock();
        if (!strong)
            return;
        strong->background_executor(
            [weak, state = std::move(state), completion = std::move(completion)]() mutable {
                // No undo state is passed: run_startup_refresh reads the first one, and later ones
                // arrive through on_undo_state_changed.
                if (auto h = weak.lock())
                    refresh_session(h, std::move(state), std::nullopt, std::move(completion));
            });
    };
    // The posted task holds the observable alone, so a queued count does not prolong the life of
    // the handle.
    auto report = [weak](uint64_t count) {
        auto strong = weak.lock();
        if (!strong)
            return;
        strong->ui_executor(
            [observable = strong->pending_refreshes, count] { observable->set(count); });
    };
    handle->debouncer_ = RefreshDebouncer::create(std::move(clock), std::move(scheduler),
                                                  std::move(run), std::move(report));
    handle->replica_listener_ = std::make_shared<SessionReplicaListener>(weak);
    // Registration waits until the debouncer and background_executor are set, since events may
    // arrive from here on and on_snapshot drops a state when there is no debouncer.
    project::add_project_listener(*core->replica.core, handle->replica_listener_);
    // Queued after the registration, so no change falls between the two: a state is either current
    // when the startup refresh reads it or arrives as an event. If both happen, the revision check
    // in apply_session_refresh keeps the older one from winning.
    handle->background_executor([weak] { run_startup_refresh(weak); });
    return handle;
}

}  // namespace velloran_ui_session::handle
