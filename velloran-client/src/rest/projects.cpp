/*
 * Reads project states and the list of open projects from the server, and closes projects there.
 * The revision lookup is built on the open list, while the close is a write that expects no
 * content back.
 */
#include "velloran_client/rest/projects.hpp"

#include <string>
#include <utility>

#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest {

ClientResult<records::ProjectStateDto> fetch_project_state(const ApiClient& client,
                                                           std::string_view project_id) {
    return get_record<records::ProjectStateDto>(client, "/projects/" + std::string(project_id));
}

ClientResult<std::vector<records::ProjectSummaryDto>> fetch_open_projects(const ApiClient& client) {
    auto response = send_get(client, "/projects");
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_list_answer<records::ProjectSummaryDto>(*response);
}

ClientResult<int64_t> server_project_revision(const ApiClient& client,
                                              std::string_view project_id) {
    auto projects = fetch_open_projects(client);
    if (!projects) {
        return std::unexpected(std::move(projects.error()));
    }
    // Fetches the whole open list for one revision, so the cost grows with the number of open
    // projects. An id that is not listed ends in an invalid-state error, never in a revision of 0.
    for (const records::ProjectSummaryDto& project : *projects) {
        if (project.id == project_id) {
            return project.revision;
        }
    }
    return std::unexpected(ClientError::invalid_state("project " + std::string(project_id) +
                                                      " is not open on the server"));
}

ClientResult<void> release_project_on_server(const ApiClient& client, std::string_view project_id) {
    const std::string path = "/projects/" + std::string(project_id) + ":close";
    // The force flag is fixed to true, so callers cannot ask for an unforced close through this
    // function.
    return send_write_no_content(client, "POST", path, nlohmann::ordered_json{{"force", true}});
}

}  // namespace velloran_client::rest
