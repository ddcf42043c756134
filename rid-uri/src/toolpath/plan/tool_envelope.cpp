/*
 * Joins cutter, shank and collet into one envelope and gives the assembly's radius at a height
 * above the tip; a flute length not asked for or not known becomes infinity, so every height then
 * counts as flutes.
 */
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

#include <cmath>
#include <limits>

namespace rid_uri::toolpath::plan {
namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

}  // namespace

std::optional<ToolEnvelope> tool_envelope(const CuttingGroup& group,
                                          const std::optional<Collet>& collet,
                                          bool spindle_segment) {
    if (!group.tool_shape) {
        return std::nullopt;
    }
    const double flute = spindle_segment && group.flute_length
                             ? *group.flute_length
                             : std::numeric_limits<double>::infinity();
    return ToolEnvelope{*group.tool_shape, flute, collet, group.shank_radius};
}

double tool_assembly_radius(const ToolEnvelope& envelope, double height) {
    const ToolShape& t = envelope.shape;
    const double flute = envelope.flute_length;
    if (flute >= height) {
        return t.tip_radius + std::fmax(height, 0.0) * t.radius_growth;
    }
    const double bit = t.radius_above_flutes(flute, envelope.shank_radius);
    if (!envelope.collet) {
        return bit;
    }
    const Collet& c = *envelope.collet;
    // The cone starts where the flutes end: 20 mm across with a 45° wall, it is 10 + 5 = 15 mm in
    // radius 5 mm higher.
    const double cone = c.diameter / 2.0 + (height - flute) * std::tan(c.wall_angle * kDegree);
    // A NaN radius leaves the collet alone to decide.
    if (std::isnan(bit)) {
        return cone;
    }
    return std::fmax(bit, cone);
}

}  // namespace rid_uri::toolpath::plan
