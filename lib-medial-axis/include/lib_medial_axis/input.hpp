#pragma once
// The input of the medial-axis computation: one region's boundary and holes
// as straight segments, with what flattening its arcs left behind.

#include <cstdint>
#include <expected>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib_medial_axis/error.hpp"
#include "lib_medial_axis/input_segment.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_medial_axis {

// Box of every point added; invalid until the first one.
struct Bounds {
    bool valid = false;
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;

    // IEEE 754 minimum and maximum: a NaN on either side makes the bound NaN
    // for good, and -0 counts as less than +0.
    void include(double x, double y);
};

// An exact arc of a ring as the polygon held it before flattening (mm, rad).
struct ArcRecord {
    double center_x = 0.0;
    double center_y = 0.0;
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;

    friend bool operator==(const ArcRecord&, const ArcRecord&) = default;
};

// How circle events are decided: in doubles, in decimals, or in doubles
// checked against decimals where they are doubtful.
enum class CircleMode : uint8_t { Fast = 0, Exact = 1, Hybrid = 2 };

// Hashes with a random key of their own, drawn when the container is made.
struct SeededIndexHash {
    SeededIndexHash();
    size_t operator()(uint64_t key) const noexcept;
    uint64_t seed;
};

// Points compared and hashed by the bit patterns of x and y (every NaN the
// same value, -0 and +0 different).
struct PointBitsHash {
    PointBitsHash();
    size_t operator()(lib_polygon::Vec2 p) const noexcept;
    uint64_t seed;
};
struct PointBitsEqual {
    bool operator()(lib_polygon::Vec2 a, lib_polygon::Vec2 b) const noexcept;
};

using SegmentArcMap = std::unordered_map<uint64_t, uint64_t, SeededIndexHash>;
using PointBitsSet = std::unordered_set<lib_polygon::Vec2, PointBitsHash, PointBitsEqual>;

struct MedialAxisInput {
    Bounds bounds;
    // Boundary and hole segments in the order added; the index is the
    // segment's identity.
    std::vector<InputSegment> segments;
    std::vector<InputSegment> boundary;
    std::vector<std::vector<InputSegment>> inner_rings;
    // The rings' exact arcs, in ring and edge order.
    std::vector<ArcRecord> arcs;
    // Segment index -> id of the arc it was flattened from.
    SegmentArcMap segment_arcs;
    // Where two chords of one flattened arc meet.
    PointBitsSet arc_interior_vertices;
    uint64_t next_arc_id = 0;

    // Options and the running count the computation reads and keeps.
    bool split_at_vertices = true;
    bool curved_as_arcs = false;
    bool parallel = false;
    CircleMode circle_mode = CircleMode::Hybrid;
    uint64_t exact_fallback_total = 0;

    // Appends one segment per pair of consecutive points and, unless the
    // last point repeats the first, a closing segment (when it does, the
    // segment into it ends at the first point); at least one point.
    void add_ring(std::span<const lib_polygon::Vec2> points, bool is_boundary);

    // Empties the input (segments, rings, arcs, maps, bounds and the arc
    // counter), keeping its options and count, so a boundary can be added
    // again.
    void clear();
};

// Adds one ring of a region, its arcs flattened into chords of at most
// 0.1 mm, as the boundary or as a hole.
[[nodiscard]] std::expected<void, MedialAxisApiError> medial_axis_builder(
    MedialAxisInput& input, const lib_polygon::Polygon& polygon, bool is_boundary);

}  // namespace lib_medial_axis
