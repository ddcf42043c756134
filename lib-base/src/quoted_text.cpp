#include "lib_base/quoted_text.hpp"

#include <fmt/format.h>

namespace lib_base {

namespace {

void append_escaped(std::string& out, std::string_view text, bool quoting) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '"':
            case '\\':
                if (quoting)
                    out.push_back('\\');
                out.push_back(c);
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7f)
            out += fmt::format("\\u{{{:x}}}", byte);
        else
            out.push_back(c);
    }
}

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    append_escaped(out, text, true);
    out.push_back('"');
    return out;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, false);
    return out;
}

}  // namespace lib_base
