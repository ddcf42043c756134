#include "velloran_client/records/text_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "records/found.hpp"

namespace velloran_client::records {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

int TextReader::peek() {
    while (pos_ < text_.size() && is_space(text_[pos_])) {
        ++pos_;
    }
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

bool TextReader::fail_at(size_t offset, std::string message) {
    if (!failed_) {
        failed_ = true;
        fault_offset_ = offset;
        fault_ = std::move(message);
    }
    return false;
}

bool TextReader::fail(std::string message) {
    return fail_at(pos_, std::move(message));
}

ReadError TextReader::error() const {
    // The line counts the line feeds before the fault; the column is the
    // fault's byte within its line, from 1.
    size_t line = 1;
    size_t line_start = 0;
    const size_t end = std::min(fault_offset_, text_.size());
    for (size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return ReadError{fmt::format("{} at line {} column {}", fault_, line, end - line_start + 1)};
}

bool TextReader::enter() {
    // Called after the opening bracket: the fault names the bracket.
    if (++depth_ > kMaxNesting) {
        return fail_at(pos_ - 1, "recursion limit exceeded");
    }
    return true;
}

bool TextReader::literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
    }
    // Point at the first byte that differs.
    size_t i = 0;
    while (pos_ + i < text_.size() && i < word.size() && text_[pos_ + i] == word[i]) {
        ++i;
    }
    if (pos_ + i >= text_.size()) {
        return fail_at(pos_ + i, "EOF while parsing a value");
    }
    return fail_at(pos_ + i, "expected ident");
}

bool TextReader::take_null() {
    if (peek() != 'n') {
        return false;
    }
    return literal("null");
}

bool TextReader::read_bool(bool& out) {
    const int c = peek();
    if (c == 't') {
        out = true;
        return literal("true");
    }
    if (c == 'f') {
        out = false;
        return literal("false");
    }
    return invalid_type("a boolean");
}

bool TextReader::read_number(Number& out) {
    (void)peek();
    const size_t start = pos_;
    bool negative = false;
    if (pos_ < text_.size() && text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= text_.size()) {
        return fail("EOF while parsing a value");
    }
    if (!is_digit(text_[pos_])) {
        return fail("invalid number");
    }
    // Integer part, accumulated while it fits 64 bits.
    uint64_t magnitude = 0;
    bool overflow = false;
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) {
            return fail("invalid number");
        }
    } else {
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            const auto digit = static_cast<uint64_t>(text_[pos_] - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                overflow = true;
            } else if (!overflow) {
                magnitude = magnitude * 10 + digit;
            }
            ++pos_;
        }
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= text_.size()) {
            return fail("EOF while parsing a value");
        }
        if (!is_digit(text_[pos_])) {
            return fail("invalid number");
        }
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            ++pos_;
        }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return fail("EOF while parsing a value");
        }
        if (!is_digit(text_[pos_])) {
            return fail("invalid number");
        }
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            ++pos_;
        }
    }
    if (!is_float && !overflow) {
        if (!negative) {
            out = Number{Number::Kind::U64, magnitude, 0, 0.0};
            return true;
        }
        constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
            out = Number{Number::Kind::I64, 0,
                         magnitude == kMinMagnitude ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(magnitude),
                         0.0};
            return true;
        }
        // "-0" and integers below the signed range are floats.
    }
    const std::string_view literal_text = text_.substr(start, pos_ - start);
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(literal_text.data(), literal_text.data() + literal_text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large (infinite) or too small (zero): only the first fails.
        const auto rounded = lib_base::parse_decimal(literal_text);
        if (!rounded || std::isinf(*rounded)) {
            return fail_at(start, "number out of range");
        }
        value = *rounded;
    } else if (ec != std::errc() || end != literal_text.data() + literal_text.size()) {
        return fail_at(start, "invalid number");
    }
    out = Number{Number::Kind::F64, 0, 0, value};
    return true;
}

