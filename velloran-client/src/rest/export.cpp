/*
 * Asks the server to export a project as G-code: the request record becomes a JSON body, is posted
 * with retries, and the answer is read into a record.
 */
#include "velloran_client/rest/export.hpp"

#include <string>
#include <utility>

#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest {

ClientResult<records::GcodeExportDto> request_gcode_export(
    const ApiClient& client, std::string_view project_id,
    const records::GcodeExportRequest& request) {
    const std::string path = "/projects/" + std::string(project_id) + "/export/gcode";
    auto prepared =
        new_write_request(client, "POST", path, records::gcode_export_request_value(request));
    // A request that cannot be prepared fails here, before anything is sent.
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    auto response = send_with_retries(client, *prepared);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_record_answer<records::GcodeExportDto>(*response);
}

}  // namespace velloran_client::rest
