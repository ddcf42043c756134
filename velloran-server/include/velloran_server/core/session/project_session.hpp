#pragma once
// One open project as the server holds it: the engine's project with the
// write lock and undo history that serialize its changes, the revision and
// the bounded log of the events that raised it, the holder counts and time
// stamps the sweeps read, the save location, the operation-record cache,
// the dirty flag and the two listener slots.
//
// Lock order when nested: the write lock, then the cache mutex, then the
// state mutex. Listener mutexes are held only to take a reference to the
// listener, never while calling it. The holder counts change only under the
// registry's open/close lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib_base/held.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/core/session/operation_tree_index.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::core::session {

inline constexpr std::string_view kSessionTarget = "velloran_server::core::session";
// The newest commands an undo history keeps.
inline constexpr size_t kMaxUndoDepth = 512;
// The bytes the commands of an undo history (both stacks) may hold
// together; the oldest go first, the newest is always kept.
inline constexpr size_t kMaxUndoBytes = size_t{256} << 20;
// What a command counts at least: itself and its bookkeeping.
inline constexpr size_t kCommandBaseBytes = 256;
// The newest events a session's log keeps.
inline constexpr size_t kEventLogCapacity = 4096;

using exceptions::ServerError;
using SharedEvent = std::shared_ptr<const ProjectEvent>;

class ProjectSession;

// A large value that commands may share with one another and with the
// project (a surface's mesh, its source's bytes): the history counts its
// bytes once, however many of its commands hold it.
struct SharedBlock {
    const void* key = nullptr;
    size_t bytes = 0;
};
using SharedBlocks = std::vector<SharedBlock>;

// Every undoable change of a project. `apply` and `revert` give the events
// the change caused, in order (a batch is published member by member).
class UndoableCommand {
  public:
    virtual ~UndoableCommand() = default;
    // The short label shown for undo and redo ("Add operation").
    virtual std::string description() const = 0;
    [[nodiscard]] virtual std::expected<std::vector<ProjectEvent>, ServerError> apply(
        ProjectSession& session) = 0;
    [[nodiscard]] virtual std::expected<std::vector<ProjectEvent>, ServerError> revert(
        ProjectSession& session) = 0;
    // The bytes the command holds (the values it writes and restores), as
    // the history's byte budget counts them. A command that holds large
    // data (texts, drawings, meshes) says so.
    virtual size_t byte_size() const { return kCommandBaseBytes; }
    // The shared values it holds besides (surface meshes and sources, its
    // operations' too), each with its bytes; counted once per history.
    virtual void shared_blocks(SharedBlocks& /*out*/) const {}
};

// The bytes a value a command keeps holds: a text's characters, an
// optional's content, a list's elements; sizeof for anything else.
template <typename T>
size_t held_bytes(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return sizeof(T) + value.capacity();
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        return sizeof(T) + (value.has_value() ? held_bytes(*value) : 0);
    } else if constexpr (requires {
                             value.begin();
                             value.end();
                             value.size();
                         }) {
        size_t bytes = sizeof(T);
        for (const auto& element : value)
            bytes += held_bytes(element);
        return bytes;
    } else {
        return sizeof(T);
    }
}

// Guarded by the write lock; the newest command at the front of each.
struct EditHistory {
    std::deque<std::unique_ptr<UndoableCommand>> undo;
    std::deque<std::unique_ptr<UndoableCommand>> redo;
    size_t max_undo_depth = kMaxUndoDepth;
    size_t max_bytes = kMaxUndoBytes;
};

struct LoggedEvent {
    SharedEvent event;
    int64_t revision = 0;
};

// Guarded by the state mutex. Consecutive entries carry consecutive
// revisions; the last one's is `revision` (when the log is not empty).
struct EventLogState {
    std::deque<LoggedEvent> events;  // oldest first
    int64_t revision = 0;
    size_t log_capacity = kEventLogCapacity;
};

// Operation records built by the operation routes, kept until an event
// makes them stale. An entry is never changed in place, only replaced or
// removed, and the mutex is held for a lookup, an insert or a removal,
// never while a record is built or written.
class OperationRecordCache {
  public:
    using Record = std::shared_ptr<const records::OperationDto>;
    using PathRefs = std::shared_ptr<const std::vector<records::PathRefDto>>;
    // A built answer of an operation route (an operation's region).
    using Answer = std::shared_ptr<const nlohmann::ordered_json>;

    explicit OperationRecordCache(std::shared_ptr<rid_uri::operation::OperationGroup> root)
        : index_(std::move(root)) {}

    // A new reference to the entry, if any.
    std::optional<Record> record(const std::string& id) const;
    // Inserts or replaces the entry; gives the record it replaced.
    std::optional<Record> insert(const std::string& id, Record record);
    std::optional<std::optional<PathRefs>> matched_paths(const std::string& id) const;
    void store_matched_paths(const std::string& id, std::optional<PathRefs> paths);
    // The operation's region as the region route answers it: none inside
    // when the operation has no region.
    std::optional<std::optional<Answer>> region(const std::string& id) const;
    void store_region(const std::string& id, std::optional<Answer> region);
    // The operation's tab markers as the tab-positions route answers them:
    // none inside when it shows no tab.
    std::optional<std::optional<Answer>> tab_positions(const std::string& id) const;
    void store_tab_positions(const std::string& id, std::optional<Answer> positions);

