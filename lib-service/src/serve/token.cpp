#include "lib_service/token.hpp"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "common/text.hpp"
#include "lib_base/atomic_file.hpp"

namespace lib_service {

namespace {

std::string random_token() {
    std::array<uint8_t, 16> bytes{};
    // The system's cryptographic random source; it does not fail on Linux
    // once the kernel pool is ready, and sodium blocks until it is.
    randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // variant 10
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    for (const uint8_t b : bytes) {
        token.push_back(kHex[b >> 4]);
        token.push_back(kHex[b & 0x0f]);
    }
    return token;
}

bool is_visible_ascii(std::string_view value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 32 || u > 126))
            return false;
    }
    return true;
}

std::string_view trim_blank(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::expected<std::optional<std::string>, IoError> issue_server_token(
    const SocketAddress& bind_address, const std::filesystem::path& path) {
    if (bind_address.is_loopback())
        return std::optional<std::string>();
    if (sodium_init() < 0) {
        // No random source: there is no sound token to give.
        std::abort();
    }
    std::string token = random_token();
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return std::unexpected(IoError{ec, ec.message()});
    }
    // The token is a secret: the file is the owner's alone from its first
    // byte, and it replaces the old one in one step.
    auto written = lib_base::write_file_atomic(path, token, {.mode = 0600});
    if (!written) {
        return std::unexpected(IoError{std::make_error_code(std::errc::io_error), written.error()});
    }
    return std::optional<std::string>(std::move(token));
}

HttpResponse unauthorized_response() {
    HttpResponse response;
    response.status = 401;
    response.headers.push_back({"content-type", "application/json"});
    response.body = std::string(kUnauthorizedBody);
    return response;
}

bool carries_server_token(std::string_view token, const HttpRequest& request) {
    const std::string* value = request.header("authorization");
    if (value == nullptr || value->empty())
        return false;
    if (!is_visible_ascii(*value))
        return false;
    // The scheme is a word compared without case (RFC 9110); one space
    // then separates it from the token, which is compared exactly.
    static constexpr std::string_view kScheme = "bearer";
    const std::string_view text = *value;
    if (text.size() <= kScheme.size() ||
        !detail::equals_ascii_nocase(text.substr(0, kScheme.size()), kScheme) ||
        text[kScheme.size()] != ' ') {
        return false;
    }
    const std::string_view given = trim_blank(text.substr(kScheme.size() + 1));
    if (given.size() != token.size())
        return false;
    // Constant time: how far a guess matches must not show in the timing.
    return sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

namespace {

bool token_allows(std::string_view token, const HttpRequest& request) {
    // Peers on this machine need no token, whatever they send.
    if (request.peer && request.peer->is_loopback())
        return true;
    return carries_server_token(token, request);
}

}  // namespace

bool bearer_guard_allows(const std::optional<std::string>& token, const HttpRequest& request) {
    return !token || token_allows(*token, request);
}

HttpResponse bearer_guard(const std::string& token, HttpRequest& request,
                          const Router::Handler& next) {
    if (!token_allows(token, request))
        return unauthorized_response();
    return next(request);
}

Router with_token_guard(Router router, std::optional<std::string> token) {
    if (!token)
        return router;
    auto state = std::make_shared<const std::string>(std::move(*token));
    router.layer([state](HttpRequest& request, const Router::Handler& next) {
        return bearer_guard(*state, request, next);
    });
    return router;
}

}  // namespace lib_service
