#include "velloran_server/server/routes.hpp"

#include <string>

#include "velloran_server/core/projects/project_routes.hpp"
#include "velloran_server/http/diagnostics/debug_routes.hpp"
#include "velloran_server/http/service/service_routes.hpp"
#include "velloran_server/server/api_document.hpp"

namespace velloran_server::server {

std::vector<RouteEntry> assemble_routes(const RouteComponents& components) {
    std::vector<RouteEntry> routes;
    // The service routes.
    const auto started = components.started;
    routes.push_back({"/health", "",
                      [started](const ApiRequest& request) {
                          return http::service::health_check(started, request);
                      },
                      Method::Get});
    auto document = std::make_shared<const std::string>(api_document_text());
    routes.push_back({"/openapi.json", "",
                      [document](const ApiRequest& request) {
                          return http::service::serve_api_document(document, request);
                      },
                      Method::Get});
    // The project lifecycle.
    const auto registry = components.registry;
    routes.push_back({"/projects/{id}", "getProject",
                      [registry](const ApiRequest& request) {
                          return core::projects::get_project(*registry, request);
                      },
                      Method::Get});
    // The captured exceptions.
    for (auto& entry : http::diagnostics::debug_exception_routes(components.exceptions))
        routes.push_back(std::move(entry));
    return routes;
}

}  // namespace velloran_server::server
