/*
 * Carries requests from the HTTP router to the API's request filter and the filter's answers back.
 * A method that parse_method does not know is refused from the request head alone; the others are
 * turned into an ApiRequest and handed to the blocking pool, where the filter runs. The two
 * conversions lower-case header names and drop header values that the far side could not take.
 * AnswerOnce travels with the pool task and owns the reply callback, so a task that throws or
 * never starts still produces an answer.
 */
#include "velloran_server/http/transport/transport.hpp"

#include <atomic>
#include <exception>
#include <utility>

#include "lib_base/ascii.hpp"
#include "lib_service/serve.hpp"
#include "velloran_server/http/filters/request_filter.hpp"
#include "velloran_server/http/support/client_presence.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::transport {

using lib_service::HttpRequest;
using lib_service::HttpResponse;

namespace {

using lib_base::ascii::to_lower;

// A request header value the API passes on: visible ASCII and TAB only.
bool is_visible_ascii(std::string_view value) {
    for (const char c : value) {
        // Plain char may be signed, so the byte is widened as unsigned first: 0xC3 becomes 195 and
        // fails the upper bound.
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7E)))
            return false;
    }
    return true;
}

// An answer header value the rebuild can send: no control byte but TAB.
bool is_usable_value(std::string_view value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass here, unlike on the request side. Without the unsigned cast,
        // 0xC3 could read as -61, fall under 0x20 and be refused.
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

// An HTTP field name (token characters, 1 to 65535 of them).
bool is_field_name(std::string_view name) {
    if (name.empty() || name.size() > 65535)
        return false;
    for (const char c : name) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

HttpResponse internal_failure() {
    return to_http_response(
        support::error_response(500, support::ErrorCode::Internal, "internal server error"));
}

// Calls `done` once: with the filter's answer, or with 500 when the task
// ends without one (it threw, or the pool dropped it unstarted).
class AnswerOnce {
  public:
    explicit AnswerOnce(std::function<void(HttpResponse)> done) : done_(std::move(done)) {}
    // Emptying the source keeps its destructor from answering as well; a plain move would leave
    // the old std::function in an unspecified state.
    AnswerOnce(AnswerOnce&& other) noexcept : done_(std::exchange(other.done_, nullptr)) {}
    AnswerOnce& operator=(AnswerOnce&&) = delete;
    ~AnswerOnce() {
        if (done_)
            done_(internal_failure());
    }
    // Takes the callback out before calling it, so the destructor finds nothing left to call. It
    // may run once per object: a second call would invoke an empty std::function, which throws.
    void answer(HttpResponse response) { std::exchange(done_, nullptr)(std::move(response)); }

  private:
    std::function<void(HttpResponse)> done_;
};

}  // namespace

std::string message_path(std::string_view target) {
    if (target.starts_with('/'))
        return std::string(target.substr(0, target.find('?')));
    const size_t scheme = target.find("://");
    if (scheme == std::string_view::npos)
        return std::string();  // the authority form
    std::string_view rest = target.substr(scheme + 3);
    rest = rest.substr(0, rest.find('?'));
    const size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
}

server::ApiRequest to_api_request(HttpRequest request, server::Method method) {
    server::ApiRequest api;
    api.method = method;
    // The split is at the first question mark and nothing is decoded: "/a?b?c" gives path "/a" and
    // query "b?c".
    const size_t question = request.target.find('?');
    if (question == std::string::npos) {
        api.path = std::move(request.target);
    } else {
        api.path = request.target.substr(0, question);
        api.query = request.target.substr(question + 1);
    }
    api.body = std::move(request.body);
    // Grouped by name in first-occurrence order, values in arrival order.
    std::vector<std::string> names;
    // Runs parallel to request.headers, index for index; the grouping loop below relies on that.
    std::vector<std::string> lowered_names;
    lowered_names.reserve(request.headers.size());
    for (const auto& header : request.headers) {
        lowered_names.push_back(to_lower(header.name));
        if (std::find(names.begin(), names.end(), lowered_names.back()) == names.end())
            names.push_back(lowered_names.back());
    }
    // Headers A: 1, B: 2, a: 3 come out as a: 1, a: 3, b: 2. The names are distinct, so a header
    // matches a single pass and its value is moved at most once.
    for (const auto& name : names) {
        for (size_t i = 0; i < request.headers.size(); ++i) {
            if (lowered_names[i] == name && is_visible_ascii(request.headers[i].value))
                api.headers.emplace_back(name, std::move(request.headers[i].value));
        }
    }
    return api;
}

HttpResponse to_http_response(server::ApiResponse answer) {
    HttpResponse response;
    response.status = answer.status >= 100 && answer.status <= 999 ? answer.status : 500;
    response.body = std::move(answer.body);
    // The default goes in first, so a content-type from the filter replaces it below instead of
    // being sent beside it.
    response.headers.push_back({"content-type", "application/octet-stream"});
    for (auto& [name, value] : answer.headers) {
        if (!is_field_name(name) || !is_usable_value(value))
            continue;
        std::string key = to_lower(name);
        // A repeated name keeps its first position and takes the last value.
        const auto same =
            std::find_if(response.headers.begin(), response.headers.end(),
                         [&](const lib_service::HttpHeader& h) { return h.name == key; });
        if (same != response.headers.end())
            same->value = std::move(value);
        else
            response.headers.push_back({std::move(key), std::move(value)});
    }
    return response;
}

void install_transport_layer(lib_service::Router& router, server::EventStreamState state,
                             std::shared_ptr<lib_service::BlockingPool> pool) {
    const uint64_t ceiling = state.max_body_bytes;
    lib_service::Router::AsyncFallback fallback;
    fallback.head = [](const HttpRequest& head) -> std::optional<HttpResponse> {
        if (server::parse_method(head.method))
            return std::nullopt;
        // No code: refused before the body is read.
        return to_http_response(support::error_response(
            404, support::ErrorCode::NotFound,
            "Endpoint " + support::quote_client_text(head.method) + " " +
                support::quote_client_text(message_path(head.target)) + " not found"));
    };
    fallback.body_failed = [ceiling] {
        return to_http_response(
            support::error_response(413, support::ErrorCode::PayloadTooLarge,
                                    "request body exceeds the server's maximum size (" +
                                        std::to_string(ceiling) + " bytes)"));
    };
    fallback.serve = [api = state.server, pool](HttpRequest request,
                                                std::function<void(HttpResponse)> done) {
        // The head hook screens with the same parser, so a method that fails here is answered as
        // an internal error, not as an unknown endpoint.
        const auto method = server::parse_method(request.method);
        if (!method) {
            done(internal_failure());
            return;
        }
        auto api_request =
            std::make_shared<server::ApiRequest>(to_api_request(std::move(request), *method));
        // The captures are made while serve still runs, so current_peer_gone() is asked here and
        // not on the pool thread. Once the task holds the callback, destroying the task unrun
        // sends the 500.
        pool->submit([api, api_request, gone = lib_service::current_peer_gone(),
                      once = AnswerOnce(std::move(done))]() mutable {
            const support::ClientWatch watch(std::move(gone));
            server::ApiResponse answer = filters::request_filter(*api, std::move(*api_request));
            // The conversion finishes before answer() takes the callback, so if it throws, the
            // destructor can still send the 500.
            once.answer(to_http_response(std::move(answer)));
        });
    };
    router.async_fallback(std::move(fallback));
    // The same number limits the body and appears in the 413 text, so the client is told the limit
    // that applies.
    router.max_body_bytes(ceiling);
}

}  // namespace velloran_server::http::transport
