#pragma once
// Pieces of the diagnostic texts of tools and presets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"

namespace rid_uri::tool::text {

// [a, b] with hyphenated ids.
std::string uuid_list(const std::vector<lib_base::Uuid>& ids);
// None or Some("text").
std::string optional_text(const std::optional<std::string>& value);
// None or Some(id).
std::string optional_uuid(const std::optional<lib_base::Uuid>& value);
// None or Some(1.5) in the diagnostic number form.
std::string optional_double(const std::optional<double>& value);
// ["a", "b"].
std::string text_list(const std::vector<std::string>& values);

}  // namespace rid_uri::tool::text
