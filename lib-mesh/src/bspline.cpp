#include "lib_mesh/bspline.hpp"

#include <algorithm>
#include <cmath>

namespace lib_mesh {

std::expected<void, std::string> check_surface_knots(std::string_view label, size_t degree,
                                                     size_t count, std::span<const double> knots) {
    const std::string l(label);
    if (degree >= count) {
        return std::unexpected(l + " degree " + std::to_string(degree) + " needs more than " +
                               std::to_string(count) + " control points");
    }
    if (knots.size() != count + degree + 1) {
        return std::unexpected(l + " knot vector has " + std::to_string(knots.size()) +
                               " knots, needs " + std::to_string(count + degree + 1));
    }
    for (size_t i = 0; i < knots.size(); ++i) {
        if (std::isnan(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) {
            return std::unexpected(l + " knots must be non-decreasing numbers");
        }
    }
    return {};
}

std::expected<BSplineSurface, std::string> BSplineSurface::create(
    std::vector<std::vector<Vec3>> grid, size_t degree_u, size_t degree_v,
    std::vector<double> knots_u, std::vector<double> knots_v) {
    if (grid.empty() || grid.front().empty() ||
        std::any_of(grid.begin(), grid.end(),
                    [&](const auto& row) { return row.size() != grid.front().size(); })) {
        return std::unexpected("the control grid must be non-empty and rectangular");
    }
    const size_t rows = grid.size();
    const size_t columns = grid.front().size();
    if (auto r = check_surface_knots("U", degree_u, rows, knots_u); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = check_surface_knots("V", degree_v, columns, knots_v); !r) {
        return std::unexpected(r.error());
    }
    BSplineSurface s;
    s.points_.reserve(rows * columns);
    for (const auto& row : grid) {
        s.points_.insert(s.points_.end(), row.begin(), row.end());
    }
    s.columns_ = columns;
    s.knots_u_ = std::move(knots_u);
    s.knots_v_ = std::move(knots_v);
    s.degree_u_ = degree_u;
    s.degree_v_ = degree_v;
    return s;
}

Vec3 de_boor_point(std::span<const Vec3> c, size_t p, std::span<const double> t, double x,
                   std::vector<Vec3>& scratch) {
    const size_t n = c.size();
    size_t k = 0;
    if (x >= t[n]) {
        k = n - 1;
    } else if (x <= t[p]) {
        k = p;
    } else if (std::isnan(x)) {
        k = (p + n) / 2;
    } else {
        // Knots t[p+1] .. t[n-1] that are <= x: the last of equal spans wins.
        const auto first = t.begin() + static_cast<std::ptrdiff_t>(p + 1);
        const auto last = t.begin() + static_cast<std::ptrdiff_t>(n);
        k = p + static_cast<size_t>(std::upper_bound(first, last, x) - first);
    }
    scratch.clear();
    for (size_t j = 0; j <= p; ++j) {
        scratch.push_back(c[k - p + j]);
    }
    for (size_t r = 1; r <= p; ++r) {
        for (size_t j = p; j >= r; --j) {
            const size_t i = k - p + j;
            const double denominator = t[i + p + 1 - r] - t[i];
            const double alpha = std::fabs(denominator) < 1e-12 ? 0.0 : (x - t[i]) / denominator;
            const Vec3 a = scratch[j - 1];
            const Vec3 b = scratch[j];
            scratch[j] = {(1.0 - alpha) * a.x + alpha * b.x, (1.0 - alpha) * a.y + alpha * b.y,
                          (1.0 - alpha) * a.z + alpha * b.z};
        }
    }
    return scratch[p];
}

Vec3 BSplineSurface::evaluate(double u, double v) const {
    std::vector<Vec3> scratch;
    scratch.reserve(std::max(degree_u_, degree_v_) + 1);
    const size_t n_rows = rows();
    std::vector<Vec3> q(n_rows);
    for (size_t r = 0; r < n_rows; ++r) {
        q[r] = de_boor_point(std::span(points_).subspan(r * columns_, columns_), degree_v_,
                             knots_v_, v, scratch);
    }
    return de_boor_point(q, degree_u_, knots_u_, u, scratch);
}

std::expected<std::vector<Triangle>, std::string> BSplineSurface::mesh(uint32_t nu,
                                                                       uint32_t nv) const {
    if (nu == 0 || nv == 0) {
        return std::unexpected("nu and nv must be >= 1");
    }
    const uint64_t triangle_count = 2ull * nu * nv;
    if (triangle_count > kMaxMeshTriangles) {
        return std::unexpected("a sample grid of " + std::to_string(nu) + " x " +
                               std::to_string(nv) + " exceeds the limit of " +
                               std::to_string(kMaxMeshTriangles) + " triangles");
    }
    const size_t n_rows = rows();
    const double u0 = knots_u_[degree_u_];
    const double u1 = knots_u_[n_rows];
    const double v0 = knots_v_[degree_v_];
    const double v1 = knots_v_[columns_];
    const size_t stride = static_cast<size_t>(nv) + 1;
    std::vector<Vec3> samples((static_cast<size_t>(nu) + 1) * stride);
    std::vector<Vec3> scratch;
    scratch.reserve(std::max(degree_u_, degree_v_) + 1);
    std::vector<Vec3> q(n_rows);
    for (uint32_t j = 0; j <= nv; ++j) {
        const double v = v0 + ((v1 - v0) * static_cast<double>(j)) / static_cast<double>(nv);
        for (size_t r = 0; r < n_rows; ++r) {
            q[r] = de_boor_point(std::span(points_).subspan(r * columns_, columns_), degree_v_,
                                 knots_v_, v, scratch);
        }
        for (uint32_t i = 0; i <= nu; ++i) {
            const double u = u0 + ((u1 - u0) * static_cast<double>(i)) / static_cast<double>(nu);
            samples[i * stride + j] = de_boor_point(q, degree_u_, knots_u_, u, scratch);
        }
    }
    std::vector<Triangle> triangles;
    triangles.reserve(static_cast<size_t>(triangle_count));
    for (uint32_t i = 0; i < nu; ++i) {
        for (uint32_t j = 0; j < nv; ++j) {
            const Vec3& p00 = samples[i * stride + j];
            const Vec3& p10 = samples[(i + 1) * stride + j];
            const Vec3& p11 = samples[(i + 1) * stride + j + 1];
            const Vec3& p01 = samples[i * stride + j + 1];
            triangles.push_back({p00, p10, p11});
            triangles.push_back({p00, p11, p01});
        }
    }
    return triangles;
}

}  // namespace lib_mesh
