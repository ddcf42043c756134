#include "velloran_server/http/support/revision.hpp"

#include <limits>
#include <string>

#include <fmt/core.h>

#include "lib_base/unicode.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::support {

namespace {

std::optional<int64_t> parse_revision(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t limit = negative ? kMax + 1 : kMax;
    uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<int64_t>(magnitude);
    return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                 : -static_cast<int64_t>(magnitude);
}

}  // namespace

bool if_match_fails(std::optional<std::string_view> value, int64_t current) {
    if (!value)
        return false;
    const std::string_view text = lib_base::unicode::trim_white_space(*value);
    if (text.empty())
        return false;
    const auto number = parse_revision(text);
    return !number || *number < 0 || *number != current;
}

server::ApiResponse revision_conflict_response(int64_t current) {
    return error_dto_response(
        409, ErrorDto{ErrorCode::RevisionConflict, "If-Match precondition failed; rebase and retry",
                      std::nullopt, current});
}

server::ApiResponse revision_ack_response(int64_t revision) {
    return json_response(200, fmt::format(R"({{"revision":{}}})", revision));
}

std::optional<server::ApiResponse> check_if_match(const std::vector<server::Header>& headers,
                                                  core::session::ProjectSession& session) {
    const auto value = request_header(headers, "If-Match");
    const int64_t current = session.revision();
    if (if_match_fails(value, current))
        return revision_conflict_response(current);
    return std::nullopt;
}

server::ApiResponse ack_with_revision(int64_t revision) {
    return set_response_header(revision_ack_response(revision), "X-Project-Revision",
                               std::to_string(revision));
}

server::ApiResponse ack_with_revision(core::session::ProjectSession& session) {
    return ack_with_revision(session.revision());
}

}  // namespace velloran_server::http::support
