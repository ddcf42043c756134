#pragma once
// The assembly of the API route list: a plain list of RouteEntry in
// registration order, made once per build and only read afterwards. Every
// entry binds its route body to shared references of the build's
// components, so two builds make two independent lists.

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "velloran_server/core/exceptions/exception_store.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/filters/call_log.hpp"
#include "velloran_server/http/toolpaths/job_manager.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/records.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::server {

// The build's components that route states bind.
struct RouteComponents {
    // The start instant that /health measures its uptime from.
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<core::exceptions::ExceptionStore> exceptions;
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // How the open and save routes read and write project files.
    std::shared_ptr<const core::projects::ProjectStore> store;
    // Where project.created and project.renamed are broadcast; may be null.
    std::shared_ptr<ws::EventHub> events;
    // The library an open refreshes machines from; may be null.
    std::shared_ptr<library::LibraryService> library;
    // The toolpath jobs of the open projects.
    std::shared_ptr<http::toolpaths::JobManager> jobs;
    // Read by the diagnostics document.
    std::shared_ptr<http::filters::CallLog> call_log;
    std::filesystem::path library_db;
    // Where the project-file download writes its throw-away copy.
    std::filesystem::path import_staging;
};

// The service routes (/health and /openapi.json, without an operation
// name), then the route families in their registration order.
std::vector<RouteEntry> assemble_routes(const RouteComponents& components);

}  // namespace velloran_server::server
