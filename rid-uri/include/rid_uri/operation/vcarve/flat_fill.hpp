#pragma once
// The flat floor of a V-carve with a flat bottom: how wide the bit is where
// it stops, and the pocket that clears the floor between the carved walls.
// The pocket lives only as long as the plan or volume call that asked for
// it, and every call builds a new one.

#include <memory>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"

namespace rid_uri::operation::vcarve {

class VCarveOperation;

// Half the bit's diameter at the floor depth (the carve depth or the bit's
// cutting height, whichever is shallower); 0 without a flat bottom, a
// preset, a project, an edge path, the preset's tool in the project, or a
// carve depth above 0 (minus the end depth, else the depth of cut).
double flat_bottom_radius(const VCarveOperation& op);

// The pocket "<name> (flat fill)" under a fresh id over the V-carve's shape,
// from its start depth down by the floor depth, with the V-carve's
// effective preset, feeds, speed and direction, cleared by offset rings
// inside out; a floor that is not rough is cut in one pass at the floor
// stepover (0.05 when unset). Null when there is no floor to clear; the
// pocket's radius and region failures are returned.
[[nodiscard]] CamResult<std::shared_ptr<pocket::PocketOperation>> flat_fill(
    const VCarveOperation& op);

}  // namespace rid_uri::operation::vcarve
