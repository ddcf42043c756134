#pragma once
// What the project replica tests share: a listener that writes down every
// call, a log sink that keeps the lines of chosen targets, a clock the test
// moves by hand, and a replica core assembled without opening (no server,
// no threads unless the test starts them).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/log.hpp"
#include "velloran_client/project/listener.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/project/watchdog.hpp"

namespace velloran_client::project::testing {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// One line per call: the call's name and what identifies its argument.
class Recorder : public ProjectListener {
  public:
    void on_snapshot(const ReplicaState& state) override {
        add("snapshot rev " + std::to_string(state.revision()));
    }
    void on_setup_changed(const records::ProjectDto& p) override { add("setup " + p.id); }
    void on_persistence_changed(const records::ProjectDto& p) override {
        add("persistence " + p.id);
    }
    void on_project_opened_or_closed(const records::ProjectDto& p) override {
        add("opened_or_closed " + p.id);
    }
    void on_undo_state_changed(const records::UndoStateDto& s) override {
        add(std::string("undo_state ") + (s.can_undo ? "undo " : "") + (s.can_redo ? "redo " : "") +
            s.next_undo_description.value_or("-") + "/" + s.next_redo_description.value_or("-"));
    }
    void on_tool_preset_changed(const records::ToolPresetDto& p) override {
        add("tool_preset " + p.id);
    }
    void on_part_imported(const records::PartStateDto& part) override {
        add("part_imported " + part.part.id);
    }
    void on_part_changed(const records::PartStateDto& part) override {
        add("part_changed " + part.part.id + " " + part.part.name);
    }
    void on_part_deleted(const std::string& id) override { add("part_deleted " + id); }
    void on_operation_created(const records::OperationDto& o) override {
        add("operation_created " + o.id);
    }
    void on_operation_changed(const records::OperationDto& o) override {
        add("operation_changed " + o.id);
    }
    void on_operation_deleted(const std::string& id) override { add("operation_deleted " + id); }
    void on_operation_order_changed(std::span<const OperationHandle> ops) override {
        add("order " + std::to_string(ops.size()));
    }
    void on_group_created(const records::GroupDto& g) override { add("group_created " + g.id); }
    void on_group_changed(const records::GroupDto& g) override { add("group_changed " + g.id); }
    void on_group_deleted(const std::string& id) override { add("group_deleted " + id); }
    void on_job_started(const records::JobDto& j) override { add("job_started " + j.id); }
    void on_job_progress(const records::JobDto& j) override { add("job_progress " + j.id); }
    void on_job_completed(const records::JobDto& j) override { add("job_completed " + j.id); }
    void on_job_cancelled(const records::JobDto& j) override { add("job_cancelled " + j.id); }
    void on_job_failed(const records::JobDto& j) override { add("job_failed " + j.id); }

    // The lines once there are at least `count` (or all after 20 s).
    std::vector<std::string> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
        return lines_;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  protected:
    virtual void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Keeps "LEVEL message" for the targets given, from the moment it is
// installed until it is destroyed.
class LogLines final : public lib_base::log::Sink {
  public:
    explicit LogLines(std::set<std::string> targets) : targets_(std::move(targets)) {}
    bool enabled(lib_base::log::Level, std::string_view target) const override {
        return targets_.contains(std::string(target));
    }
    void write(const lib_base::log::Record& record) override {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(lib_base::log::to_string(record.level)) + " " +
                             std::string(record.message));
        }
        changed_.notify_all();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
        return lines_;
    }

