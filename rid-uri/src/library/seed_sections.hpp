#pragma once
// The texts of the library's seed sections, section 1 first.

#include <span>
#include <string_view>

namespace rid_uri::library {

std::span<const std::string_view> seed_sections();

}  // namespace rid_uri::library
