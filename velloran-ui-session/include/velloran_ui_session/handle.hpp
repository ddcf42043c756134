#pragma once
// One open project tab's handle on the server. Its blocking calls send one
// request each and, for a write, return only once the project's replica
// shows the acknowledged revision, so the caller reads its own write; its
// listener adapters carry the replica's events to the window's listeners on
// the GUI thread; its observables and caches hold what the tab shows.
//
// Concurrency: every method may be called from any thread. The blocking
// calls hold no lock of the handle while they send or wait. `listeners`,
// `path_geometry` and the refresh's caches each have a lock of their own,
// never taken inside a replica lock nor the other way round (the refresh's
// `geometry_memory` and `tool_pool` are held across their reads, one after
// the other, never nested). The observables are written on the GUI thread
// only, by tasks posted to `ui_executor`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib_ui_kit/clock.hpp"
#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/task_thread.hpp"
#include "lib_ui_kit/ui_timer.hpp"
#include "velloran_client/project/listener.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/records/setup.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_client/records/undo_state.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_ui_session::handle {

namespace records = velloran_client::records;
namespace project = velloran_client::project;
namespace rest = velloran_client::rest;
using rest::ClientResult;

inline constexpr std::string_view kAccessTarget = "velloran_ui_session::handle::access";
// What every call of a closed tab's handle answers, without sending.
inline constexpr std::string_view kTabClosed = "the project tab was closed";

// The project's identity and connections, fixed when the tab opens.
struct SessionCore {
    std::string project_id;
    std::shared_ptr<const rest::ApiClient> client;
    project::ProjectReplica replica;
};

using Segments = std::vector<records::PathSegmentDto>;
using SegmentMap = std::unordered_map<std::string, Segments>;

class SessionHandle;
class RefreshDebouncer;

inline constexpr std::string_view kDuplicatedNotice = "Duplicated operation";

// Where a duplicate reports, each callback run on the GUI thread.
struct DuplicateReports {
    // The status line's sink; none: a success shows nothing.
    std::shared_ptr<const std::function<void(std::string_view)>> status_sink;
    // The error box.
    std::shared_ptr<const std::function<void(std::string_view)>> show_error;
};

// What add_listener registers with the replica for a window listener: each
// callback copies its lent argument and hands the copy with the listener to
// the GUI executor, so the listener runs on the GUI thread, in replica order.
class ListenerAdapter final : public project::ProjectListener {
  public:
    ListenerAdapter(lib_ui_kit::Executor ui_executor,
                    std::shared_ptr<project::ProjectListener> listener)
        : ui_executor_(std::move(ui_executor)), listener_(std::move(listener)) {}

    void on_snapshot(const project::ReplicaState& state) override;
    void on_setup_changed(const records::ProjectDto& project) override;
    void on_persistence_changed(const records::ProjectDto& project) override;
    void on_project_opened_or_closed(const records::ProjectDto& project) override;
    void on_undo_state_changed(const records::UndoStateDto& state) override;
    void on_tool_preset_changed(const records::ToolPresetDto& preset) override;
    void on_part_imported(const records::PartStateDto& part) override;
    void on_part_changed(const records::PartStateDto& part) override;
    void on_part_deleted(const std::string& part_id) override;
    void on_operation_created(const records::OperationDto& operation) override;
    void on_operation_changed(const records::OperationDto& operation) override;
    void on_operation_deleted(const std::string& operation_id) override;
    void on_operation_order_changed(std::span<const project::OperationHandle> operations) override;
    void on_group_created(const records::GroupDto& group) override;
    void on_group_changed(const records::GroupDto& group) override;
    void on_group_deleted(const std::string& group_id) override;
    void on_job_started(const records::JobDto& job) override;
    void on_job_progress(const records::JobDto& job) override;
    void on_job_completed(const records::JobDto& job) override;
    void on_job_cancelled(const records::JobDto& job) override;
    void on_job_failed(const records::JobDto& job) override;

  private:
    // Posts `call` with the copy it captured and a reference to the listener.
    template <class Call>
    void forward(Call call);

    lib_ui_kit::Executor ui_executor_;
    std::shared_ptr<project::ProjectListener> listener_;
};

