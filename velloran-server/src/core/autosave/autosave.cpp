/*
 * Writes changed sessions to their autosave files from one background thread. A session's dirty
 * listener puts it into the queue, which keeps one entry per session with a deadline that moves
 * back as changes go on; the thread takes the entries that are due, writes each journal and
 * reports the outcome. The queue's mutex guards the entries and the stop flag and is released
 * before a session is touched. Stopping makes the thread write what is still queued before it
 * ends.
 */
#include "velloran_server/core/autosave/autosave.hpp"

#include <algorithm>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "lib_base/log.hpp"
#include "lib_base/thread.hpp"
#include "lib_service/panic.hpp"
#include "rid_uri/project/project_save.hpp"
#include "velloran_server/core/projects/disk_failure.hpp"
#include "velloran_server/core/projects/project_file_lock.hpp"
#include "velloran_server/core/session/commands.hpp"

namespace velloran_server::core::autosave {

namespace {

class SteadyAutosaveClock final : public AutosaveClock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
              std::optional<TimePoint> deadline) const override {
        // Either wait may return early, so the caller has to look at the clock and its state
        // again, as run() does on each round.
        if (deadline) {
            wake.wait_until(lock, *deadline);
        } else {
            wake.wait(lock);
        }
    }
};

// `now` + `delay`, the latest instant where that would overflow.
AutosaveClock::TimePoint deadline_after(AutosaveClock::TimePoint now,
                                        std::chrono::steady_clock::duration delay) {
    // The room left is compared first, because the sum itself could overflow.
    if (delay > AutosaveClock::TimePoint::max() - now)
        return AutosaveClock::TimePoint::max();
    return now + delay;
}

}  // namespace

rid_uri::CamResult<void> write_autosave(const std::shared_ptr<rid_uri::project::Project>& project,
                                        const std::filesystem::path& path) {
    auto written = rid_uri::project::autosave_project_file(project, path);
    if (!written)
        return std::unexpected(projects::with_disk_failure(path, std::move(written.error())));
    return written;
}

// The clock holds no state, so one instance serves every caller.
std::shared_ptr<const AutosaveClock> steady_autosave_clock() {
    static const auto clock = std::make_shared<const SteadyAutosaveClock>();
    return clock;
}

// --- the queue ---

AutosaveQueue::AutosaveQueue(std::chrono::steady_clock::duration delay, JournalWriter writer,
                             std::shared_ptr<const AutosaveClock> clock)
    : delay_(delay), writer_(std::move(writer)), clock_(std::move(clock)) {}

// Postpones the session's write to `delay_` from now, but never past `latest`. If the delay were 2
// s and the longest wait 10 s, a session changed every second from time 0 would still fall due at
// 10 s. After stop() the call does nothing.
void AutosaveQueue::schedule(const std::weak_ptr<ProjectSession>& session) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        const auto now = clock_->now();
        // An entry already there is left untouched, so `latest` keeps counting from the first
        // change since the session was last taken out.
        const auto entry =
            pending_.try_emplace(session, Entry{{}, deadline_after(now, kAutosaveLongestWait)})
                .first;
        entry->second.deadline = std::min(deadline_after(now, delay_), entry->second.latest);
    }
    // The thread may be asleep without a deadline, or until a later one than this.
    wake_.notify_all();
}

// Does not discard what is queued: run() treats every entry as due once the flag is set, and
// returns when none is left.
void AutosaveQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

void AutosaveQueue::nudge() {
    // Taken so that a thread between reading the clock and waiting is
    // already waiting when notified.
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

size_t AutosaveQueue::pending_count() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// The thread's loop. The mutex is held except during the writes; the waits give it up while they
// sleep.
void AutosaveQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = clock_->now();
        if (pending_.empty()) {
            if (stopped_)
                return;
            clock_->wait(wake_, lock, std::nullopt);
            continue;
        }
        std::vector<std::weak_ptr<ProjectSession>> due;
        std::optional<AutosaveClock::TimePoint> earliest;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (stopped_ || it->second.deadline <= now) {
                due.push_back(it->first);
                // Taken out before the write, so a change made during the write creates a new
                // entry and is not lost.
                it = pending_.erase(it);
                continue;
            }
            if (!earliest || it->second.deadline < *earliest)
                earliest = it->second.deadline;
            ++it;
        }
        if (due.empty()) {
            clock_->wait(wake_, lock, earliest);
            continue;
        }
        // Writing can be slow and takes session locks, so schedule() must not be kept waiting on
        // the mutex meanwhile. A failure in one entry is meant to be contained by run_guarded,
        // entry by entry.
        lock.unlock();
        for (const auto& entry : due)
            lib_service::run_guarded("an autosave", [&] { write_due(entry); });
        // Releases the weak references before the mutex is taken again.
        due.clear();
        lock.lock();
    }
}

