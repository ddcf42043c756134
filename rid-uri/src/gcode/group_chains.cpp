#include "group_chains.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "lib_polygon/bounding_box.hpp"

namespace rid_uri::gcode {
namespace {

using lib_polygon::BoundingBox;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;
using Kind = property::EntryStrategy::Kind;

bool meets(const BoundingBox& a, const BoundingBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// How far from its cuts a group's planning reads or changes the stock:
// the cutter at its deepest; a helix beside a cut without an entry region
// to hold it (its centre up to a radius off the cut, the cutter a radius
// round the circle it follows; a ramp falls back to a helix where it cannot
// run); the shank and collet where a cut goes deeper than the flutes.
double reach_beyond_cuts(const CuttingGroup& group, double depth,
                         const std::optional<toolpath::plan::Collet>& collet) {
    const toolpath::plan::ToolShape& tool = *group.tool_shape;
    const double r = std::fmax(tool.tip_radius + depth * tool.radius_growth, tool.corner_radius);
    const Kind entry = group.entry_strategy->kind;
    const bool helix_beside = (entry == Kind::Helix || entry == Kind::Ramp) && !group.entry_region;
    double reach = helix_beside ? 3.0 * r : r;
    if (group.flute_length && depth > *group.flute_length) {
        const double flutes = *group.flute_length;
        double shank = tool.radius_above_flutes(flutes, group.shank_radius);
        if (collet) {
            shank = std::fmax(shank, collet->diameter / 2.0 +
                                         (depth - flutes) * std::tan(collet->wall_angle *
                                                                     std::numbers::pi / 180.0));
        }
        reach = std::fmax(reach, shank + (helix_beside ? 2.0 * r : 0.0));
    }
    return reach;
}

// The rectangle within which planning the group reads or changes the stock;
// none when that is not known.
std::optional<BoundingBox> reach_of(const CuttingGroup& group,
                                    const std::optional<toolpath::plan::Collet>& collet,
                                    double voxel_edge) {
    if (group.pause_message || group.pulses || !group.tool_shape || !group.has_cut_settings()) {
        return std::nullopt;
    }
    BoundingBox box = BoundingBox::inverted();
    double z_min = std::numeric_limits<double>::infinity();
    for (const CuttingPath& path : group.paths) {
        for (const CutSegment& s : path.segments()) {
            box.include(s.start.x, s.start.y);
            box.include(s.end.x, s.end.y);
            z_min = std::fmin(z_min, std::fmin(s.start.z, s.end.z));
            if (s.is_arc()) {
                // The square round the arc's whole circle.
                const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
                box.include(s.center.x - r, s.center.y - r);
                box.include(s.center.x + r, s.center.y + r);
            }
        }
    }
    if (!(z_min < std::numeric_limits<double>::infinity())) {
        return std::nullopt;
    }
    if (group.entry_region) {
        // A helix stays inside the region: the cutter within a radius of it.
        box.merge(group.entry_region->bounds());
    }
    const double grow = reach_beyond_cuts(group, std::fmax(-z_min, 0.0), collet) +
                        kReachCells * voxel_edge + kReachSlack;
    if (!std::isfinite(box.min_x) || !std::isfinite(box.max_x) || !std::isfinite(box.min_y) ||
        !std::isfinite(box.max_y) || !std::isfinite(grow)) {
        return std::nullopt;
    }
    return BoundingBox{box.min_x - grow, box.min_y - grow, box.max_x + grow, box.max_y + grow};
}

}  // namespace

std::vector<GroupChain> group_chains(std::span<const CuttingGroup> groups,
                                     std::span<const HolderState> holders,
                                     const std::optional<toolpath::plan::Collet>& collet,
                                     double voxel_edge, bool apart) {
    const std::vector<GroupChain> whole{GroupChain{0, groups.size(), 0, {}}};
    if (!apart || groups.size() < 2) {
        return whole;
    }
    std::vector<BoundingBox> reaches;
    reaches.reserve(groups.size());
    for (const CuttingGroup& group : groups) {
        const std::optional<BoundingBox> reach = reach_of(group, collet, voxel_edge);
        if (!reach) {
            return whole;
        }
        reaches.push_back(*reach);
    }
    // Per chain, the rectangle round all it reaches, and the rectangles
    // themselves: each group's, and round two that follow one another
    // without a change of the holder (the link between them reads the stock
    // on the way).
    struct Region {
        BoundingBox around = BoundingBox::inverted();
        std::vector<BoundingBox> boxes;
        void add(const BoundingBox& box) {
            around.merge(box);
            boxes.push_back(box);
        }
        bool meets_region(const Region& other) const {
            if (!meets(around, other.around)) {
                return false;
            }
            for (const BoundingBox& a : boxes) {
                for (const BoundingBox& b : other.boxes) {
                    if (meets(a, b)) {
                        return true;
                    }
                }
            }
            return false;
        }
    };
    std::vector<GroupChain> chains;
    std::vector<Region> regions;
    for (size_t i = 0; i < groups.size(); ++i) {
        const bool changes = holder_changes(holders[i], groups[i]);
        if (i == 0 || (!changes && !meets(reaches[i - 1], reaches[i]))) {
            chains.push_back(GroupChain{i, i + 1, 0, {}});
            regions.emplace_back();
            regions.back().add(reaches[i]);
            continue;
        }
        chains.back().end = i + 1;
        if (!changes) {
            BoundingBox link = reaches[i - 1];
            link.merge(reaches[i]);
            regions.back().add(link);
        }
        regions.back().add(reaches[i]);
    }
    for (size_t c = 1; c < chains.size(); ++c) {
        for (size_t before = 0; before < c; ++before) {
            if (regions[before].meets_region(regions[c])) {
                chains[c].after.push_back(before);
                chains[c].level = std::max(chains[c].level, chains[before].level + 1);
            }
        }
    }
    return chains;
}

bool holder_changes(const HolderState& holder, const CuttingGroup& group) {
    const bool tool = group.tool_id && (!holder.tool || *holder.tool != *group.tool_id);
    const bool speed = holder.spindle_known && group.rpm && holder.spindle_rpm != *group.rpm;
    return tool || speed;
}

std::vector<HolderState> holder_states(std::span<const CuttingGroup> groups) {
    std::vector<HolderState> out;
    out.reserve(groups.size());
    HolderState holder;
    for (const CuttingGroup& group : groups) {
        out.push_back(holder);
        if (group.pause_message || !group.has_cut_settings()) {
            continue;
        }
        if (group.tool_id && (!holder.tool || *holder.tool != *group.tool_id)) {
            holder.tool = group.tool_id;
            holder.spindle_known = false;
        }
        if (group.rpm && (!holder.spindle_known || holder.spindle_rpm != *group.rpm)) {
            holder.spindle_known = true;
            holder.spindle_rpm = *group.rpm;
        }
        if (group.coolant && *group.coolant != holder.coolant) {
            holder.coolant = *group.coolant;
        }
    }
    return out;
}

}  // namespace rid_uri::gcode
