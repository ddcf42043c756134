/*
 * Cuts a comma-separated text into trimmed pieces, dropping empty ones and later repeats, so "b,
 * a,,b" gives b and a.
 */
#include "rid_uri/tool/list_text.hpp"

#include <algorithm>

#include "lib_base/unicode.hpp"

namespace rid_uri::tool {

std::vector<std::string> split_unique_list(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // With no comma left, start becomes size + 1 and ends the loop; start == size is still a valid
    // substr.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view piece =
            lib_base::unicode::trim_white_space(text.substr(start, comma - start));
        if (!piece.empty() && std::find(out.begin(), out.end(), piece) == out.end()) {
            out.emplace_back(piece);
        }
        start = comma + 1;
    }
    return out;
}

}  // namespace rid_uri::tool
