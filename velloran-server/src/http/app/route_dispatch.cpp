#include "velloran_server/http/app/route_dispatch.hpp"

#include <exception>

#include "common/json_text.hpp"
#include "lib_base/log.hpp"
#include "lib_service/panic.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::app {

using server::ApiRequest;
using server::ApiResponse;
using server::RouteEntry;

namespace {

// Splits at every "/"; empty pieces count.
std::vector<std::string_view> split_segments(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(plus_as_space && c == '+' ? ' ' : c);
    }
    return velloran_server::detail::to_valid_utf8(bytes);
}

std::optional<RouteMatch> match_route(const RouteEntry& entry, std::string_view path) {
    const auto pattern = split_segments(entry.path);
    const auto pieces = split_segments(path);
    if (pattern.size() != pieces.size())
        return std::nullopt;
    RouteMatch match;
    match.entry = &entry;
    match.signature.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const std::string_view t = pattern[i];
        const std::string_view p = pieces[i];
        if (!t.starts_with('{')) {
            if (t != p)
                return std::nullopt;
            match.signature.push_back(kLiteralSegment);
            continue;
        }
        const size_t close = t.find('}');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = t.substr(1, close - 1);
        const std::string_view suffix = t.substr(close + 1);
        if (p.size() < suffix.size() || !p.ends_with(suffix))
            return std::nullopt;
        const std::string_view value = p.substr(0, p.size() - suffix.size());
        if (value.empty())
            return std::nullopt;
        match.params.insert_or_assign(std::string(name), percent_decode(value, false));
        match.signature.push_back(suffix.empty() ? kBareParameter : kSuffixedParameter);
    }
    return match;
}

std::optional<RouteMatch> find_route(const std::vector<RouteEntry>& routes, server::Method method,
                                     std::string_view path) {
    std::optional<RouteMatch> best;
    for (const auto& entry : routes) {
        if (entry.method != method)
            continue;
        auto match = match_route(entry, path);
        if (!match)
            continue;
        // Lexicographic order: the first differing byte decides, a prefix is
        // smaller. A later entry wins a tie.
        if (!best || !(best->signature > match->signature))
            best = std::move(match);
    }
    return best;
}

ApiResponse dispatch_request(const std::vector<RouteEntry>& routes, ApiRequest request) {
    auto match = find_route(routes, request.method, request.path);
    if (!match) {
        return support::error_response(404, support::ErrorCode::NotFound,
                                       "Endpoint " +
                                           std::string(server::to_string(request.method)) + " " +
                                           request.path + " not found");
    }
    request.params = std::move(match->params);
    try {
        return match->entry->handler(request);
    } catch (...) {
        // A fault of the handler ends this request only: logged, captured
        // with the stack of this frame, answered 500.
        const std::string message = lib_service::panic_message(std::current_exception());
        lib_base::log::error(kAppTarget, "Unhandled panic on {} {}: {}",
                             server::to_string(request.method), request.path, message);
        core::exceptions::capture_request_error_traced(
            request, core::exceptions::ServerError::invalid_state(message));
        return support::error_response(500, support::ErrorCode::Internal, "internal server error");
    }
}

}  // namespace velloran_server::http::app
