#pragma once
// The spiral (high-speed) clearing pattern: each island of the tool-centre
// region is cleared from its middle or its largest hole outward by one step
// per pass, the passes cut as one continuous spiral where they nest.

#include <cstddef>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

// Islands one call clears, leftovers included.
inline constexpr size_t kMaxSpiralIslands = 1000;
// Passes of one island.
inline constexpr size_t kMaxSpiralPasses = 1000;

// The cuts clearing `region` (the positions the tool centre may take) at
// stepover `d`, all at Z = 0, island after island. d ≤ 0 or an empty region
// give none. Fails with InvalidState on a geometry failure, or when more than
// kMaxSpiralIslands islands would have to be cleared.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> hsm_clearing(
    const lib_polygon::Execution& execution, const lib_polygon::PolygonSet& region, double d);

}  // namespace rid_uri::operation::pocket::clearing::hsm
