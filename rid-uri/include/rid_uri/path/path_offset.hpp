#pragma once
// Sideways offsets of paths (tool-radius and kerf compensation, line
// widths): closed paths through the polygon offset with exact arcs, open
// paths widened into closed outlines.

#include <optional>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

// Every outline the offset gives, as closed paths named after the source
// with "_offset_" and the outline's number. A positive distance grows a
// closed path whichever way it runs; an open path becomes the outline of the
// band `distance` either side of it (round ends, mitred corners, arcs taken
// as their chords). Offsets below 1e-4 mm give the path itself (same id).
// Fails only when an outline's arc data is inconsistent.
[[nodiscard]] CamResult<std::vector<BasePath>> offset_base_path(const Path& path, double distance,
                                                                OffsetJoin join);

// Each polygon of at least two vertices as a closed path under a fresh id,
// named `base`, an underscore and the polygon's index (skipped polygons keep
// their index), its edges in the polygon's order with arcs kept exact.
[[nodiscard]] CamResult<std::vector<BasePath>> paths_from_offset_polygons(
    const std::vector<lib_polygon::Polygon>& polygons, const std::string& base);

// The longest of those outlines (the first of equally long ones), or none.
[[nodiscard]] CamResult<std::optional<BasePath>> longest_offset_path(const Path& path,
                                                                     double distance,
                                                                     OffsetJoin join);

}  // namespace rid_uri::path
