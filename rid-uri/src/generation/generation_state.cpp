/*
 * Keeps the status, progress, toolpath, stats and stocks of the current generation run and tells
 * listeners when the first four change. A run gets in through start_run and then passes its id to
 * each setter, which checks stale(id) under mutex_ and drops the write when the run has been
 * overtaken. Events are fired after mutex_ is released, so a listener can call the getters without
 * deadlock. The debounce and the automatic switch sit behind their own settings_mutex_, apart from
 * the run's data.
 */
#include "rid_uri/generation/generation_state.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace rid_uri::generation {
namespace {

using property::PropertyChangeEvent;
using property::SharedValue;

// An unset status counts as Idle, both for readers and as the old status in change events, so a
// first write of Idle announces no status change.
GenerationStatus or_idle(const std::optional<GenerationStatus>& status) {
    return status.value_or(GenerationStatus::Idle);
}

}  // namespace

std::string_view to_string(GenerationStatus status) {
    // Indexed by the enumerator's number, so the order here must follow the enum's and a new
    // status needs its name at the same position; a value past the tenth would read outside the
    // array.
    constexpr std::array<std::string_view, 10> kNames = {"IDLE",
                                                         "COLLECTING_OPERATIONS",
                                                         "CREATING_STOCK_VOLUME",
                                                         "MARKING_VOLUMES",
                                                         "PREPARING_PATHS",
                                                         "PLANNING_TOOLPATH",
                                                         "COMPUTING_STATS",
                                                         "COMPLETE",
                                                         "CANCELLED",
                                                         "FAILED"};
    return kNames[static_cast<size_t>(status)];
}

// A single segment comes back as a full copy. Otherwise the moves are appended in segment order,
// and the kind is taken from the first segment even if later ones differ. An empty list gives a
// default Toolpath.
Toolpath merge_toolpaths(const std::vector<Toolpath>& segments) {
    if (segments.size() == 1) {
        return segments.front();
    }
    Toolpath merged;
    size_t total = 0;
    for (const Toolpath& s : segments) {
        total += s.moves.size();
    }
    merged.moves.reserve(total);
    for (const Toolpath& s : segments) {
        merged.moves.insert(merged.moves.end(), s.moves.begin(), s.moves.end());
    }
    if (!segments.empty()) {
        merged.kind = segments.front().kind;
    }
    return merged;
}

// Each working stage owns a slice of the 100 percent: base is the sum of the weights before it,
// weight its own share. Changing one weight therefore means shifting the later bases. For example,
// PlanningToolpath at 3 of 4 gives 52 + 40 * 3 / 4 = 82.
uint32_t overall_percent(const std::optional<GenerationProgress>& progress) {
    if (!progress) {
        return 0;
    }
    uint64_t base = 0;
    uint64_t weight = 0;
    switch (progress->status) {
        case GenerationStatus::Complete:
            // The counts are ignored here, since set_status resets them to 0 of 0 when the run
            // completes.
            return 100;
        case GenerationStatus::Idle:
        case GenerationStatus::Cancelled:
        case GenerationStatus::Failed:
            return 0;
        case GenerationStatus::CollectingOperations:
            base = 0, weight = 1;
            break;
        case GenerationStatus::CreatingStockVolume:
            base = 1, weight = 1;
            break;
        case GenerationStatus::MarkingVolumes:
            base = 2, weight = 30;
            break;
        case GenerationStatus::PreparingPaths:
            base = 32, weight = 20;
            break;
        case GenerationStatus::PlanningToolpath:
            base = 52, weight = 40;
            break;
        case GenerationStatus::ComputingStats:
            base = 92, weight = 8;
            break;
    }
    // current * weight cannot overflow for any real count; saturate anyway.
    const uint64_t current = std::min<uint64_t>(progress->current, UINT64_MAX / 64);
    // A stage with no known total stays at its base. Multiplying first keeps the fraction: 1 of 3
    // while marking gives 30 / 3 = 10, where dividing first would give 0. The largest weight, 40,
    // is below the 64 used for the cap, so the product fits.
    const uint64_t part = progress->total == 0 ? 0 : current * weight / progress->total;
    // A count beyond its total could overshoot: 2 of 1 in ComputingStats would give 92 + 16 = 108,
    // which is held at 100.
    return static_cast<uint32_t>(std::min<uint64_t>(base + part, 100));
}

