#pragma once
// Line numbers and byte offsets in the decoded text of a document.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "lib_base/unicode.hpp"

namespace lib_svg::xml {

// 1 plus the line feeds before `offset`.
inline long line_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<long>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The number of the last line.
inline long line_of_end(std::string_view text) {
    return line_at(text, text.size());
}

// The byte offset of a parser position given as a line and a column counted
// in characters from 1; past the end it is the text's size.
inline std::size_t offset_of(std::string_view text, long line, int column) {
    std::size_t pos = 0;
    for (long l = 1; l < line; ++l) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            return text.size();
        }
        pos = lf + 1;
    }
    for (int c = 1; c < column && pos < text.size(); ++c) {
        const auto d = lib_base::unicode::decode_utf8(text, pos);
        pos += d ? d->length : 1;
    }
    return pos;
}

}  // namespace lib_svg::xml
