#pragma once
// The records that carry one API request through the server and its answer
// back, and the record of one route. They are plain data: no lock, no
// behaviour of their own.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_server::server {

// The five methods the API knows, with the codes used everywhere (transport,
// route list, request filter, captured exceptions). Any other method has no
// code.
enum class Method : uint8_t { Get = 0, Post = 1, Put = 2, Patch = 3, Delete = 4 };

// "GET", "POST", "PUT", "PATCH", "DELETE".
std::string_view to_string(Method method);
// The method of exactly that upper-case text; nothing for any other text
// (HEAD, OPTIONS, "get", extension methods).
std::optional<Method> parse_method(std::string_view text);

using Header = std::pair<std::string, std::string>;

// One API request, moved from the transport to the request filter and on to
// the handler.
struct ApiRequest {
    Method method = Method::Get;
    // The target up to its first "?", as the client sent it (not decoded).
    std::string path;
    // Everything after the first "?", possibly empty; absent without "?".
    std::optional<std::string> query;
    // Names in lower case, in arrival order.
    std::vector<Header> headers;
    std::string body;
    // The matched route's path parameters, decoded, ordered by name.
    std::map<std::string, std::string> params;
};

// One answer: of a route body or of the transport's own error answers.
struct ApiResponse {
    uint16_t status = 200;
    // Names as the server writes them ("Content-Type", "X-Project-Revision").
    std::vector<Header> headers;
    std::string body;
};

// A shared, thread-safe callable: a route body bound to its state. The
// request belongs to the caller, which still names it when the handler fails.
using RouteHandler = std::function<ApiResponse(const ApiRequest&)>;

// One route of the API.
struct RouteEntry {
    // The path template, e.g. "/projects/{id}:save".
    std::string_view path;
    // The API document's operationId; empty for "/health" and "/openapi.json".
    std::string_view operation;
    RouteHandler handler;
    Method method = Method::Get;
};

}  // namespace velloran_server::server
