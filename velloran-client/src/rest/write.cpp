#include "velloran_client/rest/write.hpp"

#include <charconv>
#include <utility>

#include "lib_base/uuid.hpp"
#include "lib_service/json_text.hpp"
#include "velloran_client/rest/operations.hpp"

namespace velloran_client::rest {

const records::RecordSpec& record_spec(std::type_identity<RevisionAck>) {
    static constexpr records::FieldSpec kFields[] = {
        records::field<&RevisionAck::revision>("revision"),
        records::field<&RevisionAck::warnings>("warnings", records::Absence::NullGivesDefault),
    };
    static constexpr records::RecordSpec kSpec{"RevisionAck", "struct RevisionAck", kFields};
    return kSpec;
}

ClientResult<PreparedRequest> new_write_request(const ApiClient& client, std::string_view method,
                                                std::string_view path,
                                                const std::optional<nlohmann::ordered_json>& body,
                                                std::optional<int64_t> expected_revision) {
    PreparedRequest request = new_request(client, method, path);
    if (body) {
        // The compact writer takes every value (a non-finite number is
        // null, ill-formed UTF-8 is replaced), so a JSON value always has
        // a body.
        std::string text;
        text.reserve(128);
        lib_service::json::append_value(text, *body);
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(text);
    }
    if (expected_revision) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, *expected_revision).ptr;
        request.headers.emplace_back("If-Match", std::string(digits, end));
    }
    request.headers.emplace_back("Idempotency-Key", lib_base::new_uuid_string());
    return request;
}

ClientResult<void> send_write_no_content(const ApiClient& client, std::string_view method,
                                         std::string_view path,
                                         const std::optional<nlohmann::ordered_json>& body) {
    auto request = new_write_request(client, method, path, body);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto response = send_with_retries(client, *request);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    if (!is_success(response->status)) {
        return std::unexpected(read_api_error(*response));
    }
    return {};
}

ClientResult<std::optional<RevisionAck>> read_revision_ack(const HttpResponse& response) {
    if (!is_success(response.status)) {
        return std::unexpected(read_api_error(response));
    }
    if (response.body.empty()) {
        return std::optional<RevisionAck>();
    }
    auto ack = records::read_text<RevisionAck>(response.body);
    if (!ack) {
        return std::unexpected(malformed_response_error(response.status, ack.error()));
    }
    return std::optional<RevisionAck>(*ack);
}

ClientResult<std::optional<RevisionAck>> send_write_for_ack(
    const ApiClient& client, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body, std::optional<int64_t> expected_revision) {
    auto request = new_write_request(client, method, path, body, expected_revision);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto response = send_with_retries(client, *request);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_revision_ack(*response);
}

ClientResult<uint64_t> write_operation_field(const ApiClient& client,
                                             const OperationEndpoint& endpoint,
                                             std::string_view project_id,
                                             std::string_view operation_id,
                                             const nlohmann::ordered_json& body) {
    const std::string path =
        operation_path(project_id, operation_id) + std::string(endpoint.suffix);
    auto ack = send_write_for_ack(client, endpoint.method, path, body);
    if (!ack) {
        return std::unexpected(std::move(ack.error()));
    }
    if (!*ack) {
        return std::unexpected(empty_body_error());
    }
    return (*ack)->revision;
}

}  // namespace velloran_client::rest
