#pragma once
// Autosave: the unsaved changes of every open project that has a file are
// kept in that file's recovery journal, written one delay (5 s in the
// server) after the project's last change, and no later than
// kAutosaveLongestWait after the first change not yet journaled. A trailing
// debounce per project, bounded, on one thread, "velloran-autosave", that
// sleeps until the earliest deadline. It never saves a project: the project stays dirty, and only
// an explicit save writes its tables and empties the journal.
//
// Locks: the queue's mutex is held only to scan, insert or remove entries,
// never together with a lock of a session. Per session a write takes the
// session's journal_lock, then the shared side of its write lock, so that
// no change is committed meanwhile and no save interleaves with it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "rid_uri/error.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/session/project_session.hpp"

namespace velloran_server::core::autosave {

inline constexpr std::string_view kAutosaveTarget = "velloran_server::core::autosave";
inline constexpr std::string_view kAutosaveThreadName = "velloran-autosave";
// How long the stop waits for the final writes before it detaches the thread.
inline constexpr std::chrono::seconds kAutosaveStopDeadline{30};
// The longest a project's first unjournaled change waits for its journal
// write while further changes keep moving the debounce's deadline: a
// client that edits without pause still has its work journaled this often.
inline constexpr std::chrono::seconds kAutosaveLongestWait{10};

using session::ProjectSession;

// Writes the recovery journal of a project's file.
using JournalWriter = std::function<rid_uri::CamResult<void>(
    const std::shared_ptr<rid_uri::project::Project>& project, const std::filesystem::path& path)>;

// The server's writer: the project file's journal write, its result unchanged.
[[nodiscard]] rid_uri::CamResult<void> write_autosave(
    const std::shared_ptr<rid_uri::project::Project>& project, const std::filesystem::path& path);

// The monotonic time autosave deadlines are measured in, and the wait of the
// autosave thread until the earliest of them: the steady clock in the
// server; tests drive a clock of their own.
class AutosaveClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~AutosaveClock() = default;
    virtual TimePoint now() const = 0;
    // Blocks on `wake`, whose mutex `lock` holds, until notified or, with a
    // deadline, until the deadline passes. May return early.
    virtual void wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                      std::optional<TimePoint> deadline) const = 0;
};

std::shared_ptr<const AutosaveClock> steady_autosave_clock();

// The pending journal writes, at most one per session, each with the
// deadline of its project's last change.
class AutosaveQueue {
  public:
    // A zero delay makes a project due at once.
    AutosaveQueue(std::chrono::steady_clock::duration delay, JournalWriter writer,
                  std::shared_ptr<const AutosaveClock> clock = steady_autosave_clock());
    AutosaveQueue(const AutosaveQueue&) = delete;
    AutosaveQueue& operator=(const AutosaveQueue&) = delete;

    // (Re)arms the session's deadline one delay from now, but no later
    // than the longest wait after its first pending change; nothing after
    // the stop.
    void schedule(const std::weak_ptr<ProjectSession>& session);
    // From now on every pending entry is due and no entry is accepted.
    void stop();
    // Wakes the thread to compare the deadlines with the clock again.
    void nudge();
    // How many sessions wait for their journal write.
    size_t pending_count() const;

    // The body of the autosave thread: writes each project as it comes due;
    // after the stop writes everything pending and returns.
    void run();
    // Marks the thread's end for the stop waiting on it.
    void mark_finished();
    // Waits up to `timeout` for the thread's end; whether it ended.
    bool wait_finished(std::chrono::steady_clock::duration timeout);

  private:
    struct Entry {
        AutosaveClock::TimePoint deadline;
        // The deadline never moves past this: the first change's time plus
        // the longest wait.
        AutosaveClock::TimePoint latest;
    };
    using Pending = std::map<std::weak_ptr<ProjectSession>, Entry,
                             std::owner_less<std::weak_ptr<ProjectSession>>>;

    void write_due(const std::weak_ptr<ProjectSession>& entry) const;

    const std::chrono::steady_clock::duration delay_;
    const JournalWriter writer_;
    const std::shared_ptr<const AutosaveClock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Pending pending_;        // guarded by mutex_
    bool stopped_ = false;   // guarded by mutex_
    bool finished_ = false;  // guarded by mutex_
    std::condition_variable finished_cv_;
};

// The queue and the autosave thread. Dropping it stops the thread as
// stop_autosave_thread does.
class Autosaver {
  public:
    explicit Autosaver(std::shared_ptr<AutosaveQueue> queue) : queue_(std::move(queue)) {}
    Autosaver(const Autosaver&) = delete;
    Autosaver& operator=(const Autosaver&) = delete;
    ~Autosaver();

    const std::shared_ptr<AutosaveQueue>& queue() const { return queue_; }
    // Whether the thread was started and not yet stopped.
    bool running() const;
    // The thread's handle, put in by the start and taken out by the stop.
    void set_thread(std::thread thread);
    std::optional<std::thread> take_thread();

  private:
    const std::shared_ptr<AutosaveQueue> queue_;
    mutable std::mutex thread_mutex_;
    std::optional<std::thread> thread_;  // guarded by thread_mutex_
};

// Makes the queue and starts "velloran-autosave" on it. When the thread
// cannot be created the autosaver has none: entries are queued but never
// written, and nothing is logged.
std::shared_ptr<Autosaver> start_autosave(
    std::chrono::steady_clock::duration delay, JournalWriter writer,
    std::shared_ptr<const AutosaveClock> clock = steady_autosave_clock());

// Stops accepting entries, lets the thread write everything pending and
// joins it within 30 s, else detaches it. Later calls do nothing.
void stop_autosave_thread(Autosaver& autosaver);

// Installs the session's dirty listener: every committed change of the
// session schedules its journal write. The listener holds the queue and the
// session weakly; a listener installed earlier is dropped.
void attach_autosave(const Autosaver& autosaver, const std::shared_ptr<ProjectSession>& session);

// The listener's body: queues the session when both are alive and the
// session has a save location.
void schedule_autosave(const std::weak_ptr<AutosaveQueue>& queue,
                       const std::weak_ptr<ProjectSession>& session);

// One journal write of a session: under its journal_lock and the shared
// side of its write lock, with the revision the written state had.
struct JournalWrite {
    rid_uri::CamResult<void> result;
    int64_t revision = 0;
};
JournalWrite write_session_journal(ProjectSession& session, const std::filesystem::path& path,
                                   const JournalWriter& writer);

// Reports a journal write with no session lock held: the debug line
// "Autosaved <path>", or the warning "Autosave to <path> failed: <error>"
// and project.persistence.changed with `autosave_error` on the session.
void report_journal_write(ProjectSession& session, const std::filesystem::path& path,
                          const rid_uri::CamResult<void>& result);

}  // namespace velloran_server::core::autosave
