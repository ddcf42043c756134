#include "common/text.hpp"

#include "lib_base/unicode.hpp"

namespace lib_service::detail {

bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const auto d = lib_base::unicode::decode_utf8(text, begin);
        if (!d || !is_unicode_space(d->code_point))
            break;
        begin += d->length;
    }
    size_t end = begin;
    size_t pos = begin;
    while (pos < text.size()) {
        const auto d = lib_base::unicode::decode_utf8(text, pos);
        const size_t len = d ? d->length : 1;
        if (!d || !is_unicode_space(d->code_point))
            end = pos + len;
        pos += len;
    }
    return text.substr(begin, end - begin);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace lib_service::detail
