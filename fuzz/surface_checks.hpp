#pragma once
// The oracles of the B-spline surface harnesses: a surface with finite
// control points and finite knots meshes into finite points, each inside
// the box of the control points (a B-spline point is a convex combination
// of its control points anywhere in the parameter domain that the mesh
// samples); and the sample counts chosen for a chord keep every triangle
// within that chord of the surface at the same parameters.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib_mesh/bspline.hpp"

namespace velloran_fuzz {

// The triangle budget the STEP harnesses mesh within: a file is meshed
// twice or three times per input under the sanitizers, at a few
// microseconds a triangle, and must answer well within the time-out on a
// busy machine (a face of 225,036 triangles took 1.4 s of processor time
// and 12 s in all). A file over it is refused by the budget check, before
// the mesh is made.
inline constexpr uint64_t kStepMeshBudget = uint64_t{1} << 16;

// Whether a tessellation failed on the budget (and not on the file).
inline bool over_budget(std::string_view message, uint64_t budget) {
    return message.ends_with(" triangles, more than the budget of " + std::to_string(budget) +
                             "; use a larger chord");
}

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

// Whether the surface jumps somewhere in its parameter domain along a
// direction: at an interior knot repeated more than the degree, or at an
// end of the domain whose first or last span is empty (the end then takes a
// control point of its own). No sampling follows a jump.
inline bool jumps(const std::vector<double>& t, size_t degree, size_t count) {
    const double lo = t[degree];
    const double hi = t[count];
    if (!(lo < hi)) {
        return false;  // one parameter value: nothing to jump between
    }
    if (t[degree + 1] == lo || t[count - 1] == hi) {
        return true;
    }
    size_t run = 0;
    for (size_t i = degree + 1; i < count; ++i) {
        run = t[i] == t[i - 1] ? run + 1 : 1;
        if (t[i] > lo && t[i] < hi && run > degree) {
            return true;
        }
    }
    return false;
}

// The mesh at `surface.sample_counts(tolerance)`, where it is small enough
// to look at and the surface has no jump, strays from the surface by at
// most the tolerance (and the rounding of coordinates of the control
// points' size) at the middle of every triangle and edge.
inline void check_sample_counts(const lib_mesh::BSplineSurface& surface,
                                const std::vector<std::vector<lib_mesh::Vec3>>& grid,
                                double tolerance) {
    const lib_mesh::SampleCounts n = surface.sample_counts(tolerance);
    if (n.nu < 1 || n.nv < 1 || n.nu > 2147483647u || n.nv > 2147483647u) {
        std::abort();
    }
    double size = 0.0;
    for (const auto& row : grid) {
        for (const lib_mesh::Vec3& p : row) {
            size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        }
    }
    if (!std::isfinite(size) || size > 1e100 || uint64_t{n.nu} * n.nv > 2048 ||
        jumps(surface.knots_u(), surface.degree_u(), surface.rows()) ||
        jumps(surface.knots_v(), surface.degree_v(), surface.columns())) {
        return;
    }
    const size_t rows = surface.rows();
    const double u0 = surface.knots_u()[surface.degree_u()];
    const double u1 = surface.knots_u()[rows];
    const double v0 = surface.knots_v()[surface.degree_v()];
    const double v1 = surface.knots_v()[surface.columns()];
    if (!std::isfinite(u1 - u0) || !std::isfinite(v1 - v0)) {
        return;
    }
    const auto at = [&](double i, double j) {
        return surface.evaluate(u0 + (u1 - u0) * i / n.nu, v0 + (v1 - v0) * j / n.nv);
    };
    const double slack = tolerance + 1e-9 * std::max(1.0, size);
    // Points of the cell (0..1, 0..1) below and above its diagonal.
    constexpr double kPoints[][2] = {{0.5, 0}, {1, 0.5}, {0.5, 0.5},  {0.75, 0.25},
                                     {0, 0.5}, {0.5, 1}, {0.25, 0.75}};
    for (uint32_t i = 0; i < n.nu; ++i) {
        for (uint32_t j = 0; j < n.nv; ++j) {
            const lib_mesh::Vec3 p00 = at(i, j), p10 = at(i + 1, j);
            const lib_mesh::Vec3 p11 = at(i + 1, j + 1), p01 = at(i, j + 1);
            for (const auto& q : kPoints) {
                const double x = q[0], y = q[1];
                const lib_mesh::Vec3 flat = y <= x ? p00 + (p10 - p00) * x + (p11 - p10) * y
                                                   : p00 + (p11 - p01) * x + (p01 - p00) * y;
                if ((at(i + x, j + y) - flat).length() > slack) {
                    std::abort();
                }
            }
        }
    }
}

}  // namespace velloran_fuzz
