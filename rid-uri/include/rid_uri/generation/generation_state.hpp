#pragma once
// The project's shared generation state: what background generation runs
// publish (status, progress, toolpath, statistics, error) and how a newer
// request tells an older run to stop. Every update carries the id of the run
// that makes it; updates of runs older than the newest started one are
// dropped, since runs of one project may overlap.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/generation/toolpath_preview.hpp"
#include "rid_uri/property/property_change.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace lib_voxel {
class VoxelGrid;
}

namespace rid_uri::project {
class Project;
}

namespace rid_uri::generation {

enum class GenerationStatus : uint8_t {
    Idle = 0,
    CollectingOperations = 1,
    CreatingStockVolume = 2,
    MarkingVolumes = 3,
    PreparingPaths = 4,
    PlanningToolpath = 5,
    ComputingStats = 6,
    Complete = 7,
    Cancelled = 8,
    Failed = 9,
};
std::string_view to_string(GenerationStatus status);  // "IDLE", "COLLECTING_OPERATIONS", ...

struct GenerationProgress {
    // The operation being worked on; absent for stage-level reports.
    std::optional<std::string> operation_name;
    uint64_t current = 0;
    uint64_t total = 0;
    GenerationStatus status = GenerationStatus::Idle;
    friend bool operator==(const GenerationProgress&, const GenerationProgress&) = default;
};

// Totals of a completed generation (mm, seconds, mm³).
struct ToolpathStats {
    double total_cutting_distance_mm = 0.0;
    double total_rapid_distance_mm = 0.0;
    double total_traverse_distance_mm = 0.0;
    double estimated_duration_seconds = 0.0;
    double estimated_cutting_time_seconds = 0.0;
    double estimated_rapid_time_seconds = 0.0;
    uint64_t total_moves = 0;
    uint64_t cutting_moves = 0;
    uint64_t rapid_moves = 0;
    uint64_t tool_changes = 0;
    double operation_volume_mm3 = 0.0;
    double cut_volume_mm3 = 0.0;
    double overcut_volume_mm3 = 0.0;
    double overcut_waste_volume_mm3 = 0.0;
    bool resolution_limited = false;
    friend bool operator==(const ToolpathStats&, const ToolpathStats&) = default;
};

using toolpath::plan::Toolpath;
using SharedToolpath = std::shared_ptr<const Toolpath>;
using SharedStock = std::shared_ptr<lib_voxel::VoxelGrid>;

// The segments joined into one: one segment is copied whole; several give
// their moves in order, no spans, collisions or intrusions, the first kind
// and no pass.
Toolpath merge_toolpaths(const std::vector<Toolpath>& segments);

// The overall 0-100 figure of a progress report.
uint32_t overall_percent(const std::optional<GenerationProgress>& progress);

// An operation a run left out: its planning failed, the rest was generated.
struct OperationFailure {
    std::string operation_name;
    std::string message;
    friend bool operator==(const OperationFailure&, const OperationFailure&) = default;
};

// A finishing operation whose cuts meet more of the stock the earlier
// operations left than it is meant to take: the deepest engagement (mm),
// the tip's X and Y there, and the most it is meant to meet (the allowance
// and a depth of cut).
struct DeepEngagement {
    std::string operation_name;
    double depth = 0.0;
    double x = 0.0;
    double y = 0.0;
    double limit = 0.0;
    friend bool operator==(const DeepEngagement&, const DeepEngagement&) = default;
};

class GenerationState : public std::enable_shared_from_this<GenerationState> {
  public:
    // A fresh state: request counter 0, debounce 1 s, automatic generation
    // on, nothing stored, nothing scheduled.
    static std::shared_ptr<GenerationState> create(
        std::shared_ptr<property::PropertyChangeSupport> events,
        std::weak_ptr<project::Project> project);

    GenerationState(const GenerationState&) = delete;
    GenerationState& operator=(const GenerationState&) = delete;

    const std::shared_ptr<property::PropertyChangeSupport>& events() const { return events_; }
    std::shared_ptr<project::Project> project() const { return project_.lock(); }

    // The newest request's id; the scheduler moves it.
    std::atomic<uint64_t>& request_counter() { return request_counter_; }
    uint64_t requested_id() const { return request_counter_.load(); }
    std::atomic<bool>& cancel_flag() { return cancel_; }
    // A run with this id must stop: cancelled, a newer request exists, or
    // the project was dropped while runs held it.
    bool is_cancelled(uint64_t id) const {
        return cancel_.load() || request_counter_.load() != id || project_dropped();
    }

    // The worker's hold on the project for one run: while runs hold it, a
    // project that nobody else holds any more has been dropped, and its runs
    // stop instead of finishing work that is thrown away.
    class RunHold {
      public:
        explicit RunHold(GenerationState& state) : state_(state) { state_.runs_holding_++; }
        ~RunHold() { state_.runs_holding_--; }
        RunHold(const RunHold&) = delete;
        RunHold& operator=(const RunHold&) = delete;