    // Drops what the event makes stale.
    void invalidate(const ProjectEvent& event);
    // Every table emptied.
    void clear();
    size_t record_count() const;

  private:
    // The helpers below take the proof of `mutex_` held.
    using Locked = lib_base::Held<std::mutex>;
    void remove(const std::string& id, Locked held);
    void clear_locked(Locked held);
    void invalidate_subtree(const std::string& id, Locked held);
    void invalidate_related_subtree(const std::string& id, Locked held);
    void drop_group_records(Locked held);

    OperationTreeIndex index_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
    std::unordered_map<std::string, std::optional<PathRefs>> matched_paths_;
    std::unordered_map<std::string, std::optional<Answer>> regions_;
    std::unordered_map<std::string, std::optional<Answer>> tab_positions_;
};

// How a part of this session was imported.
struct PartSource {
    std::string kind;
    std::optional<std::string> origin_path;
};

using EventListener = std::function<void(const SharedEvent&, int64_t revision)>;
using DirtyListener = std::function<void()>;

class ProjectSession {
  public:
    // A session as new_project_session makes it.
    ProjectSession(std::shared_ptr<rid_uri::project::Project> project,
                   std::optional<std::filesystem::path> save_location);
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;
    // Hands the project, the undo history and the event log to a thread
    // named "project-release" that frees them, so that whoever dropped the
    // last reference does not wait for it.
    ~ProjectSession();

    const std::shared_ptr<rid_uri::project::Project>& project() const { return project_; }
    OperationRecordCache& operation_cache() { return cache_; }

    // The write lock over the undo history.
    std::shared_mutex write_lock;
    EditHistory history;  // guarded by write_lock

    // The state mutex over the revision and the event log.
    std::mutex state_mutex;
    EventLogState log;  // guarded by state_mutex

    // Registry clock milliseconds of the last registration, reopen or lookup.
    std::atomic<int64_t> last_access{0};
    // After this a project orphaned by a disconnect may be closed; 0: none.
    std::atomic<int64_t> grace_deadline_ms{0};
    std::atomic<int32_t> clients{0};
    std::atomic<int32_t> subscribers{0};
    // Changes not written by a save.
    std::atomic<bool> dirty{false};
    // Serializes writes of the project's file and recovery journal.
    std::mutex journal_lock;

    std::mutex part_sources_mutex;
    std::map<lib_base::Uuid, PartSource> part_sources;  // guarded by part_sources_mutex

    // The file the project was opened from or last saved to.
    std::optional<std::filesystem::path> save_path() const;
    void set_save_path(std::optional<std::filesystem::path> path);

    // Installs the listener, replacing any earlier one.
    void set_event_listener(std::shared_ptr<const EventListener> listener);
    std::shared_ptr<const EventListener> event_listener() const;
    void set_dirty_listener(std::shared_ptr<const DirtyListener> listener);
    std::shared_ptr<const DirtyListener> dirty_listener() const;

    // The revision, read under the state mutex.
    int64_t revision();
    // Runs `f(revision, held)` under the state mutex, `held` its proof: no
    // event is logged or delivered meanwhile (a subscription and its
    // acknowledgement, a replay).
    template <typename F>
    auto with_revision_held(F&& f) {
        const std::unique_lock lock(state_mutex);
        return std::forward<F>(f)(log.revision, lib_base::Held<std::mutex>(lock));
    }

  private:
    std::shared_ptr<rid_uri::project::Project> project_;
    OperationRecordCache cache_;
    mutable std::mutex save_location_mutex_;
    std::optional<std::filesystem::path> save_location_;
    mutable std::mutex event_listener_mutex_;
    std::shared_ptr<const EventListener> event_listener_;
    mutable std::mutex dirty_listener_mutex_;
    std::shared_ptr<const DirtyListener> dirty_listener_;
};

// A new session: automatic generation of the project switched off, empty
// history (512 commands at most), revision 0, an empty log of 4096 entries.
std::shared_ptr<ProjectSession> new_project_session(
    std::shared_ptr<rid_uri::project::Project> project,
    std::optional<std::filesystem::path> save_location = std::nullopt);

// Raises the revision by one, logs the event under it (dropping the oldest
// entry of a full log) and hands it to the event listener, all under the
// state mutex: the listener hears every event in revision order, and no
// other event takes a revision between the log and the listener.
// InvalidState "revision overflow" at the largest revision, with nothing
// changed. The listener must not take the state mutex.
[[nodiscard]] std::expected<int64_t, ServerError> append_event_log(ProjectSession& session,
                                                                   SharedEvent event);

// The copy of the save location.
std::optional<std::filesystem::path> session_save_path(const ProjectSession& session);

// The logged events above `since`, oldest first (empty when nothing
// happened since); nothing when `since` is above the current revision or
// the log no longer holds the first event after it.
std::optional<std::vector<LoggedEvent>> events_since(ProjectSession& session, int64_t since);
// The same, read from the session's log under its state mutex, which `held`
// proves (a replay inside with_revision_held).
std::optional<std::vector<LoggedEvent>> events_since_locked(const ProjectSession& session,
                                                            int64_t since,
                                                            lib_base::Held<std::mutex> held);

}  // namespace velloran_server::core::session
