#pragma once
// Fitting exact geometry to point runs: lines and circular arcs through a
// subset of the points within a tolerance, and least-squares and
// three-point circles.

#include <expected>
#include <span>
#include <vector>

#include "lib_polygon/polygon.hpp"

namespace lib_polygon {

// A path of straight edges and exact arcs. Slot k describes the edge from
// vertex k to vertex k + 1; the last slot describes the closing edge of a
// closed path and is straight for an open one. Slots are only Straight or
// Active. Every vertex is one of the fitted input points, never moved.
struct FittedPath {
    std::vector<Vec2> vertices;
    std::vector<EdgeArc> edge_arcs;
};

// Replaces a densely sampled run by lines and arcs within `tolerance` (mm).
// Arcs span at least four points, turn at most half a turn and bow at least
// 0.1 mm from their chord.
[[nodiscard]] std::expected<FittedPath, PolygonError> fit_arcs(std::span<const Vec2> points,
                                                               double tolerance, bool closed);

// fit_arcs of a closed ring, as a polygon.
[[nodiscard]] std::expected<Polygon, PolygonError> fit_closed_polygon(std::span<const Vec2> points,
                                                                      double tolerance);

// Algebraic least-squares circle through three or more points.
[[nodiscard]] std::expected<Circle, PolygonError> fit_circle(std::span<const Vec2> points);

// The circumcircle of three points.
[[nodiscard]] std::expected<Circle, PolygonError> circle_through_points(Vec2 a, Vec2 b, Vec2 c);

}  // namespace lib_polygon
