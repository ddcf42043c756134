#pragma once
// Text helpers shared inside the module.

#include <string_view>

namespace lib_service::detail {

bool is_unicode_space(char32_t c);
// Trims Unicode white space from both ends.
std::string_view trim_unicode(std::string_view text);
bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace lib_service::detail
