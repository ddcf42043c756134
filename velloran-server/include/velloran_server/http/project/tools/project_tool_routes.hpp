#pragma once
// The routes of an open project's own tools and tool presets: the copies
// its generation resolves against, apart from the library's. Four read; one
// (PUT on a preset) replaces a preset of the project with one built from
// the body, so that a client can correct a feed or a depth on a loaded
// project without going through the library.
//
// The reads take no session lock: each copies the project's list under the
// list's own lock and writes the records from the copy. The replacement is
// checked whole (preset, body, the tool in the pool) before the session's
// write lock is taken; under it the preset is replaced and its events are
// published; the listeners are called after. It is applied directly, not as
// an undoable command: it leaves both undo stacks alone, so undo and redo
// neither revert nor repeat it.

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::project::tools {

// GET /projects/{id}/tools (listProjectTools): the pool by tool number,
// tools of one number in pool order.
server::ApiResponse list_project_tools(core::registry::ProjectRegistry& registry,
                                       const server::ApiRequest& request);
// GET /projects/{id}/tools/{toolId} (getProjectTool): by the tool's own id,
// else by an id it was copied from; 404 "no such tool in project: ".
server::ApiResponse get_project_tool(core::registry::ProjectRegistry& registry,
                                     const server::ApiRequest& request);
// GET /projects/{id}/tool_presets (listProjectToolPresets): in list order.
server::ApiResponse list_project_tool_presets(core::registry::ProjectRegistry& registry,
                                              const server::ApiRequest& request);
// GET /projects/{id}/tool_presets/{presetId} (getProjectToolPreset); 404
// "no such preset in project: ".
server::ApiResponse get_project_tool_preset(core::registry::ProjectRegistry& registry,
                                            const server::ApiRequest& request);
// PUT /projects/{id}/tool_presets/{presetId} (updateProjectToolPreset): the
// preset replaced (same id, moved to the end of the list), then
// project.tool_preset.changed and, for a project that was clean,
// project.persistence.changed; 200 RevisionAck with X-Project-Revision.
server::ApiResponse update_project_tool_preset(core::registry::ProjectRegistry& registry,
                                               const server::ApiRequest& request);

}  // namespace velloran_server::http::project::tools
