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

// The largest magnitude of a coordinate, arc centre or distance that
// offsetting takes: its joins square differences of coordinates moved by the
// distance, which stay finite up to about 1e154.
inline constexpr double kMaxOffsetMagnitude = 1e150;

// "<what> is beyond 1e150 in magnitude (<value>), where offsetting overflows".
std::optional<PolygonError> check_offset_range(std::string_view what, double value);
// Every vertex and active arc centre of the rings, named as check_finite
// names them.
std::optional<PolygonError> check_offset_range(std::span<const Polygon> polygons);
std::optional<PolygonError> check_offset_range(std::span<const Vec2> points, std::string_view what);

}  // namespace lib_polygon::detail
