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

// The path as a cut at depth `z`: a closed path a loop through the start of
// every segment, an open one a line through those starts and the last end;
// arcs keep their centre (at `z`) and turn. Errors of building the cut (too
// few segments) are returned.
[[nodiscard]] CamResult<toolpath::plan::CuttingPath> cut_from_path_at_depth(const Path& path,
                                                                            double z);
[[nodiscard]] CamResult<toolpath::plan::CuttingLine> line_from_path_at_depth(const Path& path,
                                                                             double z);

}  // namespace rid_uri::path
