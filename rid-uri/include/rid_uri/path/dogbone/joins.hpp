#pragma once
// The relieved segment list of a dogbone path: the base's walls trimmed back
// to the reliefs, reliefs that collide on a short wall joined or merged into
// one slot, everything in path order.

#include <span>

#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::path::dogbone {

// The segments of a closed path with its corner reliefs; fewer than three
// segments come back unchanged. Never fails.
path::SegmentList dogbone_joins(const path::DogboneSettings& settings,
                                std::span<const path::PathSegment> base_segments);

// The same for a dogbone path, over its base's current segments.
path::SharedSegments dogbone_joins(const path::DogbonePath& path);

}  // namespace rid_uri::path::dogbone
