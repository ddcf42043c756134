#include "finite_input.hpp"

#include <string>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

namespace lib_polygon::detail {

PolygonError not_finite(std::string_view what, double value) {
    return PolygonError::invalid_argument(
        fmt::format("{} is not finite ({})", what, lib_base::format_shortest(value)));
}

PolygonError not_finite(std::string_view what, Vec2 point) {
    return PolygonError::invalid_argument(fmt::format("{} is not finite ({}, {})", what,
                                                      lib_base::format_shortest(point.x),
                                                      lib_base::format_shortest(point.y)));
}

std::optional<PolygonError> check_finite(std::string_view what, double value) {
    if (std::isfinite(value)) {
        return std::nullopt;
    }
    return not_finite(what, value);
}

std::optional<PolygonError> check_finite(std::string_view what, Vec2 point) {
    if (is_finite(point)) {
        return std::nullopt;
    }
    return not_finite(what, point);
}

std::optional<PolygonError> check_finite(const Polygon& polygon, std::optional<size_t> ring) {
    const std::string of_ring = ring ? fmt::format(" of ring {}", *ring) : std::string();
    const auto& v = polygon.vertices();
    for (size_t i = 0; i < v.size(); ++i) {
        if (!is_finite(v[i])) {
            return not_finite(fmt::format("vertex {}{}", i, of_ring), v[i]);
        }
        const EdgeArc a = polygon.edge_arc(i);
        if (!a.is_straight() && !is_finite(a.center)) {
            return not_finite(fmt::format("arc centre of edge {}{}", i, of_ring), a.center);
        }
    }
    return std::nullopt;
}

std::optional<PolygonError> check_finite(std::span<const Polygon> polygons) {
    for (size_t r = 0; r < polygons.size(); ++r) {
        if (auto e = check_finite(polygons[r], r)) {
            return e;
        }
    }
    return std::nullopt;
}

std::optional<PolygonError> check_finite(std::span<const Vec2> points, std::string_view what) {
    for (size_t i = 0; i < points.size(); ++i) {
        if (!is_finite(points[i])) {
            return not_finite(fmt::format("{} {}", what, i), points[i]);
        }
    }
    return std::nullopt;
}

}  // namespace lib_polygon::detail