// What the tab set-up hands a new handle.
struct SessionSetup {
    std::string project_id;
    std::shared_ptr<const rest::ApiClient> client;
    project::ProjectReplica replica;
    // Runs tasks on the GUI thread, in the order handed in.
    lib_ui_kit::Executor ui_executor;
    // Undo and redo run there; none: on the calling thread.
    std::optional<lib_ui_kit::Executor> mutation_executor;
    // The refresh debounce's timer and clock: the process's by default.
    std::shared_ptr<lib_ui_kit::Scheduler> scheduler;
    lib_ui_kit::Clock clock;
    // The tab's "velloran-reconcile" thread when its opener started it (and
    // so could refuse the tab without one); none: the handle starts it.
    std::shared_ptr<lib_ui_kit::TaskThread> task_thread;
};

class SessionHandle : public std::enable_shared_from_this<SessionHandle> {
  public:
    // Use open_session_handle.
    SessionHandle(std::shared_ptr<const SessionCore> core, lib_ui_kit::Executor ui_executor,
                  std::optional<lib_ui_kit::Executor> mutation_executor,
                  const records::ProjectDto& project);
    SessionHandle(const SessionHandle&) = delete;
    SessionHandle& operator=(const SessionHandle&) = delete;

    const std::string& project_id() const { return core_->project_id; }
    const SessionCore& core() const { return *core_; }

    // ---- setup, save and status ----------------------------------------
    [[nodiscard]] ClientResult<void> set_machine(std::string_view machine_id);
    // The machine the window hands a project: an untouched project takes it
    // with no undo entry and stays unmodified.
    [[nodiscard]] ClientResult<void> set_starting_machine(std::string_view machine_id);
    [[nodiscard]] ClientResult<void> set_keep_outs(
        const std::vector<records::KeepOutDto>& keep_outs);
    [[nodiscard]] ClientResult<void> set_waste_areas(
        const std::vector<records::WasteAreaDto>& waste_areas);
    // The server's current view; does not wait for the replica.
    [[nodiscard]] ClientResult<records::ToolpathStatusDto> toolpath_status();
    // In place, to the file the project was opened from.
    [[nodiscard]] ClientResult<void> save();
    [[nodiscard]] ClientResult<void> rename(std::string_view name);