std::shared_ptr<GenerationState> GenerationState::create(
    std::shared_ptr<property::PropertyChangeSupport> events,
    std::weak_ptr<project::Project> project) {
    return std::shared_ptr<GenerationState>(
        new GenerationState(std::move(events), std::move(project)));
}

// The project is held weakly, so this state does not keep it alive. segments_ starts as an empty
// list rather than null, so toolpath_segments() has a list to return before a run has stored one.
GenerationState::GenerationState(std::shared_ptr<property::PropertyChangeSupport> events,
                                 std::weak_ptr<project::Project> project)
    : events_(std::move(events)),
      project_(std::move(project)),
      segments_(std::make_shared<const std::vector<Toolpath>>()) {}

std::chrono::steady_clock::duration GenerationState::debounce() const {
    std::lock_guard lock(settings_mutex_);
    return debounce_;
}

void GenerationState::set_debounce(std::chrono::steady_clock::duration debounce) {
    std::lock_guard lock(settings_mutex_);
    // A negative delay becomes zero, so the deadline the scheduler computes from it is not before
    // the moment of the request.
    debounce_ = debounce < std::chrono::steady_clock::duration::zero()
                    ? std::chrono::steady_clock::duration::zero()
                    : debounce;
}

bool GenerationState::auto_generate() const {
    std::lock_guard lock(settings_mutex_);
    return auto_generate_;
}

void GenerationState::set_auto_generate(bool on) {
    bool old = false;
    {
        std::lock_guard lock(settings_mutex_);
        old = auto_generate_;
        auto_generate_ = on;
    }
    // Fired even when the value did not change, and after the lock is released, because a listener
    // may well call auto_generate(), which takes the same mutex.
    property::PropertyChangeEvent event{"autoGenerateToolpaths",
                                        property::SharedValue::make<bool>(old),
                                        property::SharedValue::make<bool>(on)};
    events_->fire(event);
}

// Compares the strong references to the project with the runs counted as holding it. With two such
// runs, a count of 2 means nobody else is left, while a third reference from elsewhere makes the
// answer false. With no run holding it the answer is false as well.
bool GenerationState::project_dropped() const {
    // The count first: a reference that appears between the two reads is a
    // newer run's, and a newer run cancels this one anyway; so the answer is
    // never "dropped" while anyone else holds the project.
    const long count = project_.use_count();
    // use_count() may be a relaxed read, so the fence is what keeps the two reads in the order the
    // reasoning above depends on.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const uint64_t runs = runs_holding_.load();
    return runs > 0 && static_cast<uint64_t>(count) <= runs;
}

// Admits a run only while its id is still the latest request; on false the job must end without
// touching the results.
bool GenerationState::start_run(uint64_t id) {
    std::lock_guard lock(mutex_);
    if (id != request_counter_.load()) {
        return false;
    }
    highest_started_ = std::max(highest_started_, id);
    // schedule_generation raised this flag to stop the run before. It has to come down here, or
    // the new run would begin with the cancel flag already up.
    cancel_.store(false);
    return true;
}

// Must be called without mutex_, as listeners run inside fire. The statuses travel as uint8_t
// numbers, so a listener has to read them as that type.
void GenerationState::fire_status_change(GenerationStatus old_status,
                                         GenerationStatus new_status) const {
    if (old_status == new_status) {
        return;
    }
    property::PropertyChangeEvent event{
        "generationStatus", property::SharedValue::make<uint8_t>(static_cast<uint8_t>(old_status)),
        property::SharedValue::make<uint8_t>(static_cast<uint8_t>(new_status))};
    events_->fire(event);
}

void GenerationState::set_status(uint64_t id, GenerationStatus status,
                                 std::optional<CamError> error) {
    GenerationStatus old_status{};
    {
        std::lock_guard lock(mutex_);
        if (stale(id)) {
            return;
        }
        // A status set without an error clears the earlier one, so a failure does not linger into
        // the next stage. Readers that already took the old pointer keep their error.
        error_ = error ? std::make_shared<const CamError>(std::move(*error)) : nullptr;
        old_status = or_idle(status_);
        status_ = status;
    }
    fire_status_change(old_status, status);
    // Restarts the counts for the new stage. status_ already holds the new value, so unless
    // another write comes between, set_progress finds no change and the status event is not sent
    // twice.
    set_progress(id, GenerationProgress{std::nullopt, 0, 0, status});
}

