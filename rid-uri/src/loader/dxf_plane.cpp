#include "loader/dxf_plane.hpp"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/flatten.hpp"
#include "loader/dxf_entities.hpp"

namespace rid_uri::loader {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::FittedPath;
using lib_polygon::Vec2;

// An arc under unequal scales: flattened within this of its ellipse (mm)
// and the points refitted with lines and arcs within the rest of 0.01 mm.
constexpr double kEllipseFlattening = 0.0025;
constexpr double kEllipseFitting = 0.0075;

// Below this, a component of a unit extrusion direction counts as zero: the
// direction is the plan's own axis, and the plane map is exact.
constexpr double kAxisComponent = 1e-12;
// The arbitrary axis rule: a normal within this of ±Z in x and y takes its
// X axis from world Y, any other from world Z.
constexpr double kArbitraryAxisBound = 1.0 / 64.0;

struct Vec3 {
    double x;
    double y;
    double z;
};

Vec3 cross(Vec3 p, Vec3 q) {
    return {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
}

Vec3 unit(Vec3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

// The arc edge from p to q through `m`: points of the circle within
// kEllipseFlattening of the ellipse they map to, refitted.
std::expected<FittedPath, std::string> ellipse_edge(Vec2 p, Vec2 q, const EdgeArc& arc,
                                                    const DxfAffine& m,
                                                    lib_polygon::TessellationBudget& budget) {
    const Vec2 c = arc.center;
    const double r = lib_polygon::length(p - c);
    const double a0 = std::atan2(p.y - c.y, p.x - c.x);
    const double a1 = std::atan2(q.y - c.y, q.x - c.x);
    double sweep = a1 - a0;
    if (arc.clockwise) {
        while (sweep >= 0.0) {
            sweep -= 2.0 * std::numbers::pi;
        }
    } else {
        while (sweep <= 0.0) {
            sweep += 2.0 * std::numbers::pi;
        }
    }
    const double stretch = m.stretch();
    std::vector<Vec2> points;
    if (r > 0.0 && stretch > 0.0) {
        auto circle = lib_polygon::EllipticalArc::create(c.x, c.y, r, r, 0.0, a0, sweep);
        if (!circle) {
            return std::unexpected(circle.error().to_string());
        }
        auto flat = circle->flatten(kEllipseFlattening / stretch, budget);
        if (!flat) {
            return std::unexpected(flat.error().to_string());
        }
        points = std::move(*flat);
    }
    if (points.size() < 2) {
        points = {p, q};
    }
    // The arc's own ends, not the flattening's rounding of them.
    points.front() = p;
    points.back() = q;
    for (Vec2& point : points) {
        auto mapped = placed_point(m, point);
        if (!mapped) {
            return std::unexpected(std::move(mapped.error()));
        }
        point = *mapped;
    }
    auto fitted = lib_polygon::fit_arcs(points, kEllipseFitting, false);
    if (!fitted) {
        return std::unexpected(fitted.error().to_string());
    }
    return std::move(*fitted);
}

}  // namespace

DxfAffine compose(const DxfAffine& outer, const DxfAffine& inner) {
    return {outer.a * inner.a + outer.c * inner.b,
            outer.b * inner.a + outer.d * inner.b,
            outer.a * inner.c + outer.c * inner.d,
            outer.b * inner.c + outer.d * inner.d,
            outer.a * inner.e + outer.c * inner.f + outer.e,
            outer.b * inner.e + outer.d * inner.f + outer.f};
}

std::expected<Vec2, std::string> placed_point(const DxfAffine& m, Vec2 p) {
    const Vec2 q = m.apply(p);
    auto x = checked_mm(q.x);
    if (!x) {
        return std::unexpected(std::move(x.error()));
    }
    auto y = checked_mm(q.y);
    if (!y) {
        return std::unexpected(std::move(y.error()));
    }
    return Vec2{*x, *y};
}

std::expected<FittedPath, std::string> map_dxf_path(const FittedPath& path, const DxfAffine& m,
                                                    lib_polygon::TessellationBudget& budget) {
    FittedPath out;
    const bool conformal = m.conformal();
    const bool mirrors = m.determinant() < 0.0;
    const auto& v = path.vertices;
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto p = placed_point(m, v[i]);
        if (!p) {
            return std::unexpected(std::move(p.error()));
        }
        const EdgeArc& arc = path.edge_arcs[i];
        if (!arc.is_active() || i + 1 == v.size()) {
            out.vertices.push_back(*p);
            out.edge_arcs.push_back(EdgeArc::straight());
            continue;
        }
        if (conformal) {
            auto center = placed_point(m, arc.center);
            if (!center) {
                return std::unexpected(std::move(center.error()));
            }
            out.vertices.push_back(*p);
            out.edge_arcs.push_back(EdgeArc::active(*center, arc.clockwise != mirrors));
            continue;
        }
        auto stretched = ellipse_edge(v[i], v[i + 1], arc, m, budget);
        if (!stretched) {
            return std::unexpected(std::move(stretched.error()));
        }
        // Its last vertex is the next one of the path.
        out.vertices.insert(out.vertices.end(), stretched->vertices.begin(),
                            stretched->vertices.end() - 1);
        out.edge_arcs.insert(out.edge_arcs.end(), stretched->edge_arcs.begin(),
                             stretched->edge_arcs.end() - 1);
    }
    return out;
}

std::expected<std::optional<DxfDirection>, std::string> dxf_extrusion(const DxfEntity& entity) {
    double n[3] = {0.0, 0.0, 1.0};
    const std::int32_t codes[3] = {210, 220, 230};
    for (int i = 0; i < 3; ++i) {
        auto value = entity_number(entity, codes[i], n[i]);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        if (!std::isfinite(*value)) {
            return std::unexpected("DXF contains invalid coordinate (NaN or Infinity)");
        }
        n[i] = *value;
    }
    const double size = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
    if (size == 0.0) {
        return std::nullopt;
    }
    // Scaled first, so that neither tiny nor huge components overflow.
    const Vec3 u = unit({n[0] / size, n[1] / size, n[2] / size});
    if (std::fabs(u.x) < kAxisComponent && std::fabs(u.y) < kAxisComponent && u.z > 0.0) {
        return std::nullopt;
    }
    return DxfDirection{u.x, u.y, u.z};
}

std::expected<std::optional<DxfAffine>, std::string> dxf_entity_plane(const DxfEntity& entity,
                                                                      double scale) {
    auto extrusion = dxf_extrusion(entity);
    if (!extrusion) {
        return std::unexpected(std::move(extrusion.error()));
    }
    if (!*extrusion) {
        return std::nullopt;
    }
    const Vec3 n{(*extrusion)->x, (*extrusion)->y, (*extrusion)->z};
    if (std::fabs(n.x) < kAxisComponent && std::fabs(n.y) < kAxisComponent) {
        // −Z: the plane seen from below, its X axis the plan's −X.
        return DxfAffine{-1, 0, 0, 1, 0, 0};
    }
    const Vec3 ax =
        unit(std::fabs(n.x) < kArbitraryAxisBound && std::fabs(n.y) < kArbitraryAxisBound
                 ? cross({0, 1, 0}, n)
                 : cross({0, 0, 1}, n));
    const Vec3 ay = unit(cross(n, ax));
    // The elevation lies along the normal: where the normal leans, it moves
    // the plane's projection.
    const bool light = entity.first_value(38).has_value();
    auto elevation = entity_number(entity, light ? 38 : 30, 0.0);
    if (!elevation) {
        return std::unexpected(std::move(elevation.error()));
    }
    auto z = checked_mm(*elevation * scale);
    if (!z) {
        return std::unexpected(std::move(z.error()));
    }
    return DxfAffine{ax.x, ax.y, ay.x, ay.y, *z * n.x, *z * n.y};
}

}  // namespace rid_uri::loader
