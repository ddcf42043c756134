#pragma once
// Debug texts shared by the engine's records: a text written as a quoted
// string literal with its special characters escaped.

#include <string>
#include <string_view>

namespace rid_uri {

// "say \"hi\"\n" for the text say "hi" and a line feed.
std::string debug_quoted(std::string_view text);

}  // namespace rid_uri
