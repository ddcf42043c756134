#pragma once
// How a contour treats the one path it cuts round: the side its tool runs
// on, and whether the offset comes to nothing.

#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/contour/contour_settings.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation {

// The side as set, turned round for the ring of a void inside copper: the
// side of a void away from the copper is its inside.
ContourSide contour_side_of(ContourSide side, const path::Path& edge);

// Whether the edge's offset for this face leaves no path to cut (a sliver,
// or a shape the tool cannot fit inside); false when the offset cannot be
// worked out.
bool contour_offset_vanishes(const ContourOperation& op, ContourFace face);

}  // namespace rid_uri::operation
