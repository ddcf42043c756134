#pragma once
// The session's command road as the routes reach it (core/session/commands.hpp
// holds it): its names in the route helpers' namespace, and the answered
// form of a command's application.

#include <memory>
#include <string>
#include <vector>

#include "velloran_server/core/session/commands.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::support {

using core::session::announce_became_dirty;
using core::session::apply_starting_command;
using core::session::apply_undoable_command;
using core::session::CommandFailure;
using core::session::history_bytes;
using core::session::LoggedEvent;
using core::session::notify_dirty_listener;
using core::session::ProjectSession;
using core::session::publish_command_events;
using core::session::publish_event;
using core::session::redo_last_command;
using core::session::ServerError;
using core::session::SharedEvent;
using core::session::undo_last_command;
using core::session::undo_state_snapshot;
using core::session::UndoableCommand;

// apply_undoable_command with the request's If-Match, answered: the
// acknowledgement, the 409 of a precondition that failed under the lock,
// or the internal-error answer.
server::ApiResponse apply_command_and_ack(const server::ApiRequest& request,
                                          ProjectSession& session,
                                          std::unique_ptr<UndoableCommand> command);
// The same, the acknowledgement carrying `warnings` beside the revision.
server::ApiResponse apply_command_and_ack(const server::ApiRequest& request,
                                          ProjectSession& session,
                                          std::unique_ptr<UndoableCommand> command,
                                          const std::vector<std::string>& warnings);

}  // namespace velloran_server::http::support
