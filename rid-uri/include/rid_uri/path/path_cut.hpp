#pragma once
// The planner's cuts seen as paths of the project model.

#include <span>

#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::path {

// Each piece as one path segment: arcs rebuilt from their ends, centre and
// turn.
SegmentList cut_segments_to_path(std::span<const toolpath::plan::CutSegment> pieces);

// The pieces as a path named "cutting-path" under a new id.
BasePath cutting_path_to_base_path(std::span<const toolpath::plan::CutSegment> pieces, bool closed);

}  // namespace rid_uri::path
