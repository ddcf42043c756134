#pragma once
// The oracle of the B-spline surface harnesses: a surface with finite
// control points and finite knots meshes into finite points, each inside
// the box of the control points (a B-spline point is a convex combination
// of its control points anywhere in the parameter domain that the mesh
// samples).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "lib_mesh/bspline.hpp"

namespace velloran_fuzz {

inline void check_surface_mesh(const lib_mesh::BSplineSurface& surface,
                               const std::vector<std::vector<lib_mesh::Vec3>>& grid,
                               const std::vector<double>& knots_u,
                               const std::vector<double>& knots_v) {
    const auto mesh = surface.mesh(3, 2);
    if (!mesh) {
        std::abort();  // a small grid is always within the limit
    }
    const auto all_finite = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
    };
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const auto& row : grid) {
        for (const lib_mesh::Vec3& p : row) {
            const double c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(c[k])) {
                    return;  // nothing is promised for non-finite control points
                }
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
    }
    if (!all_finite(knots_u) || !all_finite(knots_v)) {
        return;
    }
    for (const lib_mesh::Triangle& t : *mesh) {
        for (const lib_mesh::Vec3& p : t) {
            const double c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                const double slack = 1e-9 * std::max({1.0, std::fabs(lo[k]), std::fabs(hi[k])});
                if (!std::isfinite(c[k]) || c[k] < lo[k] - slack || c[k] > hi[k] + slack) {
                    std::abort();
                }
            }
        }
    }
}

}  // namespace velloran_fuzz
