/*
 * Keeps the state of an open project session: its save location, its listeners, a numbered event
 * log and a cache of operation records. Cached records and the answers derived from them share
 * operation ids as keys and one mutex, and `invalidate` turns a project event into the set of ids
 * to drop. `append_event_log` gives each accepted event the next revision and passes it to the
 * listener, while `events_since` replays the log from a revision or reports that it cannot. The
 * log is guarded by `state_mutex`, apart from the locks of the listeners and the save location.
 */
#include "velloran_server/core/session/project_session.hpp"

#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/thread.hpp"
#include "velloran_server/core/projects/project_file_lock.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_server::core::session {

namespace ev = velloran_server::core::events;

// --- the operation-record cache ---

std::optional<OperationRecordCache::Record> OperationRecordCache::record(
    const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(id);
    if (it == records_.end())
        return std::nullopt;
    return it->second;
}

// The last writer wins: a record already stored under the id is overwritten and handed back, and a
// first insert gives none.
std::optional<OperationRecordCache::Record> OperationRecordCache::insert(const std::string& id,
                                                                         Record record) {
    std::optional<Record> replaced;
    {
        std::lock_guard lock(mutex_);
        // `try_emplace` gets a copy, so `record` is still whole for the exchange when the id is
        // already there.
        auto [it, inserted] = records_.try_emplace(id, record);
        if (!inserted)
            replaced = std::exchange(it->second, std::move(record));
    }
    // The replaced record (another reader's build) is released here, outside
    // the lock, when the caller drops it.
    return replaced;
}

// The two optionals mean different things: an outer none says nothing is cached and the answer
// must be worked out, while an inner none is itself the cached answer. Flattening them would make
// a cached "none" look like a miss and have it computed again each time.
std::optional<std::optional<OperationRecordCache::PathRefs>> OperationRecordCache::matched_paths(
    const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = matched_paths_.find(id);
    if (it == matched_paths_.end())
        return std::nullopt;
    return it->second;
}

void OperationRecordCache::store_matched_paths(const std::string& id,
                                               std::optional<PathRefs> paths) {
    std::lock_guard lock(mutex_);
    matched_paths_[id] = std::move(paths);
}

