#pragma once
// The rings of OFFSET clearing: the tool-centre region shrunk one stepover
// more per level, each level's convex corners rounded so the tool need not
// turn sharply, and a last ring half a stepover in when the next shrink
// leaves nothing.

#include <cstddef>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation::pocket::clearing {

// Levels one call builds at most.
inline constexpr std::size_t kMaxRingLevels = 1000;

// The closed paths of one level, one per polygon of the rounded region
// ("offset-3_0", "offset-3_1", …; "offset-center-3_0" for the centre ring).
using RingLevel = std::vector<path::BasePath>;

// The corner radius that pulls a right-angled corner in by 0.9·(D − √2·s):
// max(0, (D − √2·s) · 0.9 / (√2 − 1)); NaN gives 0.
double offset_corner_radius(double tool_diameter, double stepover);

// The offset options every offset of the rings uses: `execution`, miter
// limit 2, no verification.
lib_polygon::OffsetOptions ring_offset_options(const lib_polygon::Execution& execution);

// The region opened by `radius` (shrunk, then grown back), with the radius
// halved up to 8 times until the opening gives up less than 0.001 mm² of
// what the region grown back by half the radius covers; a copy of the region
// when no radius passes.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> round_ring_corners(
    const lib_polygon::PolygonSet& region, double radius,
    const lib_polygon::OffsetOptions& options);

// The levels, level 0 along the region's own boundary first, the centre
// level last. A region with no outer ring gives none. Fails with
// InvalidState on a geometry failure, or when the region needs more than
// kMaxRingLevels levels (part of it would stay uncut).
[[nodiscard]] CamResult<std::vector<RingLevel>> offset_rings(
    const lib_polygon::PolygonSet& region, double stepover, double corner_radius,
    const lib_polygon::Execution& execution);

}  // namespace rid_uri::operation::pocket::clearing
