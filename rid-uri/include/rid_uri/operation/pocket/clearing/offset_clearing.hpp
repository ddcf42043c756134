#pragma once
// The OFFSET clearing pattern: concentric rings one stepover apart, cut
// outside in as closed loops, or inside out along the stretch tree with the
// tool kept down between rings.

#include <span>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/clearing/offset_rings.hpp"
#include "rid_uri/operation/pocket/clearing/stretch_tree.hpp"
#include "rid_uri/operation/pocket/clearing_strategy.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing {

using CutList = std::vector<toolpath::plan::CuttingPath>;

// The cut lists clearing `region` with a tool of diameter `tool_diameter` at
// stepover `stepover`, all at Z = 0. OUTSIDE_IN and OPTIMAL give one list;
// INSIDE_OUT gives the walk from the tree's start and, when it ends
// somewhere, the same cuts walked again from that end. An empty region gives
// one empty list.
[[nodiscard]] CamResult<std::vector<CutList>> clear_area_offset(
    const OffsetClearingStrategy& strategy, const lib_polygon::PolygonSet& region,
    double tool_diameter, double stepover);

// The rings one stepover apart, their corners rounded for a tool of
// diameter `tool_diameter` (offset_corner_radius).
[[nodiscard]] CamResult<std::vector<RingLevel>> clearing_ring_levels(
    const lib_polygon::PolygonSet& region, double tool_diameter, double stepover,
    const lib_polygon::Execution& execution);

// The stretch tree of the rings, for a tool of radius tool_diameter / 2.
[[nodiscard]] CamResult<StretchTree> inside_out_tree(const lib_polygon::PolygonSet& region,
                                                     double tool_diameter, double stepover,
                                                     const lib_polygon::Execution& execution);
// The tree walked from its start, and again from where that walk ends (when
// it ends somewhere).
[[nodiscard]] CamResult<std::vector<CutList>> inside_out_lists(const StretchTree& tree);

// Every ring as a closed loop, level 0 first, each level in path order.
[[nodiscard]] CamResult<CutList> ring_loops(std::span<const RingLevel> levels);

}  // namespace rid_uri::operation::pocket::clearing
