#pragma once
// Refusal of non-finite numbers at the module's public entry points: a NaN or
// an infinity in a vertex, arc centre, distance or width would hang the sweep
// or come back as NaN points.

#include <cmath>
#include <optional>
#include <span>
#include <string_view>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon::detail {

inline bool is_finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// "<what> is not finite (<value>)".
PolygonError not_finite(std::string_view what, double value);
PolygonError not_finite(std::string_view what, Vec2 point);

std::optional<PolygonError> check_finite(std::string_view what, double value);
std::optional<PolygonError> check_finite(std::string_view what, Vec2 point);
// Every vertex and active arc centre of one ring; `ring`, when given,
// numbers it in the message.
std::optional<PolygonError> check_finite(const Polygon& polygon,
                                         std::optional<size_t> ring = std::nullopt);
std::optional<PolygonError> check_finite(std::span<const Polygon> polygons);
std::optional<PolygonError> check_finite(std::span<const Vec2> points, std::string_view what);

}  // namespace lib_polygon::detail
