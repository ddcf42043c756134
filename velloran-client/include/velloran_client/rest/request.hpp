#pragma once
// Every REST call's three steps: new_request prepares the request,
// send_with_retries sends it with the client's bounded attempts (only
// failures to get an answer are retried; an error status is an answer), and
// read_api_error turns an answer whose status is not 2xx into the error the
// caller sees. A 2xx answer that does not read as its record is
// malformed_response_error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velloran_client/client_error.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/transport.hpp"

namespace velloran_client {
// The server's error body as the client reads it: code, message, details
// (an object; null is none), current_revision (a non-negative integer; null
// is none), or the array of the four in this order.
const records::RecordSpec& record_spec(std::type_identity<ErrorDto>);
}  // namespace velloran_client

namespace velloran_client::rest {

template <class T>
using ClientResult = std::expected<T, ClientError>;

inline bool is_success(uint16_t status) {
    return status >= 200 && status <= 299;
}

// GET or any method to the client's origin directly followed by `path`
// (query included), asking for "application/json"; no body.
PreparedRequest new_request(const ApiClient& client, std::string_view method,
                            std::string_view path);

// Sends the prepared request up to the client's `attempts` times, pausing by
// its retry policy between failed attempts; the first answer of any status
// is the result. After the last failure (or with no attempt at all): Api,
// kind Other, status 0, code "internal", "request failed: " and the last
// failure's text.
[[nodiscard]] ClientResult<HttpResponse> send_with_retries(const ApiClient& client,
                                                           const PreparedRequest& request);

// The error of an answer whose status is not 2xx: an empty body gives kind
// Other and no error body; a body that does not read as an error body gives
// code "internal", "non-JSON error body (HTTP <status>)"; the kind comes
// from the code.
ClientError read_api_error(const HttpResponse& response);

// Api, kind Other, the status, code "internal" and "malformed JSON response:
// " followed by the reader's description of the fault.
ClientError malformed_response_error(uint16_t status, const records::ReadError& fault);

// The empty-answer error of calls that need a record.
ClientError empty_body_error();

// new_request for GET of `path`, sent with send_with_retries.
[[nodiscard]] ClientResult<HttpResponse> send_get(const ApiClient& client, std::string_view path);

// The reading of a read's answer: read_api_error for a status that is not
// 2xx, whatever the body; otherwise the body must be one T with only white
// space around it, else malformed_response_error with the answer's status.
// Nothing partly read is returned. They differ only in an empty 2xx body:
// none, an empty list, or empty_body_error.
template <class T, class Codec = records::CodecFor<T>>
[[nodiscard]] ClientResult<std::optional<T>> read_optional_answer(const HttpResponse& response) {
    if (!is_success(response.status)) {
        return std::unexpected(read_api_error(response));
    }
    if (response.body.empty()) {
        return std::optional<T>();
    }
    auto read = records::read_text<T, Codec>(response.body);
    if (!read) {
        return std::unexpected(malformed_response_error(response.status, read.error()));
    }
    return std::optional<T>(std::move(*read));
}

template <class T>
[[nodiscard]] ClientResult<std::vector<T>> read_list_answer(const HttpResponse& response) {
    auto list = read_optional_answer<std::vector<T>>(response);
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    return *list ? std::move(**list) : std::vector<T>();
}

template <class T>
[[nodiscard]] ClientResult<T> read_record_answer(const HttpResponse& response) {
    auto record = read_optional_answer<T>(response);
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    if (!*record) {
        return std::unexpected(empty_body_error());
    }
    return std::move(**record);
}

// GET of `path` read by read_record_answer.
template <class T>
[[nodiscard]] ClientResult<T> get_record(const ApiClient& client, std::string_view path) {
    auto response = send_get(client, path);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_record_answer<T>(*response);
}

}  // namespace velloran_client::rest
