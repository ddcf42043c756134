#pragma once
// Parts built from imported geometry: one part of an SVG import's paths with
// its labelled groups as the part's group tree, and the contours of STEP
// planar faces as paths in world coordinates tagged with role and level.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib_polygon/polygon.hpp"
#include "lib_step/brep.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/loader/svg_import.hpp"
#include "rid_uri/part/part.hpp"

namespace rid_uri::loader {

// A part of the records' paths (records whose path is missing are passed
// over) with one group per group key: a path is a member of its innermost
// group only, outermost groups become the part's groups. With `strip` each
// chain loses its first group, so the groups inside a top-level group become
// the part's groups. Fails only when the part cannot be made.
[[nodiscard]] CamResult<std::shared_ptr<part::Part>> build_svg_part(
    std::string name, const std::vector<const SvgPathGroups*>& records,
    const std::unordered_map<lib_base::Uuid, path::PathPtr>& paths, bool strip);

// build_svg_part of every record of an import, in order, without strip.
[[nodiscard]] CamResult<std::shared_ptr<part::Part>> build_svg_part_from_items(
    std::string name, const std::vector<SvgPathGroups>& records,
    const std::unordered_map<lib_base::Uuid, path::PathPtr>& paths);

// One part per top-level group of the import (named by the group's label,
// built with strip), in order of first appearance, then the paths outside
// every group as a part named `default_name` + "-loose". Without any group
// the whole import is one part named `default_name`.
[[nodiscard]] CamResult<std::vector<std::shared_ptr<part::Part>>> build_svg_parts_by_top_group(
    const ImportedSvg& imported, const std::string& default_name);

// One contour (outer boundary or hole) of a planar face as a closed path in
// world coordinates named by `role`, with the attributes "step:role" and
// "step:levelZ"; appended to `paths` with its level in `levels`. A contour
// of fewer than two vertices adds nothing.
[[nodiscard]] CamResult<void> add_step_contour_path(
    const lib_polygon::Polygon& contour, const lib_step::PlanarFace& face, std::string_view role,
    std::vector<path::BasePath>& paths, std::unordered_map<lib_base::Uuid, double>& levels);

}  // namespace rid_uri::loader
