/*
 * Decides how the tool gets from the end of one cut to the start of the next, and shapes links
 * that skim over the stock. The decision weighs the link floor, the stock along the way and the
 * region the group may stay down in, and answers with staying down, a partial lift or a full
 * retract. The skim profile instead samples obstacle heights along the travel and returns the
 * upper hull over them as a list of points.
 */
#include "rid_uri/toolpath/plan/link.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "rid_uri/toolpath/plan/height_probe.hpp"
#include "rid_uri/toolpath/plan/stock_probe.hpp"
#include "stock_columns.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_polygon::Vec2;

// Links never count waste as free to cut.
constexpr uint8_t kNoWasteAllowance = 0;
constexpr double kEqualHeight = 1e-6;
// How far under a link floor a travel may dip (mm): a micrometre, below what
// any machine holds.
constexpr double kFloorSlack = 1e-3;

LinkDecision decide(LinkDecision::Code code, double height) {
    return {code, height};
}

struct ProfilePoint {
    double distance = 0.0;
    double height = 0.0;
};

}  // namespace

// Lifts are capped at the safe height, and one that reaches it becomes a retract. A Retract answer
// carries the unchanged z, not the height to retract to.
LinkDecision choose_link(const PlannerState& state, Vec2 a, Vec2 b, double z, double half_width,
                         const CuttingGroup& group) {
    using Code = LinkDecision::Code;
    if (!group.tool_shape) {
        return decide(Code::Retract, z);
    }
    const ToolShape& tool = *group.tool_shape;
    const double safe = state.safe_z;
    // A model under the link: the travel keeps above it, and where it would
    // pass below it the link lifts over it.
    const double floor = state.link_floor
                             ? state.link_floor->highest_along({a.x, a.y, z}, {b.x, b.y, z})
                             : -std::numeric_limits<double>::infinity();
    // Without a link floor the floor is minus infinity, so this holds for any ordinary z.
    const bool above_floor = !(z < floor - kFloorSlack);
    bool only_region_failed = false;
    if (!above_floor && z >= 0.0) {
        const double lift = std::fmin(floor + std::fmax(state.clearance, group.link_lift), safe);
        return lift >= safe - kEqualHeight ? decide(Code::Retract, z) : decide(Code::Lift, lift);
    }
    if (z < 0.0) {
        const bool clear =
            above_floor && probe_stock_along_move(state.stock.probe_context(), a.x, a.y, b.x, b.y,
                                                  z, tool, kNoWasteAllowance);
        const bool inside = segment_inside_region(a, b, half_width, group.stay_down_region);
        if (clear && inside) {
            return decide(Code::StayDown, z);
        }
        // Remembers that the stock was clear and only the region test failed, which is handled
        // apart below.
        only_region_failed = clear && !inside;
    }
    double lift = z;
    if (z >= safe) {
        // A travel shorter than 1e-9 in XY is not probed and keeps lift at z.
        lift = safe;
    } else if (std::hypot(b.x - a.x, b.y - a.y) >= 1e-9) {
        const double clearance = std::fmax(state.clearance, group.link_lift);
        const double highest =
            highest_obstacle_along(state.stock, a, b, tool.tip_radius, tool.corner_radius, false);
        lift = std::fmin(std::fmax(z, clearance + highest), safe);
    }
    // Only a negative z gets here below the floor, as the other case has already returned.
    if (!above_floor) {
        lift =
            std::fmin(std::fmax(lift, floor + std::fmax(state.clearance, group.link_lift)), safe);
    }
    if (only_region_failed) {
        // Off the region the group cuts, a wall may stand nearer the move
        // than a voxel, where the stock cannot show it: a travel across
        // rises over the stock top.
        if (std::hypot(b.x - a.x, b.y - a.y) >= 1e-9) {
            // The clearance alone serves as a height here, measured from Z 0 and not from the
            // highest obstacle found.
            const double clearance = std::fmax(state.clearance, group.link_lift);
            lift = std::fmin(std::fmax(lift, clearance), safe);
        }
        if (z + kEqualHeight < lift && lift < safe - kEqualHeight) {
            return decide(Code::Lift, lift);
        }
        return decide(Code::Retract, z);
    }
    if (lift >= safe - kEqualHeight) {
        return decide(Code::Retract, z);
    }
    if (lift > z + kEqualHeight) {
        return decide(Code::Lift, lift);
    }
    // Below zero, staying down is granted only by the stock and region test above. With z = -2,
    // clearance 1 and a highest obstacle at -5, lift stays at -2, yet the answer is a retract
    // because that test did not pass.
    return z >= 0.0 ? decide(Code::StayDown, lift) : decide(Code::Retract, z);
}

