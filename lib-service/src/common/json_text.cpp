/*
 * Writes JSON values as compact text and repairs ill-formed UTF-8 on the way, so that the output
 * is well-formed whatever bytes the strings hold. The value writer walks a tree recursively and
 * hands each scalar to the matching append function. These functions only append to the caller's
 * string, so one buffer serves a whole message. String escaping and the plain UTF-8 repair share
 * one sequence checker and therefore replace the same bytes.
 */
#include "lib_service/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "lib_base/number_text.hpp"

namespace lib_service::json {

namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `pos`, or 0 with `bad` set to the
// length of the maximal ill-formed subpart there (at least 1).
size_t utf8_sequence(std::string_view text, size_t pos, size_t& bad) {
    // Goes through uint8_t because plain char may be signed, which would make bytes from 0x80 up
    // compare as negative. The caller must pass a `pos` inside the text.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    // The range allowed for the second byte; some lead bytes narrow it below, while later bytes
    // always have 0x80 to 0xBF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a lower second byte would be an overlong form; after 0xED a higher one would
        // encode a surrogate, U+D800 to U+DFFF.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a lower second byte would be overlong; after 0xF4 a higher one would pass
        // U+10FFFF, the last code point.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A stray continuation byte or a lead that is never valid is skipped alone.
        bad = 1;
        return 0;
    }
    size_t i = 1;
    // Stops at the first byte that does not fit or at the end of the text. In E2 82 41 it stops
    // with i at 2, so the two bytes become one replacement and the 41 is read again as "A".
    for (; i < length && pos + i < text.size(); ++i) {
        const uint8_t b = byte(pos + i);
        const uint8_t lo = i == 1 ? low : 0x80;
        const uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            break;
    }
    if (i == length)
        return length;
    bad = i;
    return 0;
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    // Exact for well-formed text; a replacement can be longer than the bytes it stands for, and
    // the string then grows.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t bad = 0;
        const size_t length = utf8_sequence(text, pos, bad);
        if (length > 0) {
            out.append(text.substr(pos, length));
            pos += length;
        } else {
            out.append(kReplacement);
            pos += bad;
        }
    }
    return out;
}

void append_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const auto u = static_cast<uint8_t>(c);
        // Handled before the switch, which sees one byte at a time and must not split a multi-byte
        // sequence.
        if (u >= 0x80) {
            size_t bad = 0;
            const size_t length = utf8_sequence(text, pos, bad);
            if (length > 0) {
                out.append(text.substr(pos, length));
                pos += length;
            } else {
                out.append(kReplacement);
                pos += bad;
            }
            continue;
        }
        ++pos;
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
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[u >> 4]);
                    out.push_back(kHex[u & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void append_number(std::string& out, double value) {
    // JSON has no form for NaN or the infinities.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    out.append(lib_base::format_short(value));
}

void append_integer(std::string& out, int64_t value) {
    // Wide enough for the longest value, the 20 characters of -9223372036854775808, so the
    // conversion cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_unsigned(std::string& out, uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Recurses once per level of nesting, so the stack used grows with the depth of the value. No
// spaces or line breaks are written.
void append_value(std::string& out, const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            out.append("null");
            return;
        case Type::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            return;
        case Type::number_integer:
            append_integer(out, value.get<int64_t>());
            return;
        // Kept apart from the signed case so that values above the int64_t maximum keep their
        // digits.
        case Type::number_unsigned:
            append_unsigned(out, value.get<uint64_t>());
            return;
        case Type::number_float:
            append_number(out, value.get<double>());
            return;
        case Type::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        case Type::binary: {
            // The server never builds binary values; written as the array of
            // byte values a reader would see.
            out.push_back('[');
            bool first = true;
            for (const uint8_t byte : value.get_binary()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_unsigned(out, byte);
            }
            out.push_back(']');
            return;
        }
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_value(out, element);
            }
            out.push_back(']');
            return;
        }
        case Type::object: {
            out.push_back('{');
            bool first = true;
            // Members come in the order they were inserted, which ordered_json keeps. Keys take
            // the same escaping and repair as string values.
            for (const auto& [key, member] : value.items()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_string(out, key);
                out.push_back(':');
                append_value(out, member);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string to_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

}  // namespace lib_service::json
