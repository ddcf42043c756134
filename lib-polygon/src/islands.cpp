#include <optional>
#include <vector>

#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon {

std::vector<PolygonSet> PolygonSet::islands() const {
    std::vector<PolygonSet> result;
    if (polygons_.empty()) {
        return result;
    }
    std::vector<Polygon> outers;
    for (const Polygon& polygon : polygons_) {
        if (polygon.signed_area() > 0) {
            outers.push_back(polygon);
        }
    }
    if (outers.size() < 2) {
        result.emplace_back(polygons_);
        return result;
    }

    std::vector<std::vector<Polygon>> members;
    members.reserve(outers.size());
    for (const Polygon& outer : outers) {
        members.push_back({outer});
    }

    // A hole joins the smallest outer that holds its first vertex; on equal
    // areas the earlier outer. Each outer locates the holes whose first
    // vertex its box holds all at once, so that a long outer with many holes
    // is walked once, not once per hole.
    const PolygonGrid grid = build_grid(outers);
    std::vector<uint32_t> holes;
    std::vector<std::vector<uint32_t>> candidates(outers.size());
    for (size_t k = 0; k < polygons_.size(); ++k) {
        const Polygon& polygon = polygons_[k];
        if (!(polygon.signed_area() < 0) || polygon.vertices().empty()) {
            continue;
        }
        const auto hole = static_cast<uint32_t>(holes.size());
        holes.push_back(static_cast<uint32_t>(k));
        const Vec2 p = polygon.vertices().front();
        grid.grid.for_each_at(p.x, p.y, [&](uint32_t id) {
            if (id < outers.size() && grid.boxes[id].contains(p.x, p.y)) {
                candidates[id].push_back(hole);
            }
        });
    }
    std::vector<std::optional<uint32_t>> best(holes.size());
    std::vector<Vec2> points;
    for (uint32_t id = 0; id < outers.size(); ++id) {
        const std::vector<uint32_t>& held = candidates[id];
        if (held.empty()) {
            continue;
        }
        points.clear();
        for (const uint32_t hole : held) {
            points.push_back(polygons_[holes[hole]].vertices().front());
        }
        const std::vector<PointLocation> where = outers[id].locate_points(points, false);
        const double area = outers[id].signed_area();
        for (size_t k = 0; k < held.size(); ++k) {
            if (where[k] == PointLocation::Outside) {
                continue;
            }
            std::optional<uint32_t>& chosen = best[held[k]];
            // Outers come in index order: an equal area keeps the earlier.
            if (!chosen || area < outers[*chosen].signed_area()) {
                chosen = id;
            }
        }
    }
    for (size_t hole = 0; hole < holes.size(); ++hole) {
        if (best[hole]) {
            members[*best[hole]].push_back(polygons_[holes[hole]]);
        }
    }

    result.reserve(members.size());
    for (std::vector<Polygon>& island : members) {
        result.emplace_back(std::move(island));
    }
    return result;
}

}  // namespace lib_polygon
