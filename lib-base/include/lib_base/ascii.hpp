#pragma once
// Letter case of ASCII text, as protocols and keyword lists compare it
// (header names, host names, enumeration words): only A-Z and a-z fold,
// every other byte, UTF-8 included, stays as it is. Independent of the
// process locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace lib_base::ascii {

constexpr char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = to_lower(c);
    return out;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace lib_base::ascii
