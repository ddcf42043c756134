#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

// The index of the longest path, the first of equally long ones; none for
// an empty list.
std::optional<std::size_t> longest_path_index(std::span<const BasePath> paths);

}  // namespace rid_uri::path
