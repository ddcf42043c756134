#pragma once
// How the checks of a generated job name a place: its work coordinates with
// two decimals, and how many further places share one finding.

#include <cstddef>
#include <string>

#include "rid_uri/point3d.hpp"

namespace rid_uri::check {

// "X12.50 Y-3.00 Z-6.35": each coordinate by format_fixed with 2 decimals.
std::string position_text(const Point3D& position);

// ", and in N more places" with N = count - 1 when count is 2 or more;
// empty otherwise.
std::string more_places_text(std::size_t count);

}  // namespace rid_uri::check
