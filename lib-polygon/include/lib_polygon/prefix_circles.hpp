#pragma once
// Least-squares circles of several runs that share their first point, each
// as fit_circle gives it. A caller that tries span after span from one point
// (the arc refit) fits them a few at a time: the runs' centroid sums are one
// running sum, and their sums about the centroids are taken side by side.

#include <cstddef>
#include <expected>
#include <span>

#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

// out[k] = fit_circle(points.first(counts[k])), bit for bit, for every k.
// counts and out are of one size; no count exceeds points.size().
void fit_prefix_circles(std::span<const Vec2> points, std::span<const std::size_t> counts,
                        std::span<std::expected<Circle, PolygonError>> out);

}  // namespace lib_polygon
