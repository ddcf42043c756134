/*
 * Turns an operation into cutting groups that carry everything the later toolpath stages read:
 * feeds, tool data, laser values, names and ordering flags. A plain operation generates its groups
 * and passes them through finish_cutting_groups, which fits arcs, adds lead moves and then stamps
 * each group. An operation with a selector is expanded into copies that are planned one by one,
 * and combine_copy_plans joins the results, either by merging groups of equal name or by visiting
 * the copies along a short tour. Errors travel back as unexpected values, and the first one ends
 * the planning.
 */
#include "rid_uri/operation/plan_step.hpp"
#include "rid_uri/operation/selector_expansion.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "rid_uri/operation/lead_moves.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/toolpath/plan/arc_fit.hpp"

namespace rid_uri::operation {
namespace {

using lib_polygon::Vec2;
using toolpath::plan::CuttingGroup;

// 2-opt stops improving after this many passes over the tour.
constexpr int kMaxTwoOptPasses = 40;
// A reversal must shorten the tour by more than this.
constexpr double kTwoOptGain = 1e-9;

double dist(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The mean of a block's points: each segment's start, and the end of an open
// cut's last segment; (0, 0) for a block without points.
Vec2 centre_of(const std::vector<CuttingGroup>& block) {
    double x = 0.0;
    double y = 0.0;
    size_t count = 0;
    // The mean is taken over points and not over length, so a finely divided contour pulls the
    // centre more than a long straight cut.
    for (const CuttingGroup& group : block) {
        for (const auto& cut : group.paths) {
            for (const auto& segment : cut.segments()) {
                x += segment.start.x;
                y += segment.start.y;
                ++count;
            }
            // A loop ends where it began, so adding its end would count that point twice. An open
            // line from (0, 0) to (10, 0) needs it: the mean of both points is (5, 0), while the
            // starts alone would give (0, 0).
            if (!cut.is_loop() && !cut.segments().empty()) {
                x += cut.segments().back().end.x;
                y += cut.segments().back().end.y;
                ++count;
            }
        }
    }
    if (count == 0) {
        return {0.0, 0.0};
    }
    return {x / static_cast<double>(count), y / static_cast<double>(count)};
}

// Blocks of one unordered group each: a group whose name was seen before
// gives its cuts to the first group of that name, which then cuts them in
// any order.
std::vector<CuttingGroup> merge_by_name(std::vector<std::vector<CuttingGroup>> blocks) {
    std::vector<CuttingGroup> out;
    // Pairs a name with an index into out. An index stays valid when out grows, which a pointer or
    // reference to the group would not.
    std::vector<std::pair<std::string, size_t>> seen;
    for (auto& block : blocks) {
        for (CuttingGroup& group : block) {
            // Groups without a name have nothing to be matched by and pass through unmerged.
            if (!group.comment) {
                out.push_back(std::move(group));
                continue;
            }
            auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) {
                return entry.first == *group.comment;
            });
            if (it == seen.end()) {
                // Has to run before the move below: it reads the group's comment, and out.size()
                // is the position the group is about to take.
                seen.emplace_back(*group.comment, out.size());
                out.push_back(std::move(group));
                continue;
            }
            // Only the paths of the later group are taken over; its remaining fields are dropped
            // in favour of those of the first group.
            CuttingGroup& into = out[it->second];
            into.paths.insert(into.paths.end(), group.paths.begin(), group.paths.end());
            into.keep_order = false;
        }
    }
    return out;
}

// The index counts from 0 and the name from 1: index 1 of 3 gives "… — pass 2". A spring pass is
// numbered and marked even when it is the only group, while any other single group carries the
// plain operation name.
std::string pass_name(const std::string& operation, size_t index, size_t count, uint8_t pass_kind) {
    if (pass_kind == toolpath::plan::kSpringPass) {
        return fmt::format("{} — pass {} (spring)", operation, index + 1);
    }
    if (count <= 1) {
        return operation;
    }
    return fmt::format("{} — pass {}", operation, index + 1);
}

}  // namespace

