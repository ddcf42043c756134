#pragma once
// A route's path parameters as the request sent them, and the 404 of one
// that names nothing.

#include <string>
#include <string_view>

#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::support {

// The text of the path parameter `name`; empty when the route has none.
inline std::string path_param(const server::ApiRequest& request, const std::string& name) {
    const auto it = request.params.find(name);
    return it == request.params.end() ? std::string() : it->second;
}

// 404 not_found "no such {what}: {text}", the text quoted as the client
// sent it.
inline server::ApiResponse no_such(std::string_view what, const std::string& text) {
    return error_response(404, ErrorCode::NotFound,
                          "no such " + std::string(what) + ": " + quote_client_text(text));
}

}  // namespace velloran_server::http::support
