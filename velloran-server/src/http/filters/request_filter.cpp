/*
 * Carries one request from route lookup to its logged and recorded answer. A request that
 * qualifies for idempotency first claims its key in the cache: a replay, a conflict or a reused
 * key gives the answer at once, and otherwise the request is dispatched. After dispatch the claim
 * is ended by recording the answer or releasing the key. Replayed and refused requests are timed
 * and added to the call log just like dispatched ones.
 */
#include "velloran_server/http/filters/request_filter.hpp"

#include <sodium.h>

#include "lib_base/ascii.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/http/app/route_dispatch.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::filters {

using server::ApiRequest;
using server::ApiResponse;

namespace {

constexpr std::string_view kIdempotencyHeader = "Idempotency-Key";
constexpr std::string_view kRevisionHeader = "X-Project-Revision";

std::string base64_sha256(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The encoded length includes the terminating zero, which the conversion to a string relies
    // on. A 32-byte digest gives 44 characters with padding.
    char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return text;
}

// Only the status, the body and the first revision header are kept, so any other header of the
// first answer is missing from a replay.
RecordedResponse record_of(const ApiResponse& answer) {
    RecordedResponse recorded;
    recorded.status = answer.status;
    recorded.body = answer.body;
    for (const auto& [name, value] : answer.headers) {
        if (lib_base::ascii::equal_ignoring_case(name, kRevisionHeader)) {
            recorded.revision = value;
            break;
        }
    }
    return recorded;
}

ApiResponse replay(const RecordedResponse& recorded) {
    ApiResponse answer;
    // An answer without a body, such as a 204, is rebuilt from its status alone and does not go
    // through json_response.
    if (!recorded.body.empty()) {
        answer = support::json_response(recorded.status, recorded.body);
    } else {
        answer.status = recorded.status;
    }
    if (recorded.revision)
        answer =
            support::set_response_header(std::move(answer), kRevisionHeader, *recorded.revision);
    return answer;
}

}  // namespace

std::string request_fingerprint(const ApiRequest& request) {
    std::string fingerprint(server::to_string(request.method));
    fingerprint += ' ';
    fingerprint += request.path;
    fingerprint += '?';
    // The question mark is always written, so an absent query and an empty one give the same
    // fingerprint.
    fingerprint += request.query.value_or("");
    fingerprint += ' ';
    fingerprint += base64_sha256(request.body);
    return fingerprint;
}

bool idempotency_applies(const ApiRequest& request) {
    if (request.method == server::Method::Get)
        return false;
    // A key made only of white space counts as no key. Trimming serves this test alone; the filter
    // passes the untrimmed header value to the cache.
    const auto key = support::request_header(request.headers, kIdempotencyHeader);
    if (!key || lib_base::unicode::trim_white_space(*key).empty())
        return false;
    // These paths run afresh each time, even with a key. The export test needs a slash on both
    // sides, so a path that ends in "/export" still qualifies.
    const std::string_view path = request.path;
    return !path.ends_with(":query") && !path.ends_with(":validate") &&
           path.find("/export/") == std::string_view::npos;
}

ApiResponse request_filter(const server::ApiState& state, ApiRequest request) {
    const auto start = state.monotonic_clock();
    auto route = app::find_route(state.routes, request.method, request.path);
    // The operation, method and path are copied now because the route and the request are moved
    // into the dispatch, while logging needs them afterwards. Without a matching route the
    // operation is empty.
    const std::string operation = route ? std::string(route->entry->operation) : std::string();
    const std::string method(server::to_string(request.method));
    const std::string path = request.path;

    std::optional<std::string> key;
    std::optional<ApiResponse> answer;
    if (state.idempotency && idempotency_applies(request)) {
        const std::string fingerprint = request_fingerprint(request);
        const int64_t now = state.idempotency->now_ms();
        // The header is known to be present here, since idempotency_applies has already found it.
        std::string candidate(*support::request_header(request.headers, kIdempotencyHeader));
        const IdempotencyDecision decision = state.idempotency->begin(candidate, fingerprint, now);
        if (std::holds_alternative<Reused>(decision)) {
            answer = support::error_response(
                422, support::ErrorCode::IdempotencyKeyReuse,
                "this Idempotency-Key was already used for a different request");
        } else if (std::holds_alternative<InProgress>(decision)) {
            answer =
                support::error_response(409, support::ErrorCode::IdempotencyKeyConflict,
                                        "a request with this Idempotency-Key is still in progress");
        } else if (const auto* recorded = std::get_if<Replay>(&decision)) {
            answer = replay(recorded->response);
        } else {
            // The key is set only when this request made the claim, so a replayed or refused
            // request can never complete or release a claim held by another.
            key = std::move(candidate);
        }
    }

    if (!answer) {
        answer = app::dispatch_request(std::move(route), std::move(request));
        if (key) {
            // A server error frees the key, so a retry runs again. Anything below 500 is recorded,
            // client errors included: a 404 is replayed as a 404 until its entry expires or is
            // evicted.
            if (answer->status >= 500) {
                state.idempotency->release(*key);
            } else {
                RecordedResponse recorded = record_of(*answer);
                state.idempotency->complete(*key, std::move(recorded), state.idempotency->now_ms());
            }
        }
    }

    log_request_timing(method, path, answer->status, state.monotonic_clock() - start,
                       state.slow_request_threshold);
    if (state.call_log) {
        Call call;
        call.at_ms = state.wall_clock->now_ms();
        call.operation = operation;
        call.method = method;
        call.path = path;
        call.status = answer->status;
        // The clock is read a second time, so the recorded duration can be slightly longer than
        // the logged one.
        call.duration_ms = whole_millis(state.monotonic_clock() - start);
        if (answer->status >= 400)
            call.error = call_error_text(answer->body);
        state.call_log->append(std::move(call));
    }
    return std::move(*answer);
}

}  // namespace velloran_server::http::filters
