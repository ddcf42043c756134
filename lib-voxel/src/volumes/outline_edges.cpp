// The outline shared by the region volumes: the region mapped to voxel space,
// its edges, their cell index, the distance query and the box crossing tests.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "lib_voxel/outline_volume.hpp"

namespace lib_voxel {

using lib_polygon::CircularArc;
using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

namespace {

using lib_base::kTwoPi;
// Stands for no edge found. It is larger than any real distance here, so taking the minimum with
// it changes nothing.
constexpr double kFar = std::numeric_limits<double>::max();

// (a mod 2π) taken into [0, 2π).
double wrap(double a) {
    // fmod keeps the sign of its first argument, so a negative angle needs one more turn: −π/2
    // becomes 3π/2.
    double r = std::fmod(a, kTwoPi);
    if (r < 0) {
        r += kTwoPi;
    }
    return r;
}

// Whether the direction `theta` from the centre lies on the arc, with a
// tolerance of 1e-9 radians past its end.
bool angle_on_arc(const CircularArc& arc, double theta) {
    // Measures the angle from the arc's start in the direction of travel and compares it with the
    // sweep's size. For a start of 0 and a sweep of π/2, a direction of π/4 is on the arc and π is
    // not. A negative sweep swaps the difference so that it again grows along the arc.
    if (arc.sweep > 0) {
        return wrap(theta - arc.start_angle) <= arc.sweep + 1e-9;
    }
    return wrap(arc.start_angle - theta) <= 1e-9 - arc.sweep;
}

double segment_distance(const OutlineSegment& s, double x, double y) {
    const double dx = s.x1 - s.x0;
    const double dy = s.y1 - s.y0;
    const double len2 = dx * dx + dy * dy;
    // A segment shorter than 1e-9 is treated as its start point, which avoids a division by a
    // length of almost zero.
    if (len2 < 1e-18) {
        return std::hypot(x - s.x0, y - s.y0);
    }
    // t is the foot of the perpendicular as a fraction of the segment, held to its ends. For (0,
    // 0) to (10, 0) and the point (12, 1), t = 1.2 becomes 1 and the distance is that to (10, 0),
    // about 2.24.
    const double t = std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / len2, 0.0, 1.0);
    return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

double arc_distance(const CircularArc& a, double x, double y) {
    const double ux = x - a.center.x;
    const double uy = y - a.center.y;
    // At the centre the direction to the point has no meaning, and all of the arc is one radius
    // away, so its middle point serves.
    if (ux * ux + uy * uy < 1e-18) {
        const Vec2 m = a.point_at(a.start_angle + a.sweep / 2);
        return std::hypot(x - m.x, y - m.y);
    }
    // When the point's direction falls within the sweep, the nearest point of the arc lies on the
    // same ray from the centre. Otherwise it is one of the two ends.
    if (angle_on_arc(a, std::atan2(uy, ux))) {
        return std::fabs(std::hypot(ux, uy) - a.radius);
    }
    const Vec2 s = a.start_point();
    const Vec2 e = a.end_point();
    return std::min(std::hypot(x - s.x, y - s.y), std::hypot(x - e.x, y - e.y));
}

int32_t floor_i32(double v) {
    return lib_base::to_i32(std::floor(v));
}
int32_t ceil_i32(double v) {
    return lib_base::to_i32(std::ceil(v));
}

bool inside_rect(double x, double y, double min_x, double min_y, double max_x, double max_y) {
    return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
}

// Whether segment p–p2 meets segment q–q2, parameters within 1e-9 of [0, 1].
bool segments_meet(double px, double py, double p2x, double p2y, double qx, double qy, double q2x,
                   double q2y) {
    const double rx = p2x - px;
    const double ry = p2y - py;
    const double sx = q2x - qx;
    const double sy = q2y - qy;
    const double denom = rx * sy - ry * sx;
    // Parallel lines have no single meeting point and are reported as not meeting. An edge lying
    // along a side of a box is normally found through its start point or through the sides at
    // right angles to it.
    if (std::fabs(denom) < 1e-9) {
        return false;
    }
    const double wx = qx - px;
    const double wy = qy - py;
    // t and u are the meeting point's places along p–p2 and q–q2. For (0, 0) to (4, 4) against (0,
    // 2) to (4, 2), denom is −16 and both come out as 0.5. Both must be in range, as otherwise
    // only the extended lines meet.
    const double t = (wx * sy - wy * sx) / denom;
    const double u = (wx * ry - wy * rx) / denom;
    constexpr double lo = -1e-9;
    constexpr double hi = 1.000000001;
    return t >= lo && t <= hi && u >= lo && u <= hi;
}

// Whether the arc meets the horizontal side y = c, a ≤ x ≤ b (or, with the
// axes exchanged, the vertical side x = c, a ≤ y ≤ b).
bool arc_meets_side(const CircularArc& arc, double c, double a, double b, bool vertical) {
    // cc is the centre's coordinate across the side and ca the one along it, so one calculation
    // serves both orientations.
    const double cc = vertical ? arc.center.x : arc.center.y;
    const double ca = vertical ? arc.center.y : arc.center.x;
    const double disc = arc.radius * arc.radius - (c - cc) * (c - cc);
    // Negative when the side's line passes the circle by; the negated test also turns away NaN
    // before the square root.
    if (!(disc >= 0)) {
        return false;
    }
    const double root = std::sqrt(disc);
    // The line cuts the circle at two places, and each must lie on the side and on the arc. With
    // radius 5 around the origin and the line y = 3, they are x = −4 and x = 4.
    for (const double along : {ca - root, ca + root}) {
        if (along < a || along > b) {
            continue;
        }
        const double theta = vertical ? std::atan2(along - arc.center.y, c - arc.center.x)
                                      : std::atan2(c - arc.center.y, along - arc.center.x);
        if (angle_on_arc(arc, theta)) {
            return true;
        }
    }
    return false;
}

}  // namespace

PolygonSet region_to_voxel_space(const VoxelGrid& grid, std::span<const Polygon> polygons) {
    return region_to_voxel_space(grid.voxels_per_mm(), polygons);
}

// After the mapping a voxel's centre lies at whole coordinates, so voxel numbers can be compared
// with the edges directly: at 10 voxels per mm, 0.25 mm becomes 2.0. The scale is the same in x
// and y, so arcs stay circular and keep their angles.
PolygonSet region_to_voxel_space(double vpm, std::span<const Polygon> polygons) {
    const auto map = [vpm](Vec2 p) { return Vec2{p.x * vpm - 0.5, p.y * vpm - 0.5}; };
    std::vector<Polygon> out;
    out.reserve(polygons.size());
    for (const Polygon& polygon : polygons) {
        std::vector<Vec2> vertices;
        vertices.reserve(polygon.vertices().size());
        for (const Vec2 v : polygon.vertices()) {
            vertices.push_back(map(v));
        }
        if (polygon.edge_arcs().empty()) {
            // A polygon that cannot be built from the mapped vertices is left out of the region
            // without a report, so the result may hold fewer polygons than were given.
            if (auto p = Polygon::create(std::move(vertices))) {
                out.push_back(std::move(*p));
            }
            continue;
        }
        std::vector<EdgeArc> arcs = polygon.edge_arcs();
        for (EdgeArc& a : arcs) {
            // Only the centre of a real arc is a point to be mapped; the entries for straight
            // edges pass through unchanged.
            if (!a.is_straight()) {
                a.center = map(a.center);
            }
        }
        if (auto p = Polygon::with_arcs(std::move(vertices), std::move(arcs))) {
            out.push_back(std::move(*p));
        }
    }
    return PolygonSet(std::move(out));
}

// Splits each polygon's closed ring into straight segments and arcs. Edge k runs from vertex k to
// the next, and the last returns to vertex 0. Segments keep the polygon's direction, from which
// the windings take their signs.
OutlineEdges OutlineEdges::from_region(const PolygonSet& region) {
    OutlineEdges e;
    for (const Polygon& p : region.polygons()) {
        const auto& v = p.vertices();
        const size_t n = v.size();
        for (size_t k = 0; k < n; ++k) {
            const Vec2 a = v[k];
            const Vec2 b = v[(k + 1) % n];
            if (p.has_active_arcs()) {
                const auto geometry = p.edge(k);
                if (geometry.is_arc()) {
                    e.arcs.push_back(geometry.arc);
                    // Kept in step with `arcs`, entry for entry. These are the vertices' own
                    // heights, so an arc split by them ends exactly where the next edge begins.
                    e.arc_end_y.emplace_back(a.y, b.y);
                    continue;
                }
            }
            e.segments.push_back({a.x, a.y, b.x, b.y});
        }
    }
    const auto& b = region.bounds();
    // Rounded outwards to whole voxels: bounds from 2.3 to 7.1 become 2 to 8. A voxel outside this
    // box therefore cannot lie in the region.
    e.bbox = {floor_i32(b.min_x), floor_i32(b.min_y), ceil_i32(b.max_x), ceil_i32(b.max_y)};
    return e;
}

// One numbering covers both kinds of edge, segments first and then arcs: with 3 segments, edge 4
// is arcs[1]. The index stores these numbers, so neither list may change once it is built. A
// number past the end gives kFar.
double OutlineEdges::edge_distance(size_t edge, double x, double y) const {
    if (edge < segments.size()) {
        return segment_distance(segments[edge], x, y);
    }
    const size_t a = edge - segments.size();
    return a < arcs.size() ? arc_distance(arcs[a], x, y) : kFar;
}

// Lays a grid of square cells over the box and stores the edge numbers of all cells in one array,
// with offsets marking where each cell's part begins. This takes one pass to count, one to sum and
// one to fill.
OutlineEdgeIndex OutlineEdgeIndex::build(const OutlineEdges& edges, double margin) {
    OutlineEdgeIndex index;
    const OutlineBbox& b = edges.bbox;
    // Widened to 64 bits before subtracting, as the extent of a 32-bit box may not fit in 32 bits.
    // The minimum of 1 keeps the grid from being empty.
    const int64_t w = std::max<int64_t>(1, int64_t{b.max_x} - b.min_x + 1);
    const int64_t h = std::max<int64_t>(1, int64_t{b.max_y} - b.min_y + 1);
    const int64_t n = std::min<int64_t>(
        std::max<int64_t>(1, static_cast<int64_t>(edges.edge_count())), 2147483647);
    // Aims at about as many cells as edges: a box of 100 by 100 voxels with 25 edges gets cells of
    // side 20. The side is at least 1, so the division by it is sound.
    index.cell = std::max(
        1, lib_base::to_i32(std::round(std::sqrt(static_cast<double>(w) * static_cast<double>(h) /
                                                 static_cast<double>(n)))));
    // Rounded up so that the last, partly filled cell exists: a width of 101 with cells of 20
    // gives 6 columns.
    index.cols = static_cast<int32_t>((w + index.cell - 1) / index.cell);
    index.rows = static_cast<int32_t>((h + index.cell - 1) / index.cell);
    index.origin_x = b.min_x;
    index.origin_y = b.min_y;

    struct Range {
        int32_t c0, c1, r0, r1;
    };
    const auto cell_range = [&](double lo, double hi, int32_t origin, int32_t last) {
        const auto to_cell = [&](double v) {
            const double d = std::floor(v) - origin;
            // Positions before the origin go to cell 0 and positions past the end to the last
            // cell. cell_of clamps in the same way, so a point outside the grid is looked up where
            // edges reaching out there are listed.
            const int64_t c = d > 0 ? lib_base::to_i64(d) / index.cell : 0;
            return static_cast<int32_t>(std::min<int64_t>(c, last));
        };
        return std::pair{to_cell(lo - margin), to_cell(hi + margin)};
    };
    std::vector<Range> ranges;
    ranges.reserve(edges.edge_count());
    const auto add = [&](double x0, double y0, double x1, double y1) {
        const auto [c0, c1] =
            cell_range(std::fmin(x0, x1), std::fmax(x0, x1), index.origin_x, index.cols - 1);
        const auto [r0, r1] =
            cell_range(std::fmin(y0, y1), std::fmax(y0, y1), index.origin_y, index.rows - 1);
        ranges.push_back({c0, c1, r0, r1});
    };
    for (const OutlineSegment& s : edges.segments) {
        add(s.x0, s.y0, s.x1, s.y1);
    }
    for (const CircularArc& a : edges.arcs) {
        // An arc is listed by the box of its whole circle. That may name it in cells it never
        // enters, but leaves out none that it does.
        add(a.center.x - a.radius, a.center.y - a.radius, a.center.x + a.radius,
            a.center.y + a.radius);
    }
    const size_t cells = static_cast<size_t>(index.cols) * static_cast<size_t>(index.rows);
    index.offsets.assign(cells + 1, 0);
    for (const Range& r : ranges) {
        for (int32_t row = r.r0; row <= r.r1; ++row) {
            for (int32_t col = r.c0; col <= r.c1; ++col) {
                // Each count goes one place to the right, so that the running sum below turns it
                // into the start of the following cell. Counts of 2, 0 and 3 become the offsets 0,
                // 2, 2, 5.
                ++index.offsets[static_cast<size_t>(col) +
                                static_cast<size_t>(row) * static_cast<size_t>(index.cols) + 1];
            }
        }
    }
    for (size_t i = 1; i <= cells; ++i) {
        index.offsets[i] += index.offsets[i - 1];
    }
    index.edge_numbers.assign(index.offsets[cells], 0);
    // A separate write position for each cell, since the offsets themselves must stay as they are
    // for edges_in. The edges are placed in rising order, so each cell lists its segments before
    // its arcs.
    std::vector<uint64_t> next(index.offsets.begin(), index.offsets.end() - 1);
    for (size_t e = 0; e < ranges.size(); ++e) {
        const Range& r = ranges[e];
        // Must walk exactly the cells that the counting pass walked, or a cell's numbers would run
        // into the next cell's part.
        for (int32_t row = r.r0; row <= r.r1; ++row) {
            for (int32_t col = r.c0; col <= r.c1; ++col) {
                index.edge_numbers[next[static_cast<size_t>(col) +
                                        static_cast<size_t>(row) *
                                            static_cast<size_t>(index.cols)]++] = e;
            }
        }
    }
    return index;
}

std::pair<int32_t, int32_t> OutlineEdgeIndex::cell_of(double x, double y) const {
    const auto axis = [&](double v, int32_t origin, int32_t last) {
        const double d = v - origin;
        // NaN goes to cell 0 instead of into the integer conversion. Negative distances are caught
        // as well, as a division that truncates would round them the wrong way.
        const int64_t c = d < 0 || std::isnan(d) ? 0 : lib_base::to_i64(d) / cell;
        return static_cast<int32_t>(std::min<int64_t>(c, last));
    };
    return {axis(x, origin_x, cols - 1), axis(y, origin_y, rows - 1)};
}

std::span<const uint64_t> OutlineEdgeIndex::edges_in(int32_t col, int32_t row) const {
    const size_t n =
        static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(cols);
    // Reading a cell needs its own offset and the one after it. An index that was never built, or
    // a number past the last cell, gives an empty list.
    if (n + 1 >= offsets.size()) {
        return {};
    }
    return std::span<const uint64_t>(edge_numbers).subspan(offsets[n], offsets[n + 1] - offsets[n]);
}

// Searches the cells in square rings around the point's cell until no further ring can hold a
// nearer edge. A result up to `limit` is the exact distance; a larger one says only that the
// boundary is farther than `limit`, and it may be kFar.
double OutlineEdges::distance_to_boundary(const OutlineEdgeIndex& index, const OutlineEdges& edges,
                                          double x, double y, double limit) {
    const auto [cx, cy] = index.cell_of(std::floor(x), std::floor(y));
    double best = kFar;
    // Enough rings to reach the far corner of the grid from any cell, so the loop ends even if no
    // edge is found.
    const int64_t last_shell = int64_t{index.cols} + index.rows;
    const auto visit = [&](int64_t col, int64_t row) {
        if (col < 0 || col >= index.cols || row < 0 || row >= index.rows) {
            return;
        }
        for (const uint64_t e :
             index.edges_in(static_cast<int32_t>(col), static_cast<int32_t>(row))) {
            best = std::min(best, edges.edge_distance(e, x, y));
        }
    };
    for (int64_t i = 0; i <= last_shell; ++i) {
        // The least distance from the point to a cell of ring i. The point may sit at the very
        // border of its own cell, so ring 1 can be 0 away and ring 3, with cells of 20, at least
        // 40. A best distance of 35 then ends the search before ring 3.
        const double reach = i == 0 ? 0.0 : static_cast<double>(i - 1) * index.cell;
        if (limit < reach || best <= reach) {
            break;
        }
        for (int64_t row = cy - i; row <= cy + i; ++row) {
            if (row < 0 || row >= index.rows) {
                continue;
            }
            // The first and last rows of the ring are walked in full and the rows between only at
            // their two ends, so each cell is visited once. An edge listed in several cells is
            // measured again, which does not change the minimum.
            if (row == cy - i || row == cy + i) {
                for (int64_t col = cx - i; col <= cx + i; ++col) {
                    visit(col, row);
                }
            } else {
                visit(cx - i, row);
                visit(cx + i, row);
            }
        }
    }
    return best;
}

namespace {

// The distance below which a point lies on the boundary.
constexpr double kOnBoundary = 1e-9;

// How far from an edge's line or circle a point must lie, plus a part of the
// coordinates' magnitude, to be off the edge without measuring its distance:
// the rounding of that bound and of the distance itself stay far below the
// gap down to kOnBoundary at any magnitude.
double clear_gap(double magnitude) {
    return 1e-6 + 1e-12 * magnitude;
}

// Whether the point lies farther from the segment's line, and so from the
// segment, than the clear gap.
bool clearly_off_segment(const OutlineSegment& s, double x, double y) {
    const double dx = s.x1 - s.x0;
    const double dy = s.y1 - s.y0;
    // p and q are the two products of the cross product. They are kept apart because the rounding
    // of their difference depends on their sizes and not on the size of the difference.
    const double p = (x - s.x0) * dy;
    const double q = (y - s.y0) * dx;
    // |cross| / length is the distance from the line.
    const double off = std::abs(p - q) - 1e-14 * (std::abs(p) + std::abs(q));
    const double gap = clear_gap(std::abs(x) + std::abs(y) + std::abs(s.x0) + std::abs(s.y0) +
                                 std::abs(s.x1) + std::abs(s.y1));
    // Squares are compared to avoid a square root, so the sign of `off` must be checked first: a
    // negative value would pass once squared. A segment of zero length gives off = 0 and is left
    // to the measurement.
    return off > 0.0 && off * off > gap * gap * (dx * dx + dy * dy);
}

// Whether the point lies farther from the arc's circle, and so from the arc,
// than the clear gap.
bool clearly_off_arc(const CircularArc& a, double x, double y) {
    const double ux = x - a.center.x;
    const double uy = y - a.center.y;
    const double d = std::sqrt(ux * ux + uy * uy);
    const double gap = clear_gap(std::abs(x) + std::abs(y) + std::abs(a.center.x) +
                                 std::abs(a.center.y) + a.radius);
    // Counts points well inside the circle as off it, just like points outside. The answer false
    // proves nothing: the distance must then be measured.
    return std::abs(d - a.radius) - 1e-14 * (d + a.radius) > gap;
}

// on_boundary measured over every listed edge, as it was before the edges
// were turned away.
[[maybe_unused]] bool measured_on_boundary(const OutlineEdges& edges, const OutlineEdgeIndex& index,
                                           double x, double y) {
    // Serves only the assert in on_boundary, as a check that turning edges away early never
    // changes the answer. Without asserts it has no caller, hence the attribute.
    const auto& segments = edges.segments;
    const auto& arcs = edges.arcs;
    const auto [cx, cy] = index.cell_of(x, y);
    double best = kFar;
    for (const uint64_t e : index.edges_in(cx, cy)) {
        const double d = e < segments.size() ? segment_distance(segments[e], x, y)
                         : e - segments.size() < arcs.size()
                             ? arcs[e - segments.size()].distance_to_point(x, y)
                             : kFar;
        best = std::min(best, d);
    }
    return best < kOnBoundary;
}

}  // namespace

// Looks only into the cell that holds the point. This is complete only if the index was built with
// a margin above kOnBoundary, so that an edge just across a cell's border is listed here too;
// create uses 0.5.
bool OutlineEdges::on_boundary(const OutlineEdgeIndex& index, double x, double y) const {
    const auto [cx, cy] = index.cell_of(x, y);
    const auto list = index.edges_in(cx, cy);
    if (list.empty()) {
        return false;
    }
    // Most edges of a cell pass far from the point: those are turned away
    // by their line or circle before the distance (the arcs' takes an
    // arc tangent and the end points' sines and cosines) is measured.
    bool on = false;
    for (const uint64_t e : list) {
        if (e < segments.size()) {
            const OutlineSegment& s = segments[e];
            on = !clearly_off_segment(s, x, y) && segment_distance(s, x, y) < kOnBoundary;
        } else if (e - segments.size() < arcs.size()) {
            // Arcs by the polygon model's own distance, the one its point
            // location uses for the boundary.
            const CircularArc& a = arcs[e - segments.size()];
            on = !clearly_off_arc(a, x, y) && a.distance_to_point(x, y) < kOnBoundary;
        }
        if (on) {
            break;
        }
    }
    assert(on == measured_on_boundary(*this, index, x, y) &&
           "the turned-away edges are off the point");
    return on;
}

namespace {

// Whether the segment crosses the rectangle (not inverted): never when their
// boxes are apart.
bool segment_crosses_box(const OutlineSegment& s, double min_x, double min_y, double max_x,
                         double max_y) {
    if (std::fmax(s.x0, s.x1) < min_x || std::fmin(s.x0, s.x1) > max_x ||
        std::fmax(s.y0, s.y1) < min_y || std::fmin(s.y0, s.y1) > max_y) {
        return false;
    }
    // The start point covers a segment lying wholly inside the rectangle, which meets no side. The
    // end needs no test of its own: if only the end is inside, the segment passes through a side.
    return inside_rect(s.x0, s.y0, min_x, min_y, max_x, max_y) ||
           segments_meet(s.x0, s.y0, s.x1, s.y1, min_x, min_y, max_x, min_y) ||
           segments_meet(s.x0, s.y0, s.x1, s.y1, min_x, max_y, max_x, max_y) ||
           segments_meet(s.x0, s.y0, s.x1, s.y1, min_x, min_y, min_x, max_y) ||
           segments_meet(s.x0, s.y0, s.x1, s.y1, max_x, min_y, max_x, max_y);
}

// The same for an arc: never when its bounds and the rectangle are apart.
bool arc_crosses_box(const CircularArc& a, double min_x, double min_y, double max_x, double max_y) {
    const auto b = a.bounds();
    if (b.max_x < min_x || b.min_x > max_x || b.max_y < min_y || b.min_y > max_y) {
        return false;
    }
    // As with a segment, the start point finds an arc wholly inside. An arc that starts outside
    // has to pass a side to enter, and the four tests below look for that.
    const Vec2 s = a.point_at(a.start_angle);
    return inside_rect(s.x, s.y, min_x, min_y, max_x, max_y) ||
           arc_meets_side(a, min_y, min_x, max_x, false) ||
           arc_meets_side(a, max_y, min_x, max_x, false) ||
           arc_meets_side(a, min_x, min_y, max_y, true) ||
           arc_meets_side(a, max_x, min_y, max_y, true);
}

// Whether an edge crosses the rectangle, asking only the edges listed in the
// index cells it covers: an edge crosses it only where its box meets the
// rectangle, and a point of both lies in a cell that lists the edge (the
// edges are listed in every cell their boxes reach, grown by the index's
// margin) and that the rectangle covers, the cells being clamped alike. A
// rectangle over as many cells as there are edges asks every edge once.
bool edges_cross_box(const OutlineEdges& edges, const OutlineEdgeIndex& index, double min_x,
                     double min_y, double max_x, double max_y) {
    if (min_x > max_x || min_y > max_y) {
        return false;
    }
    // The corners are clamped to the grid, so a rectangle reaching beyond it covers the cells
    // along the border.
    const auto [c0, r0] = index.cell_of(min_x, min_y);
    const auto [c1, r1] = index.cell_of(max_x, max_y);
    const auto cells =
        static_cast<uint64_t>(int64_t{c1} - c0 + 1) * static_cast<uint64_t>(int64_t{r1} - r0 + 1);
    // A rectangle over 4 by 3 cells asks 12 lists; with 10 edges in all it is cheaper to test each
    // edge directly.
    if (cells >= edges.edge_count()) {
        return any_segment_crosses_box(edges.segments, min_x, min_y, max_x, max_y) ||
               any_arc_crosses_box(edges.arcs, min_x, min_y, max_x, max_y);
    }
    const size_t segments = edges.segments.size();
    for (int32_t row = r0; row <= r1; ++row) {
        for (int32_t col = c0; col <= c1; ++col) {
            // An edge listed in several of these cells may be tested more than once, which costs
            // time but cannot change the answer.
            for (const uint64_t e : index.edges_in(col, row)) {
                const bool crosses =
                    e < segments
                        ? segment_crosses_box(edges.segments[e], min_x, min_y, max_x, max_y)
                        : e - segments < edges.arcs.size() &&
                              arc_crosses_box(edges.arcs[e - segments], min_x, min_y, max_x, max_y);
                if (crosses) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

bool OutlineEdges::box_clear(const OutlineEdgeIndex& index, double min_x, double min_y,
                             double max_x, double max_y) const {
    if (edges_cross_box(*this, index, min_x, min_y, max_x, max_y)) {
        return false;
    }
    // The crossing test can miss an edge that runs just outside a corner, yet on_boundary counts
    // that corner as lying on it. Without this check classify_box could call a box outside
    // although contains accepts its corner voxel.
    return !on_boundary(index, min_x, min_y) && !on_boundary(index, max_x, min_y) &&
           !on_boundary(index, min_x, max_y) && !on_boundary(index, max_x, max_y);
}

bool any_segment_crosses_box(std::span<const OutlineSegment> segments, double min_x, double min_y,
                             double max_x, double max_y) {
    // An inverted rectangle holds no point, but its four sides would still be lines that a segment
    // can meet, so it is answered first.
    if (min_x > max_x || min_y > max_y) {
        return false;
    }
    return std::any_of(segments.begin(), segments.end(), [&](const OutlineSegment& s) {
        return segment_crosses_box(s, min_x, min_y, max_x, max_y);
    });
}

bool any_arc_crosses_box(std::span<const CircularArc> arcs, double min_x, double min_y,
                         double max_x, double max_y) {
    if (min_x > max_x || min_y > max_y) {
        return false;
    }
    return std::any_of(arcs.begin(), arcs.end(), [&](const CircularArc& a) {
        return arc_crosses_box(a, min_x, min_y, max_x, max_y);
    });
}

// Cuts the arc where it passes the top and bottom of its circle, so that each piece only rises or
// only falls and a row crosses it at most once. The pieces follow the arc from start to end.
std::vector<OutlineArcPiece> split_arc_monotone(const CircularArc& arc, double y_start,
                                                double y_end) {
    const double a0 = arc.start_angle;
    const double s = arc.sweep;
    const double mag = std::fabs(s);
    struct Point {
        double t;
        double y;
    };
    // t is the fraction of the sweep. The ends take the heights given by the caller instead of
    // heights from the angles, so the pieces join the neighbouring edges exactly.
    std::vector<Point> points{{0.0, y_start}, {1.0, y_end}};
    const double half_pi = std::numbers::pi / 2;
    // The angle travelled from the start to the top, as a fraction of the sweep. For a start of 0
    // and a sweep of π, the top is at 0.5 and the bottom at 1.5, which lies beyond the arc. A
    // sweep of zero gives an infinity or NaN, and both fail the range tests below.
    const double t_top = (s >= 0 ? wrap(half_pi - a0) : wrap(a0 - half_pi)) / mag;
    const double t_bottom = (s >= 0 ? wrap(3 * half_pi - a0) : wrap(a0 - 3 * half_pi)) / mag;
    // A top or bottom that falls on an end of the arc is left out: it would only cut off a piece
    // without height.
    if (t_top > 1e-9 && t_top < 0.999999999) {
        points.push_back({t_top, arc.center.y + arc.radius});
    }
    if (t_bottom > 1e-9 && t_bottom < 0.999999999) {
        points.push_back({t_bottom, arc.center.y - arc.radius});
    }
    // The top is added before the bottom, but the arc may reach the bottom first; the pieces are
    // made from neighbouring points and need them in the order of travel.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.t < b.t; });
    std::vector<OutlineArcPiece> pieces;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Point& p = points[i];
        const Point& q = points[i + 1];
        // A piece without height crosses no row, so it is dropped; the negated test drops NaN
        // heights too.
        if (!(std::fabs(q.y - p.y) > 1e-12)) {
            continue;
        }
        OutlineArcPiece piece;
        piece.cx = arc.center.x;
        piece.cy = arc.center.y;
        piece.radius = arc.radius;
        piece.y_min = std::fmin(p.y, q.y);
        piece.y_max = std::fmax(p.y, q.y);
        // Between two cuts the piece stays on one half of the circle, so its middle angle tells
        // which. For a start of 0 and a sweep of π, the middles are π/4 and 3π/4, giving side 1
        // and then −1.
        piece.side = std::cos(a0 + s * (p.t + q.t) / 2) >= 0 ? 1 : -1;
        // The same signs as for segments: in that half circle the first piece rises with +1 and
        // the second falls with −1, so a row through both sums to 0 left of them and to −1 between
        // them.
        piece.direction = q.y > p.y ? 1 : -1;
        pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace lib_voxel
