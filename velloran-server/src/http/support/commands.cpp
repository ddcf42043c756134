#include "velloran_server/http/support/commands.hpp"

#include <mutex>
#include <shared_mutex>

#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"

namespace velloran_server::http::support {

namespace ev = core::events;

namespace {

// A batch is published member by member, never as itself.
void flatten_into(std::vector<core::ProjectEvent>& out, core::ProjectEvent event) {
    if (auto* batch = std::get_if<ev::Batch>(&event.value)) {
        for (auto& member : batch->events)
            flatten_into(out, std::move(member));
        return;
    }
    out.push_back(std::move(event));
}

void trim_undo(core::session::EditHistory& history) {
    while (history.undo.size() > history.max_undo_depth)
        history.undo.pop_back();
}

records::UndoStateDto undo_state_of(const core::session::EditHistory& history) {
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

[[nodiscard]] std::expected<int64_t, ServerError> move_command(ProjectSession& session, Step step) {
    const bool undo = step == Step::Undo;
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
        auto persistence = announce_became_dirty(session, was_dirty);
        write.unlock();
        if (persistence)
            static_cast<void>(notify_after_commit(session, *persistence));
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
    auto persistence = announce_became_dirty(session, was_dirty);
    write.unlock();
    if (!persistence)
        return std::unexpected(persistence.error());
    if (auto notified = notify_after_commit(session, *persistence); !notified)
        return std::unexpected(notified.error());
    return reached;
}

}  // namespace

std::expected<LoggedEvent, ServerError> publish_event(ProjectSession& session,
                                                      core::ProjectEvent event) {
    session.operation_cache().invalidate(event);
    auto shared = std::make_shared<const core::ProjectEvent>(std::move(event));
    auto revision = core::session::append_event_log(session, shared);
    if (!revision)
        return std::unexpected(revision.error());
    return LoggedEvent{std::move(shared), *revision};
}

void notify_event_listener(ProjectSession& session, const SharedEvent& event, int64_t revision) {
    if (const auto listener = session.event_listener(); listener && *listener)
        (*listener)(event, revision);
}

void notify_dirty_listener(ProjectSession& session) {
    if (!session.dirty.load())
        return;
    if (const auto listener = session.dirty_listener(); listener && *listener)
        (*listener)();
}

std::expected<int64_t, ServerError> publish_command_events(ProjectSession& session,
                                                           std::vector<core::ProjectEvent> events) {
    int64_t reached = session.revision();
    std::vector<core::ProjectEvent> flat;
    for (auto& event : events)
        flatten_into(flat, std::move(event));
    for (auto& event : flat) {
        auto published = publish_event(session, std::move(event));
        if (!published)
            return std::unexpected(published.error());
        notify_event_listener(session, published->event, published->revision);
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
    if (const auto path = core::session::session_save_path(session))
        changed.path = path->string();
    auto published = publish_event(session, core::ProjectEvent(std::move(changed)));
    if (!published)
        return std::unexpected(published.error());
    return std::optional<LoggedEvent>(std::move(*published));
}

records::UndoStateDto undo_state_snapshot(ProjectSession& session) {
    std::shared_lock read(session.write_lock);
    return undo_state_of(session.history);
}

std::expected<void, ServerError> notify_after_commit(
    ProjectSession& session, const std::optional<LoggedEvent>& persistence) {
    if (persistence)
        notify_event_listener(session, persistence->event, persistence->revision);
    notify_dirty_listener(session);
    auto published = publish_event(
        session, core::ProjectEvent(ev::UndoStateChanged{undo_state_snapshot(session)}));
    if (!published)
        return std::unexpected(published.error());
    notify_event_listener(session, published->event, published->revision);
    return {};
}

std::expected<int64_t, CommandFailure> apply_undoable_command(
    ProjectSession& session, std::unique_ptr<UndoableCommand> command,
    std::optional<std::string> if_match) {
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
    auto persistence = announce_became_dirty(session, was_dirty);
    write.unlock();
    if (!persistence)
        return std::unexpected(CommandFailure{persistence.error(), std::nullopt});
    if (auto notified = notify_after_commit(session, *persistence); !notified)
        return std::unexpected(CommandFailure{notified.error(), std::nullopt});
    return *reached;
}

server::ApiResponse apply_command_and_ack(const server::ApiRequest& request,
                                          ProjectSession& session,
                                          std::unique_ptr<UndoableCommand> command) {
    std::optional<std::string> if_match;
    if (const auto value = request_header(request.headers, "If-Match"))
        if_match = std::string(*value);
    auto applied = apply_undoable_command(session, std::move(command), std::move(if_match));
    if (applied)
        return ack_with_revision(session);
    if (applied.error().conflict_revision)
        return revision_conflict_response(*applied.error().conflict_revision);
    return internal_error_response(request, applied.error().error);
}

std::expected<int64_t, ServerError> undo_last_command(ProjectSession& session) {
    return move_command(session, Step::Undo);
}

std::expected<int64_t, ServerError> redo_last_command(ProjectSession& session) {
    return move_command(session, Step::Redo);
}

}  // namespace velloran_server::http::support
