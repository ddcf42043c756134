#pragma once
// Client text quoted in error bodies and error frames: bounded, so that a
// huge id or path does not come back as a huge answer.

#include <cstddef>
#include <string>
#include <string_view>

namespace velloran_server::common {

// The most characters of client text an error quotes.
inline constexpr size_t kMaxQuotedChars = 200;

// The text as an error quotes it: whole when it has at most kMaxQuotedChars
// characters, else its first kMaxQuotedChars characters followed by "…".
// Characters are UTF-8 sequences; a byte that starts none counts as one.
std::string quote_client_text(std::string_view text);

}  // namespace velloran_server::common
