#pragma once
// Freshly imported drawings moved so that the lower-left corner of their
// joint bounding box lands on the origin.

#include <vector>

#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

// The paths shifted together so that their bounding box (arcs at their true
// extent) starts at (0, 0); every Z of a moved segment becomes 0. The input
// comes back as it is when no path has a segment or the corner already lies
// within 1e-9 of the origin.
std::vector<BasePath> move_paths_to_origin(std::vector<BasePath> paths);

}  // namespace rid_uri::path
