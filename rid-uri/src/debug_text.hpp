#pragma once
// Debug texts shared by the engine's records: a text written as a quoted
// string literal with its special characters escaped, by the one rule every
// message of the program quotes outside text with (lib_base/quoted_text.hpp).

#include <string>
#include <string_view>

#include "lib_base/quoted_text.hpp"

namespace rid_uri {

// "say \"hi\"\n" for the text say "hi" and a line feed.
inline std::string debug_quoted(std::string_view text) {
    return lib_base::quoted_text(text);
}

}  // namespace rid_uri
