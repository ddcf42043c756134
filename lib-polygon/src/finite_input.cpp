/*
 * Builds the refusals for numbers the module does not take: first non-finite values, then
 * magnitudes too large for offsetting. Each check returns nothing when its input passes, or an
 * error that names the first offender and its value. Single values and lists end in the same
 * message builders, and text is formatted only once a value has failed.
 */
#include "finite_input.hpp"

#include <cmath>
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
    // The ring's name only for the message (most rings are finite).
    const auto of_ring = [&] { return ring ? fmt::format(" of ring {}", *ring) : std::string(); };
    const auto& v = polygon.vertices();
    for (size_t i = 0; i < v.size(); ++i) {
        // Vertex i is tested before the arc centre of edge i, so when both are bad the message
        // names the vertex.
        if (!is_finite(v[i])) {
            return not_finite(fmt::format("vertex {}{}", i, of_ring()), v[i]);
        }
        const EdgeArc a = polygon.edge_arc(i);
        // The centre stored for a straight edge is not looked at, whatever it holds.
        if (!a.is_straight() && !is_finite(a.center)) {
            return not_finite(fmt::format("arc centre of edge {}{}", i, of_ring()), a.center);
        }
    }
    return std::nullopt;
}

std::optional<PolygonError> check_finite(std::span<const Polygon> polygons) {
    for (size_t r = 0; r < polygons.size(); ++r) {
        // The index doubles as the ring's number: a NaN in the second vertex of the first polygon
        // is reported as vertex 1 of ring 0.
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

namespace {

// The limit itself passes. An infinity is beyond it, but a NaN compares false and counts as
// within, so this test does not replace check_finite.
bool beyond_offset_range(double value) {
    return std::fabs(value) > kMaxOffsetMagnitude;
}

bool beyond_offset_range(Vec2 p) {
    return beyond_offset_range(p.x) || beyond_offset_range(p.y);
}

// Takes the value as text already formatted, so that a single number and a point share one
// wording.
PolygonError out_of_offset_range(std::string_view what, std::string_view value) {
    return PolygonError::invalid_argument(
        fmt::format("{} is beyond {} in magnitude ({}), where offsetting overflows", what,
                    lib_base::format_shortest(kMaxOffsetMagnitude), value));
}

PolygonError out_of_offset_range(std::string_view what, Vec2 p) {
    // The formatted temporary lives until the end of the full expression, by which time the
    // message has been built from the view of it.
    return out_of_offset_range(what, fmt::format("{}, {}", lib_base::format_shortest(p.x),
                                                 lib_base::format_shortest(p.y)));
}

}  // namespace

std::optional<PolygonError> check_offset_range(std::string_view what, double value) {
    if (!beyond_offset_range(value)) {
        return std::nullopt;
    }
    return out_of_offset_range(what, lib_base::format_shortest(value));
}

std::optional<PolygonError> check_offset_range(std::span<const Polygon> polygons) {
    for (size_t r = 0; r < polygons.size(); ++r) {
        const auto& v = polygons[r].vertices();
        for (size_t i = 0; i < v.size(); ++i) {
            if (beyond_offset_range(v[i])) {
                return out_of_offset_range(fmt::format("vertex {} of ring {}", i, r), v[i]);
            }
            const EdgeArc a = polygons[r].edge_arc(i);
            // The centre of a nearly flat arc can lie far beyond both its ends, so vertices within
            // range do not vouch for it.
            if (!a.is_straight() && beyond_offset_range(a.center)) {
                return out_of_offset_range(fmt::format("arc centre of edge {} of ring {}", i, r),
                                           a.center);
            }
        }
    }
    return std::nullopt;
}

std::optional<PolygonError> check_offset_range(std::span<const Vec2> points,
                                               std::string_view what) {
    for (size_t i = 0; i < points.size(); ++i) {
        if (beyond_offset_range(points[i])) {
            return out_of_offset_range(fmt::format("{} {}", what, i), points[i]);
        }
    }
    return std::nullopt;
}

}  // namespace lib_polygon::detail
