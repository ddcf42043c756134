/*
 * Turns a waste area of a project into polygons in the frame of the side being generated. Paths
 * are looked up by id, mirrored when a transform is given, and merged by XOR; for an outside area
 * the result is then subtracted from the stock rectangle. The rectangle goes through the same
 * transform as the paths, because the subtraction needs both in one frame. Failures of the polygon
 * library leave as a CamError.
 */
#include "rid_uri/project/waste_region.hpp"

#include <span>
#include <vector>

#include "lib_polygon/boolean.hpp"
#include "rid_uri/path/region.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;

// NonZero fills a ring whichever way it winds, so a subject whose winding a mirror has reversed
// still counts as filled.
CamResult<PolygonSet> combine(std::span<const Polygon> subject, std::span<const Polygon> clip,
                              lib_polygon::BooleanOp op) {
    lib_polygon::Clipper clipper;
    clipper.add_paths(subject, lib_polygon::PathRole::Subject);
    clipper.add_paths(clip, lib_polygon::PathRole::Clip);
    auto result = lib_polygon::polygon_boolean_checked(clipper, op, lib_polygon::FillRule::NonZero);
    if (!result) {
        return std::unexpected(CamError::from_polygon_error(result.error()));
    }
    return std::move(*result);
}

// Parts are searched in order and the first match wins; null means that none of them holds the id.
path::PathPtr find_in_parts(const std::vector<part::SharedPart>& parts, const Uuid& id) {
    for (const part::SharedPart& part : parts) {
        if (path::PathPtr found = part->path(id)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// An empty result means no mapping is needed: the project has no two-sided settings, or the
// content already lies on the generated side.
std::optional<TwoSidedTransform> two_sided_transform(const Project& project,
                                                     operation::Side generated,
                                                     operation::Side content) {
    const std::optional<TwoSided> settings = project.two_sided();
    if (!settings || content == generated) {
        return std::nullopt;
    }
    return TwoSidedTransform{*settings, project.stock_thickness()};
}

std::optional<TwoSidedTransform> back_side_flip(const Project& project, operation::Side side) {
    return two_sided_transform(project, side, operation::Side::Top);
}

// Lines map by their end points. Arcs are rebuilt from the mapped ends and centre with the
// direction swapped, so an arc of negative sweep, which is clockwise, comes out counterclockwise.
// Id, name, attributes and the closed flag carry over unchanged.
path::BasePath mirror_path(const path::Path& path, const toolpath::plan::PointMap& map) {
    path::SegmentList segments;
    const path::SharedSegments source = path.segments();
    segments.reserve(source->size());
    for (const path::PathSegment& s : *source) {
        if (!s.is_arc()) {
            segments.push_back(path::PathSegment::line(map(s.start), map(s.end)));
            continue;
        }
        // A mirror reverses the sense of rotation.
        segments.push_back(path::PathSegment::arc_from_end_points(
            map(s.start), map(s.end), map(s.center), /*clockwise=*/!(s.sweep < 0.0)));
    }
    return path::BasePath(path.id(), path.name(),
                          std::make_shared<const path::SegmentList>(std::move(segments)),
                          path.attributes(), path.closed());
}

CamResult<PolygonSet> waste_region_polygons(const Project& project, const WasteArea& area,
                                            const std::optional<TwoSidedTransform>& transform) {
    const std::vector<part::SharedPart> parts = project.parts();
    // Unset until the first path is taken, which keeps that case apart from a region that is
    // present but empty.
    std::optional<PolygonSet> region;
    for (const Uuid& id : area.path_ids) {
        const path::PathPtr path = find_in_parts(parts, id);
        if (!path) {
            return std::unexpected(
                CamError::invalid_argument("No path " + id.to_string() + " in the project"));
        }
        if (!path->closed()) {
            return std::unexpected(
                CamError::invalid_argument("Path " + path->name().value_or("") +
                                           " is open; waste is the area of a closed path"));
        }
        std::vector<Polygon> rings =
            transform ? path::path_to_oriented_polygons(mirror_path(*path, transform->point_map()))
                      : path::path_to_oriented_polygons(*path);
        if (!region) {
            region = PolygonSet(std::move(rings));
            continue;
        }
        // XOR makes nesting count: a 4 by 4 square inside a 10 by 10 one leaves 100 - 16 = 84, and
        // a third ring inside that hole is filled again. A path listed twice in a row from the
        // start cancels itself out.
        auto combined = combine(region->polygons(), rings, lib_polygon::BooleanOp::Xor);
        if (!combined) {
            return std::unexpected(combined.error());
        }
        region = std::move(*combined);
    }
    // Without path ids, an inside area is empty and an outside area becomes the whole stock
    // rectangle.
    if (!region) {
        region = PolygonSet();
    }
    if (area.side == WasteSide::Inside) {
        return std::move(*region);
    }
    // One read of the stock size and the XY zero.
    const operation::StockFrame frame = project.stock_frame();
    const lib_polygon::Vec2 size = frame.size;
    const lib_polygon::Vec2 zero = frame.xy_zero;
    std::vector<lib_polygon::Vec2> corners;
    // Corners are relative to the XY zero: a 100 by 50 stock with its zero at (10, 5) runs from
    // (-10, -5) to (90, 45).
    for (const auto& [x, y] :
         {std::pair{-zero.x, -zero.y}, std::pair{size.x - zero.x, -zero.y},
          std::pair{size.x - zero.x, size.y - zero.y}, std::pair{-zero.x, size.y - zero.y}}) {
        const Point3D p = transform ? transform->mirror({x, y, 0.0}) : Point3D{x, y, 0.0};
        corners.push_back({p.x, p.y});
    }
    auto rectangle = Polygon::create(std::move(corners));
    if (!rectangle) {
        return std::unexpected(CamError::from_polygon_error(rectangle.error()));
    }
    return combine(std::span<const Polygon>(&*rectangle, 1), region->polygons(),
                   lib_polygon::BooleanOp::Difference);
}

}  // namespace rid_uri::project
