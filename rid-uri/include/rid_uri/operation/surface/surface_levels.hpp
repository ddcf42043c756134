#pragma once
// The Z levels the surface kinds step down through, from the top of the
// surface (finish) or of the stock (roughing) towards the surface's lowest
// point.

#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"

namespace rid_uri::operation {

// The levels below `top` one `spacing` apart (each the previous less the
// spacing) that lie more than 1e-6 above `bottom`. InvalidArgument naming
// `setting` when they would be more than kMaxDepthLevels; none for a spacing
// that is not above 0 or a count that is not a number.
[[nodiscard]] CamResult<std::vector<double>> surface_levels_above(double top, double bottom,
                                                                  double spacing,
                                                                  std::string_view what,
                                                                  std::string_view setting);

}  // namespace rid_uri::operation
