#pragma once
// Writes: the JSON body, an optional expected revision ("If-Match") and an
// Idempotency-Key drawn once per logical write, so that every attempt of one
// write carries the same key and the server applies it once. A
// project-scoped write is answered with the project revision after it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_client/records/field.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

// {"revision": n, "warnings": [...]}; an absent revision reads as 0, absent
// or null warnings as none. The warnings are what the write met that the
// user must know (an import's or a surface's reader skipping a face).
struct RevisionAck {
    uint64_t revision = 0;
    std::vector<std::string> warnings;
    friend bool operator==(const RevisionAck&, const RevisionAck&) = default;
};

const records::RecordSpec& record_spec(std::type_identity<RevisionAck>);

// One operation sub-resource: the method and the text after the
// operation's path ("/enabled", ":duplicate").
struct OperationEndpoint {
    std::string_view method;
    std::string_view suffix;
};

// new_request with, in this order, "Content-Type: application/json" and the
// compact JSON text of the body (only with a body), "If-Match" with the
// expected revision in decimal (only when given) and a fresh
// "Idempotency-Key".
[[nodiscard]] ClientResult<PreparedRequest> new_write_request(
    const ApiClient& client, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body,
    std::optional<int64_t> expected_revision = std::nullopt);

// A write whose answer's body is ignored: any 2xx is success.
[[nodiscard]] ClientResult<void> send_write_no_content(
    const ApiClient& client, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body);

// A write answered with a revision acknowledgement; none for an empty 2xx.
[[nodiscard]] ClientResult<std::optional<RevisionAck>> send_write_for_ack(
    const ApiClient& client, std::string_view method, std::string_view path,
    const std::optional<nlohmann::ordered_json>& body,
    std::optional<int64_t> expected_revision = std::nullopt);

// The acknowledgement of an answer: the API error of a status that is not
// 2xx, none for an empty body, the malformed-answer error for a body that is
// not one.
[[nodiscard]] ClientResult<std::optional<RevisionAck>> read_revision_ack(
    const HttpResponse& response);

// A write to "/projects/{project_id}/operations/{operation_id}" followed by
// the endpoint's suffix; the acknowledged revision, and "the server answered
// with an empty body" when there is none.
[[nodiscard]] ClientResult<uint64_t> write_operation_field(const ApiClient& client,
                                                           const OperationEndpoint& endpoint,
                                                           std::string_view project_id,
                                                           std::string_view operation_id,
                                                           const nlohmann::ordered_json& body);

}  // namespace velloran_client::rest
