#pragma once
// The sweep that builds the Voronoi diagram of the segments and their end
// points, from small x to large x.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "lib_medial_axis/input.hpp"
#include "medial_axis_error.hpp"
#include "site.hpp"
#include "sweep/circle_events.hpp"
#include "voronoi_diagram.hpp"

namespace lib_medial_axis {

struct SweepChecks {
    // Compare every indexed search with the plain walk it replaces.
    bool verify_searches = false;
    bool mismatch = false;
};

// Fills `diagram` from the sorted sites; `exact_fallbacks` receives the
// count of events decided in decimals, also when the sweep fails.
[[nodiscard]] std::expected<void, MedialAxisError> sweep(std::vector<Site> sites, CircleMode mode,
                                                         VoronoiDiagram& diagram,
                                                         uint64_t& exact_fallbacks,
                                                         SweepChecks* checks = nullptr);

}  // namespace lib_medial_axis
