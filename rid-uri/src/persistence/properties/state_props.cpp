/*
 * Reads properties text into a sorted key-to-value map and decodes strict base64; the two entry
 * points share no helpers or state. For properties, the text is cut into physical lines, continued
 * lines are joined into one logical line, and that line is split at its separator before either
 * half is unescaped. The order matters: an escaped "=" or blank must still carry its backslash
 * while the split is made. Malformed escapes raise no error, whereas the base64 decoder rejects
 * bad input with a message.
 */
#include "rid_uri/persistence/properties/state_props.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <lib_base/unicode.hpp>

namespace rid_uri::persistence::properties {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

std::string_view trim_leading_blanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    return text.substr(i);
}

// The returned views point into `text`, which must outlive them. "\n", "\r" and "\r\n" each end
// one line, so "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string_view> physical_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Text that ends in a line break adds no extra empty line.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Backslashes pair up as escapes, so only an odd run leaves one free to continue the line: two at
// the end are a literal backslash, three are that plus a continuation.
bool ends_in_odd_backslashes(std::string_view line) {
    size_t count = 0;
    while (count < line.size() && line[line.size() - 1 - count] == '\\') {
        ++count;
    }
    return count % 2 == 1;
}

// Bytes of the UTF-8 character that starts at `pos` (1 for a stray byte).
size_t char_length(std::string_view text, size_t pos) {
    if (auto decoded = lib_base::unicode::decode_utf8(text, pos)) {
        return decoded->length;
    }
    return 1;
}

std::optional<char32_t> hex_code_point(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    // unescape passes at most four characters, so the value stays within 0xFFFF. Shorter runs
    // count too: "41" gives 4 * 16 + 1 = 0x41.
    char32_t value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    // Surrogate halves name no character.
    if (value >= 0xD800 && value <= 0xDFFF) {
        return std::nullopt;
    }
    return value;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        ++i;
        if (i >= text.size()) {
            break;  // a lone backslash at the end is dropped
        }
        const char c = text[i];
        if (c == 'u') {
            ++i;
            // Up to four characters, fewer at the end of the text.
            size_t end = i;
            // Counting characters instead of bytes keeps `end` out of the middle of a multi-byte
            // character.
            for (int n = 0; n < 4 && end < text.size(); ++n) {
                end += char_length(text, end);
            }
            if (auto code_point = hex_code_point(text.substr(i, end - i))) {
                lib_base::unicode::append_utf8(out, *code_point);
            }
            i = end;
            continue;
        }
        switch (c) {
            case 't':
                out.push_back('\t');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'f':
                out.push_back('\f');
                break;
            default: {
                // Any other escaped character stands for itself, with all its bytes copied
                // together. The `continue` goes back to the while loop, so the increment below the
                // switch is skipped.
                const size_t n = char_length(text, i);
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        ++i;
    }
    return out;
}

// The key runs to the first unescaped separator: `a\=b=c` stops at the second "=", giving key
// "a=b" and value "c".
void add_pair(std::map<std::string, std::string>& pairs, std::string_view line) {
    size_t key_end = 0;
    while (key_end < line.size()) {
        const char c = line[key_end];
        if (c == '\\') {
            key_end += 2;
            continue;
        }
        if (c == '=' || c == ':' || is_blank(c)) {
            break;
        }
        ++key_end;
    }
    // The two-byte step passes the end if the line closes with a lone backslash, and substr throws
    // for a start beyond the size.
    key_end = std::min(key_end, line.size());
    std::string_view rest = trim_leading_blanks(line.substr(key_end));
    // Blanks alone can separate key and value, and at most one "=" or ":" is taken with them, so
    // "k = = v" has the value "= v".
    if (!rest.empty() && (rest.front() == '=' || rest.front() == ':')) {
        rest = trim_leading_blanks(rest.substr(1));
    }
    // A repeated key keeps its last value. Blanks at the end of the value are kept.
    pairs.insert_or_assign(unescape(line.substr(0, key_end)), unescape(rest));
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::map<std::string, std::string> parse_state_props(std::string_view text) {
    std::map<std::string, std::string> pairs;
    const std::vector<std::string_view> lines = physical_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view first = trim_leading_blanks(lines[i]);
        // Tested only where a logical line starts; a continuation line that begins with "#" is
        // content.
        if (first.empty() || first.front() == '#' || first.front() == '!') {
            continue;
        }
        std::string line(first);
        // Removing the last backslash leaves an even run, so the joined line's parity is again
        // decided by the line just appended.
        while (ends_in_odd_backslashes(line) && i + 1 < lines.size()) {
            line.pop_back();
            ++i;
            line.append(trim_leading_blanks(lines[i]));
        }
        if (ends_in_odd_backslashes(line)) {
            line.pop_back();  // continues past the end of the text
        }
        add_pair(pairs, line);
    }
    return pairs;
}

std::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view text) {
    // Every byte before the padding must be a symbol, and nothing but "="
    // may follow the first "=".
    const size_t n = text.size();
    size_t symbols = n;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '=') {
            // Keeps the position of the first "="; while none has been seen, `symbols` equals `n`.
            symbols = std::min(symbols, i);
            continue;
        }
        if (symbols != n) {
            return std::unexpected(
                fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned>('='), symbols));
        }
        if (base64_value(c) < 0) {
            // The cast through uint8_t reports a byte such as 0xC3 as 195 even where char is
            // signed.
            return std::unexpected(fmt::format("Invalid symbol {}, offset {}.",
                                               static_cast<unsigned>(static_cast<uint8_t>(c)), i));
        }
    }
    // One symbol left over carries six bits: no whole byte.
    if (symbols % 4 == 1) {
        return std::unexpected(fmt::format("Invalid input length: {}", symbols));
    }
    // The outer modulo makes the expected padding 0 for complete groups, so "TWFu" passes and
    // "TWFu====" does not.
    if (n - symbols != (4 - symbols % 4) % 4) {
        return std::unexpected(std::string("Invalid padding"));
    }
    // The bits of the last symbol that make no byte must be zero, so that
    // one byte string has exactly one encoding.
    if (symbols % 4 != 0) {
        const uint8_t last = static_cast<uint8_t>(text[symbols - 1]);
        // Two symbols carry 12 bits for one byte, leaving four spare; three carry 18 for two
        // bytes, leaving two.
        const int unused = symbols % 4 == 2 ? 0x0F : 0x03;
        if ((base64_value(static_cast<char>(last)) & unused) != 0) {
            return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                               static_cast<unsigned>(last), symbols - 1));
        }
    }
    std::vector<uint8_t> out;
    out.reserve(symbols / 4 * 3 + 2);
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < symbols; ++i) {
        // At most 12 low bits of the buffer are pending, so older ones may shift out unnoticed.
        // For "TQ==", 19 and 16 make 12 bits, whose top eight are 0x4D.
        buffer = (buffer << 6) | static_cast<uint32_t>(base64_value(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace rid_uri::persistence::properties