// Progress can move the status by itself: prepare_paths reports PreparingPaths this way without
// calling set_status. The stored error is left as it is on this path.
void GenerationState::set_progress(uint64_t id, GenerationProgress progress) {
    std::optional<GenerationProgress> previous;
    GenerationStatus old_status{};
    bool status_changed = false;
    {
        std::lock_guard lock(mutex_);
        if (stale(id)) {
            return;
        }
        old_status = or_idle(status_);
        if (progress.status != old_status) {
            status_ = progress.status;
            status_changed = true;
        }
        // Copied, not moved, since progress is still needed for the comparison and the event
        // below.
        previous = std::exchange(progress_, progress);
    }
    if (status_changed) {
        fire_status_change(old_status, progress.status);
    }
    // Repeating the same report is silent; the first report has no previous one and so is
    // announced, with an empty old value.
    if (previous && *previous == progress) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "generationProgress";
    if (previous) {
        event.old_value = property::SharedValue::make<GenerationProgress>(std::move(*previous));
    }
    event.new_value = property::SharedValue::make<GenerationProgress>(std::move(progress));
    events_->fire(event);
}

// Stores the segments first and the merged path in a second step, so a reader may briefly see new
// segments beside the old toolpath. An empty list leads to a null merged path, which is how
// callers clear the toolpath.
void GenerationState::set_toolpath(uint64_t id, std::vector<Toolpath> segments) {
    // Built before the lock: readers wait only for the pointer's swap.
    auto kept = std::make_shared<const std::vector<Toolpath>>(std::move(segments));
    {
        std::lock_guard lock(mutex_);
        if (stale(id)) {
            return;
        }
        segments_ = kept;
    }
    // Merging copies every move, so it is done outside the lock. The id is checked again in
    // store_toolpath, and a run overtaken during the merge publishes nothing.
    SharedToolpath merged;
    if (!kept->empty()) {
        merged = std::make_shared<const Toolpath>(merge_toolpaths(*kept));
    }
    publish_toolpath(id, std::move(merged));
}

// A merged path and a preview replace each other: each publish call passes null for the other one,
// so they are not both set.
void GenerationState::publish_toolpath(uint64_t id, SharedToolpath merged) {
    store_toolpath(id, std::move(merged), nullptr);
}

void GenerationState::publish_preview(uint64_t id, SharedPreview preview) {
    store_toolpath(id, nullptr, std::move(preview));
}

// Reads preview_ and merged_ without locking, so the caller must hold mutex_. The value's type
// depends on which is set, and listeners to "toolpath" must be ready for both types or for no
// value.
std::optional<SharedValue> GenerationState::toolpath_value() const {
    if (preview_) {
        return SharedValue::make<SharedPreview>(preview_);
    }
    if (merged_) {
        return SharedValue::make<SharedToolpath>(merged_);
    }
    return std::nullopt;
}

void GenerationState::store_toolpath(uint64_t id, SharedToolpath merged, SharedPreview preview) {
    PropertyChangeEvent event;
    // Released after the lock: the last holder of a long list frees it.
    SharedToolpath joined;
    {
        std::lock_guard lock(mutex_);
        if (stale(id)) {
            return;
        }
        // Compares pointers, not moves: clearing what is already clear is silent, but an equal
        // path in a new object is announced.
        if (merged == merged_ && preview == preview_) {
            return;
        }
        // The event also keeps the replaced path alive until after the lock, so a long list is not
        // freed while other threads wait.
        event.old_value = toolpath_value();
        merged_ = std::move(merged);
        preview_ = std::move(preview);
        // The joined path belonged to the preview being replaced; if kept, toolpath() would return
        // it for the new one.
        joined = std::exchange(preview_joined_, nullptr);
        event.new_value = toolpath_value();
    }
    event.name = "toolpath";
    events_->fire(event);
}

void GenerationState::set_stats(uint64_t id, std::optional<ToolpathStats> stats) {
    std::optional<ToolpathStats> previous;
    {
        std::lock_guard lock(mutex_);
        if (stale(id)) {
            return;
        }
        // The stocks go together with the stats, so clearing the stats drops both sides too.
        if (!stats) {
            front_stock_.reset();
            back_stock_.reset();
        }
        previous = std::exchange(stats_, stats);
    }
    // Silent only for two equal values. Clearing fires even when nothing was stored, with both
    // values empty.
    if (previous && stats && *previous == *stats) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "toolpathStats";
    if (previous) {
        event.old_value = property::SharedValue::make<ToolpathStats>(*previous);
    }
    if (stats) {
        event.new_value = property::SharedValue::make<ToolpathStats>(*stats);
    }
    events_->fire(event);
}

