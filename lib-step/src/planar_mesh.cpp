#include "lib_step/planar_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib_polygon/triangulate.hpp"

namespace lib_step {
namespace {

using lib_polygon::BoundingBox;
using lib_polygon::EarClipper;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

// Box of the points; unlike BoundingBox::include a NaN coordinate makes its
// axis NaN, so that the grids degrade to single cells instead of misplacing
// points.
struct Extent {
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();

    static double lower(double a, double b) {
        return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b);
    }
    static double upper(double a, double b) {
        return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b);
    }

    void include(Vec2 p) {
        min_x = lower(min_x, p.x);
        min_y = lower(min_y, p.y);
        max_x = upper(max_x, p.x);
        max_y = upper(max_y, p.y);
    }
    BoundingBox box() const { return {min_x, min_y, max_x, max_y}; }
};

double shoelace(std::span<const Vec2> ring) {
    double sum = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2.0;
}

StepResult<Polygon> flatten_ring(const Polygon& ring, double max_chord_length) {
    auto flat = ring.flatten_arcs(max_chord_length);
    if (!flat) {
        return std::unexpected(StepError::invalid_argument(flat.error().to_string()));
    }
    return std::move(*flat);
}

uint32_t grid_id(size_t i) {
    return i >= lib_polygon::EdgeGrid::kNone ? lib_polygon::EdgeGrid::kNone
                                             : static_cast<uint32_t>(i);
}

// Unlinks repeated points and flat corners from the stall vertex on, until a
// whole circuit removes nothing or one vertex is left; returns where it stopped.
size_t filter_degenerate(EarClipper& clipper, size_t stall) {
    size_t start = stall;
    size_t p = stall;
    while (true) {
        const size_t prev = clipper.prev[p];
        const size_t next = clipper.next[p];
        if (next == p) {
            return p;
        }
        const Vec2 a = clipper.points[prev];
        const Vec2 b = clipper.points[p];
        const Vec2 c = clipper.points[next];
        const bool duplicate = b == c;
        const bool flat = lib_polygon::cross(b - a, c - a) == 0.0;
        if (duplicate || flat) {
            clipper.next[prev] = next;
            clipper.prev[next] = prev;
            clipper.removed[p] = true;
            p = prev;
            start = prev;
            continue;
        }
        p = next;
        if (p == start) {
            return p;
        }
    }
}

}  // namespace

StepResult<FlatFace> PlanarFace::flatten(double max_chord_length) const {
    auto flat_outer = flatten_ring(outer, max_chord_length);
    if (!flat_outer)
        return std::unexpected(flat_outer.error());
    FlatFace result{flat_outer->signed_area() < 0 ? flat_outer->reversed() : std::move(*flat_outer),
                    {}};
    result.holes.reserve(holes.size());
    for (const Polygon& hole : holes) {
        auto flat = flatten_ring(hole, max_chord_length);
        if (!flat)
            return std::unexpected(flat.error());
        result.holes.push_back(flat->signed_area() > 0 ? flat->reversed() : std::move(*flat));
    }
    return result;
}

std::vector<PlaneTriangle> triangulate_polygon(std::span<const Vec2> outer,
                                               std::span<const Polygon> holes) {
    std::vector<PlaneTriangle> triangles;
    if (outer.empty()) {
        return triangles;
    }
    std::vector<std::span<const Vec2>> kept;
    for (const Polygon& h : holes) {
        if (h.vertices().size() >= 3)
            kept.emplace_back(h.vertices());
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](std::span<const Vec2> a, std::span<const Vec2> b) {
                         return lib_polygon::hole_precedes(a, b);
                     });

    Extent extent;
    uint64_t expected = outer.size();
    for (const Vec2& p : outer)
        extent.include(p);
    for (const auto& h : kept) {
        for (const Vec2& p : h)
            extent.include(p);
        expected += h.size() + 2;
    }
    expected = std::clamp<uint64_t>(expected, 1, 4294967295ull);
    const BoundingBox box = extent.box();
    const double w = box.max_x - box.min_x;
    const double h = box.max_y - box.min_y;

    std::vector<Vec2> merged;
    {
        lib_polygon::BridgedRing ring;
        const size_t n = outer.size();
        ring.points.assign(outer.begin(), outer.end());
        ring.prev.resize(n);
        ring.next.resize(n);
        for (size_t i = 0; i < n; ++i) {
            ring.prev[i] = (i + n - 1) % n;
            ring.next[i] = (i + 1) % n;
        }
        ring.edges = lib_polygon::EdgeGrid::sized(box, static_cast<size_t>(expected));
        ring.vertices = lib_polygon::EdgeGrid::sized(box, static_cast<size_t>(expected));
        ring.epsilon = 1e-9 * std::max(w, h);
        for (size_t i = 0; i < n; ++i) {
            ring.vertices.insert(outer[i].x, outer[i].y, outer[i].x, outer[i].y, grid_id(i));
        }
        for (size_t i = 0; i < n; ++i) {
            ring.register_edge(i);
        }
        std::vector<Vec2> reversed;
        for (const auto& hole : kept) {
            if (shoelace(hole) > 0) {
                reversed.assign(hole.rbegin(), hole.rend());
                ring.bridge_hole(reversed);
            } else {
                ring.bridge_hole(hole);
            }
        }
        size_t i = 0;
        do {
            merged.push_back(ring.points[i]);
            i = ring.next[i];
        } while (i != 0 && i < ring.points.size() && merged.size() < ring.points.size());
    }
    if (merged.size() < 3) {
        return triangles;
    }

    const size_t n = merged.size();
    EarClipper clipper;
    clipper.prev.resize(n);
    clipper.next.resize(n);
    for (size_t i = 0; i < n; ++i) {
        clipper.prev[i] = (i + n - 1) % n;
        clipper.next[i] = (i + 1) % n;
    }
    clipper.removed.assign(n, false);
    if (n >= 81) {
        Extent own;
        for (const Vec2& p : merged)
            own.include(p);
        lib_polygon::EdgeGrid grid =
            lib_polygon::EdgeGrid::sized(own.box(), std::min<size_t>(n, 4294967295ull));
        for (size_t i = 0; i < n; ++i) {
            grid.insert(merged[i].x, merged[i].y, merged[i].x, merged[i].y, grid_id(i));
        }
        clipper.vertices = std::move(grid);
    }
    clipper.points = std::move(merged);

    if (const auto stall = clipper.clip_ears(0)) {
        const size_t resume = filter_degenerate(clipper, *stall);
        clipper.clip_ears(resume);
    }
    triangles.reserve(clipper.triangles.size());
    for (const auto& [a, b, c] : clipper.triangles) {
        triangles.push_back({clipper.points[a], clipper.points[b], clipper.points[c]});
    }
    return triangles;
}

void append_wall_triangles(std::vector<lib_mesh::Triangle>& out, const PlanarFace& face,
                           double sign, std::span<const Vec2> ring, double depth) {
    const double h0 = sign * 0.0;
    const double h1 = sign * depth;
    const lib_mesh::Vec3 y_axis = face.normal.cross(face.x_axis);
    const auto w = [&](Vec2 p, double h) {
        return face.origin + p.x * face.x_axis + p.y * y_axis + h * face.normal;
    };
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2 p = ring[i];
        const Vec2 q = ring[(i + 1) % n];
        out.push_back({w(p, h0), w(q, h1), w(q, h0)});
        out.push_back({w(p, h0), w(p, h1), w(q, h1)});
    }
}

}  // namespace lib_step
