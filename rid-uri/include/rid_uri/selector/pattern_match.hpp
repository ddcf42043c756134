#pragma once
// The pattern rule of path selectors. A text of at least two characters
// between slashes ("/hole[0-9]+/") is a regular expression that must match
// the whole subject; any other text is a case-sensitive glob over the whole
// subject, character by character: "*" is any run of characters without a
// line feed, "?" any one character but a line feed, every other character
// itself.
//
// Patterns reach the engine from API clients, so regular expressions are
// bounded: a pattern longer than kMaxPatternLength characters matches
// nothing, a match that needs more than kRegexMatchSteps backtracking steps
// or nests deeper than kRegexMatchDepth gives up as no match (and is
// logged), and at most kPatternCacheCapacity compiled expressions are kept
// (the least recently used goes first). An expression that does not compile
// matches nothing; its error is logged once while it stays cached and
// `pattern_error` reports it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rid_uri::selector {

inline constexpr size_t kMaxPatternLength = 4096;  // characters
inline constexpr size_t kPatternCacheCapacity = 256;
inline constexpr uint32_t kRegexMatchSteps = 1'000'000;
inline constexpr uint32_t kRegexMatchDepth = 10'000;

// Whether the pattern is a regular expression ("/.../", at least two
// characters).
bool is_regex_pattern(std::string_view pattern);

bool match_pattern(std::string_view pattern, std::string_view subject);

// The glob rule alone (no slash test). Subjects and patterns are read as
// UTF-8; a byte that starts no well-formed character counts as one
// character.
bool glob_matches(std::string_view pattern, std::string_view subject);

// Why the pattern can match nothing: the compile error of a regular
// expression, or its excess length; none for a usable pattern (every glob
// of allowed length is).
std::optional<std::string> pattern_error(std::string_view pattern);

// The number of compiled expressions held (diagnostics and tests).
size_t cached_pattern_count();

}  // namespace rid_uri::selector
