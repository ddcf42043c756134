#pragma once
// Edits that build a new path from an existing one; the source stays as it
// was. Any `Path` (a plain path or a modifier path) is edited through its
// interface.

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

// The closed path restarted at `position`: the segment holding it is split
// there (arcs keep their centre and turn), and a closing line is added when
// the path's last segment stops short of its first. An empty closed path comes
// back as it is (same id). Open paths are refused.
[[nodiscard]] CamResult<BasePath> reordered_path(const Path& path, const PathPosition& position);
// The same under the given id rather than a fresh one (the empty path too).
[[nodiscard]] CamResult<BasePath> reordered_path(const Path& path, const PathPosition& position,
                                                 const Uuid& id);

}  // namespace rid_uri::path
