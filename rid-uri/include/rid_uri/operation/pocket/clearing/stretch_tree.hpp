#pragma once
// Inside-out OFFSET clearing: the rings of all levels tied into a tree, each
// ring to the nearest ring of the previous level that runs the same way.
// A run of rings each holding exactly one inner ring is a chain, cut as one
// stretch from the inside out; where the pocket splits into lobes each lobe
// is a stretch of its own.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/clearing/offset_rings.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing {

// One ring path that has segments.
struct RingEntry {
    path::BasePath path;
    std::size_t level = 0;
    bool clockwise = false;
    std::optional<std::size_t> parent;
    std::size_t child_count = 0;
};

// The cuts of one chain.
struct StretchNode {
    std::vector<toolpath::plan::CuttingPath> cuts;
    // Nodes whose chains sit directly inside this one, in link order.
    std::vector<std::size_t> children;
    // The chain's outermost ring; none for an empty chain.
    std::optional<path::BasePath> path;
    bool has_parent = false;
};

struct StretchTree {
    // Where a walk given no start begins: the first vertex of the deepest
    // chain start.
    std::optional<Point3D> start;
    std::vector<StretchNode> nodes;
};

// The chain from entry `start` outwards (innermost first) while each next
// ring holds exactly one ring.
std::vector<std::size_t> ring_chain(std::span<const RingEntry> entries, std::size_t start);

// The tree of the levels' rings, each chain linked into cuts with tool radius
// `tool_radius`.
[[nodiscard]] CamResult<StretchTree> build_stretch_tree(std::span<const RingLevel> levels,
                                                        double tool_radius,
                                                        const lib_polygon::Execution& execution);

// One chain as cuts: the inner rings that cannot join the continuous cut as
// closed loops first, then at most one open cut that goes round ring after
// ring, crossing outwards by an S-curve on a straight stretch or by a spiral.
// Inner rings the tool sweeps whole anyway are dropped.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> link_ring_chain(
    std::span<const RingEntry> entries, std::span<const std::size_t> chain, double tool_radius,
    const lib_polygon::OffsetOptions& options);

// The ring followed forward from distance `from` for `length` (which may
// exceed the ring's length), in pieces of at most a quarter ring, at Z = 0.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CutSegment>> ring_span_segments(
    const path::BasePath& ring, double from, double length);

// The S-shaped pair of arcs from p0 to p1 through m, centres c1 and c2; the
// first arc turns clockwise when `first_clockwise`, the second the other way.
struct SCurve {
    Point3D p0;
    Point3D m;
    Point3D p1;
    Point3D c1;
    Point3D c2;
    bool first_clockwise = false;
};

// The S-curve of a crossing centred on `a` along the unit direction `t`,
// window `w`, moving `c` along the lateral vector `n`.
SCurve s_curve_geometry(const Point3D& a, double w, double c, double tx, double ty, double nx,
                        double ny);
std::vector<toolpath::plan::CutSegment> s_curve_segments(const SCurve& curve);

}  // namespace rid_uri::operation::pocket::clearing
