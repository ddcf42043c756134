#include "lib_base/unicode.hpp"

#include <algorithm>
#include <string>

namespace lib_base::unicode {
namespace {

struct CodeRange {
    char32_t lo;
    char32_t hi;
};

struct CaseMapping {
    char32_t code_point;
    char32_t mapped[3];  // unused places hold 0
};

#include "unicode_tables.inc"

template <size_t N>
void append_mapped(std::string& out, const CaseMapping (&mappings)[N], char32_t c) {
    const CaseMapping* end = mappings + N;
    const CaseMapping* it = std::lower_bound(
        mappings, end, c, [](const CaseMapping& m, char32_t v) { return m.code_point < v; });
    if (it == end || it->code_point != c) {
        append_utf8(out, c);
        return;
    }
    for (const char32_t m : it->mapped) {
        if (m != 0) {
            append_utf8(out, m);
        }
    }
}

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
    const CodeRange* end = ranges + N;
    const CodeRange* it =
        std::upper_bound(ranges, end, c, [](char32_t v, const CodeRange& r) { return v < r.lo; });
    return it != ranges && c <= (it - 1)->hi;
}

}  // namespace

std::optional<Decoded> decode_utf8(std::string_view text, size_t pos) {
    if (pos >= text.size()) {
        return std::nullopt;
    }
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        return Decoded{b0, 1};
    }
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) {
        return std::nullopt;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    return Decoded{cp, length};
}

bool is_valid_utf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const auto d = decode_utf8(text, pos);
        if (!d) {
            return false;
        }
        pos += d->length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return in_ranges(kAlphabetic, c);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) {
        return c >= '0' && c <= '9';
    }
    return in_ranges(kNumeric, c);
}

bool is_uppercase(char32_t c) {
    return in_ranges(kUppercase, c);
}

bool is_white_space(char32_t c) {
    return in_ranges(kWhiteSpace, c);
}

void append_uppercase(std::string& out, char32_t c) {
    append_mapped(out, kUpperMappings, c);
}

void append_lowercase(std::string& out, char32_t c) {
    append_mapped(out, kLowerMappings, c);
}

std::string to_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                     : static_cast<char>(byte));
            ++pos;
            continue;
        }
        const auto d = decode_utf8(text, pos);
        if (!d) {
            out.push_back(text[pos]);
            ++pos;
            continue;
        }
        append_lowercase(out, d->code_point);
        pos += d->length;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    // ASCII bytes are decided by themselves: most texts have no other ends.
    const auto ascii_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t begin = 0;
    while (begin < text.size()) {
        const auto c = static_cast<unsigned char>(text[begin]);
        if (c < 0x80) {
            if (!ascii_space(c)) {
                break;
            }
            ++begin;
            continue;
        }
        const auto d = decode_utf8(text, begin);
        if (!d || !is_white_space(d->code_point)) {
            break;
        }
        begin += d->length;
    }
    // Walk back over whole characters: find each character's first byte.
    size_t end = text.size();
    while (end > begin) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (c < 0x80) {
            if (!ascii_space(c)) {
                break;
            }
            --end;
            continue;
        }
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto d = decode_utf8(text, start);
        if (!d || start + d->length != end || !is_white_space(d->code_point)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (auto decoded = decode_utf8(bytes, pos)) {
            append_utf8(out, decoded->code_point);
            pos += decoded->length;
        } else {
            append_utf8(out, U'\uFFFD');
            ++pos;
        }
    }
    return out;
}

}  // namespace lib_base::unicode