    // ---- operations, parts, toolpaths ----------------------------------
    [[nodiscard]] ClientResult<std::vector<records::OperationTypeDto>> operation_types();
    [[nodiscard]] ClientResult<void> update_pool_tool_preset(std::string_view preset_id,
                                                             const rest::ToolPresetWrite& preset);
    [[nodiscard]] ClientResult<void> set_operation_enabled(std::string_view operation_id,
                                                           bool enabled);
    // One write per operation, in order, each awaited; the first failure
    // ends it and the later operations are not written.
    [[nodiscard]] ClientResult<void> set_operation_tool_preset(
        const std::vector<std::string>& operation_ids, std::string_view preset_id);
    // The new operation as the replica holds it once the creation arrived.
    [[nodiscard]] ClientResult<records::OperationDto> create_operation(
        const rest::OperationCreate& create);
    [[nodiscard]] ClientResult<void> push_part_modifier(std::string_view part_id,
                                                        const records::PartModifierDto& modifier);
    // `index` 0 is the innermost layer.
    [[nodiscard]] ClientResult<void> update_part_modifier(std::string_view part_id, size_t index,
                                                          const records::PartModifierDto& modifier);
    [[nodiscard]] ClientResult<void> set_operation_tabs(std::string_view operation_id,
                                                        const records::TabsSpecDto& tabs);
    // Only the members given are sent: "{}" leaves both as they are.
    [[nodiscard]] ClientResult<void> set_operation_target(std::string_view operation_id,
                                                          const rest::OperationTarget& target);
    [[nodiscard]] ClientResult<void> set_operation_entry_point(std::string_view operation_id,
                                                               const records::Vec3& point);
    // The path's whole dogbone stack, bottom layer first.
    [[nodiscard]] ClientResult<void> set_path_modifiers(
        std::string_view part_id, std::string_view path_id,
        const std::vector<records::PathModifierDto>& modifiers);
    // The file's path as the server will open it; the window never reads it.
    [[nodiscard]] ClientResult<void> attach_surface(std::string_view operation_id,
                                                    std::string_view path);
    [[nodiscard]] ClientResult<void> attach_image(std::string_view operation_id,
                                                  std::string_view path);
    // ---- the property panel's writes -----------------------------------
    // Each sends one request and waits for its revision in the replica.
    [[nodiscard]] ClientResult<void> set_operation_properties(std::string_view operation_id,
                                                              const records::JsonValue& properties);
    [[nodiscard]] ClientResult<void> set_operations_properties(
        const std::vector<rest::OperationProperties>& edits);
    [[nodiscard]] ClientResult<void> set_operation_selector(
        std::string_view operation_id, const records::PathSelectorDto& selector);
    // None: the operation inherits its entry strategy.
    [[nodiscard]] ClientResult<void> set_operation_entry_strategy(
        std::string_view operation_id, const std::optional<records::EntryStrategyDto>& strategy);
    [[nodiscard]] ClientResult<void> rename_operation(std::string_view operation_id,
                                                      std::string_view name);
    [[nodiscard]] ClientResult<void> set_group_properties(std::string_view group_id,
                                                          const records::JsonValue& properties);
    // `index` 0 is the innermost layer.
    [[nodiscard]] ClientResult<void> remove_part_modifier(std::string_view part_id, size_t index);
    [[nodiscard]] ClientResult<void> set_stock(const records::Vec3& size);
    [[nodiscard]] ClientResult<void> set_xy_zero(double x, double y);
    [[nodiscard]] ClientResult<void> set_material(const std::optional<std::string>& material);
    [[nodiscard]] ClientResult<void> set_safe_z(double safe_z);
    [[nodiscard]] ClientResult<void> set_clearance(double clearance);
    [[nodiscard]] ClientResult<void> set_skim_lifts(bool skim_lifts);
    [[nodiscard]] ClientResult<void> set_notes(const std::optional<std::string>& notes);
    [[nodiscard]] ClientResult<void> set_work_offset(const std::optional<std::string>& offset);
    [[nodiscard]] ClientResult<void> set_back_work_offset(const std::optional<std::string>& offset);
    [[nodiscard]] ClientResult<void> set_project_entry_strategy(
        const records::EntryStrategyDto& strategy);
    [[nodiscard]] ClientResult<void> set_optimization(const records::OptimizationConfigDto& config);
    // Null: one-sided; an object: the two-sided fields to set.
    [[nodiscard]] ClientResult<void> set_two_sided(const records::JsonValue& two_sided);

    [[nodiscard]] ClientResult<records::JobDto> toolpath_job(std::string_view job_id);
    [[nodiscard]] ClientResult<records::ValidationReportDto> validate_toolpaths();

    // Fire and forget, on the mutation executor (or the calling thread
    // without one); a failure is logged as a warning under kAccessTarget.
    // The window learns the outcome from the replica's events.
    void undo();
    void redo();

    // Copies the operation on the server and waits until the copy reaches
    // the replica, then posts kDuplicatedNotice to the status sink; a
    // failure posts "Could not duplicate operation: <error>" to the error
    // box instead. Both reach their callbacks through the UI executor. Runs
    // on the calling thread: the key handling posts it to the tab's task
    // thread.
    void duplicate_operation(std::string_view operation_id, const DuplicateReports& reports);

    // ---- listeners and the geometry cache ------------------------------
    // A listener added twice hears each event twice until removed twice.
    void add_listener(std::shared_ptr<project::ProjectListener> listener);
    // Removes the first registration of that object (by identity).
    void remove_listener(const std::shared_ptr<project::ProjectListener>& listener);
    // The published segments of the path (arcs stay arcs), or none.
    std::optional<Segments> cached_path_segments(std::string_view path_id) const;

    // Once: unregisters the replica listener and stops the debounce,
    // unregisters every adapter, stops the tab's task thread and closes the
    // replica (which wakes writes still waiting for it).
    void close();
    bool is_closed() const { return closed_.load(); }
    // The tab's "velloran-reconcile" thread; null when it could not start
    // (or the handle was not made by open_session_handle).
    const std::shared_ptr<lib_ui_kit::TaskThread>& task_thread() const { return task_thread_; }

