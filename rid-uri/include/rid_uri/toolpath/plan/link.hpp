#pragma once
// How the tool gets from the end of one cut to the start of the next within a
// group: stay down and feed across, lift just high enough to clear what lies
// in the way, or retract to the safe height; and the skim profile, a travel
// that rises and falls over the material instead of lifting straight up.

#include <cstdint>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"

namespace rid_uri::toolpath::plan {

// Skim profiles measure the way in at most this many intervals.
inline constexpr int64_t kMaxSkimIntervals = 64;

struct LinkDecision {
    enum class Code : uint8_t {
        // Stay at the given Z (feed across, or travel at that height); the
        // height is the given Z, or the lift height when the tool is at or
        // above the stock top.
        StayDown = 0,
        // Lift to the height, travel, come down.
        Lift = 1,
        // Retract to the safe height; the height is the given Z.
        Retract = 2,
    };
    Code code = Code::Retract;
    double height = 0.0;

    friend bool operator==(const LinkDecision&, const LinkDecision&) = default;
};

// The link from a (where the tool is, at height z) to b. Stays down below
// the stock top when the straight move meets no unclaimed material (waste
// counts as material here) and keeps inside the group's stay-down region
// with half width `half_width`; otherwise lifts to the clearance (or the
// group's link lift, when larger) over the highest material or keep-out on
// the way, or retracts when that is not below the safe height. A group
// without a tool shape always retracts.
LinkDecision choose_link(const PlannerState& state, lib_polygon::Vec2 a, lib_polygon::Vec2 b,
                         double z, double half_width, const CuttingGroup& group);

// The points of a travel from `from` to `to` that keeps `clearance` over the
// highest material (marked material included) and keep-outs along the way,
// measured in at most 64 intervals and drawn as their upper hull: a vertical
// rise first when the way starts higher than `from`, the last point over
// `to`. Empty for a travel shorter than 1e-6 in XY.
std::vector<Point3D> skim_link_profile(const PlanningStock& stock, const Point3D& from,
                                       const Point3D& to, double clearance, double tip_radius,
                                       double corner_radius);

}  // namespace rid_uri::toolpath::plan
