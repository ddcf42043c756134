#pragma once
// Plane maps of DXF geometry: the affine maps that carry a block's pieces
// to where an INSERT places them, and an entity's own coordinate system
// (the plane its extrusion direction names) to the drawing's plan view.

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <string>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/flatten.hpp"
#include "rid_uri/loader/dxf_import.hpp"

namespace rid_uri::loader {

// An affine map (x, y) → (a·x + c·y + e, b·x + d·y + f).
struct DxfAffine {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double e = 0;
    double f = 0;

    lib_polygon::Vec2 apply(lib_polygon::Vec2 p) const {
        return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
    }
    double determinant() const { return a * d - b * c; }
    // Whether circles stay circles: a rotation and a uniform scale, mirrored
    // or not.
    bool conformal() const {
        const double size = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
        const double within = 1e-12 * size;
        return (std::fabs(a - d) <= within && std::fabs(b + c) <= within) ||
               (std::fabs(a + d) <= within && std::fabs(b - c) <= within);
    }
    // The most the map stretches a length: its largest singular value.
    double stretch() const {
        const double p = a * a + b * b + c * c + d * d;
        const double q = determinant();
        return std::sqrt((p + std::sqrt(std::max(0.0, p * p - 4.0 * q * q))) / 2.0);
    }
};

// outer ∘ inner: inner applied first.
DxfAffine compose(const DxfAffine& outer, const DxfAffine& inner);

// A point through `m`, checked as drawn coordinates are.
[[nodiscard]] std::expected<lib_polygon::Vec2, std::string> placed_point(const DxfAffine& m,
                                                                         lib_polygon::Vec2 p);

// The path through `m`: vertices and arc centres mapped where circles stay
// circles (an arc turning the other way where `m` mirrors), each arc
// refitted to its ellipse within 0.01 mm otherwise.
[[nodiscard]] std::expected<lib_polygon::FittedPath, std::string> map_dxf_path(
    const lib_polygon::FittedPath& path, const DxfAffine& m,
    lib_polygon::TessellationBudget& budget);

// A unit direction in the drawing's space.
struct DxfDirection {
    double x = 0;
    double y = 0;
    double z = 1;
};

// The entity's extrusion direction (groups 210, 220, 230) made unit
// length; none where it is +Z, the default, or names no direction (all
// zero). Refuses a value that is not a number or not finite.
[[nodiscard]] std::expected<std::optional<DxfDirection>, std::string> dxf_extrusion(
    const DxfEntity& entity);

// The map from the plane coordinates of an entity drawn in its own
// coordinate system (ARC, CIRCLE, LWPOLYLINE, 2-D POLYLINE, INSERT: their
// points lie in the plane normal to the extrusion direction, groups 210,
// 220 and 230, at the elevation of group 38 or 30) to the plan view of the
// drawing, by the arbitrary axis rule of the format; none where the
// extrusion is the plan's own +Z (or names no direction). An extrusion of
// −Z, which mirroring in a drawing program writes, mirrors X exactly.
// Lengths are in millimetres (`scale` per drawing unit). Refuses a value
// that is not a number.
[[nodiscard]] std::expected<std::optional<DxfAffine>, std::string> dxf_entity_plane(
    const DxfEntity& entity, double scale);

}  // namespace rid_uri::loader