// Checks everything afresh, since the session may have been closed, saved or given another path
// after it was queued. The locked pointer keeps it alive until the result is reported.
void AutosaveQueue::write_due(const std::weak_ptr<ProjectSession>& entry) const {
    const auto session = entry.lock();
    if (!session)
        return;  // closed and freed
    const auto path = session::session_save_path(*session);
    if (!path)
        return;
    if (!session->dirty.load())
        return;  // saved since the change
    if (projects::held_file_read_only(*session))
        return;  // nothing can be written on its disk
    const JournalWrite written = write_session_journal(*session, *path, writer_);
    report_journal_write(*session, *path, written.result);
}

// Lets wait_finished() give up after a time limit, which std::thread::join cannot do.
void AutosaveQueue::mark_finished() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finished_cv_.notify_all();
}

bool AutosaveQueue::wait_finished(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    return finished_cv_.wait_for(lock, timeout, [&] { return finished_; });
}

// --- the thread ---

Autosaver::~Autosaver() {
    // Destroying a std::thread that is still joinable terminates the process, so it is joined or
    // detached first.
    stop_autosave_thread(*this);
}

bool Autosaver::running() const {
    std::lock_guard lock(thread_mutex_);
    return thread_.has_value();
}

void Autosaver::set_thread(std::thread thread) {
    std::lock_guard lock(thread_mutex_);
    thread_.emplace(std::move(thread));
}

// Hands the thread to one caller only; a second stop finds none and returns.
std::optional<std::thread> Autosaver::take_thread() {
    std::lock_guard lock(thread_mutex_);
    return std::exchange(thread_, std::nullopt);
}

std::shared_ptr<Autosaver> start_autosave(std::chrono::steady_clock::duration delay,
                                          JournalWriter writer,
                                          std::shared_ptr<const AutosaveClock> clock) {
    auto queue = std::make_shared<AutosaveQueue>(delay, std::move(writer), std::move(clock));
    auto autosaver = std::make_shared<Autosaver>(queue);
    try {
        // The thread shares ownership of the queue, not of the Autosaver. It can thus outlive a
        // detach, and does not keep the Autosaver from being destroyed.
        autosaver->set_thread(std::thread([queue] {
            lib_base::set_current_thread_name(std::string(kAutosaveThreadName));
            queue->run();
            queue->mark_finished();
        }));
    } catch (const std::system_error&) {
        // No thread: entries are queued and never written.
    }
    return autosaver;
}

void stop_autosave_thread(Autosaver& autosaver) {
    // Must come before the wait, or the thread would go on sleeping and the deadline would pass.
    autosaver.queue()->stop();
    std::optional<std::thread> thread = autosaver.take_thread();
    if (!thread)
        return;
    if (thread->get_id() == std::this_thread::get_id()) {
        thread->detach();  // joining itself would never return
        return;
    }
    if (autosaver.queue()->wait_finished(kAutosaveStopDeadline)) {
        thread->join();
    } else {
        // A write outlasting the deadline must not block the caller; the thread carries on alone.
        thread->detach();
    }
}

// --- sessions ---

void attach_autosave(const Autosaver& autosaver, const std::shared_ptr<ProjectSession>& session) {
    // The session holds the listener, so a strong pointer to the session in it would be a cycle
    // that keeps the session from being freed.
    std::weak_ptr<AutosaveQueue> queue = autosaver.queue();
    std::weak_ptr<ProjectSession> weak_session = session;
    session->set_dirty_listener(std::make_shared<const session::DirtyListener>(
        [queue = std::move(queue), weak_session = std::move(weak_session)] {
            schedule_autosave(queue, weak_session);
        }));
}

void schedule_autosave(const std::weak_ptr<AutosaveQueue>& queue,
                       const std::weak_ptr<ProjectSession>& session) {
    const auto live_queue = queue.lock();
    const auto live_session = session.lock();
    if (!live_queue || !live_session)
        return;
    // Read before the queue is locked: never a session lock under it.
    if (!session::session_save_path(*live_session))
        return;
    live_queue->schedule(session);
}

JournalWrite write_session_journal(ProjectSession& session, const std::filesystem::path& path,
                                   const JournalWriter& writer) {
    // Taken in this order, journal lock first. The shared lock keeps out writers that hold
    // write_lock exclusively while other readers go on, so the revision returned belongs to the
    // project state written.
    std::lock_guard journal(session.journal_lock);
    std::shared_lock read(session.write_lock);
    const int64_t revision = session.revision();
    return JournalWrite{writer(session.project(), path), revision};
}

// Runs after write_session_journal() has released both locks. Success is only logged; a failure is
// also published to the session's clients as a persistence change.
void report_journal_write(ProjectSession& session, const std::filesystem::path& path,
                          const rid_uri::CamResult<void>& result) {
    if (result) {
        lib_base::log::debug(kAutosaveTarget, "Autosaved {}", path.string());
        return;
    }
    const std::string error = result.error().to_string();
    lib_base::log::warn(kAutosaveTarget, "Autosave to {} failed: {}", path.string(), error);
    events::PersistenceChanged changed;
    // The failed write has saved nothing, so the session is still reported as unsaved.
    changed.dirty = true;
    changed.path = path.string();
    changed.autosave_error = error;
    // Delivered by the publication; the event log may refuse it.
    static_cast<void>(session::publish_event(session, ProjectEvent(std::move(changed))));
}

}  // namespace velloran_server::core::autosave
