#include "velloran_server/http/app/route_dispatch.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "common/json_text.hpp"
#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_service/panic.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::app {

using server::ApiRequest;
using server::ApiResponse;
using server::RouteEntry;

namespace {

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

namespace {

// The next "/"-separated piece of `text` from `pos`; moves `pos` past its
// separator, or to npos after the last piece.
std::string_view next_piece(std::string_view text, size_t& pos) {
    const size_t slash = text.find('/', pos);
    const std::string_view piece =
        text.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    pos = slash == std::string_view::npos ? std::string_view::npos : slash + 1;
    return piece;
}

// Matches without building anything: gives whether the path matches and
// fills `signature`, and `params` when given.
bool match_pieces(std::string_view pattern, std::string_view path, std::vector<uint8_t>& signature,
                  std::map<std::string, std::string>* params) {
    signature.clear();
    size_t t_pos = 0;
    size_t p_pos = 0;
    while (t_pos != std::string_view::npos && p_pos != std::string_view::npos) {
        const std::string_view t = next_piece(pattern, t_pos);
        const std::string_view p = next_piece(path, p_pos);
        if (!t.starts_with('{')) {
            if (t != p)
                return false;
            signature.push_back(kLiteralSegment);
            continue;
        }
        const size_t close = t.find('}');
        if (close == std::string_view::npos)
            return false;
        const std::string_view suffix = t.substr(close + 1);
        if (p.size() <= suffix.size() || !p.ends_with(suffix))
            return false;  // no room for a value that is not empty
        if (params) {
            (*params)[std::string(t.substr(1, close - 1))] =
                percent_decode(p.substr(0, p.size() - suffix.size()), false);
        }
        signature.push_back(suffix.empty() ? kBareParameter : kSuffixedParameter);
    }
    // Both must run out together: the numbers of pieces are equal.
    return t_pos == std::string_view::npos && p_pos == std::string_view::npos;
}

// The value of the four hexadecimal digits at `at`, none when they are not.
std::optional<uint32_t> hex4(std::string_view text, size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// Whether a string of the JSON text escapes half of a surrogate pair alone
// (a high half not followed by a low one, or a low half by itself), which
// stands for no character at all.
bool escapes_a_lone_surrogate(std::string_view text) {
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size())
            continue;
        if (text[i + 1] != 'u') {
            ++i;  // the escaped character
            continue;
        }
        const auto unit = hex4(text, i + 2);
        if (!unit) {
            ++i;
            continue;
        }
        i += 5;
        if (*unit >= 0xDC00 && *unit <= 0xDFFF)
            return true;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const bool paired = i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u';
            const auto low = paired ? hex4(text, i + 3) : std::nullopt;
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
                return true;
            i += 6;
        }
    }
    return false;
}

// Whether a body is text the routes may read as the client sent it: bytes
// in UTF-8 whose strings escape no lone surrogate. A reading that replaced
// either would hand a route text the client never sent (a file name with
// U+FFFD in it), or none at all (a save in place). Whether it is JSON, and
// of what shape, is each route's to say.
bool readable_text(std::string_view body) {
    return lib_base::unicode::is_valid_utf8(body) && !escapes_a_lone_surrogate(body);
}

}  // namespace

std::optional<RouteMatch> match_route(const RouteEntry& entry, std::string_view path) {
    RouteMatch match;
    match.entry = &entry;
    if (!match_pieces(entry.path, path, match.signature, &match.params))
        return std::nullopt;
    return match;
}

std::optional<RouteMatch> find_route(const std::vector<RouteEntry>& routes, server::Method method,
                                     std::string_view path) {
    // Signatures only while searching; the parameters of the best entry are
    // decoded once at the end.
    const RouteEntry* best = nullptr;
    std::vector<uint8_t> best_signature;
    std::vector<uint8_t> signature;
    for (const auto& entry : routes) {
        if (entry.method != method || !match_pieces(entry.path, path, signature, nullptr))
            continue;
        // Lexicographic order: the first differing byte decides, a prefix is
        // smaller. A later entry wins a tie.
        if (!best || !(best_signature > signature)) {
            best = &entry;
            best_signature.swap(signature);
        }
    }
    if (!best)
        return std::nullopt;
    return match_route(*best, path);
}

ApiResponse dispatch_request(const std::vector<RouteEntry>& routes, ApiRequest request) {
    auto match = find_route(routes, request.method, request.path);
    return dispatch_request(std::move(match), std::move(request));
}

ApiResponse dispatch_request(std::optional<RouteMatch> match, ApiRequest request) {
    if (!match) {
        return support::error_response(404, support::ErrorCode::NotFound,
                                       "Endpoint " +
                                           std::string(server::to_string(request.method)) + " " +
                                           support::quote_client_text(request.path) + " not found");
    }
    // Every route reads a JSON text in UTF-8, or nothing: a body that is not
    // UTF-8 is refused before any route sees it, so that no route takes it
    // for an empty one (a save in place) or for a lossy copy of it.
    if (!readable_text(request.body))
        return support::invalid_body_response();
    // A number no double holds makes the body unreadable; the answer names
    // it, where a route would take the body for none (an optional body) or
    // say only that it is invalid.
    if (auto overflow = support::overflowing_number(request.body))
        return support::error_response(400, support::ErrorCode::ValidationFailed, *overflow);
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
