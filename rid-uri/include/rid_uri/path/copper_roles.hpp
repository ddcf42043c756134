#pragma once
// The "role" tags an imported copper layer gives its paths: the outline of a
// copper area, and the ring of a void inside one. A void is a hole: the side
// of its ring away from the copper is its inside.

#include <string_view>

#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

inline constexpr std::string_view kRoleKey = "role";
inline constexpr std::string_view kCopperRole = "copper";
inline constexpr std::string_view kVoidRole = "void";

// Whether the path is tagged as the ring of a void inside copper.
inline bool is_void_ring(const Path& path) {
    const SharedAttributes attributes = path.attributes();
    if (!attributes) {
        return false;
    }
    const auto role = attributes->find(std::string(kRoleKey));
    return role != attributes->end() && role->second == kVoidRole;
}

}  // namespace rid_uri::path
