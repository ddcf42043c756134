/*
 * Fetches diagnostics, for the whole server or for one project's file, as single GET requests
 * whose answers are read straight into records; errors pass to the caller unchanged.
 */
#include "velloran_client/rest/diagnostics.hpp"

#include <string>

namespace velloran_client::rest {

ClientResult<records::DiagnosticsDto> fetch_diagnostics(const ApiClient& client) {
    return get_record<records::DiagnosticsDto>(client, "/diagnostics");
}

ClientResult<records::ProjectFileDto> fetch_project_file(const ApiClient& client,
                                                         std::string_view project_id) {
    return get_record<records::ProjectFileDto>(
        client, "/projects/" + std::string(project_id) + "/diagnostics/file");
}

}  // namespace velloran_client::rest
