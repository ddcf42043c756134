#include "velloran_server/core/session/commands.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "lib_base/unicode.hpp"
#include "lib_service/outbox.hpp"
#include "velloran_server/core/exceptions/capture.hpp"

namespace velloran_server::core::session {

namespace ev = core::events;

namespace {

std::optional<int64_t> parse_revision(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t limit = negative ? kMax + 1 : kMax;
    uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<int64_t>(magnitude);
    return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                 : -static_cast<int64_t>(magnitude);
}

// A batch is published member by member, never as itself.
void flatten_into(std::vector<ProjectEvent>& out, ProjectEvent event) {
    if (auto* batch = std::get_if<ev::Batch>(&event.value)) {
        for (auto& member : batch->events)
            flatten_into(out, std::move(member));
        return;
    }
    out.push_back(std::move(event));
}

// The bytes a history's commands hold: each command's own, and each
// shared block once however many commands hold it (how many do is kept
// per block, so that dropping a command lets go of the blocks only it held).
class HistoryBytes {
  public:
    void add(const UndoableCommand& command, int sign) {
        const size_t own = command.byte_size();
        bytes_ = sign > 0 ? bytes_ + own : bytes_ - own;
        SharedBlocks blocks;
        command.shared_blocks(blocks);
        // A block a command names twice (a mesh it sets and restores) is
        // one block of that command.
        std::sort(blocks.begin(), blocks.end(),
                  [](const auto& a, const auto& b) { return a.key < b.key; });
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].key == nullptr || (i > 0 && blocks[i].key == blocks[i - 1].key))
                continue;
            size_t& holders = holders_[blocks[i].key];
            if (sign > 0 && holders++ == 0)
                bytes_ += blocks[i].bytes;
            if (sign < 0 && --holders == 0) {
                bytes_ -= blocks[i].bytes;
                holders_.erase(blocks[i].key);
            }
        }
    }
    size_t bytes() const { return bytes_; }

  private:
    size_t bytes_ = 0;
    std::unordered_map<const void*, size_t> holders_;
};

}  // namespace

bool if_match_fails(std::optional<std::string_view> value, int64_t current) {
    if (!value)
        return false;
    const std::string_view text = lib_base::unicode::trim_white_space(*value);
    if (text.empty())
        return false;
    const auto number = parse_revision(text);
    return !number || *number < 0 || *number != current;
}

size_t history_bytes(const ProjectSession& session, lib_base::Held<std::shared_mutex> write) {
    write.check(session.write_lock);
    const EditHistory& history = session.history;
    HistoryBytes held;
    for (const auto& command : history.undo)
        held.add(*command, 1);
    for (const auto& command : history.redo)
        held.add(*command, 1);
    return held.bytes();
}

namespace {

// The oldest commands go while the undo stack is deeper than its limit or
// the two stacks hold more bytes than theirs; the newest always stays.
void trim_undo(EditHistory& history) {
    while (history.undo.size() > history.max_undo_depth)
        history.undo.pop_back();
    HistoryBytes held;
    for (const auto& command : history.undo)
        held.add(*command, 1);
    for (const auto& command : history.redo)
        held.add(*command, 1);
    while (held.bytes() > history.max_bytes && history.undo.size() > 1) {
        held.add(*history.undo.back(), -1);
        history.undo.pop_back();
    }
}

records::UndoStateDto undo_state_of(const EditHistory& history) {
    records::UndoStateDto state;
    state.can_undo = !history.undo.empty();
    state.can_redo = !history.redo.empty();
    if (state.can_undo)
        state.next_undo_description = history.undo.front()->description();
    if (state.can_redo)
        state.next_redo_description = history.redo.front()->description();
    return state;
}

// One step of undo or redo.
enum class Step { Undo, Redo };

// Announces a commit under the write lock that made it: the persistence
// event when the project has just become dirty, then the new undo state;
// gives the revision of the last, the commit's own last event.
[[nodiscard]] std::expected<int64_t, ServerError> announce_commit(ProjectSession& session,
                                                                  bool was_dirty) {
    if (auto persistence = announce_became_dirty(session, was_dirty); !persistence)
        return std::unexpected(persistence.error());
    auto published =
        publish_event(session, ProjectEvent(ev::UndoStateChanged{undo_state_of(session.history)}));
    if (!published)
        return std::unexpected(published.error());
    return published->revision;
}

[[nodiscard]] std::expected<int64_t, ServerError> move_command(ProjectSession& session, Step step) {
    const bool undo = step == Step::Undo;
    // The subscribers' connections are woken once, after the commit.
    lib_service::OutboxWakeBatch wake_batch;
    std::unique_lock write(session.write_lock);
    auto& source = undo ? session.history.undo : session.history.redo;
    if (source.empty())
        return std::unexpected(
            ServerError::invalid_state(undo ? "nothing to undo" : "nothing to redo"));
    std::unique_ptr<UndoableCommand> command = std::move(source.front());
    source.pop_front();
    const bool was_dirty = session.dirty.exchange(true);

    auto events = undo ? command->revert(session) : command->apply(session);
    std::expected<int64_t, ServerError> reached =
        events ? publish_command_events(session, std::move(*events))
               : std::expected<int64_t, ServerError>(std::unexpected(events.error()));
    if (!reached) {
        // The command is lost from history and the project stays dirty:
        // subscribers hear both, and the failure is recorded.
        command.reset();
        static_cast<void>(announce_commit(session, was_dirty));
        write.unlock();
        notify_dirty_listener(session);
        core::exceptions::capture_exception(undo ? "undo" : "redo", std::nullopt, reached.error(),
                                            std::nullopt, true);
        return reached;
    }
    if (undo) {
        session.history.redo.push_front(std::move(command));
    } else {
        session.history.undo.push_front(std::move(command));
        trim_undo(session.history);
    }
    auto last = announce_commit(session, was_dirty);
    write.unlock();
    notify_dirty_listener(session);
    return last;
}

}  // namespace

