#pragma once
// Route bodies of the project lifecycle rows.

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::core::projects {

// GET /projects/{id} (getProject): 200 with the whole project state and the
// header X-Project-Revision holding the revision read after the body was
// built (it may be newer than the body's when a write landed in between);
// 404 "not_found" for an id that names no open project.
server::ApiResponse get_project(registry::ProjectRegistry& registry,
                                const server::ApiRequest& request);

}  // namespace velloran_server::core::projects
