/*
 * Makes user text fit one line and one column of the sheet. one_line and char_count walk the bytes
 * alike: a decoded character advances by its length, an undecodable byte by one, so malformed
 * input still ends the walk. Padding counts characters, so Ø fills one column though it takes two
 * bytes in UTF-8.
 */
#include <optional>

#include "lib_base/unicode.hpp"
#include "setup_sheet_parts.hpp"

namespace rid_uri::gcode::sheet {
namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<lib_base::unicode::Decoded> decoded =
            lib_base::unicode::decode_utf8(text, pos);
        if (!decoded) {
            // Not UTF-8: a lone byte that is a control still ends a line.
            const auto byte = static_cast<unsigned char>(text[pos]);
            out.push_back(is_control(byte) ? ' ' : text[pos]);
            ++pos;
            continue;
        }
        // One space per control character, so a CR LF pair becomes two spaces and the character
        // count is unchanged.
        if (is_control(decoded->code_point)) {
            out.push_back(' ');
        } else {
            out.append(text.substr(pos, decoded->length));
        }
        pos += decoded->length;
    }
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<lib_base::unicode::Decoded> decoded =
            lib_base::unicode::decode_utf8(text, pos);
        pos += decoded ? decoded->length : 1;
        ++count;
    }
    return count;
}

void append_left(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    const std::size_t n = char_count(text);
    // The test also guards the unsigned subtraction, which would wrap for text longer than width.
    if (n < width) {
        out.append(width - n, ' ');
    }
}

void append_right(std::string& out, std::string_view text, std::size_t width) {
    const std::size_t n = char_count(text);
    if (n < width) {
        out.append(width - n, ' ');
    }
    out.append(text);
}

}  // namespace rid_uri::gcode::sheet