      private:
        GenerationState& state_;
    };
    // Whether every remaining strong reference to the project is a run's
    // (see RunHold). Never true outside a worker's run; a reference a run
    // takes for a moment only delays the answer to a later check.
    bool project_dropped() const;

    // Settings (their own lock).
    std::chrono::steady_clock::duration debounce() const;
    void set_debounce(std::chrono::steady_clock::duration debounce);
    bool auto_generate() const;
    // Stores the flag and fires "autoGenerateToolpaths" (old, new); queues nothing.
    void set_auto_generate(bool on);

    // Records a run's start: the highest started id only grows. Answers
    // false (and changes nothing) when `id` is not the newest request.
    bool start_run(uint64_t id);

    // Updates of run `id`; each is dropped when `id` is below the highest
    // started id, and fires its events after the lock is released.
    void set_status(uint64_t id, GenerationStatus status, std::optional<CamError> error);
    void set_progress(uint64_t id, GenerationProgress progress);
    // Takes the segments over: a run hands its own in without a copy.
    void set_toolpath(uint64_t id, std::vector<Toolpath> segments);
    void publish_toolpath(uint64_t id, SharedToolpath merged);
    // Stands a live preview of run `id` in for the merged toolpath and fires
    // "toolpath", whose new value is then the SharedPreview (an old value is
    // a SharedToolpath or a SharedPreview, whichever was there).
    // `toolpath()` answers the preview's moves joined.
    void publish_preview(uint64_t id, SharedPreview preview);
    void set_stats(uint64_t id, std::optional<ToolpathStats> stats);
    void set_stocks(uint64_t id, SharedStock front, SharedStock back);
    void set_planned_groups(uint64_t id, uint64_t done, uint64_t total);
    // The operations run `id` left out because their planning failed, each
    // by its display name with the failure's message, in tree order.
    void set_operation_failures(uint64_t id, std::vector<OperationFailure> failures);
    // The finishing operations run `id` found engaging too deep, in the
    // order they were planned.
    void set_deep_engagements(uint64_t id, std::vector<DeepEngagement> found);
    // Empty toolpath, no stats, then FAILED with the error.
    void fail(uint64_t id, CamError error);

    // Readers, each a copy taken under the lock.
    GenerationStatus status() const;
    uint64_t highest_started_id() const;
    std::optional<GenerationProgress> progress() const;
    std::shared_ptr<const CamError> error() const;
    // The merged toolpath, or the live preview's moves joined (once per
    // preview, on the first reader's thread).
    SharedToolpath toolpath() const;
    std::shared_ptr<const std::vector<Toolpath>> toolpath_segments() const;
    std::optional<ToolpathStats> stats() const;
    SharedStock front_stock() const;
    SharedStock back_stock() const;
    std::pair<uint64_t, uint64_t> planned_groups() const;
    uint32_t overall_percent() const;
    std::vector<OperationFailure> operation_failures() const;
    std::vector<DeepEngagement> deep_engagements() const;

  private:
    GenerationState(std::shared_ptr<property::PropertyChangeSupport> events,
                    std::weak_ptr<project::Project> project);

    bool stale(uint64_t id) const { return id < highest_started_; }  // under mutex_
    void fire_status_change(GenerationStatus old_status, GenerationStatus new_status) const;
    // The stored toolpath or preview as an event value; under mutex_.
    std::optional<property::SharedValue> toolpath_value() const;
    // Replaces the stored toolpath and preview (at most one is set) and fires
    // "toolpath" unless nothing changed.
    void store_toolpath(uint64_t id, SharedToolpath merged, SharedPreview preview);

    std::shared_ptr<property::PropertyChangeSupport> events_;
    std::weak_ptr<project::Project> project_;
    std::atomic<uint64_t> request_counter_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<uint64_t> runs_holding_{0};

    mutable std::mutex settings_mutex_;
    std::chrono::steady_clock::duration debounce_ = std::chrono::seconds(1);
    bool auto_generate_ = true;

    mutable std::mutex mutex_;
    std::optional<GenerationProgress> progress_;
    std::optional<ToolpathStats> stats_;
    std::shared_ptr<const std::vector<Toolpath>> segments_;
    SharedToolpath merged_;
    SharedPreview preview_;
    // preview_'s moves joined, once a reader has asked for them.
    mutable SharedToolpath preview_joined_;
    SharedStock front_stock_;
    SharedStock back_stock_;
    uint64_t highest_started_ = 0;
    uint64_t planned_done_ = 0;
    uint64_t planned_total_ = 0;
    std::shared_ptr<const CamError> error_;
    std::optional<GenerationStatus> status_;
    std::vector<OperationFailure> operation_failures_;
    std::vector<DeepEngagement> deep_engagements_;
};

}  // namespace rid_uri::generation
