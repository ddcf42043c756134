#pragma once
// The route table of a part's paths, their dogbone modifiers, the part
// modifier stack and the path groups.

#include <memory>
#include <vector>

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

// The route entries in registration order, each bound to the registry.
std::vector<server::RouteEntry> geometry_routes(
    std::shared_ptr<core::registry::ProjectRegistry> registry);

}  // namespace velloran_server::http::paths
