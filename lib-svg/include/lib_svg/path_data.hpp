#pragma once
// SVG path data ("d") as millimetre outlines of straight edges and exact
// arcs: every point is mapped through the element's transform while the
// outline is built, curves are flattened and refitted in millimetres, and
// circular arcs stay exact wherever the transform keeps circles circular.

#include <array>
#include <expected>
#include <string_view>
#include <vector>

#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/flatten.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/vec2.hpp"
#include "lib_svg/svg_error.hpp"

namespace lib_svg {

// An affine transform [a, b, c, d, e, f]: (x, y) maps to
// (a·x + c·y + e, b·x + d·y + f).
struct SvgMatrix {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double e = 0;
    double f = 0;

    lib_polygon::Vec2 apply(lib_polygon::Vec2 p) const {
        return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
    }
    // Every entry divided by `s`.
    SvgMatrix divided(double s) const { return {a / s, b / s, c / s, d / s, e / s, f / s}; }
};

struct SvgTransformContext {
    // Maps user space to millimetres (already divided by the user units per mm).
    SvgMatrix matrix;
    // Arc-fitting tolerance, mm.
    double tolerance = 0.005;
    // Deviation allowed when flattening in user space before mapping.
    double flatten_tolerance = 0.00125;
    // The matrix maps circles to circles.
    bool conformal = true;
    // The matrix mirrors.
    bool flips = false;

    static SvgTransformContext create(const SvgMatrix& matrix, double tolerance);
};

// One subpath: slot i is the edge from vertex i to vertex i + 1 (Straight
// for a line), the last slot straight. A subpath ended by Z repeats its first
// vertex at the end. Every subpath has at least one edge.
struct SvgSubpath {
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<lib_polygon::EdgeArc> edge_arcs;
    bool closed = false;
};

// Malformed data is not a failure (unknown characters separate numbers,
// incomplete groups are ignored); failures come from the geometry services.
[[nodiscard]] std::expected<std::vector<SvgSubpath>, SvgError> parse_svg_path_data(
    std::string_view data, const SvgTransformContext& context);
// The same, counting every flattening against a budget shared by the import.
[[nodiscard]] std::expected<std::vector<SvgSubpath>, SvgError> parse_svg_path_data(
    std::string_view data, const SvgTransformContext& context,
    lib_polygon::TessellationBudget& budget);

// Flattens in user space within the context's flatten tolerance, then maps.
[[nodiscard]] std::expected<std::vector<lib_polygon::Vec2>, SvgError> flatten_elliptical_arc(
    const lib_polygon::EllipticalArc& arc, const SvgTransformContext& context,
    lib_polygon::TessellationBudget& budget);

// InvalidArgument carrying the geometry error's display text.
SvgError svg_error_from_polygon(const lib_polygon::PolygonError& error);

}  // namespace lib_svg
