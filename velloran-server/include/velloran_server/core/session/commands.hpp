#pragma once
// The one road every change to an open project takes: the command applied
// under the project's write lock, its events published (each raising the
// revision by one and reaching the subscribers), the command put on the
// undo stack, the project marked unsaved and the new undo state announced;
// and the undo and redo steps that move a command between the stacks.
//
// Lock order: the write lock, then the state mutex (taken briefly for each
// revision read and for each append, which delivers the event under it).
// Every event of a commit, its persistence and undo-state events included,
// is published under the write lock that made it, so two commands' events
// never interleave; the revision a commit gives is that of its own last
// event, the value its client may send as If-Match.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <string_view>

#include "lib_base/held.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::core::session {

// Whether an If-Match value fails against `current`: no value, or one blank
// after trimming, holds; otherwise it holds only for a signed 64-bit
// decimal (optional sign, digits only) equal to `current`.
bool if_match_fails(std::optional<std::string_view> value, int64_t current);

// Why a command was not applied: an error, or an If-Match precondition that
// failed when tested again under the write lock (the revision it was
// tested against).
struct CommandFailure {
    ServerError error;
    std::optional<int64_t> conflict_revision;
};

// Applies the command; gives the revision of its last event (the new undo
// state, published after the command's own events and the persistence
// change). With `if_match`, the precondition
// is tested again once the write lock is held, so that of two writes based
// on one revision the later is refused. On failure the command is dropped.
[[nodiscard]] std::expected<int64_t, CommandFailure> apply_undoable_command(
    ProjectSession& session, std::unique_ptr<UndoableCommand> command,
    std::optional<std::string> if_match = std::nullopt);

// A change that sets up how an untouched project starts (the machine the
// window gives a new project): while the project has no undo or redo entry
// and no unsaved change, the command is applied and its events published
// with no undo entry, the project left unmodified; otherwise it is applied
// as apply_undoable_command applies it.
[[nodiscard]] std::expected<int64_t, CommandFailure> apply_starting_command(
    ProjectSession& session, std::unique_ptr<UndoableCommand> command,
    std::optional<std::string> if_match = std::nullopt);

// Publishes the events in order (batches member by member); gives the
// revision of the last (the revision before them when there is none), or
// the first failure.
[[nodiscard]] std::expected<int64_t, ServerError> publish_command_events(
    ProjectSession& session, std::vector<ProjectEvent> events);
// Invalidates the operation records it makes stale, logs it under the next
// revision and delivers it to the event listener in the same step.
[[nodiscard]] std::expected<LoggedEvent, ServerError> publish_event(ProjectSession& session,
                                                                    ProjectEvent event);
// Calls the dirty listener when the project is dirty now.
void notify_dirty_listener(ProjectSession& session);
// Publishes project.persistence.changed when the project has just become
// dirty (`was_dirty` false, dirty now).
[[nodiscard]] std::expected<std::optional<LoggedEvent>, ServerError> announce_became_dirty(
    ProjectSession& session, bool was_dirty);
// The bytes the session's history holds as its byte bound counts them:
// each command's own, and each block they share once, under the session's
// write lock (either side), which `write` proves.
size_t history_bytes(const ProjectSession& session, lib_base::Held<std::shared_mutex> write);
// The undo state, read under the shared side of the write lock.
records::UndoStateDto undo_state_snapshot(ProjectSession& session);

// Reverts the newest command and moves it to the redo stack; gives the
// revision of the step's last event; InvalidState "nothing to undo" on an
// empty stack.
[[nodiscard]] std::expected<int64_t, ServerError> undo_last_command(ProjectSession& session);
// Applies the newest undone command again and moves it back; InvalidState
// "nothing to redo" on an empty stack.
[[nodiscard]] std::expected<int64_t, ServerError> redo_last_command(ProjectSession& session);

}  // namespace velloran_server::core::session
