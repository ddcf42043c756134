/*
 * Matches request paths against registered patterns and turns each request into a response, a
 * WebSocket upgrade or a handover to an asynchronous fallback. Registration parses a pattern into
 * segments once; dispatch splits the request path the same way, picks the matching route with the
 * most literal text and runs the handler for the method. Layers wrap handlers in place, so call
 * order counts: a layer covers only the routes and the fallback set before it. Upgrade and
 * deferral travel through the layers as plain statuses, 101 and 0, which dispatch reads once the
 * layers have returned.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "lib_service/http.hpp"

namespace lib_service {

using detail::equals_ascii_nocase;

namespace {

// One slash-separated piece of a pattern. Without a param the whole text is in prefix and must
// match exactly; "v{id}.json" gives prefix "v", param "id" and suffix ".json".
struct Segment {
    std::string prefix;
    std::optional<std::string> param;  // the name inside {...}
    std::string suffix;
};

// Drops one leading slash and keeps empty parts, so a trailing slash counts: "/a/b" gives two
// parts, "/a/b/" three. Both "" and "/" give a single empty part. The views point into the
// caller's text and must not outlive it.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(
            path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

Segment parse_segment(std::string_view text) {
    Segment s;
    const size_t open = text.find('{');
    // The closing brace is sought only after the opening one; a piece that lacks either is taken
    // as literal text, braces included. Text after the first closing brace is literal too, so a
    // segment holds at most one parameter.
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
        s.prefix = std::string(text);
        return s;
    }
    s.prefix = std::string(text.substr(0, open));
    s.param = std::string(text.substr(open + 1, close - open - 1));
    s.suffix = std::string(text.substr(close + 1));
    return s;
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

// Decodes in one pass, so "%41" becomes "A" (4 * 16 + 1 = 65) and "%2541" becomes "%41", not "A".
// An escape that is cut short or has a non-hex digit is copied as it stands, and "+" stays a plus
// sign.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Reads the value as a comma-separated list and compares whole items without regard to case, after
// trimming spaces and tabs: "keep-alive, Upgrade" has the token "upgrade". A missing header (null)
// has no tokens.
bool header_has_token(const std::string* value, std::string_view token) {
    if (!value)
        return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (equals_ascii_nocase(item, token))
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// What the inner fallback answers when the asynchronous one takes over: no
// handler answers status 0.
constexpr unsigned kDeferredStatus = 0;

HttpResponse empty_response(unsigned status) {
    HttpResponse r;
    r.status = status;
    return r;
}

// A short plain-text refusal of an opening handshake.
HttpResponse handshake_refusal(unsigned status, std::string_view text) {
    HttpResponse r = empty_response(status);
    r.set_header("content-type", "text/plain; charset=utf-8");
    r.body = std::string(text);
    return r;
}

bool contains_ascii_nocase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size())
        return false;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (equals_ascii_nocase(text.substr(i, needle.size()), needle))
            return true;
    }
    return false;
}

// The checks of an RFC 6455 opening handshake in their order; the first that
// fails answers. 101 only marks the request as accepted: the connection
// writes the real answer (with Sec-WebSocket-Accept, no subprotocol and no
// extension) when it takes the socket over.
HttpResponse websocket_handshake_answer(const HttpRequest& request) {
    if (request.method != "GET")
        return handshake_refusal(405, "Method Not Allowed");
    const std::string* connection = request.header("connection");
    if (!connection || !contains_ascii_nocase(*connection, "upgrade"))
        return handshake_refusal(400, "Connection header did not include 'upgrade'");
    const std::string* upgrade = request.header("upgrade");
    if (!upgrade || !equals_ascii_nocase(*upgrade, "websocket"))
        return handshake_refusal(400, "`Upgrade` header did not include 'websocket'");
    const std::string* key = request.header("sec-websocket-key");
    if (!key)
        return handshake_refusal(400, "`Sec-WebSocket-Key` header is missing");
    const std::string* version = request.header("sec-websocket-version");
    if (!version || *version != "13")
        return handshake_refusal(400, "`Sec-WebSocket-Version` header did not include '13'");
    // Only an HTTP/1.1 connection can switch protocols.
    if (request.version < 11) {
        // HTTP/1.0 is version 10 here and ends up in this branch; the upgrade header tells the
        // client which protocol the refusal is about.
        HttpResponse r = handshake_refusal(426, "Upgrade Required");
        r.set_header("upgrade", "websocket");
        return r;
    }
    return empty_response(101);
}

}  // namespace

std::string_view HttpRequest::path() const {
    // The cut is made on a view, because substr on a std::string would return a temporary and
    // leave the result dangling. The returned view lasts as long as target is unchanged.
    const std::string_view t = target;
    return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const {
    const std::string_view t = target;
    const size_t q = t.find('?');
    // "/a" and "/a?" both give an empty query, so a caller cannot tell them apart here.
    return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

// Gives the first field of that name when it is repeated; header_count tells whether there are
// more. The pointer is valid until headers changes.
const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equals_ascii_nocase(h.name, name))
            return &h.value;
    }
    return nullptr;
}

size_t HttpRequest::header_count(std::string_view name) const {
    return static_cast<size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const HttpHeader& h) { return equals_ascii_nocase(h.name, name); }));
}

std::optional<std::string_view> HttpRequest::path_param(std::string_view name) const {
    for (const auto& [key, value] : path_params) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

bool HttpRequest::is_websocket_upgrade() const {
    return method == "GET" && header_has_token(header("connection"), "upgrade") &&
           header_has_token(header("upgrade"), "websocket");
}

// Removes every field of that name, whatever its case, before adding the new one, so exactly one
// remains. Neither argument may point into this response's own headers, since the old entries are
// gone before the new one is built.
void HttpResponse::set_header(std::string_view name, std::string_view value) {
    std::erase_if(headers, [&](const HttpHeader& h) { return equals_ascii_nocase(h.name, name); });
    headers.push_back({std::string(name), std::string(value)});
}

const std::string* HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equals_ascii_nocase(h.name, name))
            return &h.value;
    }
    return nullptr;
}

HttpResponse error_response(unsigned status, std::string_view code, std::string_view message) {
    nlohmann::ordered_json body;
    body["code"] = code;
    body["message"] = message;
    HttpResponse r;
    r.status = status;
    r.set_header("content-type", "application/json");
    // The replace handler puts U+FFFD in place of invalid UTF-8. With the default handler, a
    // message that carries such bytes would make dump throw while an error is being reported.
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

struct Router::Route {
    std::string pattern;
    std::vector<Segment> segments;
    // Characters outside the braces, slashes not counted, used to rank matching routes:
    // "/users/me" has 7, "/users/{id}" has 5.
    size_t literal_length = 0;
    std::vector<std::pair<std::string, Handler>> methods;
    // A handler rather than a fixed answer, so that layers wrap the 405 as well.
    Handler method_not_allowed;
    std::shared_ptr<WebSocketHandler> websocket;

    // The path parameters when the path matches this route.
    std::optional<std::vector<std::pair<std::string, std::string>>> match(
        std::string_view path) const {
        const auto parts = split_path(path);
        if (parts.size() != segments.size())
            return std::nullopt;
        std::vector<std::pair<std::string, std::string>> params;
        for (size_t i = 0; i < parts.size(); ++i) {
            const Segment& s = segments[i];
            const std::string_view part = parts[i];
            if (!s.param) {
                // Literal text is compared with the raw path: an escaped letter in the request
                // does not match the plain letter in a pattern.
                if (part != s.prefix)
                    return std::nullopt;
                continue;
            }
            // A parameter takes at least one character, and prefix and suffix may not overlap.
            // With "v{id}.json", "v7.json" (7 characters against 1 + 5) gives "7", while "v.json"
            // (6) is no match.
            if (part.size() <= s.prefix.size() + s.suffix.size() || !part.starts_with(s.prefix) ||
                !part.ends_with(s.suffix)) {
                return std::nullopt;
            }
            const std::string_view value =
                part.substr(s.prefix.size(), part.size() - s.prefix.size() - s.suffix.size());
            // Decoding comes after the split, so an escaped slash ("%2F") stays inside its
            // parameter instead of starting a new segment; a handler may therefore see "/" in a
            // value.
            params.emplace_back(*s.param, percent_decode(value));
        }
        return params;
    }
};

Router::Router() : fallback_([](HttpRequest&) { return empty_response(404); }) {}

// Calls with an identical pattern text share one Route, which gathers their methods. Patterns that
// differ only in a parameter's name are separate routes. A handler added after layer() is not
// wrapped by that layer.
Router& Router::route(std::string_view method, std::string_view pattern, Handler handler) {
    auto it = std::find_if(routes_.begin(), routes_.end(),
                           [&](const auto& r) { return r->pattern == pattern; });
    if (it == routes_.end()) {
        auto r = std::make_shared<Route>();
        r->pattern = std::string(pattern);
        for (const auto part : split_path(pattern)) {
            r->segments.push_back(parse_segment(part));
            r->literal_length +=
                r->segments.back().prefix.size() + r->segments.back().suffix.size();
        }
        r->method_not_allowed = [](HttpRequest&) { return empty_response(405); };
        routes_.push_back(r);
        it = std::prev(routes_.end());
    }
    (*it)->methods.emplace_back(std::string(method), std::move(handler));
    return *this;
}

Router& Router::websocket(std::string_view pattern, WebSocketHandler handler) {
    // The inner answer only says "upgrade": the connection performs the
    // handshake once every layer has let the request through.
    route("GET", pattern, [](HttpRequest& request) { return websocket_handshake_answer(request); });
    // route() keeps one Route per pattern text, so the handler is moved from only once in this
    // loop.
    for (auto& r : routes_) {
        if (r->pattern == pattern)
            r->websocket = std::make_shared<WebSocketHandler>(std::move(handler));
    }
    return *this;
}

// Replaces the handler together with the layers already wrapped around it, so it belongs before
// the layer() calls meant to cover it.
Router& Router::fallback(Handler handler) {
    fallback_ = std::move(handler);
    return *this;
}

// Each call wraps what is already there, so the layer added last runs first: after layer(A) and
// layer(B) a request passes B, then A, then the handler. All wrappers share one Layer object, and
// with it any state it holds.
Router& Router::layer(Layer layer) {
    auto shared = std::make_shared<Layer>(std::move(layer));
    const auto wrap = [&shared](Handler& handler) {
        handler = [shared, inner = std::move(handler)](HttpRequest& request) {
            return (*shared)(request, inner);
        };
    };
    for (auto& r : routes_) {
        for (auto& [method, handler] : r->methods)
            wrap(handler);
        wrap(r->method_not_allowed);
    }
    wrap(fallback_);
    return *this;
}

Router& Router::async_fallback(AsyncFallback fallback) {
    async_fallback_ = std::make_shared<const AsyncFallback>(std::move(fallback));
    fallback_ = [](HttpRequest&) { return empty_response(kDeferredStatus); };
    return *this;
}

bool Router::defers(const HttpRequest& head) const {
    // Only the path decides: a known path with an unknown method is not deferred but gets its
    // route's 405. The connection asks this before the body is read, to choose whether dispatch
    // runs ahead of the body.
    return async_fallback_ && !best_route(head.path(), nullptr);
}

Router& Router::max_body_bytes(uint64_t limit) {
    max_body_bytes_ = limit;
    return *this;
}

const Router::Route* Router::best_route(
    std::string_view path, std::vector<std::pair<std::string, std::string>>* params) const {
    const Route* best = nullptr;
    for (const auto& r : routes_) {
        // A route that cannot beat the current best is skipped before matching. On equal literal
        // length the one registered first stays.
        if (best && r->literal_length <= best->literal_length)
            continue;
        if (auto p = r->match(path)) {
            best = r.get();
            // Overwritten only when a better route is found, so the parameters belong to the route
            // returned. A caller that only needs to know whether a route exists passes null.
            if (params)
                *params = std::move(*p);
        }
    }
    return best;
}

// The deferred and upgrade pointers in the result refer to objects held by this router, which must
// stay alive while they are used.
Router::Dispatch Router::dispatch(HttpRequest& request) const {
    std::vector<std::pair<std::string, std::string>> params;
    const Route* best = best_route(request.path(), &params);
    Dispatch out;
    if (!best) {
        out.response = fallback_(request);
        if (async_fallback_ && out.response.status == kDeferredStatus)
            out.deferred = async_fallback_.get();
        return out;
    }
    // Set before any handler runs, so layers can read the parameters too.
    request.path_params = std::move(params);
    // Methods are compared exactly and in order of registration: the first handler for a method
    // wins, and HEAD is not served by a GET handler.
    const auto method = std::find_if(best->methods.begin(), best->methods.end(),
                                     [&](const auto& m) { return m.first == request.method; });
    if (method == best->methods.end()) {
        out.response = best->method_not_allowed(request);
        return out;
    }
    out.response = method->second(request);
    // The status is the one left after the layers, so a layer that answers 401, say, stops the
    // upgrade. The GET check keeps another method's handler on the same pattern from starting one
    // with a 101.
    if (out.response.status == 101 && best->websocket && request.method == "GET") {
        out.upgrade = best->websocket.get();
    }
    return out;
}

}  // namespace lib_service
