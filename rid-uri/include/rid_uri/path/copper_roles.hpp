#pragma once
// The "role" tags an imported copper layer gives its paths: the outline of a
// copper area, and the ring of a void inside one. A void is a hole: the side
// of its ring away from the copper is its inside. A board's profile layer
// tags its rings as the board's outline.

#include <optional>
#include <string>
#include <string_view>

#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

inline constexpr std::string_view kRoleKey = "role";
inline constexpr std::string_view kCopperRole = "copper";
inline constexpr std::string_view kVoidRole = "void";
inline constexpr std::string_view kOutlineRole = "outline";

// The value of one of the path's tags, if it has the tag.
inline std::optional<std::string> path_tag(const Path& path, std::string_view key) {
    const SharedAttributes attributes = path.attributes();
    if (!attributes) {
        return std::nullopt;
    }
    const auto found = attributes->find(std::string(key));
    if (found == attributes->end()) {
        return std::nullopt;
    }
    return found->second;
}

// Whether the path is tagged as the ring of a void inside copper.
inline bool is_void_ring(const Path& path) {
    return path_tag(path, kRoleKey) == kVoidRole;
}

// Whether the path is tagged as a ring of a board's outline.
inline bool is_board_outline(const Path& path) {
    return path_tag(path, kRoleKey) == kOutlineRole;
}

// Whether the path is tagged as the outline of a copper area.
inline bool is_copper_outline(const Path& path) {
    return path_tag(path, kRoleKey) == kCopperRole;
}

}  // namespace rid_uri::path
