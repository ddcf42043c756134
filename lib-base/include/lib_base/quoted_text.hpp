#pragma once
// Outside text quoted in a message (an error, a log line, a debug form), so
// that the message stays one line whatever the text holds: line feed,
// carriage return and tab by their letters ("\n", "\r", "\t"), every other
// control character and DEL as "\u{hex}" (NUL is "\u{0}"), every other byte,
// UTF-8 included, as it is.

#include <string>
#include <string_view>

namespace lib_base {

// The text between quote marks, with quote marks and backslashes inside it
// escaped by a backslash: `say "hi"` and a line feed give "say \"hi\"\n".
std::string quoted_text(std::string_view text);

// The text with only its control characters escaped (no quote marks added,
// none escaped).
std::string escape_controls(std::string_view text);

}  // namespace lib_base
