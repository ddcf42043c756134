#pragma once
// Edits that build a new path from an existing one; the source stays as it
// was. Any `Path` (a plain path or a modifier path) is edited through its
// interface.

#include "rid_uri/error.hpp"
#include "rid_uri/project/path.hpp"

#include <vector>

namespace rid_uri::project {

// The closed path restarted at `position`: the segment holding it is split
// there (arcs keep their centre and turn), and a closing line is added when
// the path's last segment stops short of its first. An empty closed path comes
// back as it is (same id). Open paths are refused.
CamResult<BasePath> reordered_path(const Path& path, const PathPosition& position);

// The paths `distance` to the side of `path`: a closed path is taken
// counter-clockwise, so a positive distance grows its outline and a negative
// one shrinks it; an open path (arcs as chords) is widened into closed
// outlines with round ends. A distance below 1e-4 in magnitude gives one copy
// of the path with its own id. The results are named after the path with
// "_offset" and a number; they fail only when a result's arc data is
// inconsistent.
CamResult<std::vector<BasePath>> offset_base_path(const Path& path, double distance,
                                                  OffsetJoin join);

}  // namespace rid_uri::project
