#include "velloran_client/rest/project_write.hpp"

#include <utility>

namespace velloran_client::rest {

ClientResult<uint64_t> send_project_write(const ProjectScope& scope, std::string_view method,
                                          std::string_view path,
                                          const std::optional<nlohmann::ordered_json>& body,
                                          std::optional<int64_t> expected_revision) {
    return finish_project_write(
        scope, send_write_for_ack(scope.client, method, path, body, expected_revision));
}

ClientResult<uint64_t> finish_project_write(const ProjectScope& scope,
                                            ClientResult<std::optional<RevisionAck>> ack) {
    if (!ack) {
        return std::unexpected(std::move(ack.error()));
    }
    if (!*ack) {
        return std::unexpected(empty_body_error());
    }
    return finish_project_write(scope, (*ack)->revision);
}

ClientResult<uint64_t> finish_project_write(const ProjectScope& /*scope*/,
                                            ClientResult<uint64_t> revision) {
    return revision;
}

}  // namespace velloran_client::rest
