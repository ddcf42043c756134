#include "rid_uri/part/part_queries.hpp"

#include <cmath>
#include <limits>

#include "lib_polygon/circular_arc.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::part {
namespace {

// 2 pi plus 1e-9: the largest sweep an arc may have.
constexpr double kMaxSweep = 6.283185308179586;
constexpr std::size_t kContainmentSamples = 16;

void include_segments(BoundingBox& box, const path::SegmentList& segments) {
    for (const path::PathSegment& s : segments) {
        box.include(s.start.x, s.start.y);
        box.include(s.end.x, s.end.y);
        if (s.is_arc() && s.radius > 0.0 && s.sweep != 0.0 && std::fabs(s.sweep) <= kMaxSweep) {
            const lib_polygon::CircularArc arc{
                {s.center.x, s.center.y}, s.radius, s.start_angle, s.sweep};
            box.merge(arc.bounds());
        }
    }
}

bool region_has_polygon(const lib_polygon::PolygonSet& region) {
    return !region.empty();
}

lib_polygon::PolygonSet region_of(const path::Path& path) {
    return path::paths_to_region(path, {});
}

}  // namespace

BoundingBox part_bounds(const PathMap& paths) {
    constexpr double big = std::numeric_limits<double>::max();
    BoundingBox box{big, big, -big, -big};
    bool any = false;
    for (const auto& [id, path] : paths) {
        const path::SharedSegments segments = path->segments();
        any = any || !segments->empty();
        include_segments(box, *segments);
    }
    return any ? box : BoundingBox{};
}

std::optional<BoundingBox> path_bounds(const path::Path& path) {
    const path::SharedSegments segments = path.segments();
    if (segments->empty()) {
        return std::nullopt;
    }
    BoundingBox box = BoundingBox::inverted();
    include_segments(box, *segments);
    return box;
}

std::vector<path::PathPtr> path_list(const PathMap& paths) {
    std::vector<path::PathPtr> out;
    out.reserve(paths.size());
    for (const auto& [id, path] : paths) {
        out.push_back(path);
    }
    return out;
}

std::vector<path::PathPtr> paths_with_attribute(const PathMap& paths,
                                                const path::AttributeMap& query) {
    std::vector<path::PathPtr> out;
    for (const auto& [id, path] : paths) {
        const path::SharedAttributes attributes = path->attributes();
        bool all = true;
        for (const auto& [key, value] : query) {
            const auto it = attributes->find(key);
            if (it == attributes->end() || it->second != value) {
                all = false;
                break;
            }
        }
        if (all) {
            out.push_back(path);
        }
    }
    return out;
}

std::vector<path::PathPtr> paths_in_bounds(const PathMap& paths, const BoundingBox& box) {
    std::vector<path::PathPtr> out;
    for (const auto& [id, path] : paths) {
        const auto own = path_bounds(*path);
        if (own && own->max_x >= box.min_x && box.max_x >= own->min_x && own->max_y >= box.min_y &&
            box.max_y >= own->min_y) {
            out.push_back(path);
        }
    }
    return out;
}

bool path_inside_region(const path::Path& path, const lib_polygon::PolygonSet& region) {
    const path::SharedSegments segments = path.segments();
    if (segments->empty()) {
        return false;
    }
    const auto positions = path.evenly_spaced_positions(kContainmentSamples);
    if (!positions) {
        return false;
    }
    for (const path::PathPosition& position : *positions) {
        const auto point = path::point_on_path(position, *segments);
        if (!point) {
            return false;
        }
        if (region.locate_point(point->x, point->y, lib_polygon::FillRule::EvenOdd) ==
            lib_polygon::PointLocation::Outside) {
            return false;
        }
    }
    return true;
}

std::vector<path::PathPtr> paths_inside(const PathMap& paths, const path::Path& container) {
    std::vector<path::PathPtr> out;
    if (!container.closed()) {
        return out;
    }
    const lib_polygon::PolygonSet region = region_of(container);
    if (!region_has_polygon(region)) {
        return out;
    }
    const Uuid container_id = container.id();
    for (const auto& [id, path] : paths) {
        if (path->id() != container_id && path_inside_region(*path, region)) {
            out.push_back(path);
        }
    }
    return out;
}

std::vector<path::PathPtr> paths_containing(const PathMap& paths, const path::Path& query) {
    std::vector<path::PathPtr> out;
    const Uuid query_id = query.id();
    for (const auto& [id, path] : paths) {
        if (!path->closed() || path->id() == query_id) {
            continue;
        }
        const lib_polygon::PolygonSet region = region_of(*path);
        if (region_has_polygon(region) && path_inside_region(query, region)) {
            out.push_back(path);
        }
    }
    return out;
}

}  // namespace rid_uri::part