// Sends no event, so a listener does not learn of new stocks from this call. A later set_stats
// with no value removes them again.
void GenerationState::set_stocks(uint64_t id, SharedStock front, SharedStock back) {
    std::lock_guard lock(mutex_);
    if (stale(id)) {
        return;
    }
    front_stock_ = std::move(front);
    back_stock_ = std::move(back);
}

// Both numbers change under one lock, and planned_groups() reads them under the same one, so a
// reader cannot pair the done count of one report with the total of another.
void GenerationState::set_planned_groups(uint64_t id, uint64_t done, uint64_t total) {
    std::lock_guard lock(mutex_);
    if (stale(id)) {
        return;
    }
    planned_done_ = done;
    planned_total_ = total;
}

void GenerationState::set_operation_failures(uint64_t id, std::vector<OperationFailure> failures) {
    std::lock_guard lock(mutex_);
    if (stale(id)) {
        return;
    }
    operation_failures_ = std::move(failures);
}

std::vector<OperationFailure> GenerationState::operation_failures() const {
    std::lock_guard lock(mutex_);
    return operation_failures_;
}

void GenerationState::set_deep_engagements(uint64_t id, std::vector<DeepEngagement> found) {
    std::lock_guard lock(mutex_);
    if (stale(id)) {
        return;
    }
    deep_engagements_ = std::move(found);
}

std::vector<DeepEngagement> GenerationState::deep_engagements() const {
    std::lock_guard lock(mutex_);
    return deep_engagements_;
}

// The results are emptied before the status changes, so a listener that hears Failed does not find
// this run's leftovers. Each step checks the id for itself, and a newer request arriving in
// between stops the remaining ones.
void GenerationState::fail(uint64_t id, CamError error) {
    set_operation_failures(id, {});
    set_deep_engagements(id, {});
    set_toolpath(id, {});
    set_stats(id, std::nullopt);
    set_status(id, GenerationStatus::Failed, std::move(error));
}

GenerationStatus GenerationState::status() const {
    std::lock_guard lock(mutex_);
    return or_idle(status_);
}

uint64_t GenerationState::highest_started_id() const {
    std::lock_guard lock(mutex_);
    return highest_started_;
}

std::optional<GenerationProgress> GenerationState::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::shared_ptr<const CamError> GenerationState::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// While a preview is published, the full path is built on the first request and kept in
// preview_joined_ for later callers. Without a preview this is the merged path, which may be null.
SharedToolpath GenerationState::toolpath() const {
    SharedPreview preview;
    {
        std::lock_guard lock(mutex_);
        if (!preview_) {
            return merged_;
        }
        if (preview_joined_) {
            return preview_joined_;
        }
        preview = preview_;
    }
    // Joined without the lock, which every update of the run takes.
    auto joined = std::make_shared<const Toolpath>(preview->flatten());
    std::lock_guard lock(mutex_);
    // The preview may have been replaced during the join, in which case the result still goes to
    // this caller but is not stored. If two readers join at once, the first to get here stores its
    // path and the other returns its own equal one.
    if (preview_ == preview && !preview_joined_) {
        preview_joined_ = joined;
    }
    return joined;
}

// The list is never changed in place: set_toolpath swaps the pointer, so a caller can go on
// reading its list without the lock.
std::shared_ptr<const std::vector<Toolpath>> GenerationState::toolpath_segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

std::optional<ToolpathStats> GenerationState::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

SharedStock GenerationState::front_stock() const {
    std::lock_guard lock(mutex_);
    return front_stock_;
}

SharedStock GenerationState::back_stock() const {
    std::lock_guard lock(mutex_);
    return back_stock_;
}

std::pair<uint64_t, uint64_t> GenerationState::planned_groups() const {
    std::lock_guard lock(mutex_);
    return {planned_done_, planned_total_};
}

uint32_t GenerationState::overall_percent() const {
    // Works on a copy taken under the lock. The namespace is spelled out because the plain name
    // would find this member instead of the free function.
    return generation::overall_percent(progress());
}

}  // namespace rid_uri::generation
