#pragma once
// Closed rings with exact circular-arc edges.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/edge_geometry.hpp"
#include "lib_polygon/location.hpp"
#include "lib_polygon/once_cell.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

class TessellationBudget;

// What a polygon computes once, on the first query that needs any of it.
struct PolygonDerived {
    // One per edge, only when the polygon has active arcs; empty otherwise
    // (every edge is then the line between its vertices).
    std::vector<EdgeGeometry> edges;
    BoundingBox bounds;
    // Positive for counter-clockwise rings, in mm².
    double signed_area = 0.0;
};

// A closed ring: edge i runs from vertices[i] to vertices[(i + 1) mod n]; the
// first vertex is not repeated. The arc slots are either empty (all edges
// straight) or one per vertex. Immutable after construction.
class Polygon {
  public:
    // A polygon without arcs; fails below 2 vertices.
    [[nodiscard]] static std::expected<Polygon, PolygonError> create(std::vector<Vec2> vertices);
    // Fails below 2 vertices, then when the slot count differs from the
    // vertex count. An all-Straight slot list is stored empty.
    [[nodiscard]] static std::expected<Polygon, PolygonError> with_arcs(
        std::vector<Vec2> vertices, std::vector<EdgeArc> edge_arcs);
    // The counter-clockwise circle of four quarter arcs starting at angle 0.
    [[nodiscard]] static std::expected<Polygon, PolygonError> circle(double center_x,
                                                                     double center_y,
                                                                     double radius);
    // For the module's own producers, which guarantee the invariants: no
    // checks; flags computed, an all-Straight slot list dropped.
    static Polygon from_parts_unchecked(std::vector<Vec2> vertices, std::vector<EdgeArc> edge_arcs);

    Polygon(const Polygon&) = default;
    Polygon(Polygon&&) noexcept = default;
    Polygon& operator=(const Polygon&) = default;
    Polygon& operator=(Polygon&&) noexcept = default;

    const std::vector<Vec2>& vertices() const { return vertices_; }
    const std::vector<EdgeArc>& edge_arcs() const { return edge_arcs_; }
    bool has_active_arcs() const { return has_active_arcs_; }
    bool has_flattened_arcs() const { return has_flattened_arcs_; }
    // The slot of edge i (Straight when the list is empty or too short).
    EdgeArc edge_arc(size_t i) const {
        return i < edge_arcs_.size() ? edge_arcs_[i] : EdgeArc::straight();
    }

    const PolygonDerived& derived() const;
    // Empty unless the polygon has active arcs.
    std::span<const EdgeGeometry> edges() const { return derived().edges; }
    // Geometry of edge i, a Line when the polygon has no active arcs.
    EdgeGeometry edge(size_t i) const {
        const auto& e = derived().edges;
        return i < e.size() ? e[i] : EdgeGeometry::line();
    }
    const BoundingBox& bounds() const { return derived().bounds; }
    double signed_area() const { return derived().signed_area; }

    // The same ring run the other way; arc slots keep their form and centre
    // and invert their turning sense.
    Polygon reversed() const;
    // Counter-clockwise: reversed when the signed area is negative, else
    // returned unchanged (a zero-area ring included).
    Polygon into_ccw() &&;
    Polygon into_ccw() const& { return Polygon(*this).into_ccw(); }

    // Sum of the edges' crossings of the ray from (x, y) towards +x.
    int32_t winding_number(double x, double y) const;
    PointLocation locate_point(double x, double y, bool even_odd) const;
    // locate_point for each point, in one pass over the edges: an edge is
    // tested only against the points whose height its own spans, so many
    // points against a long ring cost about edges · log(points) instead of
    // edges · points.
    std::vector<PointLocation> locate_points(std::span<const Vec2> points, bool even_odd) const;
    // Whether (x, y) lies on edge i within the boundary tolerances.
    bool point_on_edge(size_t i, double x, double y) const;

    // Replaces every active arc edge by chords no longer than the given
    // length (built with the curve flattening routines).
    [[nodiscard]] std::expected<Polygon, PolygonError> flatten_arcs(double max_chord_length) const;
    // The same, counting the chords against a budget shared with other curves.
    [[nodiscard]] std::expected<Polygon, PolygonError> flatten_arcs(
        double max_chord_length, TessellationBudget& budget) const;

    friend bool operator==(const Polygon& a, const Polygon& b) {
        return a.vertices_ == b.vertices_ && a.edge_arcs_ == b.edge_arcs_;
    }

  private:
    Polygon() = default;

    std::vector<Vec2> vertices_;
    std::vector<EdgeArc> edge_arcs_;
    OnceCell<PolygonDerived> derived_;
    bool has_active_arcs_ = false;
    bool has_flattened_arcs_ = false;
};

}  // namespace lib_polygon
