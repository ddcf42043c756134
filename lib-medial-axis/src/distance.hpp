#pragma once
// Distances to the region's boundary, the point tests of the region, and
// the emission of Voronoi edges as medial pieces with their radii.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lib_medial_axis/input.hpp"
#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "voronoi_diagram.hpp"

namespace lib_medial_axis {

// A uniform grid over the segments' box listing, per cell, every segment
// whose box reaches it and every arc whose curve passes through it (arc k as
// item segments.size() + k); about one item per cell.
// What the measures of an arc read besides the arc: its ends and its box,
// found once for all the points measured against it.
struct ArcEnds {
    lib_polygon::Vec2 start;
    lib_polygon::Vec2 end;
    lib_polygon::BoundingBox box;

    explicit ArcEnds(const lib_polygon::CircularArc& arc)
        : start(arc.start_point()), end(arc.end_point()), box(arc.bounds()) {}
};

// lib_polygon::CircularArc::distance_to_point, to the digit, with the arc's
// ends as `ends` holds them.
double arc_distance(const lib_polygon::CircularArc& arc, const ArcEnds& ends, double x, double y);

struct SegmentGrid {
    bool has_grid = false;
    uint32_t n = 0;
    std::vector<double> xs;
    std::vector<double> ys;
    // Cell (ix, iy) at ix + n iy: its segment indices are
    // cell_items[cell_start[c] .. cell_start[c + 1]).
    std::vector<uint32_t> cell_start;
    std::vector<uint32_t> cell_items;
    // Per cell, the Chebyshev distance in cells to the nearest cell that
    // lists an item: the rings of a search closer than that are empty.
    std::vector<uint32_t> empty_rings;
    // Per row, the columns of its cells that list an item, increasing
    // (row_cells[row_start[r] .. row_start[r + 1])); per column, the rows
    // likewise. A search walks only these along the sides of its rings.
    std::vector<uint32_t> row_start;
    std::vector<uint32_t> row_cells;
    std::vector<uint32_t> column_start;
    std::vector<uint32_t> column_cells;
    double max_abs_coordinate = 0.0;
    // The largest radius of the arcs (0 without arcs).
    double max_arc_radius = 0.0;
    std::span<const InputSegment> segments;
    std::vector<lib_polygon::CircularArc> arcs;
    std::vector<ArcEnds> arc_ends;  // by arc

    static SegmentGrid build(std::span<const InputSegment> segments,
                             std::span<const ArcRecord> arcs);
    // The same grid listing the arcs only (no segments to measure).
    static SegmentGrid build_arcs(std::span<const InputSegment> segments,
                                  std::span<const ArcRecord> arcs);

    uint32_t column_of(double x) const;
    uint32_t row_of(double y) const;

  private:
    static SegmentGrid build_listing(std::span<const InputSegment> segments,
                                     std::span<const ArcRecord> arcs, bool list_segments);
};

// Distance from p to the nearest point of segment s.
double segment_distance(const InputSegment& s, double px, double py);
// Distance to the nearest boundary segment or arc; `within` when none is
// nearer (the largest finite double: when there is neither).
double distance_to_boundary(const SegmentGrid& grid, double x, double y,
                            double within = std::numeric_limits<double>::max());

// Inside the input's box grown by 1 % of its larger side.
bool bounds_contain(const MedialAxisInput& input, double x, double y);
// Inside the outer ring and in no hole (even-odd, with a relative tolerance).
bool region_contains(const MedialAxisInput& input, double x, double y);

// The rings' segments by horizontal band, so that the crossing count of a
// point looks only at the segments that can cross its horizontal line: it
// gives the same answer as the count over every segment.
class RegionIndex {
  public:
    explicit RegionIndex(const MedialAxisInput& input);
    bool contains(double x, double y) const;

  private:
    struct Entry {
        const InputSegment* segment;
        // The segment's ends' y, which most tests read alone: kept here,
        // beside the bounds, so that a band's entries are read in order
        // without a visit to each segment.
        double y0 = 0.0;
        double y1 = 0.0;
        uint32_t ring = 0;  // 0 the outer ring, then the holes
        // Above every x at which the segment can cross a point's ray: a
        // point right of it is not crossed.
        double reach = 0.0;
        // In a band that the segment spans, with room for the tolerance: a
        // point of the band left of this is crossed (-inf elsewhere).
        double sure = 0.0;
        // A point left of this is crossed if its line meets the segment.
        double left = 0.0;
    };
    // One ring's entries in a band: first those with a sure bound, by it
    // from the largest, then the others by reach from the largest.
    struct Run {
        uint32_t ring = 0;
        uint32_t begin = 0;
        uint32_t sure_end = 0;
        uint32_t end = 0;
        // The largest reach less sure bound of the first part.
        double sure_width = 0.0;
    };
    uint32_t band_of(double y) const;
    static double crossing_reach(const InputSegment& s);
    static double crossing_left(const InputSegment& s);
    double crossing_sure(const InputSegment& s, uint32_t band) const;

    uint32_t bands_ = 1;
    double y_lo_ = 0.0;
    double band_height_ = 0.0;
    std::vector<uint32_t> band_start_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> run_start_;
    std::vector<Run> runs_;
    // Segments with a coordinate that is not finite: measured for every point.
    std::vector<Entry> always_;
};

struct EdgeEmissionContext {
    // The boundary end points, sorted by x.
    std::vector<lib_polygon::Vec2> vertex_points;
    const SegmentGrid* grid = nullptr;
    bool split_at_vertices = true;
    const VoronoiDiagram* diagram = nullptr;
    std::span<const InputSegment> segments;
    double angle_step = 0.1;
    bool curved_as_arcs = false;
    // The radius of each diagram vertex an emitted edge ends at (many edges
    // share a vertex: the centre of a round outline is the end of every
    // spoke); empty to measure every time.
    std::span<const double> vertex_radius;
    // Radii of points on an edge from the edge's own two sites, which are
    // the nearest segments there, checked by the grid where the two
    // disagree by more than `site_agreement`.
    bool radii_from_sites = false;
    double site_agreement = 0.0;
    // When the boundary had arcs (the segments are their chords): the grid
    // of the arcs alone, which a radius from the sites is checked against.
    const SegmentGrid* arc_grid = nullptr;
};

// The distance from p to the boundary at a point of half-edge h (kNone for
// a point of no particular edge).
double edge_radius(const EdgeEmissionContext& ctx, uint32_t h, lib_polygon::Vec2 p);

struct FocusAndDirectrix {
    lib_polygon::Vec2 focus;
    InputSegment directrix;
};

// The point site and the segment site on the two sides of a curved edge.
std::optional<FocusAndDirectrix> focus_and_directrix(const EdgeEmissionContext& ctx, uint32_t h);

// Straight pieces of half-edge h (kNone for no particular edge) from a
// (radius ra) to b (radius rb), split where a boundary vertex becomes
// equidistant when asked.
std::vector<MedialEdge> emit_straight(const EdgeEmissionContext& ctx, uint32_t h,
                                      lib_polygon::Vec2 a, double ra, lib_polygon::Vec2 b,
                                      double rb);
// The pieces of half-edge h, from its vertex to its twin's.
std::vector<MedialEdge> emit_medial_edge(const EdgeEmissionContext& ctx, uint32_t h);

}  // namespace lib_medial_axis
