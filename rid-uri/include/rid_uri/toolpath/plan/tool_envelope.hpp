#pragma once
// The space the whole tool takes up above its tip: the bit, its shank and
// the collet that holds it. Keep-out routing and the intrusion check keep
// this envelope, not just the cutting edge, out of keep-outs.

#include <optional>

#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::toolpath::plan {

// The collet's cone: the diameter of its narrow end and the angle of its
// wall from vertical.
struct Collet {
    double diameter = 0.0;    // mm
    double wall_angle = 0.0;  // degrees, 0 to 89
    friend bool operator==(const Collet&, const Collet&) = default;
};

struct ToolEnvelope {
    ToolShape shape;
    // Height of the top of the flutes above the tip; +infinity when the
    // bit's own radius holds all the way up.
    double flute_length = 0.0;
    // None: nothing wider than the bit above its flutes.
    std::optional<Collet> collet;
    // Half the shank's width; none (or no wider than the bit at the top of
    // its flutes) leaves the bit's own radius above the flutes.
    std::optional<double> shank_radius;
};

// The envelope of a group's tool: present whenever the group has a tool
// shape, so that a machine without a collet setting still keeps its bits out
// of keep-outs. The flute length is +infinity when the group has none or the
// segment is not a spindle segment; the shank is the group's.
std::optional<ToolEnvelope> tool_envelope(const CuttingGroup& group,
                                          const std::optional<Collet>& collet,
                                          bool spindle_segment);

// The radius of bit, shank and collet together at `height` above the tip:
// up to the flute length the bit's own radius (growth only above the tip);
// above it the wider of the bit at the top of its flutes and its shank, or
// the collet's cone when that is wider still (the cone alone when the bit's
// radius is not a number).
double tool_assembly_radius(const ToolEnvelope& envelope, double height);

}  // namespace rid_uri::toolpath::plan