// Returns the points after `from`, or none when the ends share nearly the same XY. The last point
// can lie above `to` when the stock near the end demands it, so the final descent is not part of
// the profile.
std::vector<Point3D> skim_link_profile(const PlanningStock& stock, const Point3D& from,
                                       const Point3D& to, double clearance, double tip_radius,
                                       double corner_radius) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double g = std::hypot(dx, dy);
    if (!(g >= 1e-6)) {
        return {};
    }
    // Intervals are at least two voxels long, and longer on far travels so that their number stays
    // bounded. With 10 mm to go and a resolution of 0.5, the step is 1 and n is 10, if the bound
    // allows that many.
    const double step =
        std::max(g / static_cast<double>(kMaxSkimIntervals), 2.0 * stock.stock->resolution());
    const double raw = std::ceil(g / step);
    const int64_t n = std::isfinite(raw) && raw >= 1.0 ? static_cast<int64_t>(raw) : 1;
    const auto at = [&](double distance) {
        return Vec2{from.x + dx * distance / g, from.y + dy * distance / g};
    };
    // The intervals' stadiums overlap: their columns are read once.
    const std::shared_ptr<StockColumns> kept =
        columns_along(stock, {from.x, from.y}, {to.x, to.y}, tip_radius, corner_radius);
    StockColumns& columns = *kept;
    std::vector<ProfilePoint> points;
    points.reserve(static_cast<size_t>(2 * n + 2));
    double first_height = 0.0;
    double last_height = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double o = g * static_cast<double>(i) / static_cast<double>(n);
        const double t = g * static_cast<double>(i + 1) / static_cast<double>(n);
        const double h = clearance + highest_obstacle_along(stock, columns, at(o), at(t),
                                                            tip_radius, corner_radius, true);
        if (i == 0) {
            first_height = h;
        }
        last_height = h;
        // Each interval adds its height at both ends, giving a flat step; an interval without a
        // finite height adds nothing. Points at the very ends move 1e-6 inward so that they sort
        // between the two end points added below.
        if (std::isfinite(h)) {
            points.push_back({std::max(o, 1e-6), h});
            points.push_back({std::min(t, g - 1e-6), h});
        }
    }
    const double rise = std::fmax(from.z, first_height);
    points.push_back({0.0, rise});
    points.push_back({g, std::fmax(to.z, last_height)});
    // At equal distance the lower point comes first, so the hull pass can drop it when the higher
    // one arrives.
    std::sort(points.begin(), points.end(), [](const ProfilePoint& p, const ProfilePoint& q) {
        const auto by_distance = std::strong_order(p.distance, q.distance);
        if (by_distance != 0) {
            return by_distance < 0;
        }
        return std::strong_order(p.height, q.height) < 0;
    });
    std::vector<ProfilePoint> hull;
    hull.reserve(points.size());
    for (const ProfilePoint& e : points) {
        while (hull.size() >= 2) {
            const ProfilePoint& i = hull[hull.size() - 2];
            const ProfilePoint& j = hull.back();
            const double cross = (j.distance - i.distance) * (e.height - i.height) -
                                 (j.height - i.height) * (e.distance - i.distance);
            // Drops j when it lies on or under the line from i to e, leaving a path that does not
            // dip below any profile point. From (0,0) to (10,4), a middle point (5,1) gives a
            // cross of 10 and goes, while (5,3) gives -10 and stays.
            if (!(cross >= 0.0)) {
                break;
            }
            hull.pop_back();
        }
        hull.push_back(e);
    }
    std::vector<Point3D> out;
    out.reserve(hull.size() + 1);
    if (rise > from.z + 1e-6) {
        out.push_back({from.x, from.y, rise});
    }
    // The first hull point is the start itself, reached already or by the vertical rise above, so
    // the output begins at the second.
    for (size_t k = 1; k < hull.size(); ++k) {
        const Vec2 p = at(hull[k].distance);
        out.push_back({p.x, p.y, hull[k].height});
    }
    return out;
}

}  // namespace rid_uri::toolpath::plan
