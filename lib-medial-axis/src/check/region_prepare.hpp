#pragma once
// The boundary as the sweep needs it: a vertex of one ring lying inside an
// edge of another becomes a vertex of that edge too, and edges shorter than
// 1e-10 of the region's size close up (their ends merge). Both change the
// axis by no more than that length; the sweep's predicates cannot order
// sites that differ by less, nor a point site inside a segment site.

#include <optional>
#include <span>

#include "check/region_check.hpp"
#include "lib_medial_axis/input.hpp"

namespace lib_medial_axis {

inline constexpr double kShortEdgeFraction = 1e-10;

// The prepared copy of a checked region, or nullopt when the region needs
// no change.
std::optional<MedialAxisInput> prepare_region(const MedialAxisInput& input,
                                              std::span<const RingTouch> touches);

}  // namespace lib_medial_axis
