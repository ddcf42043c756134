#pragma once
// The assembly of the API route list: a plain list of RouteEntry in
// registration order, made once per build and only read afterwards. Every
// entry binds its route body to shared references of the build's
// components, so two builds make two independent lists.

#include <chrono>
#include <memory>
#include <vector>

#include "velloran_server/core/exceptions/exception_store.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::server {

// The build's components that route states bind.
struct RouteComponents {
    // The start instant that /health measures its uptime from.
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<core::exceptions::ExceptionStore> exceptions;
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // How the open and save routes read and write project files.
    std::shared_ptr<const core::projects::ProjectStore> store;
};

// The service routes (/health and /openapi.json, without an operation
// name), then the route families in their registration order.
std::vector<RouteEntry> assemble_routes(const RouteComponents& components);

}  // namespace velloran_server::server