namespace {

using AnswerTable = std::unordered_map<std::string, std::optional<OperationRecordCache::Answer>>;

// Keeps the same two levels as `matched_paths`: the outer none is a miss, the inner one a stored
// result. The caller must hold the cache's lock, as the table is a member of the cache.
std::optional<std::optional<OperationRecordCache::Answer>> find_answer(const AnswerTable& table,
                                                                       const std::string& id) {
    const auto it = table.find(id);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

// Gives the answer it replaced, so that the caller releases it after the
// lock.
std::optional<OperationRecordCache::Answer> store_answer(
    AnswerTable& table, const std::string& id, std::optional<OperationRecordCache::Answer> answer) {
    auto [it, inserted] = table.try_emplace(id, answer);
    // None here means nothing was replaced. The exchange below can also give none, when the old
    // entry was a cached "no answer"; in both cases the caller has nothing to release.
    if (inserted)
        return std::nullopt;
    return std::exchange(it->second, std::move(answer));
}

}  // namespace

std::optional<std::optional<OperationRecordCache::Answer>> OperationRecordCache::region(
    const std::string& id) const {
    std::lock_guard lock(mutex_);
    return find_answer(regions_, id);
}

void OperationRecordCache::store_region(const std::string& id, std::optional<Answer> region) {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the old answer is freed after it. Swapping the two lines would free it
    // while readers wait.
    std::optional<Answer> replaced;
    std::lock_guard lock(mutex_);
    replaced = store_answer(regions_, id, std::move(region));
}

std::optional<std::optional<OperationRecordCache::Answer>> OperationRecordCache::tab_positions(
    const std::string& id) const {
    std::lock_guard lock(mutex_);
    return find_answer(tab_positions_, id);
}

void OperationRecordCache::store_tab_positions(const std::string& id,
                                               std::optional<Answer> positions) {
    // The order matters as in `store_region`: the old answer must outlive the lock.
    std::optional<Answer> replaced;
    std::lock_guard lock(mutex_);
    replaced = store_answer(tab_positions_, id, std::move(positions));
}

void OperationRecordCache::clear() {
    const std::unique_lock lock(mutex_);
    clear_locked(lock);
}

size_t OperationRecordCache::record_count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

// Drops the record and its derived answers together, so that no answer outlives the record it
// belongs to. It takes no lock itself, since callers remove many ids under one lock; an id that is
// not cached is simply skipped.
void OperationRecordCache::remove(const std::string& id, Locked held) {
    held.check(mutex_);
    records_.erase(id);
    matched_paths_.erase(id);
    regions_.erase(id);
    tab_positions_.erase(id);
}

void OperationRecordCache::clear_locked(Locked held) {
    held.check(mutex_);
    records_.clear();
    matched_paths_.clear();
    regions_.clear();
    tab_positions_.clear();
}

// Used when the groups an event touched cannot be named. For example, with records for group g and
// operation a, and regions for g, a and b, only a's record and region remain: g goes by its type,
// and b because it has no record.
void OperationRecordCache::drop_group_records(Locked held) {
    held.check(mutex_);
    std::erase_if(records_, [](const auto& entry) {
        return entry.second->type == velloran_wire::kGroupType;
    });
    if (records_.empty()) {
        matched_paths_.clear();
        regions_.clear();
        tab_positions_.clear();
        return;
    }
    // The answer tables do not know an entry's type, so an entry is kept only if its id still has
    // a record. This must run after the records are erased.
    const auto recordless = [this](const auto& entry) { return !records_.contains(entry.first); };
    std::erase_if(matched_paths_, recordless);
    std::erase_if(regions_, recordless);
    std::erase_if(tab_positions_, recordless);
}

// The id itself is removed first because the index may no longer know it, as after a deletion, and
// then the lookup below gives nothing to remove it by.
void OperationRecordCache::invalidate_subtree(const std::string& id, Locked held) {
    remove(id, held);
    if (const auto ids = index_.subtree_ids(id)) {
        for (const auto& related : *ids)
            remove(related, held);
    } else {
        // No longer in the tree (deleted): the groups that held it are
        // unknown, so every group record goes.
        drop_group_records(held);
    }
}

// Stricter than `invalidate_subtree`: when the index does not find the id, the whole cache goes
// and not just the group records, since records of other types may depend on the change as well.
void OperationRecordCache::invalidate_related_subtree(const std::string& id, Locked held) {
    if (const auto ids = index_.subtree_ids(id)) {
        for (const auto& related : *ids)
            remove(related, held);
    } else {
        clear_locked(held);
    }
}

void OperationRecordCache::invalidate(const ProjectEvent& event) {
    // One lock covers the whole event, so a lookup waits until all the affected ids are gone. The
    // helpers rely on it through `held` and must not lock again.
    const std::unique_lock lock(mutex_);
    const Locked held(lock);
    const auto& value = event.value;
    switch (event.kind()) {
        // These kinds leave the cache as it is. A kind belongs here only if no cached record or
        // answer depends on what it changes.
        case EventKind::ProjectOpened:
        case EventKind::ProjectClosed:
        case EventKind::PersistenceChanged:
        case EventKind::UndoStateChanged:
        case EventKind::ToolpathJob:
            return;
        case EventKind::OperationCreated:
            return invalidate_subtree(std::get<ev::OperationCreated>(value).operation_id, held);
        case EventKind::OperationDeleted:
            return invalidate_subtree(std::get<ev::OperationDeleted>(value).operation_id, held);
        case EventKind::OperationRenamed:
            return invalidate_subtree(std::get<ev::OperationRenamed>(value).operation_id, held);
        case EventKind::OperationPropertiesChanged:
            return invalidate_subtree(std::get<ev::OperationPropertiesChanged>(value).operation_id,
                                      held);
        case EventKind::OperationToolPresetChanged:
            return invalidate_subtree(std::get<ev::OperationToolPresetChanged>(value).operation_id,
                                      held);
        case EventKind::OperationTargetChanged:
            return invalidate_subtree(std::get<ev::OperationTargetChanged>(value).operation_id,
                                      held);
        case EventKind::OperationEntryPointChanged:
            return invalidate_subtree(std::get<ev::OperationEntryPointChanged>(value).operation_id,
                                      held);
        case EventKind::OperationEntryStrategyChanged:
            return invalidate_subtree(
                std::get<ev::OperationEntryStrategyChanged>(value).operation_id, held);
        case EventKind::OperationTabsChanged:
            return invalidate_subtree(std::get<ev::OperationTabsChanged>(value).operation_id, held);
        case EventKind::OperationSelectorChanged:
            return invalidate_subtree(std::get<ev::OperationSelectorChanged>(value).operation_id,
                                      held);
        case EventKind::OperationDuplicated:
            return invalidate_subtree(std::get<ev::OperationDuplicated>(value).operation.id, held);
        case EventKind::OperationsPropertiesChanged:
            for (const auto& change : std::get<ev::OperationsPropertiesChanged>(value).changes)
                invalidate_subtree(change.operation_id, held);
            return;
        case EventKind::GroupCreated:
            return invalidate_subtree(std::get<ev::GroupCreated>(value).node.id, held);
        case EventKind::OperationEnabledChanged:
            return invalidate_related_subtree(
                std::get<ev::OperationEnabledChanged>(value).operation_id, held);
        case EventKind::GroupPropertiesChanged:
            return invalidate_related_subtree(std::get<ev::GroupPropertiesChanged>(value).group_id,
                                              held);
        case EventKind::OperationGroupChanged: {
            const auto& moved = std::get<ev::OperationGroupChanged>(value);
            // A move touches two places. This call covers the operation where the index finds it
            // now; the block below covers the group it left, which that lookup need not reach. If
            // the old group is gone as well, its parents cannot be named and all group records are
            // dropped.
            invalidate_related_subtree(moved.operation_id, held);
            if (moved.previous_group_id) {
                if (const auto ids = index_.path_ids(*moved.previous_group_id)) {
                    for (const auto& related : *ids)
                        remove(related, held);
                } else {
                    drop_group_records(held);
                }
            }
            return;
        }
        // A new event kind without a case of its own also lands here, which costs a rebuild but
        // leaves nothing stale.
        default:
            // Setup, parts, paths, path groups, surfaces, images, order, group
            // renames and deletions, batches and library events: no narrower
            // effect is known.
            clear_locked(held);
            return;
    }
}

// --- the session ---

ProjectSession::ProjectSession(std::shared_ptr<rid_uri::project::Project> project,
                               std::optional<std::filesystem::path> save_location)
    : project_(std::move(project)),
      cache_(project_->root_group()),
      save_location_(std::move(save_location)) {}

// The file hold is given up first, while the session still has all its members; the moves below
// leave `project_` null.
ProjectSession::~ProjectSession() {
    // Its file is free for another server from now on.
    projects::hold_project_file(*this, std::nullopt);
    // The heavy parts: the project (its release cancels its generation
    // work), the commands with their data and up to 4096 events.
    struct Heavy {
        // Members are destroyed in reverse order, so the log and the history go before the
        // project.
        std::shared_ptr<rid_uri::project::Project> project;
        EditHistory history;
        EventLogState log;
    };
    auto heavy =
        std::make_unique<Heavy>(Heavy{std::move(project_), std::move(history), std::move(log)});
    // A destructor is noexcept by default, so an exception from the thread's start that left it
    // would end the process. The detached thread keeps a long release away from whichever thread
    // dropped the last reference to the session.
    try {
        std::thread([heavy = std::move(heavy)]() mutable {
            lib_base::set_current_thread_name("project-release");
            heavy.reset();
        }).detach();
    } catch (const std::system_error& failure) {
        lib_base::log::warn(kSessionTarget, "cannot start a thread to free a closed project: {}",
                            failure.code().message());
        // `heavy` was moved into the lambda that failed to start and is
        // released with it, here.
    }
}

std::optional<std::filesystem::path> ProjectSession::save_path() const {
    std::lock_guard lock(save_location_mutex_);
    return save_location_;
}

void ProjectSession::set_save_path(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(save_location_mutex_);
    save_location_ = std::move(path);
}

void ProjectSession::set_event_listener(std::shared_ptr<const EventListener> listener) {
    std::lock_guard lock(event_listener_mutex_);
    event_listener_ = std::move(listener);
}

// Gives a shared pointer, so a caller can run the listener without this mutex, and the listener
// stays alive even if `set_event_listener` replaces it meanwhile.
std::shared_ptr<const EventListener> ProjectSession::event_listener() const {
    std::lock_guard lock(event_listener_mutex_);
    return event_listener_;
}

void ProjectSession::set_dirty_listener(std::shared_ptr<const DirtyListener> listener) {
    std::lock_guard lock(dirty_listener_mutex_);
    dirty_listener_ = std::move(listener);
}

std::shared_ptr<const DirtyListener> ProjectSession::dirty_listener() const {
    std::lock_guard lock(dirty_listener_mutex_);
    return dirty_listener_;
}

// Takes `state_mutex`, which is not recursive: code that already holds it must read `log.revision`
// directly.
int64_t ProjectSession::revision() {
    std::lock_guard lock(state_mutex);
    return log.revision;
}

std::shared_ptr<ProjectSession> new_project_session(
    std::shared_ptr<rid_uri::project::Project> project,
    std::optional<std::filesystem::path> save_location) {
    // The registry turns it on again when the server's preferences say so.
    project->set_auto_generate_toolpaths(false);
    return std::make_shared<ProjectSession>(std::move(project), std::move(save_location));
}

// Adds the event under the next revision and returns that revision. On overflow it fails before
// the log or the counter changes, and the listener is not called.
std::expected<int64_t, ServerError> append_event_log(ProjectSession& session, SharedEvent event) {
    std::lock_guard lock(session.state_mutex);
    EventLogState& log = session.log;
    if (log.revision == std::numeric_limits<int64_t>::max())
        return std::unexpected(ServerError::invalid_state("revision overflow"));
    // Drops the oldest event once the log is full: with a capacity of 3, revisions 5, 6, 7 become
    // 6, 7, 8. The check for an empty log matters for a capacity of 0, where `pop_front` would
    // have nothing to remove.
    if (!log.events.empty() && log.events.size() >= log.log_capacity)
        log.events.pop_front();
    log.revision += 1;
    log.events.push_back({event, log.revision});
    // Called with `state_mutex` held, so listeners get events in revision order. A listener must
    // therefore not call `revision`, `events_since` or `append_event_log` on this session, or it
    // deadlocks. Both the pointer and the function it points to may be empty.
    if (const auto listener = session.event_listener(); listener && *listener)
        (*listener)(event, log.revision);
    return log.revision;
}

std::optional<std::filesystem::path> session_save_path(const ProjectSession& session) {
    return session.save_path();
}

std::optional<std::vector<LoggedEvent>> events_since(ProjectSession& session, int64_t since) {
    const std::unique_lock lock(session.state_mutex);
    return events_since_locked(session, since, lock);
}

// For callers that already hold `state_mutex` and need the events to agree with other state read
// under the same lock. None means the gap cannot be filled from the log; an empty list means there
// is nothing newer.
std::optional<std::vector<LoggedEvent>> events_since_locked(const ProjectSession& session,
                                                            int64_t since,
                                                            lib_base::Held<std::mutex> held) {
    held.check(session.state_mutex);
    const EventLogState& log = session.log;
    // A revision this log has not reached yet cannot be continued from.
    if (since > log.revision)
        return std::nullopt;
    // The log must still hold the first event after `since`.
    if (!log.events.empty() && since < std::numeric_limits<int64_t>::max() &&
        log.events.front().revision > since + 1) {
        return std::nullopt;
    }
    // With revisions 6, 7, 8 in the log, `since` 5 gives all three and 8 gives an empty list, but
    // 4 was refused above, because event 5 is already gone.
    std::vector<LoggedEvent> found;
    for (const auto& entry : log.events) {
        if (entry.revision > since)
            found.push_back(entry);
    }
    return found;
}

}  // namespace velloran_server::core::session