std::expected<LoggedEvent, ServerError> publish_event(ProjectSession& session, ProjectEvent event) {
    session.operation_cache().invalidate(event);
    auto shared = std::make_shared<const ProjectEvent>(std::move(event));
    auto revision = append_event_log(session, shared);
    if (!revision)
        return std::unexpected(revision.error());
    return LoggedEvent{std::move(shared), *revision};
}

void notify_dirty_listener(ProjectSession& session) {
    if (!session.dirty.load())
        return;
    if (const auto listener = session.dirty_listener(); listener && *listener)
        (*listener)();
}

std::expected<int64_t, ServerError> publish_command_events(ProjectSession& session,
                                                           std::vector<ProjectEvent> events) {
    int64_t reached = session.revision();
    std::vector<ProjectEvent> flat;
    for (auto& event : events)
        flatten_into(flat, std::move(event));
    for (auto& event : flat) {
        auto published = publish_event(session, std::move(event));
        if (!published)
            return std::unexpected(published.error());
        reached = published->revision;
    }
    return reached;
}

std::expected<std::optional<LoggedEvent>, ServerError> announce_became_dirty(
    ProjectSession& session, bool was_dirty) {
    if (was_dirty || !session.dirty.load())
        return std::optional<LoggedEvent>();
    ev::PersistenceChanged changed;
    changed.dirty = true;
    if (const auto path = session_save_path(session))
        changed.path = path->string();
    auto published = publish_event(session, ProjectEvent(std::move(changed)));
    if (!published)
        return std::unexpected(published.error());
    return std::optional<LoggedEvent>(std::move(*published));
}

records::UndoStateDto undo_state_snapshot(ProjectSession& session) {
    std::shared_lock read(session.write_lock);
    return undo_state_of(session.history);
}

std::expected<int64_t, CommandFailure> apply_undoable_command(
    ProjectSession& session, std::unique_ptr<UndoableCommand> command,
    std::optional<std::string> if_match) {
    // The subscribers' connections are woken once, after the commit: each
    // event is queued to every outbox under the step that numbers it, and
    // no connection is woken per event on the editing thread.
    lib_service::OutboxWakeBatch wake_batch;
    std::unique_lock write(session.write_lock);
    // Tested again here: a write that committed since the caller's test
    // has moved the revision on.
    if (if_match) {
        const int64_t current = session.revision();
        if (if_match_fails(*if_match, current)) {
            return std::unexpected(CommandFailure{
                ServerError::invalid_state("If-Match precondition failed; rebase and retry"),
                current});
        }
    }
    const bool was_dirty = session.dirty.exchange(true);
    auto events = command->apply(session);
    if (!events) {
        session.dirty.store(was_dirty);
        return std::unexpected(CommandFailure{events.error(), std::nullopt});
    }
    auto reached = publish_command_events(session, std::move(*events));
    if (!reached) {
        session.dirty.store(was_dirty);
        return std::unexpected(CommandFailure{reached.error(), std::nullopt});
    }
    session.history.undo.push_front(std::move(command));
    trim_undo(session.history);
    session.history.redo.clear();
    auto last = announce_commit(session, was_dirty);
    write.unlock();
    notify_dirty_listener(session);
    if (!last)
        return std::unexpected(CommandFailure{last.error(), std::nullopt});
    return *last;
}

std::expected<int64_t, CommandFailure> apply_starting_command(
    ProjectSession& session, std::unique_ptr<UndoableCommand> command,
    std::optional<std::string> if_match) {
    {
        std::unique_lock write(session.write_lock);
        const bool untouched =
            session.history.undo.empty() && session.history.redo.empty() && !session.dirty.load();
        if (untouched) {
            if (if_match) {
                const int64_t current = session.revision();
                if (if_match_fails(*if_match, current)) {
                    return std::unexpected(
                        CommandFailure{ServerError::invalid_state(
                                           "If-Match precondition failed; rebase and retry"),
                                       current});
                }
            }
            auto events = command->apply(session);
            if (!events)
                return std::unexpected(CommandFailure{events.error(), std::nullopt});
            auto reached = publish_command_events(session, std::move(*events));
            if (!reached)
                return std::unexpected(CommandFailure{reached.error(), std::nullopt});
            return *reached;
        }
    }
    return apply_undoable_command(session, std::move(command), std::move(if_match));
}

std::expected<int64_t, ServerError> undo_last_command(ProjectSession& session) {
    return move_command(session, Step::Undo);
}

std::expected<int64_t, ServerError> redo_last_command(ProjectSession& session) {
    return move_command(session, Step::Redo);
}

}  // namespace velloran_server::core::session
