/*
 * Finds where a segment meets polygon edges, giving each crossing as a point and its parameter t,
 * from 0 at p0 to 1 at p1. Each edge goes to the straight or the arc routine and its crossings are
 * appended to one shared vector; the polygon's own tail of that vector is then sorted and thinned.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "clip/intersect.hpp"
#include "finite_input.hpp"
#include "lib_polygon/line_intersector.hpp"
#include "line_intersector/edges.hpp"
#include "numeric.hpp"

namespace lib_polygon {
namespace line_intersector {

namespace {

double clamp_unit(double t) {
    return t < 0 ? 0.0 : (t > 1 ? 1.0 : t);
}

// The padding lets a segment that misses the box by less than 1e-9 reach the edge tests, which
// have tolerances of their own.
bool boxes_overlap_widened(const BoundingBox& polygon, Vec2 p0, Vec2 p1) {
    const double pad = 1e-9;
    return polygon.min_x - pad <= std::max(p0.x, p1.x) &&
           std::min(p0.x, p1.x) <= polygon.max_x + pad &&
           polygon.min_y - pad <= std::max(p0.y, p1.y) &&
           std::min(p0.y, p1.y) <= polygon.max_y + pad;
}

// The straight edge a → b against the segment p0 → p1 (d = p1 − p0). The
// thresholds on the cross products are absolute values in mm².
void straight_edge_crossings(Vec2 a, Vec2 b, Vec2 p0, Vec2 d, double dd,
                             std::vector<SegmentCrossing>& out) {
    const Vec2 e = b - a;
    const Vec2 w = a - p0;
    // Solves p0 + t·d = a + u·e. For a = (1, −1), b = (1, 1), p0 = (0, 0), d = (4, 0) the
    // denominator is 8, t = 2/8 and u = 4/8.
    const double denominator = cross(d, e);
    if (std::fabs(denominator) >= 1e-9) {
        double t = cross(w, e) / denominator;
        const double u = cross(w, d) / denominator;
        if (t >= -1e-9 && t <= 1.000000001 && u >= -1e-9 && u <= 1.000000001) {
            t = clamp_unit(t);
            out.push_back({p0 + t * d, t});
        }
        return;
    }
    if (std::fabs(cross(w, d)) > 1e-9 || dd < 1e-18) {
        return;
    }
    // Collinear: the overlap of the edge's projection with the segment.
    const double ta = dot(w, d) / dd;
    const double tb = dot(b - p0, d) / dd;
    const double lo = std::max(std::min(ta, tb), 0.0);
    const double hi = std::min(std::max(ta, tb), 1.0);
    // Collinear pieces that merely touch end to end add no crossing here; a real overlap adds its
    // two ends.
    if (!(lo < hi - 1e-9)) {
        return;
    }
    const Vec2 lo_point = p0 + lo * d;
    const Vec2 hi_point = p0 + hi * d;
    out.push_back({lo_point, lo});
    if (!(std::fabs(hi_point.x - lo_point.x) < 1e-9 && std::fabs(hi_point.y - lo_point.y) < 1e-9)) {
        out.push_back({hi_point, hi});
    }
}

}  // namespace

void sort_and_merge(std::vector<SegmentCrossing>& crossings, size_t from) {
    std::stable_sort(crossings.begin() + static_cast<std::ptrdiff_t>(from), crossings.end(),
                     [](const SegmentCrossing& a, const SegmentCrossing& b) {
                         return detail::total_less(a.t, b.t);
                     });
    size_t kept = from;
    for (size_t i = from; i < crossings.size(); ++i) {
        // Compares with the last kept entry, not the previous one: t of 0, 0.6e-9 and 1.2e-9 keeps
        // the first and the third.
        if (kept == from || !(crossings[i].t - crossings[kept - 1].t < 1e-9)) {
            crossings[kept++] = crossings[i];
        }
    }
    crossings.resize(kept);
}

void polygon_crossings(const Polygon& polygon, Vec2 p0, Vec2 p1,
                       std::vector<SegmentCrossing>& out) {
    const Vec2 d = p1 - p0;
    if (std::fabs(d.x) < 1e-9 && std::fabs(d.y) < 1e-9) {
        return;
    }
    if (!boxes_overlap_widened(polygon.bounds(), p0, p1)) {
        return;
    }
    const double dd = length_squared(d);
    const size_t first = out.size();
    const auto& vertices = polygon.vertices();
    const size_t n = vertices.size();
    const bool arcs = polygon.has_active_arcs();
    for (size_t i = 0; i < n; ++i) {
        const EdgeGeometry edge = arcs ? polygon.edge(i) : EdgeGeometry::line();
        if (edge.is_arc()) {
            Vec2 points[2];
            const int count = clip::segment_arc_crossings_into(edge.arc, p0, p1, points);
            for (int k = 0; k < count; ++k) {
                // The arc routine gives points, so t comes from projecting each one onto the
                // segment.
                const double t = dd < 1e-18 ? 0.0 : clamp_unit(dot(points[k] - p0, d) / dd);
                out.push_back({points[k], t});
            }
            continue;
        }
        straight_edge_crossings(vertices[i], vertices[(i + 1) % n], p0, d, dd, out);
    }
    // Entries before `first` belong to earlier polygons and stay untouched.
    sort_and_merge(out, first);
}

}  // namespace line_intersector

// The result is sorted within each polygon but not across the set; a caller that needs one order
// by t must sort again, as clip_line does.
std::vector<SegmentCrossing> segment_crossings(const PolygonSet& set, Vec2 p0, Vec2 p1) {
    std::vector<SegmentCrossing> out;
    if (!detail::is_finite(p0) || !detail::is_finite(p1)) {
        return out;
    }
    for (const Polygon& polygon : set.polygons()) {
        line_intersector::polygon_crossings(polygon, p0, p1, out);
    }
    return out;
}

}  // namespace lib_polygon
