#include "lib_mesh/bspline.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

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

std::expected<BSplineSurface, std::string> BSplineSurface::create_rational(
    std::vector<std::vector<Vec3>> grid, const std::vector<std::vector<double>>& weights,
    size_t degree_u, size_t degree_v, std::vector<double> knots_u, std::vector<double> knots_v) {
    const bool shaped =
        weights.size() == grid.size() &&
        std::equal(weights.begin(), weights.end(), grid.begin(),
                   [](const auto& w, const auto& row) { return w.size() == row.size(); });
    if (!shaped) {
        return std::unexpected("the weights must match the control grid");
    }
    for (const auto& row : weights) {
        for (const double w : row) {
            if (!(w > 0.0) || !std::isfinite(w)) {
                return std::unexpected("weights must be positive numbers");
            }
        }
    }
    auto surface =
        create(std::move(grid), degree_u, degree_v, std::move(knots_u), std::move(knots_v));
    if (!surface) {
        return surface;
    }
    surface->weights_.reserve(surface->points_.size());
    size_t k = 0;
    for (const auto& row : weights) {
        for (const double w : row) {
            surface->points_[k] = surface->points_[k] * w;
            surface->weights_.push_back({w, 0.0, 0.0});
            ++k;
        }
    }
    return surface;
}

void BSplineSurface::row_curves(double v, std::vector<Vec3>& q, std::vector<Vec3>& qw,
                                std::vector<Vec3>& scratch) const {
    const size_t n_rows = rows();
    q.resize(n_rows);
    for (size_t r = 0; r < n_rows; ++r) {
        q[r] = de_boor_point(std::span(points_).subspan(r * columns_, columns_), degree_v_,
                             knots_v_, v, scratch);
    }
    if (!rational()) {
        return;
    }
    qw.resize(n_rows);
    for (size_t r = 0; r < n_rows; ++r) {
        qw[r] = de_boor_point(std::span(weights_).subspan(r * columns_, columns_), degree_v_,
                              knots_v_, v, scratch);
    }
}

Vec3 BSplineSurface::column_point(double u, const std::vector<Vec3>& q, const std::vector<Vec3>& qw,
                                  std::vector<Vec3>& scratch) const {
    const Vec3 p = de_boor_point(q, degree_u_, knots_u_, u, scratch);
    if (!rational()) {
        return p;
    }
    const double w = de_boor_point(qw, degree_u_, knots_u_, u, scratch).x;
    return p * (1.0 / w);
}

Vec3 BSplineSurface::evaluate(double u, double v) const {
    std::vector<Vec3> scratch;
    scratch.reserve(std::max(degree_u_, degree_v_) + 1);
    std::vector<Vec3> q;
    std::vector<Vec3> qw;
    row_curves(v, q, qw, scratch);
    return column_point(u, q, qw, scratch);
}

namespace {

// Bounds of one parameter direction of the surface, over every curve of the
// control net that runs in that direction.
struct DirectionBounds {
    double second = 0.0;   // |second derivative|
    double first = 0.0;    // |first derivative|
    bool corners = false;  // some interior knot leaves the surface only continuous
};

// Whether an interior knot of the domain repeats `degree` times or more.
bool has_corner(std::span<const double> t, size_t degree, size_t count) {
    if (degree == 0) {
        return false;
    }
    const double lo = t[degree];
    const double hi = t[count];
    size_t run = 0;
    for (size_t i = degree + 1; i < count; ++i) {
        run = t[i] == t[i - 1] ? run + 1 : 1;
        if (t[i] > lo && t[i] < hi && run >= degree) {
            return true;
        }
    }
    return false;
}

// The derivative curves' control points of one curve of the net (points
// `at(0)` .. `at(count - 1)`): by the convex hull property the derivatives
// stay within the largest of them. A basis of empty support contributes 0.
template <class At>
void bound_curve(At at, size_t count, size_t degree, std::span<const double> t,
                 std::vector<Vec3>& first, DirectionBounds& bounds) {
    if (degree == 0) {
        return;
    }
    first.assign(count - 1, Vec3{});
    const double p = static_cast<double>(degree);
    for (size_t i = 0; i + 1 < count; ++i) {
        const double span = t[i + degree + 1] - t[i + 1];
        if (span > 0.0) {
            first[i] = (at(i + 1) - at(i)) * (p / span);
        }
        bounds.first = std::fmax(bounds.first, first[i].length());
    }
    if (degree < 2) {
        return;
    }
    for (size_t i = 0; i + 2 < count; ++i) {
        const double span = t[i + degree + 1] - t[i + 2];
        if (span > 0.0) {
            const Vec3 r = (first[i + 1] - first[i]) * ((p - 1.0) / span);
            bounds.second = std::fmax(bounds.second, r.length());
        }
    }
}

// The step within which a direction's own error, second * h² / 8 from its
// curvature plus first * h / 2 from a corner (a chord across a corner
// misses it by at most a quarter of the step times the turn of the first
// derivative, itself at most twice its bound), stays within `budget`.
double direction_step(const DirectionBounds& b, double range, double budget) {
    const double a = b.second / 8.0;
    const double c = b.corners ? b.first / 2.0 : 0.0;
    double h = range;
    if (a > 0.0) {
        // a h² + c h = budget, the positive root in a form without cancellation.
        h = std::fmin(h, 2.0 * budget / (c + std::sqrt(c * c + 4.0 * a * budget)));
    } else if (c > 0.0) {
        h = std::fmin(h, budget / c);
    }
    return h;
}

uint32_t steps_over(double range, double step) {
    const double n = std::ceil(range / step);
    if (!(n >= 1.0)) {
        return 1;
    }
    return static_cast<uint32_t>(std::fmin(n, 2147483647.0));
}

}  // namespace

