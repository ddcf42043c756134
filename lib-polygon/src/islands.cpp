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
    // areas the earlier outer. Candidates that could not win are not tested,
    // so the answer does not depend on the order of the grid cell's list.
    const PolygonGrid grid = build_grid(outers);
    for (const Polygon& polygon : polygons_) {
        if (!(polygon.signed_area() < 0) || polygon.vertices().empty()) {
            continue;
        }
        const Vec2 p = polygon.vertices().front();
        std::optional<uint32_t> best;
        grid.grid.for_each_at(p.x, p.y, [&](uint32_t id) {
            if (id >= outers.size() || !grid.boxes[id].contains(p.x, p.y)) {
                return;
            }
            if (best) {
                const double area = outers[id].signed_area();
                const double best_area = outers[*best].signed_area();
                if (!(area < best_area || (area == best_area && id < *best))) {
                    return;
                }
            }
            if (outers[id].locate_point(p.x, p.y, false) != PointLocation::Outside) {
                best = id;
            }
        });
        if (best) {
            members[*best].push_back(polygon);
        }
    }

    result.reserve(members.size());
    for (std::vector<Polygon>& island : members) {
        result.emplace_back(std::move(island));
    }
    return result;
}

}  // namespace lib_polygon
