#pragma once
// The routes of an open project's own tools and tool presets: the copies
// its generation resolves against, apart from the library's. The reads take
// no session lock: each copies the project's list under the list's own lock
// and writes the records from the copy.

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

}  // namespace velloran_server::http::project::tools