bool TextReader::read_escape(std::string& out) {
    // At the byte after the backslash.
    if (pos_ >= text_.size()) {
        return fail("EOF while parsing a string");
    }
    const char c = text_[pos_++];
    switch (c) {
        case '"':
            out.push_back('"');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '/':
            out.push_back('/');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return fail_at(pos_ - 1, "invalid escape");
    }
    auto read_hex4 = [this](uint32_t& unit) {
        if (pos_ + 4 > text_.size()) {
            pos_ = text_.size();
            return fail("EOF while parsing a string");
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hex_value(text_[pos_]);
            if (v < 0) {
                return fail("invalid escape");
            }
            unit = unit * 16 + static_cast<uint32_t>(v);
            ++pos_;
        }
        return true;
    };
    uint32_t unit = 0;
    if (!read_hex4(unit)) {
        return false;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return fail("lone trailing surrogate in hex escape");
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") {
            return fail("lone leading surrogate in hex escape");
        }
        pos_ += 2;
        uint32_t low = 0;
        if (!read_hex4(low)) {
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            return fail("lone leading surrogate in hex escape");
        }
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    lib_base::unicode::append_utf8(out, static_cast<char32_t>(unit));
    return true;
}

bool TextReader::read_string_body(std::string& out) {
    // At the byte after the opening quote.
    out.clear();
    for (;;) {
        const size_t run = pos_;
        while (pos_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) {
                break;
            }
            ++pos_;
        }
        out.append(text_.data() + run, pos_ - run);
        if (pos_ >= text_.size()) {
            return fail("EOF while parsing a string");
        }
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte == '"') {
            ++pos_;
            return true;
        }
        if (byte == '\\') {
            ++pos_;
            if (!read_escape(out)) {
                return false;
            }
            continue;
        }
        if (byte < 0x20) {
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        const auto decoded = lib_base::unicode::decode_utf8(text_, pos_);
        if (!decoded) {
            return fail("invalid unicode code point");
        }
        out.append(text_.data() + pos_, decoded->length);
        pos_ += decoded->length;
    }
}

bool TextReader::read_key_body(std::string_view& key) {
    // Keys without escapes or other bytes to check are handed out in place.
    const size_t start = pos_;
    while (pos_ < text_.size()) {
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte == '"') {
            key = text_.substr(start, pos_ - start);
            ++pos_;
            return true;
        }
        if (byte == '\\' || byte < 0x20 || byte >= 0x80) {
            break;
        }
        ++pos_;
    }
    pos_ = start;
    if (!read_string_body(key_scratch_)) {
        return false;
    }
    key = key_scratch_;
    return true;
}

bool TextReader::skip_string_body() {
    std::string_view ignored;
    return read_key_body(ignored);
}

bool TextReader::read_string(std::string& out) {
    if (peek() != '"') {
        return invalid_type("a string");
    }
    ++pos_;
    return read_string_body(out);
}

bool TextReader::begin_array() {
    if (peek() != '[') {
        return invalid_type("a sequence");
    }
    ++pos_;
    return enter();
}

bool TextReader::next_element(bool first, bool& more) {
    int c = peek();
    if (c == ']') {
        ++pos_;
        leave();
        more = false;
        return true;
    }
    if (!first) {
        if (c == ',') {
            ++pos_;
            c = peek();
            if (c == ']') {
                return fail("trailing comma");
            }
        } else if (c < 0) {
            return fail("EOF while parsing a list");
        } else {
            return fail("expected `,` or `]`");
        }
    }
    if (c < 0) {
        return fail("EOF while parsing a list");
    }
    more = true;
    return true;
}

bool TextReader::end_array() {
    if (peek() != ']') {
        return fail("trailing characters");
    }
    ++pos_;
    leave();
    return true;
}

bool TextReader::begin_object() {
    if (peek() != '{') {
        return invalid_type("a map");
    }
    ++pos_;
    return enter();
}

bool TextReader::next_key(bool first, std::string_view& key, bool& more) {
    int c = peek();
    if (c == '}') {
        ++pos_;
        leave();
        more = false;
        return true;
    }
    if (!first) {
        if (c == ',') {
            ++pos_;
            c = peek();
            if (c == '}') {
                return fail("trailing comma");
            }
        } else if (c < 0) {
            return fail("EOF while parsing an object");
        } else {
            return fail("expected `,` or `}`");
        }
    }
    if (c < 0) {
        return fail("EOF while parsing an object");
    }
    if (c != '"') {
        return fail("key must be a string");
    }
    ++pos_;
    if (!read_key_body(key)) {
        return false;
    }
    c = peek();
    if (c != ':') {
        return fail(c < 0 ? "EOF while parsing an object" : "expected `:`");
    }
    ++pos_;
    more = true;
    return true;
}

