#pragma once
// Where every typed write to one open project ends: the server's
// acknowledgement turned into the revision the write reached. A write whose
// 2xx answer carries no acknowledgement leaves the caller nothing to wait
// for and fails with "the server answered with an empty body".

#include <cstdint>
#include <optional>
#include <string_view>

#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest {

// The open project a write goes to, and the client it goes through.
struct ProjectScope {
    const ApiClient& client;
    std::string_view project_id;
};

// send_write_for_ack of the body at `path`, ended by finish_project_write.
[[nodiscard]] ClientResult<uint64_t> send_project_write(
    const ProjectScope& scope, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body,
    std::optional<int64_t> expected_revision = std::nullopt);

// The revision a project write reached.
[[nodiscard]] ClientResult<uint64_t> finish_project_write(
    const ProjectScope& scope, ClientResult<std::optional<RevisionAck>> ack);
[[nodiscard]] ClientResult<uint64_t> finish_project_write(const ProjectScope& scope,
                                                          ClientResult<uint64_t> revision);

}  // namespace velloran_client::rest
