#pragma once
// Matched paths grouped into regions by containment: an outline with the
// matched outlines directly inside it as islands.

#include <vector>

#include "rid_uri/path/path.hpp"

namespace rid_uri::selector {

struct MatchedRegion {
    path::PathPtr edge;
    std::vector<path::PathPtr> islands;
};

// The depth of a closed path is the number of other closed paths containing
// it: more of its polygon's vertices inside the other's than outside under
// the even-odd rule, vertices on the other's boundary not counted. Paths of
// even depth are outlines, each starting a region in match order; a path of
// odd depth is an island of the region of its deepest container (the first
// of equally deep ones), dropped when that container starts no region. A
// closed path without a polygon is an outline of depth 0. Open paths follow,
// each a region of its own.
std::vector<MatchedRegion> group_matched_paths(const std::vector<path::PathPtr>& paths);

}  // namespace rid_uri::selector
