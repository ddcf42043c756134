#include "rid_uri/part/part_transform.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "rid_uri/part/part_queries.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace rid_uri::part {
namespace {

constexpr double kHalfMax = 8.988465674311579e307;
constexpr double kDegreesToRadians = 0.017453292519943295;

constexpr std::array<std::pair<PivotAnchor, std::string_view>, 5> kAnchors{{
    {PivotAnchor::TopLeft, "TOP_LEFT"},
    {PivotAnchor::TopRight, "TOP_RIGHT"},
    {PivotAnchor::BottomLeft, "BOTTOM_LEFT"},
    {PivotAnchor::BottomRight, "BOTTOM_RIGHT"},
    {PivotAnchor::Center, "CENTER"},
}};

constexpr std::array<std::pair<FlipAxis, std::string_view>, 2> kAxes{{
    {FlipAxis::X, "X"},
    {FlipAxis::Y, "Y"},
}};

template <typename E, std::size_t N>
std::string_view name_in(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, text] : table) {
        if (v == value) {
            return text;
        }
    }
    return table[0].second;
}

template <typename E, std::size_t N>
std::optional<E> parse_in(const std::array<std::pair<E, std::string_view>, N>& table,
                          std::string_view text) {
    for (const auto& [v, t] : table) {
        if (t == text) {
            return v;
        }
    }
    return std::nullopt;
}

path::SegmentList map_segments(const path::SegmentList& segments, const PointMap& map,
                               bool reverse_turn) {
    path::SegmentList out;
    out.reserve(segments.size());
    for (const path::PathSegment& s : segments) {
        if (!s.is_arc()) {
            out.push_back(path::PathSegment::line(map(s.start), map(s.end)));
            continue;
        }
        const bool clockwise = s.sweep < 0.0;
        out.push_back(path::PathSegment::arc_from_end_points(
            map(s.start), map(s.end), map(s.center), reverse_turn ? !clockwise : clockwise));
    }
    return out;
}

path::BasePath rebuilt_plain(const path::Path& path, const PointMap& map, bool reverse_turn) {
    const path::SharedSegments segments = path.segments();
    return path::BasePath(
        path.id(), path.name(),
        std::make_shared<const path::SegmentList>(map_segments(*segments, map, reverse_turn)),
        path::copy_attributes(path.attributes()), path.closed());
}

// A dogbone path over the rebuilt base, or none when one cannot be made.
std::shared_ptr<path::DogbonePath> rebuilt_dogbone(const path::DogbonePath& source,
                                                   const PointMap& map, double length_factor,
                                                   bool reverse_turn) {
    path::PathPtr base = transform_part_path(source.base(), map, length_factor, reverse_turn);
    auto created = path::DogbonePath::create(std::move(base), source.style(),
                                             source.diameter() * length_factor, source.cut_side());
    if (!created) {
        return nullptr;
    }
    if (!(*created)->set_fillet_ratio(source.fillet_ratio())) {
        return nullptr;
    }
    // The user's corner selection follows the geometry: each marker moves
    // with the corner it picked, so the same corners stay relieved.
    std::vector<Point3D> corners = source.corners();
    if (!corners.empty()) {
        for (Point3D& corner : corners) {
            corner = map(corner);
        }
        (*created)->set_corners(std::move(corners));
    }
    return *created;
}

PathMap rebuild_all(const PathMap& input, const PointMap& map, double length_factor,
                    bool reverse_turn) {
    PathMap out;
    for (const auto& [id, path] : input) {
        path::PathPtr rebuilt = transform_part_path(path, map, length_factor, reverse_turn);
        const Uuid key = rebuilt->id();
        out.emplace(key, std::move(rebuilt));
    }
    return out;
}

}  // namespace

std::string_view wire_name(PivotAnchor anchor) {
    return name_in(kAnchors, anchor);
}
std::optional<PivotAnchor> parse_pivot_anchor(std::string_view wire) {
    return parse_in(kAnchors, wire);
}
std::string_view wire_name(FlipAxis axis) {
    return name_in(kAxes, axis);
}
std::optional<FlipAxis> parse_flip_axis(std::string_view wire) {
    return parse_in(kAxes, wire);
}

double midpoint(double p, double q) {
    if (std::fabs(p) <= kHalfMax && std::fabs(q) <= kHalfMax) {
        return (p + q) * 0.5;
    }
    return p * 0.5 + q * 0.5;
}

Vec2 resolve_pivot(const Pivot& pivot, const BoundingBox& box) {
    if (!pivot.anchor) {
        return {pivot.x, pivot.y};
    }
    switch (*pivot.anchor) {
        case PivotAnchor::TopLeft:
            return {box.min_x, box.max_y};
        case PivotAnchor::TopRight:
            return {box.max_x, box.max_y};
        case PivotAnchor::BottomLeft:
            return {box.min_x, box.min_y};
        case PivotAnchor::BottomRight:
            return {box.max_x, box.min_y};
        case PivotAnchor::Center:
            break;
    }
    return {midpoint(box.min_x, box.max_x), midpoint(box.min_y, box.max_y)};
}

ModifierMatrix ModifierMatrix::of(const TransformParams& params, Vec2 pivot) {
    const double theta = params.rotation * kDegreesToRadians;
    const double cos_t = std::cos(theta);
    const double sin_t = std::sin(theta);
    const double s = params.scale;
    ModifierMatrix m;
    m.a = s * cos_t;
    m.b = s * sin_t;
    m.c = sin_t * (-s);
    m.d = m.a;
    m.e = params.translate_x + (pivot.x - (pivot.x * m.a + pivot.y * m.c));
    m.f = params.translate_y + (pivot.y - (pivot.x * m.b + pivot.y * m.d));
    m.scale = s;
    m.translate_z = params.translate_z;
    return m;
}

Point3D ModifierMatrix::apply(const Point3D& p) const {
    return {e + (a * p.x + c * p.y), f + (b * p.x + d * p.y), translate_z + scale * p.z};
}

Point3D flip_point(FlipAxis axis, Vec2 pivot, const Point3D& p) {
    if (axis == FlipAxis::X) {
        return {p.x, (pivot.y + pivot.y) - p.y, p.z};
    }
    return {(pivot.x + pivot.x) - p.x, p.y, p.z};
}

path::PathPtr transform_part_path(const path::PathPtr& path, const PointMap& map,
                                  double length_factor, bool reverse_turn) {
    if (const path::DogbonePath* dogbone = path->as_dogbone()) {
        if (auto rebuilt = rebuilt_dogbone(*dogbone, map, length_factor, reverse_turn)) {
            return rebuilt;
        }
    }
    return std::make_shared<path::BasePath>(rebuilt_plain(*path, map, reverse_turn));
}

path::BasePath flip_path(const path::Path& path, FlipAxis axis, Vec2 centre) {
    return rebuilt_plain(
        path, [axis, centre](const Point3D& p) { return flip_point(axis, centre, p); }, true);
}

PathMap transform_paths(const PathMap& input, const TransformParams& params) {
    const Vec2 pivot = resolve_pivot(params.pivot, part_bounds(input));
    const ModifierMatrix m = ModifierMatrix::of(params, pivot);
    return rebuild_all(
        input, [m](const Point3D& p) { return m.apply(p); }, params.scale, false);
}

PathMap flip_paths(const PathMap& input, const FlipParams& params) {
    const Vec2 pivot = resolve_pivot(params.pivot, part_bounds(input));
    const FlipAxis axis = params.axis;
    return rebuild_all(
        input, [axis, pivot](const Point3D& p) { return flip_point(axis, pivot, p); }, 1.0, true);
}

}  // namespace rid_uri::part
