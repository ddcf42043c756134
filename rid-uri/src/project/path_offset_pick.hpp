#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "rid_uri/project/path.hpp"

namespace rid_uri::project {

// The index of the longest path, the first of equally long ones; none for
// an empty list.
std::optional<std::size_t> longest_path_index(std::span<const BasePath> paths);

}  // namespace rid_uri::project
