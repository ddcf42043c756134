#include "velloran_server/http/support/request.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "lib_base/ascii.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/http/app/route_dispatch.hpp"
#include "velloran_server/http/support/client_text.hpp"

namespace velloran_server::http::support {

namespace {

// The place of the quote that closes the string opened at `open`, escapes
// skipped; the text's size when nothing closes it.
size_t string_end(std::string_view text, size_t open) {
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return text.size();
}

// Whether arrays and objects nest deeper than `limit` anywhere outside
// strings. Checked before parsing so that no deep value is ever built.
bool nests_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '"':
                i = string_end(text, i);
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

// Whether a number outside the strings of `text` may lie beyond the
// doubles: its whole digits (past leading zeros) and its exponent reach
// 300. Only such a body is read again to find the number's place.
bool may_hold_overflowing_number(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
            continue;
        }
        if (!(c >= '0' && c <= '9'))
            continue;
        int64_t magnitude = 0;
        bool leading = true;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            leading = leading && text[i] == '0';
            if (!leading)
                ++magnitude;
        }
        while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
            ++i;
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            const bool negative = i < text.size() && text[i] == '-';
            if (i < text.size() && (text[i] == '-' || text[i] == '+'))
                ++i;
            int64_t exponent = 0;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000);
            magnitude += negative ? -exponent : exponent;
        }
        if (magnitude >= 300)
            return true;
        // The character that ended the number is looked at again.
        --i;
    }
    return false;
}

// Reads a body's events to name the place of the number the reader finds
// beyond the doubles: "keep_outs[0].x0".
class OverflowPlace final : public nlohmann::json_sax<nlohmann::ordered_json> {
  public:
    std::optional<std::string> message;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        value();
        frames_.push_back({false, 0, {}});
        return true;
    }
    bool key(string_t& key) override {
        frames_.back().key = key;
        return true;
    }
    bool end_object() override {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        value();
        frames_.push_back({true, 0, {}});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string& last_token,
                     const nlohmann::detail::exception& error) override {
        // 406: a number the reader cannot hold; any other fault is the
        // route's to answer.
        if (error.id == 406)
            message = quote_client_text(place()) + " must be a finite number, got " +
                      quote_client_text(last_token);
        return false;
    }

  private:
    struct Frame {
        bool array;
        size_t next;
        std::string key;
    };
    std::vector<Frame> frames_;

    // A value starts: in an array it takes the next index.
    bool value() {
        if (!frames_.empty() && frames_.back().array)
            ++frames_.back().next;
        return true;
    }

    // The number is refused as it is read, before its value starts: in the
    // innermost array it is the next element, in the outer ones the
    // element last started.
    std::string place() const {
        std::string out;
        for (size_t i = 0; i < frames_.size(); ++i) {
            const Frame& frame = frames_[i];
            if (frame.array) {
                const size_t index =
                    i + 1 == frames_.size() || frame.next == 0 ? frame.next : frame.next - 1;
                out += "[" + std::to_string(index) + "]";
            } else {
                if (!out.empty())
                    out += ".";
                out += frame.key;
            }
        }
        return out;
    }
};

}  // namespace

std::optional<std::string> overflowing_number(std::string_view body) {
    const std::string_view rest = lib_base::unicode::trim_white_space(body);
    if (rest.empty() || rest.front() != '{' || !may_hold_overflowing_number(body))
        return std::nullopt;
    OverflowPlace place;
    nlohmann::ordered_json::sax_parse(body.begin(), body.end(), &place,
                                      nlohmann::ordered_json::input_format_t::json,
                                      /*strict=*/true);
    return place.message;
}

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
