#pragma once
// The one door through which an operation asks for the cuts clearing a flat
// tool-centre region: the strategy's variant picks the pattern. Every cut
// lies at Z = 0; the caller moves it to its depth.

#include <optional>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/clearing/offset_clearing.hpp"
#include "rid_uri/operation/pocket/clearing_strategy.hpp"

namespace rid_uri::operation::pocket::clearing {

// The cuts clearing `region` with a tool of diameter `tool_diameter` (read by
// the offset pattern only) at stepover `stepover`. Line and zigzag clear
// nothing of an empty region; offset answers its first list (an inside-out
// re-walk is dropped); the spiral answers as it does.
[[nodiscard]] CamResult<CutList> clear_area(const ClearingStrategy& strategy,
                                            const lib_polygon::PolygonSet& region,
                                            double tool_diameter, double stepover);

// Every list an offset clearing makes (two for INSIDE_OUT, the second walked
// from where the first ends); for the other patterns clear_area's list alone.
[[nodiscard]] CamResult<std::vector<CutList>> clear_area_lists(
    const ClearingStrategy& strategy, const lib_polygon::PolygonSet& region, double tool_diameter,
    double stepover);

// The inside-out offset clearing as one cut list per stretch, in walk
// order; none for another order; an empty list for an empty region.
[[nodiscard]] CamResult<std::optional<std::vector<CutList>>> clear_area_stretches(
    const OffsetClearingStrategy& strategy, const lib_polygon::PolygonSet& region,
    double tool_diameter, double stepover);

}  // namespace rid_uri::operation::pocket::clearing
