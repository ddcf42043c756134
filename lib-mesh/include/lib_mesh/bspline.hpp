#pragma once
// Tensor-product B-spline surfaces, rational or not: validation, evaluation
// by de Boor's algorithm and sampling into triangles.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib_mesh/vec3.hpp"

namespace lib_mesh {

// Sample grids with more triangles than this are refused rather than
// exhausting memory.
inline constexpr uint64_t kMaxMeshTriangles = 16'777'216;

// The memory the triangles of one meshed model may take, and the triangles
// that fit in it (7,456,540 of 72 bytes): a count alone lets a small file ask
// for gigabytes.
inline constexpr uint64_t kMaxMeshBytes = uint64_t{512} << 20;
inline constexpr uint64_t kMaxMeshTrianglesInMemory = kMaxMeshBytes / sizeof(Triangle);

// How many parameter steps `BSplineSurface::mesh` takes in each direction.
struct SampleCounts {
    uint32_t nu = 1;
    uint32_t nv = 1;

    uint64_t triangles() const { return 2 * uint64_t{nu} * uint64_t{nv}; }
};

// A sampling held within a number of triangles: the counts and the
// tolerance they keep, and the triangles the asked tolerance would have made.
struct BoundedSampling {
    SampleCounts counts;
    double tolerance = 0.0;
    uint64_t wanted_triangles = 0;
};

class BSplineSurface {
  public:
    // Rows run along u (the outer index), the points of a row along v.
    // Knot multiplicities are already expanded. The error is a message text.
    [[nodiscard]] static std::expected<BSplineSurface, std::string> create(
        std::vector<std::vector<Vec3>> grid, size_t degree_u, size_t degree_v,
        std::vector<double> knots_u, std::vector<double> knots_v);

    // A rational surface: one positive weight per control point, in the
    // grid's shape. The error is a message text.
    [[nodiscard]] static std::expected<BSplineSurface, std::string> create_rational(
        std::vector<std::vector<Vec3>> grid, const std::vector<std::vector<double>>& weights,
        size_t degree_u, size_t degree_v, std::vector<double> knots_u, std::vector<double> knots_v);

    Vec3 evaluate(double u, double v) const;
    // The fewest regular steps whose triangles lie within `tolerance` of
    // the surface at the same parameters, by bounds of its derivatives over
    // the control net: a direction in which the surface is straight (and
    // evenly parametrised) takes one step, a curved one as many as its
    // curvature asks, and a direction with corners (knots where the surface
    // is only continuous) enough that the chord across a corner stays within
    // the tolerance. Each count is 1 to 2147483647; a NaN bound gives 1.
    // The bounds hold for the control net of a surface without weights:
    // a rational surface's callers bound it otherwise.
    SampleCounts sample_counts(double tolerance) const;
    // The sampling within `tolerance` when it makes at most `max_triangles`,
    // else within the smallest tolerance 2^k times larger that does; nothing
    // when none does (fewer than 2 triangles allowed).
    std::optional<BoundedSampling> sample_counts_within(double tolerance,
                                                        uint64_t max_triangles) const;
    // The points at every (us[i], vs[j]), stored at i·vs.size() + j, each
    // row curve evaluated once per v.
    void evaluate_grid(std::span<const double> us, std::span<const double> vs,
                       std::vector<Vec3>& out) const;
    // 2·nu·nv triangles over the regular parameter grid.
    [[nodiscard]] std::expected<std::vector<Triangle>, std::string> mesh(uint32_t nu,
                                                                         uint32_t nv) const;
    // The same triangles appended to `out`, without a copy of them (the
    // caller reserves room); `out` is unchanged on failure.
    [[nodiscard]] std::expected<void, std::string> mesh_into(uint32_t nu, uint32_t nv,
                                                             std::vector<Triangle>& out) const;

    size_t rows() const { return points_.size() / columns_; }
    bool rational() const { return !weights_.empty(); }
    size_t columns() const { return columns_; }
    size_t degree_u() const { return degree_u_; }
    size_t degree_v() const { return degree_v_; }
    const std::vector<double>& knots_u() const { return knots_u_; }
    const std::vector<double>& knots_v() const { return knots_v_; }

  private:
    BSplineSurface() = default;
    // The row curves at `v` (weighted points and weights for a rational
    // surface) and the point they give at `u`.
    void row_curves(double v, std::vector<Vec3>& q, std::vector<Vec3>& qw,
                    std::vector<Vec3>& scratch) const;
    Vec3 column_point(double u, const std::vector<Vec3>& q, const std::vector<Vec3>& qw,
                      std::vector<Vec3>& scratch) const;

    std::vector<Vec3> points_;   // row by row; times their weights when rational
    std::vector<Vec3> weights_;  // (w, 0, 0) per point, row by row; empty: not rational
    size_t columns_ = 1;
    std::vector<double> knots_u_;
    std::vector<double> knots_v_;
    size_t degree_u_ = 0;
    size_t degree_v_ = 0;
};

// Checks one direction's degree against its control point count and knots.
[[nodiscard]] std::expected<void, std::string> check_surface_knots(std::string_view label,
                                                                   size_t degree, size_t count,
                                                                   std::span<const double> knots);

// The point of the B-spline curve with control points `c`, degree `p` and
// knots `t` (c.size() + p + 1 of them) at parameter `x`; `scratch` is reused
// between calls. Outside the domain the end pieces are extended.
Vec3 de_boor_point(std::span<const Vec3> c, size_t p, std::span<const double> t, double x,
                   std::vector<Vec3>& scratch);

}  // namespace lib_mesh
