#pragma once
// The spiral that crosses from one offset ring to the next, enclosing ring
// when no S-curve fits: going round the inner ring, each point is eased step
// by step onto its match on the outer ring.

#include <optional>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing {

struct SpiralCrossing {
    // Straight pieces at Z = 0 from the entry point on the inner ring to the
    // outer ring.
    std::vector<toolpath::plan::CutSegment> segments;
    // Where the spiral lands, as a distance along the outer ring.
    double entry_distance = 0.0;
};

// Increasing distances along the ring (its length not included): every 2 mm
// of a line, every min(√(0.008·ρ), 2) mm of an arc of radius ρ (a 0.001 mm
// sagitta), each spacing divided by `factor`.
std::vector<double> ring_sample_distances(const path::BasePath& ring, double factor);

// The ring's point at each distance, in order.
[[nodiscard]] CamResult<std::vector<Point3D>> ring_sample_points(const path::BasePath& ring,
                                                                 std::span<const double> distances);

// The spiral from `entry` on the inner ring to the outer ring; none when
// neither matching (nearest points, then rays from the inner ring's centre)
// gives one that keeps going one way round and steps at most 4 mm.
[[nodiscard]] CamResult<std::optional<SpiralCrossing>> ring_spiral_crossing(
    const path::BasePath& inner, const path::BasePath& outer, double entry);

}  // namespace rid_uri::operation::pocket::clearing
