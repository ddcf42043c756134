#pragma once
// A project's edit history over HTTP: the state of the undo and redo stacks,
// and the steps that revert the newest change or apply the newest undone
// one again. The stacks, the write lock and the revision are the session's;
// these routes only name the project and translate the answer.

#include <memory>
#include <vector>

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::undo {

// GET /projects/{id}/undo: {"can_undo","can_redo","next_undo_description",
// "next_redo_description"}.
server::ApiResponse get_undo_state(core::registry::ProjectRegistry& registry,
                                   const server::ApiRequest& request);
// POST /projects/{id}/undo and /redo: the RevisionAck with
// X-Project-Revision; 409 "nothing_to_undo" / "nothing_to_redo" on an empty
// stack, 409 "revision_conflict" for a stale If-Match.
server::ApiResponse undo(core::registry::ProjectRegistry& registry,
                         const server::ApiRequest& request);
server::ApiResponse redo(core::registry::ProjectRegistry& registry,
                         const server::ApiRequest& request);

// The three route entries in registration order.
std::vector<server::RouteEntry> undo_routes(
    std::shared_ptr<core::registry::ProjectRegistry> registry);

}  // namespace velloran_server::http::undo
