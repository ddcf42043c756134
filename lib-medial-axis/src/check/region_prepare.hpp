#pragma once
// The boundary as the sweep needs it: a vertex of one ring lying inside an
// edge of another becomes a vertex of that edge too, and edges shorter than
// 1e-10 of the region's size close up (their ends merge). So do the near
// contacts of the rings, across the region: vertices of any rings closer
// than that length to one another take one point, and a vertex that near
// the inside of an edge moves onto the edge, which gains it as a vertex (a
// ring that nearly touches itself, as two flattened arcs meeting at a
// vertex of a figure eight do, then touches itself exactly). All of these
// change the axis by no more than that length; the sweep's predicates
// cannot order sites that differ by less, nor a point site inside a
// segment site. Edges that the merging makes overlap or cross (two edges
// running closer than that length along one another) are refused.
//
// Edges whose ends differ in x by less than 1e-9 of their larger |x| (or
// by less than 1e-28) become vertical: the end moves to the x of the vertex
// before it. The sweep runs along x and its predicates count a segment as
// vertical within 1e-12 or 1e-10 of its |x| (at least 1e-30), some
// exactly; a segment nearer to vertical than that but not vertical gave
// circle events behind the sweep line and radii larger than the region
// allows. For the same floor, coordinates within 1e-28 of 0 become 0.
//
// Where two vertices differ along x or y by less than the spacing of
// doubles at the region's largest coordinate (a region 1.6 across whose
// flattened arcs left vertices at x = 1.4e-19 and x = -2.7e-20 beside one
// at x = 0), every coordinate is rounded to a multiple of that spacing, so
// that two of them are equal or at least that far apart. The predicates
// compute from differences and products of coordinates of the region's
// size, whose rounding is that spacing: sites closer than it along the
// sweep came in the wrong order against circle events, and the diagram got
// a vertex far nearer to another site than to its own. The rounding moves
// no vertex by more than half that spacing.
//
// A region far from the origin for its size (a 0.1 um feature at 100 m) is
// moved near the origin, exactly, before the sweep: the predicates judge
// their doubt relative to the coordinates they see, which would otherwise
// be many times the region's own features.

#include <expected>
#include <optional>
#include <span>

#include "check/region_check.hpp"
#include "lib_medial_axis/input.hpp"

namespace lib_medial_axis {

inline constexpr double kShortEdgeFraction = 1e-10;
inline constexpr double kNearVerticalFraction = 1e-9;
// Above the predicates' absolute floor of 1e-30.
inline constexpr double kNearVerticalFloor = 1e-28;

// A copy of a region moved by -origin, and the origin that moves it back.
struct PreparedRegion {
    MedialAxisInput input;
    lib_polygon::Vec2 origin{};
};

// Per axis, a multiple of a power of two near the middle of the box when the
// box lies more than four times its larger side from the origin on that
// axis, else 0. Subtracting it from any coordinate of the box is exact.
lib_polygon::Vec2 frame_origin(const Bounds& bounds);

// The prepared copy of a checked region, or nullopt when the region needs
// no change; InvalidArgument when the copy's edges overlap or cross (a
// region that comes within 1e-10 of its size of itself along an edge).
[[nodiscard]] std::expected<std::optional<PreparedRegion>, MedialAxisApiError> prepare_region(
    const MedialAxisInput& input, std::span<const RingTouch> touches);

}  // namespace lib_medial_axis
