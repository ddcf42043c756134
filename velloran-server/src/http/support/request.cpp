#include "velloran_server/http/support/request.hpp"

#include "common/json_text.hpp"
#include "lib_base/ascii.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/http/app/route_dispatch.hpp"

namespace velloran_server::http::support {

namespace {

// Whether arrays and objects nest deeper than `limit` anywhere outside
// strings. Checked before parsing so that no deep value is ever built.
bool nests_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > limit)
                    return true;
                break;
            case ']':
            case '}':
                if (depth > 0)
                    --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_object_body(std::string_view body) {
    if (body.empty())
        return std::nullopt;
    const std::string text = velloran_server::detail::to_valid_utf8(body);
    // Unicode white space is skipped only to look at the first other
    // character; the JSON reader then reads the whole text.
    const std::string_view rest = lib_base::unicode::trim_white_space(text);
    if (rest.empty() || rest.front() != '{')
        return std::nullopt;
    if (nests_deeper_than(text, kMaxJsonBodyDepth))
        return std::nullopt;
    auto value = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

std::optional<std::string_view> request_header(const std::vector<server::Header>& headers,
                                               std::string_view name) {
    const std::string lowered = lib_base::ascii::to_lower(name);
    for (const auto& [key, value] : headers) {
        if (key == lowered)
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> query_param(const server::ApiRequest& request, std::string_view name) {
    if (!request.query)
        return std::nullopt;
    std::string_view rest = *request.query;
    for (;;) {
        const size_t amp = rest.find('&');
        const std::string_view member = rest.substr(0, amp);
        if (!member.empty()) {
            const size_t eq = member.find('=');
            const std::string_view key = member.substr(0, eq);
            if (app::percent_decode(key, true) == name) {
                return eq == std::string_view::npos
                           ? std::string()
                           : app::percent_decode(member.substr(eq + 1), true);
            }
        }
        if (amp == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(amp + 1);
    }
}

}  // namespace velloran_server::http::support
