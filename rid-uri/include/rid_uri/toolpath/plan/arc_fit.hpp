#pragma once
// Replacing runs of short straight segments in cuts by as few lines and exact
// arcs as the project's arc-fitting tolerances allow: a shortest partition
// of each chain of points into spans, each span one line or one arc.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::toolpath::plan {

struct ArcFitSettings {
    double xy_tolerance = 0.01;                 // mm
    double z_tolerance = 0.01;                  // mm
    double min_arc_length = 0.1;                // mm, the chord
    double min_arc_angle = 0.2617993877991494;  // radians (15 degrees)

    friend bool operator==(const ArcFitSettings&, const ArcFitSettings&) = default;
};

// Kept vertices of a chain and one optional arc per edge between them.
struct FittedChain {
    std::vector<Point3D> vertices;
    std::vector<std::optional<SegmentArc>> arcs;
};

// One piece of an expanded span: the edge ending at chain point `end`, an arc
// when `arc` is set.
struct SpanItem {
    size_t end = 0;
    std::optional<SegmentArc> arc;

    friend bool operator==(const SpanItem&, const SpanItem&) = default;
};

// Refits every cut of every group; none (no project) leaves them as they are.
// Cuts with per-segment powers and existing arcs are kept; groups whose cuts
// did not change are returned as they were. Never fails.
std::vector<CuttingGroup> fit_cut_arcs(const std::optional<ArcFitSettings>& settings,
                                       std::vector<CuttingGroup> groups);

// The fitted chain, or none when the chain stays as it is (three points or
// fewer, or no arc made).
std::optional<FittedChain> fit_polyline(const ArcFitSettings& settings,
                                        std::span<const Point3D> chain);

// Whether every point of [from, to] lies within the tolerances of the circle
// (Z against a ramp by point index) and the arc bulges over no chord between
// neighbours by more than the XY tolerance.
bool arc_fits_points(double xy_tolerance, double z_tolerance, std::span<const Point3D> chain,
                     size_t from, size_t to, lib_polygon::Vec2 center, double radius);

// The items covering the points after `from` up to `to`: one arc when a
// candidate circle passes every test, else the span split in two (over five
// segments) or one line per point.
std::vector<SpanItem> expand_arc_span(const ArcFitSettings& settings,
                                      std::span<const Point3D> chain, size_t from, size_t to);

// The centre moved onto the chord's perpendicular bisector (where the
// planner's arc check and the machine take it), with the mean radius; none
// when an end lies within 0.001 mm of the centre.
struct SnappedCircle {
    lib_polygon::Vec2 center;
    double radius = 0.0;
};
std::optional<SnappedCircle> snap_arc_center(std::span<const Point3D> chain, size_t from, size_t to,
                                             lib_polygon::Vec2 center);

}  // namespace rid_uri::toolpath::plan
