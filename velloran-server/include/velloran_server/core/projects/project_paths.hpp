#pragma once
// How the lifecycle routes read the file a client names: a string member
// of a request body, and the path that identifies one file however the
// client spelled it.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velloran_server::core::projects {

// The member `key` of `body` as text: a copy of `fallback` without a body,
// without the member or for null; a string as it is; any other value as
// its compact JSON text (5 gives "5", true gives "true").
std::string string_field_or(const nlohmann::ordered_json* body, std::string_view key,
                            std::string_view fallback);

// The file a client's text names: made absolute against the current
// directory, then walked component by component: the root kept, "." and
// empty components (a trailing "/") dropped, ".." removing the last kept
// component (nothing above the root). The file system is not asked. An
// empty text gives an empty path. "\" is an ordinary character here.
std::filesystem::path normalize_project_path(std::string_view text);

// The path as display text for answers and events; ill-formed UTF-8 reads
// as U+FFFD.
std::string path_display_text(const std::filesystem::path& path);

}  // namespace velloran_server::core::projects
