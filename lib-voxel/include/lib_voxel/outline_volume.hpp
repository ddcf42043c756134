#pragma once
// The stock below a polygon region between two heights, with vertical walls,
// and the outline machinery the tapered volumes share: the region mapped to
// voxel space, its edge list, a cell index of the edges and the distance
// query over it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// The region in voxel space: every vertex and arc centre p becomes
// p × voxels_per_mm − 0.5. Polygons that cannot be rebuilt there (fewer than
// two vertices, arcs the polygon model refuses) are left out.
lib_polygon::PolygonSet region_to_voxel_space(const VoxelGrid& grid,
                                              std::span<const lib_polygon::Polygon> polygons);
lib_polygon::PolygonSet region_to_voxel_space(double voxels_per_mm,
                                              std::span<const lib_polygon::Polygon> polygons);

struct OutlineSegment {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// Integer bounding box (floor of the minima, ceiling of the maxima).
struct OutlineBbox {
    int32_t min_x = 0;
    int32_t min_y = 0;
    int32_t max_x = 0;
    int32_t max_y = 0;
};

class OutlineEdgeIndex;

// The region's edges in voxel space. Edge numbers: the segments 0..S−1 in
// polygon and edge order, then the arcs S..S+A−1.
struct OutlineEdges {
    std::vector<OutlineSegment> segments;
    std::vector<lib_polygon::CircularArc> arcs;
    // y at each arc's start vertex and at its end vertex, parallel to arcs.
    std::vector<std::pair<double, double>> arc_end_y;
    OutlineBbox bbox;

    static OutlineEdges from_region(const lib_polygon::PolygonSet& region);

    size_t edge_count() const { return segments.size() + arcs.size(); }
    // The distance from (x, y) to edge number `edge`.
    double edge_distance(size_t edge, double x, double y) const;

    // The smallest distance from (x, y) to an edge, searched over square
    // shells of index cells around the point until no nearer edge can be
    // found or the shells pass `limit`. The largest finite double when no
    // edge was met.
    static double distance_to_boundary(const OutlineEdgeIndex& index, const OutlineEdges& edges,
                                       double x, double y, double limit);
    // Whether (x, y) lies within 1e-9 of an edge listed in its index cell.
    bool on_boundary(const OutlineEdgeIndex& index, double x, double y) const;
    // No edge crosses the rectangle and none of its corners is on the outline.
    bool box_clear(const OutlineEdgeIndex& index, double min_x, double min_y, double max_x,
                   double max_y) const;
};

// A rectangle [min_x, max_x] × [min_y, max_y]; an inverted one counts as not
// crossed.
bool any_segment_crosses_box(std::span<const OutlineSegment> segments, double min_x, double min_y,
                             double max_x, double max_y);
bool any_arc_crosses_box(std::span<const lib_polygon::CircularArc> arcs, double min_x, double min_y,
                         double max_x, double max_y);

// A uniform grid over the outline's bbox whose cells list the edges within
// `margin` of them, sized so that a cell holds about one edge.
class OutlineEdgeIndex {
  public:
    static OutlineEdgeIndex build(const OutlineEdges& edges, double margin);

    std::vector<uint64_t> offsets;       // cells + 1 entries
    std::vector<uint64_t> edge_numbers;  // cell n: offsets[n] .. offsets[n + 1] − 1
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    int32_t cell = 1;
    int32_t cols = 1;
    int32_t rows = 1;

    // The cell (column, row) holding (x, y), clamped into the grid.
    std::pair<int32_t, int32_t> cell_of(double x, double y) const;
    std::span<const uint64_t> edges_in(int32_t col, int32_t row) const;
};

// A y-monotone piece of an arc edge, crossing each row it covers once.
struct OutlineArcPiece {
    double cx = 0.0;
    double cy = 0.0;
    double radius = 0.0;
    double y_min = 0.0;
    double y_max = 0.0;
    int32_t side = 1;       // +1 the right half of the circle, −1 the left
    int32_t direction = 1;  // +1 rising, −1 falling
};

// Splits an arc whose end vertices have the given y values into pieces
// monotone in y, in order along the arc.
std::vector<OutlineArcPiece> split_arc_monotone(const lib_polygon::CircularArc& arc, double y_start,
                                                double y_end);

class OutlineVolume final : public Volume {
  public:
    // The region between heights z_a and z_b (mm, either order).
    static OutlineVolume create(const VoxelGrid& grid,
                                std::span<const lib_polygon::Polygon> polygons, double z_a,
                                double z_b);

    VoxelBox bounds() const override;
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override { return classify_box(box); }
    int classify_box(const VoxelBox& box) const;
    RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;
    // Walls are vertical: every layer between the heights meets the region
    // alike.
    std::optional<LayerRange> alike_layers() const override;

    // Whether (x, y) is inside the region by the row's winding numbers (a
    // crossing exactly at x counts as lying to the left).
    bool winding_inside(int32_t x, int32_t y) const;

    OutlineEdges edges;
    // Per row: the sorted x crossings of the outline, and the winding numbers
    // of the gaps between them (one more than the crossings).
    std::vector<std::vector<double>> crossings;
    std::vector<std::vector<int32_t>> windings;
    // Per row: sorted, disjoint x ranges outside which no point of the row
    // lies on an edge, so that contains asks on_boundary only inside them.
    std::vector<std::vector<std::pair<double, double>>> near_edges;
    int32_t first_row = 0;
    lib_polygon::FillRule fill_rule = lib_polygon::FillRule::NonZero;
    OutlineEdgeIndex index;
    int32_t z_low = 0;
    int32_t z_high = 0;
    // The arc pieces, kept for rows the table does not hold.
    std::vector<OutlineArcPiece> pieces;

  private:
    // Whether (x, y), on a row of the table, may lie on an edge.
    bool may_lie_on_edge(int64_t row, int32_t x) const;
    // row_span of a row of the table from contains' answers cell by cell,
    // Test when the range holds more than one run.
    RowSpan cell_span(size_t row, int32_t y, int32_t x_from, int32_t x_to) const;
    // The crossings and windings of a row outside the table.
    void row_crossings(int32_t y, std::vector<double>& xs, std::vector<int32_t>& dirs) const;
};

// The voxel layers whose centres lie in [lo, hi) mm, or the one holding lo
// when none does.
std::pair<int32_t, int32_t> layers_between(double z_a, double z_b, double voxels_per_mm);

}  // namespace lib_voxel
