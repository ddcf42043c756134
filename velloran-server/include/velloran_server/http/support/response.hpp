#pragma once
// How route bodies answer: JSON answers, the error body `ErrorDto`, the
// answer to an unexpected failure, and the replacement of one header.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/http/support/error_code.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::support {

inline constexpr std::string_view kSupportTarget = "velloran_server::http::support";

// The error body of every failing request. Written compactly, members in
// this order; an absent `details` or `current_revision` is left out.
struct ErrorDto {
    ErrorCode code = ErrorCode::Internal;
    std::string message;
    // Machine-readable facts of the failure, an object.
    std::optional<nlohmann::ordered_json> details;
    // The project's revision when a revision precondition failed.
    std::optional<int64_t> current_revision;
};

// An answer whose only header is ("Content-Type", "application/json").
server::ApiResponse json_response(uint16_t status, std::string body);
// The compact wire form of `dto`.
std::string error_dto_json(const ErrorDto& dto);
server::ApiResponse error_dto_response(uint16_t status, const ErrorDto& dto);
// An error body with `code` and `message` only.
server::ApiResponse error_response(uint16_t status, ErrorCode code, std::string_view message);
// 400 "validation_failed" "invalid or missing JSON body": a body that is
// not a JSON object.
server::ApiResponse invalid_body_response();
// 422 "validation_failed" with `message`: a body that reads but is refused.
server::ApiResponse validation_refused(std::string_view message);
// Logs "Unhandled error on {} {}: {}" at error level under kSupportTarget,
// captures the failure with its stack, and answers 500 "internal" with the
// message "internal server error": the client never sees the error's text.
server::ApiResponse internal_error_response(const server::ApiRequest& request,
                                            const core::exceptions::ServerError& error);
// The 500 answer of a route whose own work failed after its checks: the
// failure captured with its stack (and logged by the capture), then
// "internal" with `prefix` followed by the error's text ("cancelled" for a
// cancellation), so that the client learns what failed.
server::ApiResponse internal_error_with_message(const server::ApiRequest& request,
                                                std::string_view prefix,
                                                const core::exceptions::ServerError& error);
// The response with every header of that name (ASCII case-insensitive)
// removed and (name, value) appended at the end.
server::ApiResponse set_response_header(server::ApiResponse response, std::string_view name,
                                        std::string_view value);

}  // namespace velloran_server::http::support
