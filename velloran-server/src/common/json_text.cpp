/*
 * Copies text from outside as valid UTF-8, either plain or as a quoted JSON string. Both writers
 * walk the bytes from front to back and share one scanner, which reports either the length of a
 * good sequence, copied as it is, or the length of a bad stretch, replaced by a single U+FFFD. Bad
 * input is therefore replaced, never refused.
 */
#include "common/json_text.hpp"

#include <cstdint>

namespace velloran_server::detail {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `pos`, or 0 with `bad` set to the
// length of the maximal ill-formed subpart there (at least 1).
size_t utf8_sequence(std::string_view text, size_t pos, size_t& bad) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    // The range allowed for the second byte; some lead bytes narrow it below.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be an overlong form of a two-byte character.
        if (lead == 0xE0)
            low = 0xA0;
        // ED followed by more than 9F would encode a surrogate, D800 to DFFF.
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        // F4 followed by more than 8F would lie beyond U+10FFFF.
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence.
        bad = 1;
        return 0;
    }
    size_t i = 1;
    for (; i < length && pos + i < text.size(); ++i) {
        const uint8_t b = byte(pos + i);
        const uint8_t lo = i == 1 ? low : 0x80;
        const uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            break;
    }
    if (i == length)
        return length;
    // The bytes accepted so far form one bad stretch: E2 82 41 gives 2, so one replacement covers
    // E2 82 and the 41 is read next as "A".
    bad = i;
    return 0;
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
    std::string out;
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

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const auto u = static_cast<uint8_t>(c);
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

}  // namespace velloran_server::detail