  private:
    std::set<std::string> targets_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Installs a LogLines sink for the scope.
struct CapturedLog {
    std::shared_ptr<LogLines> lines;
    explicit CapturedLog(std::set<std::string> targets)
        : lines(std::make_shared<LogLines>(std::move(targets))) {
        lib_base::log::set_sink(lines, lib_base::log::Level::Trace);
    }
    ~CapturedLog() { lib_base::log::set_sink(nullptr, lib_base::log::Level::Info); }
};

// Time that moves only when the test says. The watchdog thread sleeps in
// short real slices; settle() returns once it has looked at the clock after
// the last advance and gone back to sleep (a pass that fell due has run).
class ManualClock final : public WatchdogClock {
  public:
    Instant now() const override {
        std::lock_guard lock(mutex_);
        last_read() = generation_;
        return now_;
    }
    void wait(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock,
              std::optional<Instant> deadline) override {
        {
            std::lock_guard guard(mutex_);
            // Without a deadline the time does not matter to the sleeper.
            settled_ = deadline ? last_read() : generation_;
        }
        settled_changed_.notify_all();
        wakeup.wait_for(lock, 1ms);
    }
    void advance(Duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
        ++generation_;
    }
    // Waits (20 s at most) until the sleeper has seen the present time.
    bool settle() {
        std::unique_lock lock(mutex_);
        return settled_changed_.wait_for(lock, 20s, [&] { return settled_ == generation_; });
    }
    Duration since_start() const {
        std::lock_guard lock(mutex_);
        return now_ - Instant();
    }

  private:
    static uint64_t& last_read() {
        thread_local uint64_t generation = 0;
        return generation;
    }
    mutable std::mutex mutex_;
    std::condition_variable settled_changed_;
    Instant now_{};
    uint64_t generation_ = 1;
    uint64_t settled_ = 0;
};

// A state at `revision` with the parts and operations given by id.
inline records::ProjectStateDto state_at(int64_t revision,
                                         const std::vector<std::string>& part_ids = {},
                                         const std::vector<std::string>& operation_ids = {}) {
    records::ProjectStateDto state;
    state.project.id = "p_0123456789ab";
    state.project.revision = revision;
    for (const auto& id : part_ids) {
        records::PartStateDto part;
        part.part.id = id;
        part.part.name = id;
        state.parts.push_back(part);
    }
    for (const auto& id : operation_ids) {
        records::OperationDto operation;
        operation.id = id;
        state.operations.push_back(operation);
    }
    return state;
}

// A core holding `state`, with its hub and watchdog but no thread, and a
// subscription that was never connected.
inline std::shared_ptr<ReplicaCore> bare_core(
    records::ProjectStateDto state, WatchdogActions actions = {},
    std::optional<Duration> period = std::nullopt,
    std::shared_ptr<WatchdogClock> clock = steady_watchdog_clock(),
    std::optional<Duration> sync_timeout = std::nullopt) {
    const std::string id = state.project.id;
    auto core = std::make_shared<ReplicaCore>(id, sync_timeout);
    core->subscription = std::make_shared<subscription::EventSubscription>(
        subscription::SubscriptionKey::project(id));
    core->release_on_close = []() -> rest::ClientResult<void> { return {}; };
    core->hub.object = std::make_shared<ListenerHub>(id);
    core->watchdog.object = std::make_shared<Watchdog>(
        id, period, std::move(actions), std::weak_ptr<ReconcileTarget>(core), std::move(clock));
    core->applied_revision = state.project.revision;
    core->state = std::make_shared<const ReplicaState>(ReplicaState::from_dto(std::move(state)));
    return core;
}

inline subscription::Event event(std::string type, int64_t revision, Json data = Json::object()) {
    subscription::Event out;
    out.type = std::move(type);
    out.revision = revision;
    out.data = std::move(data);
    return out;
}

// The messages queued on a hub without a notify thread, taken out.
inline std::vector<NotifyMessage> drain(ListenerHub& hub) {
    std::lock_guard lock(hub.queue_mutex);
    std::vector<NotifyMessage> out(std::make_move_iterator(hub.queue.begin()),
                                   std::make_move_iterator(hub.queue.end()));
    hub.queue.clear();
    return out;
}

}  // namespace velloran_client::project::testing
