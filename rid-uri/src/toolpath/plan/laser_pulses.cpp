/*
 * Turns a group's laser pulses into moves: rapids to each point, then a dwell with the group's
 * power, which is also applied to the planning stock. Points and times are paired by index, and
 * the tracked position advances with each pulse.
 */
#include "rid_uri/toolpath/plan/laser_pulses.hpp"

#include <algorithm>
#include <cmath>

#include "lib_base/saturate.hpp"

namespace rid_uri::toolpath::plan {
namespace {

// Points closer than this (mm) need no positioning move.
constexpr double kSamePosition = 1e-9;

ToolMove rapid_to(const Point3D& p) {
    ToolMove move;
    move.type = MoveType::Rapid;
    move.target = p;
    return move;
}

}  // namespace

CamResult<bool> plan_laser_pulses(PlannerState& state, const CuttingGroup& group) {
    if (!group.pulses) {
        return false;
    }
    const auto power =
        group.power ? lib_base::saturating_cast<int32_t>(static_cast<double>(*group.power)) : 0;
    if (!group.power || power <= 0) {
        return std::unexpected(CamError::invalid_state("Laser pulses need a power"));
    }
    const PulseSet& pulses = *group.pulses;
    const size_t n = std::min(pulses.points.size(), pulses.times.size());
    for (size_t i = 0; i < n; ++i) {
        const Point3D& p = pulses.points[i];
        const Point3D at = state.position;
        // XY is travelled at the current height before Z changes: from (0,0,5) to (10,0,0) the
        // rapids go to (10,0,5), then (10,0,0).
        if (std::hypot(p.x - at.x, p.y - at.y) > kSamePosition) {
            state.moves.push_back(rapid_to({p.x, p.y, at.z}));
        }
        if (std::fabs(at.z - p.z) > kSamePosition) {
            state.moves.push_back(rapid_to(p));
        }
        state.position = p;
        const int64_t ms = pulses.times[i];
        // An error here leaves the moves of earlier pulses, and this pulse's rapids, in the state.
        if (ms < 1) {
            return std::unexpected(
                CamError::invalid_argument("Dwell moves require dwellTimeMs > 0"));
        }
        ToolMove dwell;
        dwell.type = MoveType::Dwell;
        dwell.power = group.power;
        dwell.dwell_time_ms = ms;
        state.moves.push_back(std::move(dwell));
        state.stock.apply_move(p, p, std::nullopt, group.tool_shape, true, power);
    }
    // The last cut no longer describes where the tool is, so it is cleared for whatever is planned
    // next.
    state.previous_cut.reset();
    state.first_cut = false;
    return !pulses.points.empty();
}

}  // namespace rid_uri::toolpath::plan
