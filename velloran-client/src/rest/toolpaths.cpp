/*
 * Starts and follows toolpath jobs, and fetches their status, statistics, geometry, collision
 * regions and validation report. All routes are built from one shared path prefix, and most calls
 * are a single request read into a record or a list. Collision regions are the exception: they
 * arrive in pages, which are gathered into one result before it is returned. Nothing here waits
 * for a job to finish or for a replica to catch up.
 */
#include "velloran_client/rest/toolpaths.hpp"

#include <string>
#include <utility>

#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest {

namespace {

// The rest must bring its own separator, because routes differ: "/jobs" gives
// "/projects/p1/toolpaths/jobs", while ":validate" gives "/projects/p1/toolpaths:validate".
std::string toolpaths_path(std::string_view project_id, std::string_view rest) {
    std::string path = "/projects/";
    path.append(project_id).append("/toolpaths").append(rest);
    return path;
}

}  // namespace

std::string_view to_string(ToolpathSide side) {
    return side == ToolpathSide::Back ? "back" : "front";
}

ClientResult<void> request_toolpath_job(const ApiClient& client, std::string_view project_id) {
    auto ack =
        send_write_for_ack(client, "POST", toolpaths_path(project_id, "/jobs"), std::nullopt);
    if (!ack) {
        return std::unexpected(std::move(ack.error()));
    }
    // The acknowledgement serves only as proof that the server took the request. Its content is
    // dropped, so a caller that wants the job has to fetch the list or the status.
    if (!*ack) {
        return std::unexpected(empty_body_error());
    }
    return {};
}

ClientResult<records::JobDto> fetch_toolpath_job(const ApiClient& client,
                                                 std::string_view project_id,
                                                 std::string_view job_id) {
    return get_record<records::JobDto>(client,
                                       toolpaths_path(project_id, "/jobs/") + std::string(job_id));
}

ClientResult<std::vector<records::JobDto>> fetch_toolpath_jobs(const ApiClient& client,
                                                               std::string_view project_id) {
    auto response = send_get(client, toolpaths_path(project_id, "/jobs"));
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_list_answer<records::JobDto>(*response);
}

ClientResult<records::ToolpathStatusDto> fetch_toolpath_status(const ApiClient& client,
                                                               std::string_view project_id) {
    return get_record<records::ToolpathStatusDto>(client, toolpaths_path(project_id, "/status"));
}

ClientResult<records::ToolpathStatsDto> fetch_toolpath_stats(const ApiClient& client,
                                                             std::string_view project_id) {
    return get_record<records::ToolpathStatsDto>(client, toolpaths_path(project_id, "/stats"));
}

ClientResult<records::ToolpathGeometryDto> fetch_toolpath_geometry(
    const ApiClient& client, std::string_view project_id, std::optional<ToolpathSide> side) {
    std::string path = toolpaths_path(project_id, "/geometry");
    // Without a side the query is left out altogether, so the choice falls to the server.
    if (side) {
        path.append("?side=").append(to_string(*side));
    }
    return get_record<records::ToolpathGeometryDto>(client, path);
}

ClientResult<std::vector<records::PolygonDto>> fetch_collision_regions(
    const ApiClient& client, std::string_view project_id, std::optional<ToolpathSide> side) {
    const std::string base = toolpaths_path(project_id, "/collision-regions");
    std::vector<records::PolygonDto> rings;
    for (;;) {
        // What has been gathered so far is the next offset. With a total of 5 and pages that bring
        // 2, the offsets are 0, 2 and 4, and the last page ends the loop because 4 + 1 reaches 5.
        const uint64_t received = rings.size();
        std::string path = base + "?detail=polygons&offset=" + std::to_string(received) +
                           "&limit=" + std::to_string(kPolygonPageLimit);
        if (side) {
            path.append("&side=").append(to_string(*side));
        }
        auto page = get_record<records::PolygonPageDto>(client, path);
        // A failure on a later page discards the rings already gathered, so the caller gets the
        // full set or an error.
        if (!page) {
            return std::unexpected(std::move(page.error()));
        }
        const uint64_t count = page->polygons.size();
        rings.insert(rings.end(), std::make_move_iterator(page->polygons.begin()),
                     std::make_move_iterator(page->polygons.end()));
        // An empty page ends the loop even if the total promises more; otherwise the same offset
        // would be requested forever. The total is read anew from each page, so it may change
        // between requests.
        if (count == 0 || received + count >= page->total) {
            return rings;
        }
    }
}

ClientResult<records::ValidationReportDto> validate_toolpaths(const ApiClient& client,
                                                              std::string_view project_id) {
    // Validation is a POST and so is built as a write, but its answer is read as a report and not
    // as a revision acknowledgement.
    auto request =
        new_write_request(client, "POST", toolpaths_path(project_id, ":validate"), std::nullopt);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto response = send_with_retries(client, *request);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_record_answer<records::ValidationReportDto>(*response);
}

}  // namespace velloran_client::rest
