/*
 * Builds requests, sends them with retries and turns failures into client errors. A request is the
 * client's origin joined to a path, and the sender repeats it until the transport delivers an
 * answer or the attempts run out. Failures found on this side take the same API error shape as the
 * server's own, with the code "internal", so callers handle one kind of error.
 */
#include "velloran_client/rest/request.hpp"

#include <utility>

#include "lib_base/log.hpp"

namespace velloran_client {

const records::RecordSpec& record_spec(std::type_identity<ErrorDto>) {
    using records::field;
    // The table and the spec are static because the function returns a reference that must outlive
    // the call.
    static constexpr records::FieldSpec kFields[] = {
        field<&ErrorDto::code>("code"),
        field<&ErrorDto::message>("message"),
        field<&ErrorDto::details, records::OptionalCodec<records::ValueMapCodec>>("details"),
        field<&ErrorDto::current_revision>("current_revision"),
    };
    static constexpr records::RecordSpec kSpec{"ErrorDto", "struct ErrorDto", kFields};
    return kSpec;
}

}  // namespace velloran_client

namespace velloran_client::rest {

namespace {

constexpr std::string_view kLogTarget = "velloran_client::rest";

ClientError internal_error(uint16_t status, std::string message) {
    ApiError api;
    api.kind = ApiErrorKind::Other;
    api.status = status;
    api.error = ErrorDto{"internal", std::move(message), std::nullopt, std::nullopt};
    return ClientError::from_api(std::move(api));
}

}  // namespace

PreparedRequest new_request(const ApiClient& client, std::string_view method,
                            std::string_view path) {
    PreparedRequest request;
    request.url = client.origin + std::string(path);
    request.headers.emplace_back("Accept", "application/json");
    request.method = std::string(method);
    return request;
}

ClientResult<HttpResponse> send_with_retries(const ApiClient& client,
                                             const PreparedRequest& request) {
    std::string last_failure;
    // With zero attempts the loop is skipped and the error below carries no reason.
    for (uint32_t attempt = 0; attempt < client.attempts; ++attempt) {
        auto answer = client.transport->execute(request);
        // An answer is returned whatever its HTTP status; only a transport failure leads to
        // another attempt. Reading an error status is left to the caller.
        if (answer) {
            return std::move(*answer);
        }
        last_failure = std::move(answer.error());
        lib_base::log::debug(kLogTarget, "{} {}: attempt {} of {} failed: {}", request.method,
                             request.url, attempt + 1, client.attempts, last_failure);
        // No pause follows the last failure. With 3 attempts the policy is asked for the delays of
        // attempts 0 and 1 only.
        if (attempt + 1 < client.attempts) {
            const Duration pause = client.retry_policy->delay(attempt);
            if (pause > Duration::zero()) {
                client.sleep(pause);
            }
        }
    }
    // Status 0 marks that no HTTP answer arrived.
    return std::unexpected(internal_error(0, "request failed: " + last_failure));
}

ClientError read_api_error(const HttpResponse& response) {
    ApiError api;
    api.status = response.status;
    // An empty body leaves the error record unset, so the status is all that a reader of this
    // error can rely on.
    if (response.body.empty()) {
        api.kind = ApiErrorKind::Other;
        return ClientError::from_api(std::move(api));
    }
    auto body = records::read_text<ErrorDto>(response.body);
    if (body) {
        api.error = std::move(*body);
    } else {
        api.error = ErrorDto{"internal",
                             "non-JSON error body (HTTP " + std::to_string(response.status) + ")",
                             std::nullopt, std::nullopt};
    }
    api.kind = api_error_kind_of(api.error->code);
    return ClientError::from_api(std::move(api));
}

ClientError malformed_response_error(uint16_t status, const records::ReadError& fault) {
    return internal_error(status, "malformed JSON response: " + fault.message);
}

ClientResult<HttpResponse> send_get(const ApiClient& client, std::string_view path) {
    return send_with_retries(client, new_request(client, "GET", path));
}

ClientError empty_body_error() {
    return ClientError::invalid_state("the server answered with an empty body");
}

}  // namespace velloran_client::rest
