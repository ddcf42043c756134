#include "velloran_server/core/projects/project_routes.hpp"

#include <string>
#include <utility>

#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::core::projects {

server::ApiResponse get_project(registry::ProjectRegistry& registry,
                                const server::ApiRequest& request) {
    auto found = http::support::project_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    const auto state = session::build_project_state(found->id, *found->session);
    auto response = session::write_project_state_response(state, 200);
    const int64_t revision = found->session->revision();
    return http::support::set_response_header(std::move(response), "X-Project-Revision",
                                              std::to_string(revision));
}

}  // namespace velloran_server::core::projects
