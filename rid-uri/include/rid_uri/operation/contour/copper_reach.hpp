#pragma once
// Where a contour round the copper of a board reaches the copper of another
// net. A contour keeps its tool a radius from its own path only: round a pad
// whose gap to the next track is narrower than the tool, the tool cuts into
// that track, and the board comes out with the track nicked or cut through.

#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/operation/contour/contour_settings.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation {

struct CopperReach {
    // The path cut round, and the copper its tool reaches.
    path::PathPtr cut;
    path::PathPtr reached;
    // A point of the copper the tool covers.
    lib_polygon::Vec2 at;
};

// For each closed path of `cut` tagged as copper or as a void in copper, the
// copper of another net on the same layer (another copper path of the
// `parts`, its own voids cut out of it) that a tool of `diameter` reaches
// while it runs round the path on `side` at `offset`, one entry a pair of
// paths, in the order of `cut` and then of the parts' paths. Copper of the
// same net, and without nets copper of the same name, is never reported:
// cutting it separates nothing. Reaches under a square micrometre are left
// out, so shapes that only touch the tool's band do not count.
std::vector<CopperReach> copper_reaches(const std::vector<path::PathPtr>& cut,
                                        const std::vector<part::SharedPart>& parts,
                                        ContourSide side, double offset, double diameter);

}  // namespace rid_uri::operation
