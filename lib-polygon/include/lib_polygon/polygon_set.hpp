#pragma once
// Flat lists of rings: counter-clockwise rings are outer boundaries,
// clockwise rings holes, with no nesting.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/edge_grid.hpp"
#include "lib_polygon/location.hpp"
#include "lib_polygon/once_cell.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_error.hpp"

namespace lib_polygon {

class PolygonSet {
  public:
    PolygonSet() = default;
    explicit PolygonSet(std::vector<Polygon> polygons) : polygons_(std::move(polygons)) {}

    const std::vector<Polygon>& polygons() const { return polygons_; }
    bool empty() const { return polygons_.empty(); }
    size_t size() const { return polygons_.size(); }

    // Union of the polygons' bounds; (0, 0, 0, 0) for an empty set.
    const BoundingBox& bounds() const;

    // Sum of the polygons' winding numbers; 0 at a non-finite point.
    int32_t winding_number(double x, double y) const;
    // Outside for a non-finite point; the checked form refuses it with
    // InvalidArgument.
    PointLocation locate_point(double x, double y, FillRule rule) const;
    [[nodiscard]] std::expected<PointLocation, PolygonError> locate_point_checked(
        double x, double y, FillRule rule) const;

    // The set's grid, built on the first query.
    const PolygonGrid& grid() const;
    static PolygonGrid build_grid(std::span<const Polygon> polygons);

    // Booleans against a slice of polygons under the non-zero rule. The
    // plain forms return whatever the sweep built; the checked forms fail
    // with Degenerate when the sweep could not complete, so that a truncated
    // region is never taken for the answer.
    PolygonSet difference(std::span<const Polygon> clip) const;
    PolygonSet intersection(std::span<const Polygon> clip) const;
    [[nodiscard]] std::expected<PolygonSet, PolygonError> difference_checked(
        std::span<const Polygon> clip) const;
    [[nodiscard]] std::expected<PolygonSet, PolygonError> intersection_checked(
        std::span<const Polygon> clip) const;

    // The pieces (start, end) of the segment p0–p1 that lie in the region,
    // ordered from p0 (built with the line clipping routines). No pieces for
    // a non-finite end; the checked form refuses it with InvalidArgument.
    std::vector<std::pair<Vec2, Vec2>> clip_line(Vec2 p0, Vec2 p1, FillRule rule) const;
    [[nodiscard]] std::expected<std::vector<std::pair<Vec2, Vec2>>, PolygonError> clip_line_checked(
        Vec2 p0, Vec2 p1, FillRule rule) const;
    // One set per outer ring with the holes inside it (built with the
    // island routines).
    std::vector<PolygonSet> islands() const;

  private:
    std::vector<Polygon> polygons_;
    OnceCell<BoundingBox> bounds_;
    OnceCell<PolygonGrid> grid_;
};

}  // namespace lib_polygon