    // ---- observables (written on the GUI thread) -----------------------
    const std::shared_ptr<lib_ui_kit::ObservableList<records::PartStateDto>> parts;
    const std::shared_ptr<lib_ui_kit::ObservableList<records::OperationDto>> operations;
    const std::shared_ptr<lib_ui_kit::ObservableList<records::GroupDto>> groups;
    const std::shared_ptr<lib_ui_kit::ObservableList<records::ToolPresetDto>> tool_presets;
    const std::shared_ptr<lib_ui_kit::ObservableList<records::ToolDto>> tools;
    const std::shared_ptr<lib_ui_kit::Observable<bool>> dirty;
    const std::shared_ptr<lib_ui_kit::Observable<std::string>> name;
    const std::shared_ptr<lib_ui_kit::Observable<records::ProjectDto>> project;
    const std::shared_ptr<lib_ui_kit::Observable<std::optional<records::UndoStateDto>>> undo_state;
    const std::shared_ptr<lib_ui_kit::Observable<uint64_t>> pending_refreshes;
    const std::shared_ptr<lib_ui_kit::Observable<std::optional<std::string>>> selected_part;
    const std::shared_ptr<lib_ui_kit::Observable<std::optional<std::string>>> selected_operation;
    const std::shared_ptr<lib_ui_kit::Observable<std::optional<std::string>>> selected_group;

    const lib_ui_kit::Executor ui_executor;
    // Over the tab's "velloran-reconcile" thread (set by open_session_handle).
    lib_ui_kit::Executor background_executor;

    // ---- the session refresh's state -----------------------------------
    struct GeometryMemory {
        std::mutex mutex;
        std::unordered_map<std::string, records::PartStateDto> parts;
        SegmentMap segments;
    } geometry_memory;
    struct ToolPool {
        std::mutex mutex;
        std::optional<std::set<std::string>> preset_ids;
        std::vector<records::ToolPresetDto> tool_presets;
        std::vector<records::ToolDto> tools;
    } tool_pool;
    struct AppliedRevision {
        std::mutex mutex;
        int64_t revision = std::numeric_limits<int64_t>::min();
    } applied_revision;
    struct PathGeometry {
        mutable std::mutex mutex;
        SegmentMap map;
    } path_geometry;

    // The closed check and the guard, before any request: every write made
    // with this tab's client passes it, the handle's own and the window's.
    [[nodiscard]] ClientResult<void> begin_call(std::string_view call_name) const;

  private:
    friend std::shared_ptr<SessionHandle> open_session_handle(SessionSetup setup);

    // A write's acknowledged revision awaited in the replica.
    [[nodiscard]] ClientResult<void> await_revision(ClientResult<uint64_t> revision) const;
    void post_mutation(std::string_view call_name, std::string_view suffix);

    const std::shared_ptr<const SessionCore> core_;
    // The undo and redo jobs hold this one, so the core outlives the tab.
    const std::shared_ptr<const SessionCore> mutation_core_;
    const std::optional<lib_ui_kit::Executor> mutation_executor_;
    std::shared_ptr<lib_ui_kit::TaskThread> task_thread_;

    struct ListenerPair {
        std::shared_ptr<project::ProjectListener> listener;
        std::shared_ptr<ListenerAdapter> adapter;
    };
    std::mutex listeners_mutex_;
    std::vector<ListenerPair> listeners_;

    std::shared_ptr<RefreshDebouncer> debouncer_;
    std::shared_ptr<project::ProjectListener> replica_listener_;
    std::atomic<bool> closed_{false};

  public:
    // Set once, when the handle is made.
    const std::shared_ptr<RefreshDebouncer>& debouncer() const { return debouncer_; }
};

// Makes the handle of a tab whose replica is open: starts its
// "velloran-reconcile" thread, seeds `dirty`, `name` and `project` from the
// replica's record, sets up the refresh debounce and registers the
// handle's replica listener, and posts the start-up refresh.
std::shared_ptr<SessionHandle> open_session_handle(SessionSetup setup);

}  // namespace velloran_ui_session::handle
