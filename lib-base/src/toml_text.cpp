#include "lib_base/toml_text.hpp"

#include <cmath>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace lib_base::toml_text {

std::optional<std::string> basic_string(std::string_view text) {
    if (!unicode::is_valid_utf8(text)) {
        return std::nullopt;
    }
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{:04X}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string float_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    return format_short(value);
}

std::string integer_text(int64_t value) {
    return fmt::format("{}", value);
}

std::optional<std::string> key_text(std::string_view key) {
    const bool bare = !key.empty() && key.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "abcdefghijklmnopqrstuvwxyz"
                                          "0123456789-_") == std::string_view::npos;
    if (bare) {
        return std::string(key);
    }
    return basic_string(key);
}

std::optional<std::string> non_ascii_outside_strings(std::string_view text) {
    size_t line = 1;
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n') {
                ++i;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            const bool multi = text.substr(i, 3) == std::string(3, c);
            const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
            i += close.size();
            while (i < text.size() && text.substr(i, close.size()) != close) {
                if (text[i] == '\n') {
                    ++line;
                    column = 0;
                }
                if (c == '"' && text[i] == '\\') {
                    ++i;  // an escaped character, a quote included
                }
                ++i;
            }
            i += close.size() - 1;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            return fmt::format(
                "Unexpected non-ASCII character outside a string or comment (line {}, column {})",
                line, column);
        }
    }
    return std::nullopt;
}

}  // namespace lib_base::toml_text
