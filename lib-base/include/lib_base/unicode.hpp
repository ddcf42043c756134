#pragma once
// UTF-8 decoding and the Unicode character classes that parsers of
// keyword-based formats need.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lib_base::unicode {

struct Decoded {
    char32_t code_point;
    size_t length;  // bytes consumed
};

// Decodes the character starting at byte `pos`; nothing when the bytes there
// are not well-formed UTF-8 or `pos` is at the end.
std::optional<Decoded> decode_utf8(std::string_view text, size_t pos);

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Encodes one code point (surrogates and values above U+10FFFF give U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// The bytes as UTF-8 text, each byte that starts no well-formed character
// replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The Alphabetic property of the Unicode Character Database.
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}
// The Uppercase property (letters Lu and Other_Uppercase, such as Roman numerals).
bool is_uppercase(char32_t c);
// The White_Space property.
bool is_white_space(char32_t c);

// Appends the full upper-case form of one character as UTF-8: the
// unconditional mapping, which may be several characters (ß gives SS);
// a character without a mapping is appended unchanged.
void append_uppercase(std::string& out, char32_t c);
// Appends the full lower-case form of one character (İ gives i and a
// combining dot above; Σ always gives σ, the final form needs context).
void append_lowercase(std::string& out, char32_t c);
// The text with every character in its full lower-case form; bytes that
// start no well-formed character are kept as they are, so the result of
// any text is defined.
std::string to_lowercase(std::string_view text);

// The text without leading and trailing White_Space characters. Bytes that
// are not well-formed UTF-8 count as non-space.
std::string_view trim_white_space(std::string_view text);

}  // namespace lib_base::unicode