SampleCounts BSplineSurface::sample_counts(double tolerance) const {
    const size_t n_rows = rows();
    const double range_u = knots_u_[n_rows] - knots_u_[degree_u_];
    const double range_v = knots_v_[columns_] - knots_v_[degree_v_];
    DirectionBounds along_u;
    DirectionBounds along_v;
    along_u.corners = has_corner(knots_u_, degree_u_, n_rows);
    along_v.corners = has_corner(knots_v_, degree_v_, columns_);
    std::vector<Vec3> first;
    for (size_t j = 0; j < columns_; ++j) {
        bound_curve([&](size_t i) { return points_[i * columns_ + j]; }, n_rows, degree_u_,
                    knots_u_, first, along_u);
    }
    for (size_t i = 0; i < n_rows; ++i) {
        bound_curve([&](size_t j) { return points_[i * columns_ + j]; }, columns_, degree_v_,
                    knots_v_, first, along_v);
    }
    // The twist: the mixed derivative's control points.
    double twist = 0.0;
    if (degree_u_ > 0 && degree_v_ > 0) {
        const double pq = static_cast<double>(degree_u_) * static_cast<double>(degree_v_);
        for (size_t i = 0; i + 1 < n_rows; ++i) {
            const double su = knots_u_[i + degree_u_ + 1] - knots_u_[i + 1];
            for (size_t j = 0; su > 0.0 && j + 1 < columns_; ++j) {
                const double sv = knots_v_[j + degree_v_ + 1] - knots_v_[j + 1];
                if (!(sv > 0.0)) {
                    continue;
                }
                const Vec3 d = points_[(i + 1) * columns_ + j + 1] -
                               points_[(i + 1) * columns_ + j] - points_[i * columns_ + j + 1] +
                               points_[i * columns_ + j];
                twist = std::fmax(twist, d.length() * (pq / (su * sv)));
            }
        }
    }
    // A triangle of a cell hu x hv strays from the surface by at most
    // (Kuu hu² + 2 Kuv hu hv + Kvv hv²) / 8 (the largest variance of a
    // corner's parameters under barycentric weights is a quarter of the
    // step squared), plus what corners add: a third of the tolerance each
    // for the two directions and the twist.
    const double third = tolerance / 3.0;
    double hu = direction_step(along_u, range_u, third);
    double hv = direction_step(along_v, range_v, third);
    if (twist * hu * hv / 4.0 > third) {
        const double s = std::sqrt(third / (twist * hu * hv / 4.0));
        hu *= s;
        hv *= s;
    }
    return {steps_over(range_u, hu), steps_over(range_v, hv)};
}

std::optional<BoundedSampling> BSplineSurface::sample_counts_within(double tolerance,
                                                                    uint64_t max_triangles) const {
    const uint64_t wanted = sample_counts(tolerance).triangles();
    double t = tolerance;
    // Counts fall to 1 as the tolerance grows, so a bounded number of
    // doublings reaches any budget of 2 triangles or more.
    for (int k = 0; k < 2200 && std::isfinite(t); ++k, t *= 2.0) {
        const SampleCounts counts = sample_counts(t);
        if (counts.triangles() <= max_triangles) {
            return BoundedSampling{counts, t, wanted};
        }
    }
    return std::nullopt;
}

std::expected<std::vector<Triangle>, std::string> BSplineSurface::mesh(uint32_t nu,
                                                                       uint32_t nv) const {
    std::vector<Triangle> triangles;
    if (nu > 0 && nv > 0 && 2ull * nu * nv <= kMaxMeshTriangles) {
        triangles.reserve(static_cast<size_t>(2ull * nu * nv));
    }
    auto meshed = mesh_into(nu, nv, triangles);
    if (!meshed) {
        return std::unexpected(std::move(meshed.error()));
    }
    return triangles;
}

void BSplineSurface::evaluate_grid(std::span<const double> us, std::span<const double> vs,
                                   std::vector<Vec3>& out) const {
    const size_t stride = vs.size();
    out.resize(us.size() * stride);
    std::vector<Vec3> scratch;
    scratch.reserve(std::max(degree_u_, degree_v_) + 1);
    std::vector<Vec3> q;
    std::vector<Vec3> qw;
    for (size_t j = 0; j < stride; ++j) {
        row_curves(vs[j], q, qw, scratch);
        for (size_t i = 0; i < us.size(); ++i) {
            out[i * stride + j] = column_point(us[i], q, qw, scratch);
        }
    }
}

std::expected<void, std::string> BSplineSurface::mesh_into(uint32_t nu, uint32_t nv,
                                                           std::vector<Triangle>& out) const {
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
    std::vector<double> us(static_cast<size_t>(nu) + 1);
    std::vector<double> vs(stride);
    for (uint32_t i = 0; i <= nu; ++i) {
        us[i] = u0 + ((u1 - u0) * static_cast<double>(i)) / static_cast<double>(nu);
    }
    for (uint32_t j = 0; j <= nv; ++j) {
        vs[j] = v0 + ((v1 - v0) * static_cast<double>(j)) / static_cast<double>(nv);
    }
    std::vector<Vec3> samples;
    evaluate_grid(us, vs, samples);
    for (uint32_t i = 0; i < nu; ++i) {
        for (uint32_t j = 0; j < nv; ++j) {
            const Vec3& p00 = samples[i * stride + j];
            const Vec3& p10 = samples[(i + 1) * stride + j];
            const Vec3& p11 = samples[(i + 1) * stride + j + 1];
            const Vec3& p01 = samples[i * stride + j + 1];
            out.push_back({p00, p10, p11});
            out.push_back({p00, p11, p01});
        }
    }
    return {};
}

}  // namespace lib_mesh