bool TextReader::skip_value() {
    const int c = peek();
    switch (c) {
        case 'n':
            return literal("null");
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case '"':
            ++pos_;
            return skip_string_body();
        case '[': {
            if (!begin_array()) {
                return false;
            }
            bool more = true;
            for (bool first = true;; first = false) {
                if (!next_element(first, more)) {
                    return false;
                }
                if (!more) {
                    return true;
                }
                if (!skip_value()) {
                    return false;
                }
            }
        }
        case '{': {
            if (!begin_object()) {
                return false;
            }
            bool more = true;
            std::string_view key;
            for (bool first = true;; first = false) {
                if (!next_key(first, key, more)) {
                    return false;
                }
                if (!more) {
                    return true;
                }
                if (!skip_value()) {
                    return false;
                }
            }
        }
        default:
            break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number ignored;
        return read_number(ignored);
    }
    return fail(c < 0 ? "EOF while parsing a value" : "expected value");
}

bool TextReader::read_json(JsonValue& out) {
    return read_json_at(out, false);
}

bool TextReader::read_buffered(JsonValue& out) {
    return read_json_at(out, true);
}

bool TextReader::read_json_at(JsonValue& out, bool keep_repeats) {
    const int c = peek();
    switch (c) {
        case 'n':
            out = nullptr;
            return literal("null");
        case 't':
        case 'f': {
            bool value = false;
            if (!read_bool(value)) {
                return false;
            }
            out = value;
            return true;
        }
        case '"': {
            std::string text;
            ++pos_;
            if (!read_string_body(text)) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        case '[': {
            if (!begin_array()) {
                return false;
            }
            out = JsonValue::array();
            auto& items = out.get_ref<JsonValue::array_t&>();
            bool more = true;
            for (bool first = true;; first = false) {
                if (!next_element(first, more)) {
                    return false;
                }
                if (!more) {
                    return true;
                }
                if (!read_json_at(items.emplace_back(), keep_repeats)) {
                    return false;
                }
            }
        }
        case '{': {
            if (!begin_object()) {
                return false;
            }
            out = JsonValue::object();
            bool more = true;
            std::string_view key;
            for (bool first = true;; first = false) {
                if (!next_key(first, key, more)) {
                    return false;
                }
                if (!more) {
                    return true;
                }
                std::string name(key);
                JsonValue value;
                if (!read_json_at(value, keep_repeats)) {
                    return false;
                }
                if (keep_repeats) {
                    // The ordered map is a list of members: appended past
                    // its own key check.
                    out.get_ref<JsonValue::object_t&>().emplace_back(std::move(name),
                                                                     std::move(value));
                    continue;
                }
                // A repeated key keeps its first place and takes the last value.
                out[std::move(name)] = std::move(value);
            }
        }
        default:
            break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number number;
        if (!read_number(number)) {
            return false;
        }
        switch (number.kind) {
            case Number::Kind::U64:
                out = number.u64;
                break;
            case Number::Kind::I64:
                out = number.i64;
                break;
            case Number::Kind::F64:
                out = number.f64;
                break;
        }
        return true;
    }
    return fail(c < 0 ? "EOF while parsing a value" : "expected value");
}

bool TextReader::invalid_type(std::string_view expecting) {
    if (failed_) {
        return false;
    }
    const int c = peek();
    std::string found;
    switch (c) {
        case 'n':
            if (!literal("null")) {
                return false;
            }
            found = "null";
            break;
        case 't':
        case 'f': {
            const bool value = c == 't';
            if (!literal(value ? "true" : "false")) {
                return false;
            }
            found = value ? "boolean `true`" : "boolean `false`";
            break;
        }
        case '"': {
            std::string text;
            ++pos_;
            if (!read_string_body(text)) {
                return false;
            }
            found = "string " + lib_base::quoted_text(text);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number number;
                if (!read_number(number)) {
                    return false;
                }
                found = describe_number(number);
                break;
            }
            return fail(c < 0 ? "EOF while parsing a value" : "expected value");
    }
    return fail(fmt::format("invalid type: {}, expected {}", found, expecting));
}

bool TextReader::finish() {
    if (failed_) {
        return false;
    }
    if (peek() >= 0) {
        return fail("trailing characters");
    }
    return true;
}

}  // namespace velloran_client::records
