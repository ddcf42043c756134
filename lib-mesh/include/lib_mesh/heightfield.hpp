#pragma once
// The height of an imported surface above points of the XY plane: triangles
// bucketed into a uniform grid over their XY bounds.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib_mesh/vec3.hpp"

namespace lib_mesh {

struct Bounds3 {
    Vec3 min;
    Vec3 max;
};

// The per-axis box of every corner; nothing for no triangles. A NaN
// coordinate makes its axis NaN.
std::optional<Bounds3> triangle_bounds(std::span<const Triangle> triangles);

// What the height field of a list of triangles holds once built, and the
// most it holds while it is built (the triangles it is handed included).
struct HeightfieldBytes {
    uint64_t kept = 0;
    uint64_t peak = 0;
};

// Asks a height field to take its triangles over instead of copying them.
struct TakeTriangles {};

class Heightfield {
  public:
    explicit Heightfield(std::span<const Triangle> triangles);
    Heightfield(TakeTriangles, std::vector<Triangle>&& triangles);

    // The bytes the height field of these triangles would hold, counted
    // without building it.
    static HeightfieldBytes bytes_for(std::span<const Triangle> triangles);
    // About the most triangles whose height field could be built within
    // `peak` bytes (bytes_for's peak with no index entry at all): more
    // cannot fit, so a mesher may stop there before making them.
    static uint64_t triangles_within(uint64_t peak);
    // The bytes this one holds: itself, its triangles and its grid index.
    uint64_t bytes() const;

    // The entries the grid index of these triangles would hold (each
    // triangle that answers queries, once per cell its XY box touches),
    // counted without building it.
    static uint64_t index_entries(std::span<const Triangle> triangles);

    // The highest interpolated height of the triangles over (x, y); NaN when
    // no indexed triangle lies over the point.
    double height_at(double x, double y) const;

    const std::vector<Triangle>& triangles() const { return triangles_; }
    int32_t grid() const { return grid_; }
    double min_x() const { return min_x_; }
    double min_y() const { return min_y_; }
    double max_x() const { return max_x_; }
    double max_y() const { return max_y_; }
    double cell_x() const { return cell_x_; }
    double cell_y() const { return cell_y_; }
    const std::vector<uint64_t>& cell_start() const { return cell_start_; }
    const std::vector<uint32_t>& cell_triangles() const { return cell_triangles_; }

  private:
    void build();

    std::vector<Triangle> triangles_;
    double min_x_ = 0.0;
    double min_y_ = 0.0;
    double max_x_ = 0.0;
    double max_y_ = 0.0;
    double cell_x_ = 1.0;
    double cell_y_ = 1.0;
    int32_t grid_ = 0;
    std::vector<uint64_t> cell_start_;
    std::vector<uint32_t> cell_triangles_;
};

}  // namespace lib_mesh
