// libFuzzer harness of the properties text and Base64 readers that the
// project file's laser-state migration applies to stored text. Beyond "no
// crash": decoded Base64 has the length its text promises, and a key=value
// text written back from a parsed map parses to the same map.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rid_uri/persistence/properties/state_props.hpp"

namespace rid_uri::fuzz {

inline std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\\':
            case '=':
            case ':':
            case ' ':
            case '#':
            case '!':
                out += '\\';
                out += c;
                break;
            default:
                out += c;
        }
    }
    return out;
}

inline int state_props_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto bytes = persistence::properties::decode_base64(text)) {
        size_t padding = 0;
        if (text.ends_with("==")) {
            padding = 2;
        } else if (text.ends_with('=')) {
            padding = 1;
        }
        if (bytes->size() != text.size() / 4 * 3 - padding) {
            std::abort();
        }
    }
    const auto pairs = persistence::properties::parse_state_props(text);
    std::string written;
    for (const auto& [key, value] : pairs) {
        written += escaped(key) + "=" + escaped(value) + "\n";
    }
    if (persistence::properties::parse_state_props(written) != pairs) {
        std::abort();
    }
    return 0;
}

}  // namespace rid_uri::fuzz

#ifndef RID_URI_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return rid_uri::fuzz::state_props_one_input(data, size);
}
#endif