// Returns the indices of the centres in visiting order, starting from the origin and ending
// anywhere. A nearest-neighbour walk builds the first tour and 2-opt reversals then shorten it.
// The walk compares every centre at each step and so does one 2-opt pass for every pair, so the
// time grows with the square of the count.
std::vector<size_t> centre_tour(std::span<const Vec2> centres) {
    const size_t n = centres.size();
    std::vector<size_t> tour;
    tour.reserve(n);
    std::vector<bool> visited(n, false);
    Vec2 here{0.0, 0.0};
    for (size_t step = 0; step < n; ++step) {
        size_t best = n;
        double best_distance = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < n; ++i) {
            const double d = dist(here, centres[i]);
            // The test for best == n accepts the first unvisited centre whatever its distance, so
            // best is a valid index below even if no distance compares as smaller. Equal distances
            // keep the lower index.
            if (!visited[i] && (best == n || d < best_distance)) {
                best = i;
                best_distance = d;
            }
        }
        visited[best] = true;
        tour.push_back(best);
        here = centres[best];
    }
    const Vec2 origin{0.0, 0.0};
    for (int pass = 0; pass < kMaxTwoOptPasses; ++pass) {
        bool reversed = false;
        // Written as i + 1 < n because n - 1 would wrap around for an empty tour.
        for (size_t i = 0; i + 1 < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                const Vec2 before = i == 0 ? origin : centres[tour[i - 1]];
                // The tour is open: when j is the last stop, no edge leaves it, and only the edge
                // into the reversed stretch changes.
                const bool last = j + 1 == n;
                double now = dist(before, centres[tour[i]]);
                double then = dist(before, centres[tour[j]]);
                if (!last) {
                    now += dist(centres[tour[j]], centres[tour[j + 1]]);
                    then += dist(centres[tour[i]], centres[tour[j + 1]]);
                }
                // Reversing i..j changes just the edges at its two ends, as the inner ones keep
                // their length. With centres at x = 1, -1.5 and 4 the greedy tour takes them in
                // that order, 9 long. For i = 0, j = 1 the end edges are 1 + 5.5 = 6.5 now and 1.5
                // + 3 = 4.5 after, so the reversal is made and the tour drops to 7.
                if (now - then > kTwoOptGain) {
                    std::reverse(tour.begin() + static_cast<std::ptrdiff_t>(i),
                                 tour.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                    reversed = true;
                }
            }
        }
        if (!reversed) {
            break;
        }
    }
    return tour;
}

