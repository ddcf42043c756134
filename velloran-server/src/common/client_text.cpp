/*
 * Cuts client text to at most kMaxQuotedChars characters, never inside a well-formed one, and
 * marks a cut with an ellipsis.
 */
#include "velloran_server/common/client_text.hpp"

#include "lib_base/unicode.hpp"

namespace velloran_server::common {

std::string quote_client_text(std::string_view text) {
    // Fewer bytes than the limit cannot hold more characters.
    if (text.size() <= kMaxQuotedChars)
        return std::string(text);
    size_t pos = 0;
    for (size_t chars = 0; chars < kMaxQuotedChars && pos < text.size(); ++chars) {
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        // An undecodable byte counts as one character, so the loop still advances.
        pos += decoded ? decoded->length : 1;
    }
    if (pos >= text.size())
        return std::string(text);
    std::string out(text.substr(0, pos));
    out += "\xE2\x80\xA6";
    return out;
}

}  // namespace velloran_server::common
