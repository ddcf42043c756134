#pragma once
// The geometry of part modifiers: pivots resolved against the input's box,
// the affine map of a transform, the mirror of a flip, and every path of a
// part rebuilt through one of them. Rebuilt paths keep the ids, names,
// closed flags and attributes of their sources.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/part/part_queries.hpp"

namespace rid_uri::part {

using lib_polygon::Vec2;

// Anchors on the input's bounding box, y pointing up, in their stored order.
enum class PivotAnchor : uint8_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
    Center = 4
};

// "TOP_LEFT", ..., "CENTER".
std::string_view wire_name(PivotAnchor anchor);
std::optional<PivotAnchor> parse_pivot_anchor(std::string_view wire);

// The point a modifier works about: an anchor that follows the geometry, or
// a custom point in the layer's input coordinates.
struct Pivot {
    std::optional<PivotAnchor> anchor = PivotAnchor::Center;
    double x = 0.0;
    double y = 0.0;

    static Pivot anchored(PivotAnchor anchor) { return Pivot{anchor, 0.0, 0.0}; }
    static Pivot custom(double x, double y) { return Pivot{std::nullopt, x, y}; }
    bool is_custom() const { return !anchor.has_value(); }

    friend bool operator==(const Pivot&, const Pivot&) = default;
};

struct TransformParams {
    Pivot pivot;
    double translate_x = 0.0;
    double translate_y = 0.0;
    // Added to every Z after scaling.
    double translate_z = 0.0;
    // Uniform, greater than zero.
    double scale = 1.0;
    // Degrees, counter-clockwise.
    double rotation = 0.0;

    friend bool operator==(const TransformParams&, const TransformParams&) = default;
};

// X mirrors across the line through the pivot parallel to the X axis (Y is
// negated about the pivot); Y across the one parallel to the Y axis.
enum class FlipAxis : uint8_t { X = 0, Y = 1 };

std::string_view wire_name(FlipAxis axis);
std::optional<FlipAxis> parse_flip_axis(std::string_view wire);

struct FlipParams {
    Pivot pivot;
    FlipAxis axis = FlipAxis::X;

    friend bool operator==(const FlipParams&, const FlipParams&) = default;
};

// (p + q) / 2 without overflow.
double midpoint(double p, double q);

// The pivot's point: a custom point as given, an anchor on the box.
Vec2 resolve_pivot(const Pivot& pivot, const BoundingBox& box);

// The affine map of a transform about a resolved pivot: x' = e + (a x + c y),
// y' = f + (b x + d y), z' = translate_z + scale z.
struct ModifierMatrix {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
    double scale = 1.0;
    double translate_z = 0.0;

    static ModifierMatrix of(const TransformParams& params, Vec2 pivot);
    Point3D apply(const Point3D& p) const;
};

// The mirror of a flip about a resolved pivot; Z never changes.
Point3D flip_point(FlipAxis axis, Vec2 pivot, const Point3D& p);

using PointMap = std::function<Point3D(const Point3D&)>;

// One path rebuilt through a point map. Arcs are derived from their mapped
// points, keeping their turn or, for a mirror, reversing it. A dogbone path
// becomes a dogbone path over its rebuilt base with its diameter times
// `length_factor`, its fillet ratio and its corner markers mapped the same
// way; when that cannot be built it becomes a plain path of its relieved
// segments.
path::PathPtr transform_part_path(const path::PathPtr& path, const PointMap& map,
                                  double length_factor, bool reverse_turn);

// The mirror of one path: with axis Y every x becomes 2 cx - x, with axis X
// every y becomes 2 cy - y; arcs reverse their turn. Same id, name, closed
// flag and attributes.
path::BasePath flip_path(const path::Path& path, FlipAxis axis, Vec2 centre);

// Every path of the input rebuilt by the transform, pivot resolved against
// the input's box.
PathMap transform_paths(const PathMap& input, const TransformParams& params);
// Every path of the input mirrored, pivot resolved against the input's box.
PathMap flip_paths(const PathMap& input, const FlipParams& params);

}  // namespace rid_uri::part