// Takes one plan per copy and returns a single list. Plans without groups are dropped first, so
// they neither count as copies nor pull the tour towards (0, 0).
std::vector<CuttingGroup> combine_copy_plans(std::vector<std::vector<CuttingGroup>> plans,
                                             const lib_base::Uuid& operation_id) {
    std::vector<std::vector<CuttingGroup>> blocks;
    for (auto& plan : plans) {
        if (!plan.empty()) {
            blocks.push_back(std::move(plan));
        }
    }
    std::vector<CuttingGroup> out;
    // True when each copy is a single group whose order_mode is not set. Only then may cuts of
    // different copies be mixed; a copy of several groups must keep its own sequence. It also
    // holds for no blocks at all, hence the size test beside it.
    const bool free_singles = std::all_of(blocks.begin(), blocks.end(), [](const auto& block) {
        return block.size() == 1 && !block.front().order_mode;
    });
    if (blocks.size() >= 2 && free_singles) {
        out = merge_by_name(std::move(blocks));
    } else {
        std::vector<size_t> order(blocks.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        if (blocks.size() >= 2) {
            std::vector<Vec2> centres;
            centres.reserve(blocks.size());
            for (const auto& block : blocks) {
                centres.push_back(centre_of(block));
            }
            order = centre_tour(centres);
        }
        // Whole blocks are reordered, never the groups within one, so the passes of a copy stay in
        // the order they were planned.
        for (const size_t index : order) {
            for (CuttingGroup& group : blocks[index]) {
                out.push_back(std::move(group));
            }
        }
    }
    // Overwrites any id a copy's own planning has stamped, so that the result belongs to the
    // operation holding the selector.
    for (CuttingGroup& group : out) {
        group.operation_id = operation_id;
    }
    return out;
}

// Without a tool or a project the result stays at its defaults; callers get no error from here.
PlannedTool planned_tool(const Operation& operation) {
    PlannedTool planned;
    const tool::SharedTool t = operation.core().tool();
    const auto link = operation.project();
    if (!t || !link) {
        return planned;
    }
    planned.tool_id = t->id();
    planned.tool_number = link->tool_number(*t);
    planned.name = t->name();
    planned.manual_tool_change = t->manual_tool_change();
    // Cutting height and shank are filled only for spindle tools with a positive cutting height.
    // The shank is nested inside, so a shank width never appears without a cutting height.
    if (t->tool_class() == tool::ToolClass::Spindle && t->cutting_height() > 0.0) {
        planned.cutting_height = t->cutting_height();
        // An infinite width would pass the comparison with 0, so it is ruled out separately; a NaN
        // already fails the comparison.
        if (const double shank = t->shank_width(); shank > 0.0 && std::isfinite(shank)) {
            planned.shank_width = shank;
        }
    }
    return planned;
}

CamResult<std::vector<CuttingGroup>> plan_operation(const Operation& operation) {
    if (operation.has_selector()) {
        // One copy per match, each planned (and stamped) as itself; the first
        // error ends the step.
        std::vector<std::vector<CuttingGroup>> plans;
        for (const std::shared_ptr<Operation>& copy : expand_selector_matches(operation)) {
            auto planned = copy->plan();
            if (!planned) {
                return std::unexpected(planned.error());
            }
            plans.push_back(std::move(*planned));
        }
        return combine_copy_plans(std::move(plans), operation.id());
    }
    auto groups = operation.generate();
    if (!groups) {
        return std::unexpected(groups.error());
    }
    // An operation with nothing to cut returns here, before the required feeds, entry strategy and
    // tool are asked for, so a missing one is no error in that case.
    if (groups->empty()) {
        return groups;
    }
    return finish_cutting_groups(operation, std::move(*groups));
}

// Settings that can fail are fetched first, before any geometry is worked on. Arc fitting comes
// before the lead moves, so leads are attached to the fitted cuts, and the stamping comes last
// because the lead step hands back a new list of groups.
CamResult<std::vector<CuttingGroup>> finish_cutting_groups(const Operation& operation,
                                                           std::vector<CuttingGroup> groups) {
    const auto h_feed = operation.require_h_feed_rate();
    if (!h_feed) {
        return std::unexpected(h_feed.error());
    }
    const auto v_feed = operation.require_v_feed_rate();
    if (!v_feed) {
        return std::unexpected(v_feed.error());
    }
    const double micro_retract = operation.micro_retract();
    const double group_distance = operation.group_distance();
    const auto entry = operation.require_entry_strategy();
    if (!entry) {
        return std::unexpected(entry.error());
    }
    const auto profile = operation.require_tool();
    if (!profile) {
        return std::unexpected(profile.error());
    }
    const std::string name = operation.name();
    const auto link = operation.project();
    const LeadSettings leads = lead_settings(operation, profile->taper_slope);
    const bool controller_compensation =
        leads.compensation == toolpath::plan::CutterCompensation::Control;

    std::optional<toolpath::plan::ArcFitSettings> arc_fit;
    if (link) {
        arc_fit = link->arc_fit_settings();
    }
    groups = toolpath::plan::fit_cut_arcs(arc_fit, std::move(groups));
    LeadMoveResult checked = apply_lead_moves(std::move(groups), leads, *profile);
    // Blocked passes stop the plan only when the controller does the compensation; in the other
    // modes the groups are used as the lead step returned them.
    if (checked.blocked_passes > 0 && controller_compensation) {
        return std::unexpected(CamError::invalid_state(fmt::format(
            "{}: {} wall pass(es) have no room for the straight lead-in and lead-out, a tool "
            "radius long, that cutter compensation turns on and off over; give the part more "
            "room, or set the machine's cutter compensation to wear or off",
            name, checked.blocked_passes)));
    }
    groups = std::move(checked.groups);

    const PlannedTool tool = planned_tool(operation);
    std::optional<uint32_t> rpm;
    // A speed of 0 or less is left unset, whereas the laser power below accepts 0 as a real value.
    // Both tests also keep negative numbers out of the unsigned casts, where they would turn into
    // huge values.
    if (const auto spin = operation.core().effective_rpm(); spin && *spin > 0) {
        rpm = static_cast<uint32_t>(*spin);
    }
    std::optional<uint32_t> power;
    if (const auto laser = operation.laser_power(); laser && *laser >= 0) {
        power = static_cast<uint32_t>(*laser);
    }
    const LaserSpeed speed = operation.laser_speed_mode();
    const property::Coolant coolant = operation.core().effective_coolant();
    const bool keep_order = operation.group_flag();
    auto region = operation.footprint();
    if (!region) {
        return std::unexpected(region.error());
    }
    const bool entries_in_waste = operation.core().entries_in_waste().value_or(true);

    // Taken after the lead moves, so the pass numbers match the list that is returned.
    const size_t count = groups.size();
    for (size_t i = 0; i < count; ++i) {
        CuttingGroup& g = groups[i];
        // A name given during generation wins. The comment is also the key by which merge_by_name
        // joins the groups of selector copies, so a change to the naming changes what gets merged.
        if (!g.comment) {
            g.comment = pass_name(name, i, count, g.pass_kind);
        }
        g.operation_name = name;
        g.operation_id = operation.id();
        g.tool_shape = toolpath::plan::ToolShape{profile->tip_radius, profile->taper_slope,
                                                 profile->ball_radius};
        g.flute_length = tool.cutting_height;
        if (tool.shank_width) {
            // Width to radius: a 6 wide shank gives 3. Without a known shank the field keeps its
            // earlier value.
            g.shank_radius = 0.5 * *tool.shank_width;
        }
        g.entry_strategy = *entry;
        g.tool_label = tool.name;
        g.stay_down_region = *region;
        g.rpm = rpm;
        g.power = power;
        g.h_feed_rate = *h_feed;
        g.v_feed_rate = *v_feed;
        g.link_lift = micro_retract;
        g.overscan = group_distance;
        g.engagement_reference = 0.0;
        // Negative tool numbers become 0 before the unsigned cast.
        g.tool_number = static_cast<uint32_t>(std::max(tool.tool_number, 0));
        g.tool_id = tool.tool_id;
        g.manual_tool_change = tool.manual_tool_change;
        g.laser_speed = static_cast<uint8_t>(speed);
        g.entries_in_waste = entries_in_waste;
        g.coolant = coolant;
        // The operation can demand a fixed order but cannot lift one that a group already asks
        // for.
        g.keep_order = g.keep_order || keep_order;
    }
    return groups;
}

}  // namespace rid_uri::operation
