#pragma once
// Checked offsets and booleans of the spiral clearing: a geometry failure
// becomes the engine's error instead of a smaller region.

#include <span>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

[[nodiscard]] inline CamResult<lib_polygon::PolygonSet> offset_region(
    const lib_polygon::PolygonSet& set, double distance,
    const lib_polygon::OffsetOptions& options) {
    auto out = lib_polygon::polygon_offset(set, distance, options);
    if (!out) {
        return std::unexpected(CamError::from_polygon_error(out.error()));
    }
    return std::move(*out);
}

// One sweep with `a` as subject and `b` as clip under the non-zero rule.
[[nodiscard]] inline CamResult<lib_polygon::PolygonSet> boolean_regions(
    std::span<const lib_polygon::Polygon> a, std::span<const lib_polygon::Polygon> b,
    lib_polygon::BooleanOp op) {
    lib_polygon::Clipper clipper;
    clipper.add_paths(a, lib_polygon::PathRole::Subject);
    clipper.add_paths(b, lib_polygon::PathRole::Clip);
    auto out = lib_polygon::polygon_boolean_checked(clipper, op, lib_polygon::FillRule::NonZero);
    if (!out) {
        return std::unexpected(CamError::from_polygon_error(out.error()));
    }
    return std::move(*out);
}

[[nodiscard]] inline CamResult<lib_polygon::PolygonSet> intersect_regions(
    const lib_polygon::PolygonSet& a, const lib_polygon::PolygonSet& b) {
    return boolean_regions(a.polygons(), b.polygons(), lib_polygon::BooleanOp::Intersection);
}
[[nodiscard]] inline CamResult<lib_polygon::PolygonSet> unite_regions(
    const lib_polygon::PolygonSet& a, const lib_polygon::PolygonSet& b) {
    return boolean_regions(a.polygons(), b.polygons(), lib_polygon::BooleanOp::Union);
}
[[nodiscard]] inline CamResult<lib_polygon::PolygonSet> subtract_regions(
    const lib_polygon::PolygonSet& a, const lib_polygon::PolygonSet& b) {
    return boolean_regions(a.polygons(), b.polygons(), lib_polygon::BooleanOp::Difference);
}

// The absolute value of the summed signed areas.
inline double region_area(const lib_polygon::PolygonSet& set) {
    double sum = 0.0;
    for (const auto& p : set.polygons()) {
        sum += p.signed_area();
    }
    return std::abs(sum);
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
