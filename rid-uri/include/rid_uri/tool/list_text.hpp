#pragma once
// Comma-separated lists of names (a preset's materials).

#include <string>
#include <string_view>
#include <vector>

namespace rid_uri::tool {

// Splits at every comma, trims Unicode white space from both ends of each
// piece, drops empty pieces and pieces equal (exactly) to an earlier one,
// keeping the order of first occurrence.
std::vector<std::string> split_unique_list(std::string_view text);

}  // namespace rid_uri::tool
