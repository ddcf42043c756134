// libFuzzer harness of the properties text and Base64 readers that the
// project file's laser-state migration applies to stored text. Beyond "no
// crash": decoded Base64 encodes back to the very text it came from (the
// decoder takes only canonical text), a refused text is refused with one of
// the decoder's four messages, and a key=value text written back from a
// parsed map parses to the same map.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/persistence/properties/state_props.hpp"

namespace rid_uri::fuzz {

// Standard Base64 with "=" padding.
inline std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kSymbols[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (n > 1) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        if (n > 2) {
            group |= bytes[i + 2];
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out.push_back(k <= n ? kSymbols[(group >> (18 - 6 * k)) & 63] : '=');
        }
    }
    return out;
}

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
        if (base64(*bytes) != text) {
            std::abort();
        }
    } else {
        const std::string& message = bytes.error();
        if (!message.starts_with("Invalid symbol ") &&
            !message.starts_with("Invalid last symbol ") &&
            !message.starts_with("Invalid input length: ") && message != "Invalid padding") {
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
