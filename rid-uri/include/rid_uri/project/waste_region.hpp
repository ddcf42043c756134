#pragma once
// Waste areas as regions of the plane, and the placing of content of the
// other side of a two-sided job: turning the stock over its pins mirrors
// the plane about the pins' middle line and a height z becomes −T − z.

#include <optional>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/toolpath/plan/mirror.hpp"

namespace rid_uri::project {

class Project;
struct WasteArea;

// What places content of one side of a two-sided job on the other: the
// project's two-sided settings and the stock thickness T.
struct TwoSidedTransform {
    TwoSided settings;
    double thickness = 0.0;

    Point3D mirror(const Point3D& p) const { return mirror_point(settings, p); }
    toolpath::plan::PointMap point_map() const {
        return [settings = settings](const Point3D& p) { return mirror_point(settings, p); };
    }
};

// The transform for content of side `content` on the generated side: none
// for a one-sided project or when the two sides are one.
std::optional<TwoSidedTransform> two_sided_transform(const Project& project,
                                                     operation::Side generated,
                                                     operation::Side content);
// The transform of the front's content seen from `side`: none for the front.
std::optional<TwoSidedTransform> back_side_flip(const Project& project, operation::Side side);

// A copy of the path (same id, name, attributes and closed flag) with every
// point mapped; arcs keep their mapped centres and turn the other way, a
// full circle staying a full circle.
path::BasePath mirror_path(const path::Path& path, const toolpath::plan::PointMap& map);

// The region of a waste area: the exclusive or of its paths' areas (nested
// paths alternate between waste and not), or for OUTSIDE the stock
// rectangle minus that; mirrored for the other side with a transform.
// InvalidArgument "No path <id> in the project" for an id no part holds and
// "Path <name> is open; waste is the area of a closed path"; geometry
// failures as InvalidState.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> waste_region_polygons(
    const Project& project, const WasteArea& area,
    const std::optional<TwoSidedTransform>& transform);

}  // namespace rid_uri::project
