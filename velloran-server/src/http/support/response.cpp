/*
 * Builds the JSON answers that route handlers return: plain bodies, structured errors and fixed
 * refusals. Errors pass through one chain: error_response fills an ErrorDto, error_dto_json turns
 * it into text, and json_response attaches the status and content type. The two internal-error
 * builders hand the error to exception capture before answering 500.
 */
#include "velloran_server/http/support/response.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/json_text.hpp"
#include "lib_base/ascii.hpp"
#include "lib_base/log.hpp"
#include "velloran_server/core/exceptions/capture.hpp"

namespace velloran_server::http::support {

using server::ApiResponse;

ApiResponse json_response(uint16_t status, std::string body) {
    ApiResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = std::move(body);
    return response;
}

// Writes the object by hand so that absent optionals leave out their key instead of giving null.
// Code and message go through the string escaper.
std::string error_dto_json(const ErrorDto& dto) {
    std::string out;
    out.reserve(128);
    out += "{\"code\":";
    detail::append_json_string(out, to_string(dto.code));
    out += ",\"message\":";
    detail::append_json_string(out, dto.message);
    if (dto.details) {
        out += ",\"details\":";
        // The replace handler substitutes invalid UTF-8; the default one would throw while an
        // error is being reported.
        out += dto.details->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    if (dto.current_revision) {
        out += ",\"current_revision\":";
        fmt::format_to(std::back_inserter(out), "{}", *dto.current_revision);
    }
    out += '}';
    return out;
}

ApiResponse error_dto_response(uint16_t status, const ErrorDto& dto) {
    return json_response(status, error_dto_json(dto));
}

ApiResponse error_response(uint16_t status, ErrorCode code, std::string_view message) {
    return error_dto_response(status,
                              ErrorDto{code, std::string(message), std::nullopt, std::nullopt});
}

ApiResponse invalid_body_response() {
    return error_response(400, ErrorCode::ValidationFailed, "invalid or missing JSON body");
}

// Same error code as invalid_body_response, but 422 instead of 400.
ApiResponse validation_refused(std::string_view message) {
    return error_response(422, ErrorCode::ValidationFailed, message);
}

ApiResponse internal_error_response(const server::ApiRequest& request,
                                    const core::exceptions::ServerError& error) {
    // Checking the level first saves building the error text when it would be dropped.
    if (lib_base::log::enabled(lib_base::log::Level::Error, kSupportTarget)) {
        lib_base::log::error(kSupportTarget, "Unhandled error on {} {}: {}",
                             server::to_string(request.method), request.path, error.to_string());
    }
    core::exceptions::capture_request_error_traced(request, error);
    return error_response(500, ErrorCode::Internal, "internal server error");
}

// Unlike internal_error_response, this puts the error's own text into the body after the prefix,
// and writes no log line here.
ApiResponse internal_error_with_message(const server::ApiRequest& request, std::string_view prefix,
                                        const core::exceptions::ServerError& error) {
    core::exceptions::capture_request_error_traced(request, error);
    std::string message(prefix);
    message += error.to_string();
    return error_response(500, ErrorCode::Internal, message);
}

// Erases every header whose name matches in any case before appending, so exactly one remains, at
// the end.
ApiResponse set_response_header(ApiResponse response, std::string_view name,
                                std::string_view value) {
    std::erase_if(response.headers, [&](const server::Header& h) {
        return lib_base::ascii::equal_ignoring_case(h.first, name);
    });
    response.headers.emplace_back(std::string(name), std::string(value));
    return response;
}

}  // namespace velloran_server::http::support
