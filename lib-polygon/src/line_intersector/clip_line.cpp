/*
 * Cuts a segment wherever it crosses an edge of the set, locates the middle of each piece under
 * the fill rule and returns the pieces that are not outside, ordered from p0 to p1. The checked
 * variant reports a non-finite end as an error and otherwise hands over to the plain one, which
 * answers such input with an empty list.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "finite_input.hpp"
#include "lib_polygon/line_intersector.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "line_intersector/edges.hpp"
#include "numeric.hpp"

namespace lib_polygon {

std::expected<std::vector<std::pair<Vec2, Vec2>>, PolygonError> PolygonSet::clip_line_checked(
    Vec2 p0, Vec2 p1, FillRule rule) const {
    auto refused = detail::check_finite("segment start", p0);
    if (!refused) {
        refused = detail::check_finite("segment end", p1);
    }
    if (refused) {
        return std::unexpected(std::move(*refused));
    }
    return clip_line(p0, p1, rule);
}

std::vector<std::pair<Vec2, Vec2>> PolygonSet::clip_line(Vec2 p0, Vec2 p1, FillRule rule) const {
    std::vector<std::pair<Vec2, Vec2>> pieces;
    if (!detail::is_finite(p0) || !detail::is_finite(p1)) {
        return pieces;
    }
    if (std::fabs(p1.x - p0.x) < 1e-9 && std::fabs(p1.y - p0.y) < 1e-9) {
        return pieces;
    }
    const BoundingBox& box = bounds();
    if (std::max(p0.x, p1.x) < box.min_x || std::min(p0.x, p1.x) > box.max_x ||
        std::max(p0.y, p1.y) < box.min_y || std::min(p0.y, p1.y) > box.max_y) {
        return pieces;
    }

    std::vector<SegmentCrossing> crossings;
    for (const Polygon& polygon : polygons_) {
        line_intersector::polygon_crossings(polygon, p0, p1, crossings);
    }
    // Each polygon's crossings are sorted on their own; sorting again from 0 also merges cuts that
    // two polygons share.
    line_intersector::sort_and_merge(crossings, 0);

    std::vector<double> cuts;
    cuts.reserve(crossings.size() + 2);
    // With 0 and 1 among the cuts, a segment that crosses nothing is still one piece and gets its
    // midpoint tested.
    cuts.push_back(0.0);
    for (const SegmentCrossing& c : crossings) {
        cuts.push_back(c.t);
    }
    cuts.push_back(1.0);
    std::sort(cuts.begin(), cuts.end(), detail::total_less);
    cuts.erase(std::unique(cuts.begin(), cuts.end(),
                           [](double a, double b) {
                               return detail::total_order_key(a) == detail::total_order_key(b);
                           }),
               cuts.end());

    // Between two cuts the segment lies wholly inside or wholly outside, so
    // its midpoint decides; pieces that only touch are joined.
    const Vec2 d = p1 - p0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double t0 = cuts[k];
        const double t1 = cuts[k + 1];
        // The negated test also drops a NaN gap.
        if (!(t1 - t0 >= 1e-9)) {
            continue;
        }
        const Vec2 mid = p0 + ((t0 + t1) / 2) * d;
        // A piece that runs along an edge is OnBoundary and is kept.
        if (locate_point(mid.x, mid.y, rule) == PointLocation::Outside) {
            continue;
        }
        const Vec2 start = p0 + t0 * d;
        const Vec2 end = p0 + t1 * d;
        // Cuts 0, 0.3, 0.7 and 1 with every midpoint inside give one piece, not three.
        if (!pieces.empty() && std::fabs(start.x - pieces.back().second.x) < 1e-9 &&
            std::fabs(start.y - pieces.back().second.y) < 1e-9) {
            pieces.back().second = end;
        } else {
            pieces.emplace_back(start, end);
        }
    }
    return pieces;
}

}  // namespace lib_polygon
