#pragma once
// The planner's cuts seen as paths of the project model.

#include <span>

#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::path {

// Each piece becomes one segment (arcs rebuilt from their ends, centre and
// turn); the path is named "cutting-path" and gets a new id.
BasePath cutting_path_to_base_path(std::span<const toolpath::plan::CutSegment> pieces, bool closed);

}  // namespace rid_uri::path
