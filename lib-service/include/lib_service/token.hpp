#pragma once
// The server's access token and the bearer guard. A service bound to a
// loopback address needs neither; otherwise every request from a peer that is
// not loopback must carry "Authorization: Bearer <token>" or is answered 401.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib_service/address.hpp"
#include "lib_service/http.hpp"
#include "lib_service/io_error.hpp"

namespace lib_service {

inline constexpr std::string_view kTokenFileName = "server.token";
inline constexpr std::string_view kUnauthorizedBody =
    R"({"code":"unauthorized","message":"this server needs its token from another machine"})";

// Without a token for a loopback bind address (nothing is written, an old
// file is left alone). Otherwise 32 lowercase hexadecimal digits of a fresh
// random version-4 UUID, written to `path` (no line end) readable by the
// owner alone, replacing any earlier file.
[[nodiscard]] std::expected<std::optional<std::string>, IoError> issue_server_token(
    const SocketAddress& bind_address, const std::filesystem::path& path);

// With a token, wraps the bearer guard around every route, every method
// answer and the fallback the router holds now, as their outermost layer.
// Without one, gives the router unchanged.
Router with_token_guard(Router router, std::optional<std::string> token);

// Whether the request's first "Authorization" header holds the scheme
// "Bearer" (in any case), one space and exactly the token (compared in
// constant time; blanks around it are ignored), whatever its peer.
bool carries_server_token(std::string_view token, const HttpRequest& request);

// The guard's decision for one request: whether it may pass.
bool bearer_guard_allows(const std::optional<std::string>& token, const HttpRequest& request);

// The guard as a layer: hands an allowed request on to `next`, answers any
// other with the fixed 401. Logs nothing.
HttpResponse bearer_guard(const std::string& token, HttpRequest& request,
                          const Router::Handler& next);

// The fixed 401 answer.
HttpResponse unauthorized_response();

}  // namespace lib_service
