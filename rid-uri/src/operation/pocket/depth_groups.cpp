/*
 * Turns wall paths and clearing cuts into cutting groups at a given depth and appends them to the
 * caller's list. depth_level_groups handles one level, placing the wall group before or after the
 * clearing group, and spring_pass_group adds one more wall group with its own mark. The paths and
 * cuts passed in are not changed, so the same ones can serve several depths.
 */
#include "rid_uri/operation/pocket/depth_groups.hpp"

#include <utility>

#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::operation::pocket {
namespace {

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// Returns new paths in either case, leaving the originals as they were.
std::vector<path::BasePath> turned(const std::vector<path::BasePath>& paths, bool reverse) {
    std::vector<path::BasePath> out;
    out.reserve(paths.size());
    for (const path::BasePath& p : paths) {
        out.push_back(reverse ? p.reversed() : p.with_segments(*p.segments()));
    }
    return out;
}

}  // namespace

// An open line is moved directly, while a loop has to be built again from its moved segments, and
// that step can fail.
CamResult<CuttingPath> cut_at_depth(const CuttingPath& cut, double z) {
    if (const auto line = cut.as_line()) {
        return CuttingPath(toolpath::plan::line_segments_at_depth(*line, z));
    }
    auto loop = toolpath::plan::CuttingLoop::create(
        *toolpath::plan::plan_segments_at_depth(cut.segments(), z));
    if (!loop) {
        return std::unexpected(std::move(loop.error()));
    }
    return CuttingPath(*loop);
}

// Conventional cutting reverses edges and islands alike; for any other direction both keep the way
// they run.
WallPaths wall_paths_in_direction(const PocketOperation& op, const WallPaths& walls) {
    const bool reverse = op.core().effective_direction() == property::CutDirection::Conventional;
    return WallPaths{turned(walls.edges, reverse), turned(walls.islands, reverse)};
}

// Appends at most one group. Facing has no walls, a pocket has its edges and islands, and any
// other kind has islands only.
CamResult<void> wall_group(std::vector<CuttingGroup>& groups, const WallPaths& walls,
                           PocketKind kind, double z) {
    if (kind == PocketKind::Facing) {
        return {};
    }
    std::vector<CuttingPath> cuts;
    std::vector<bool> inside;
    const auto add = [&](const path::BasePath& wall, bool is_inside) -> CamResult<void> {
        auto cut = path::cut_from_path_at_depth(wall, z);
        if (!cut) {
            return std::unexpected(std::move(cut.error()));
        }
        // Cut and flag are added together, and only once the cut has succeeded, so both lists stay
        // the same length and in step.
        cuts.push_back(std::move(*cut));
        inside.push_back(is_inside);
        return {};
    };
    if (kind == PocketKind::Pocket) {
        for (const path::BasePath& edge : walls.edges) {
            if (auto added = add(edge, true); !added) {
                return added;
            }
        }
    }
    for (const path::BasePath& island : walls.islands) {
        if (auto added = add(island, false); !added) {
            return added;
        }
    }
    // Nothing to cut is a success without a group, so callers cannot assume that the list has
    // grown.
    if (cuts.empty()) {
        return {};
    }
    auto group = CuttingGroup::create(std::move(cuts));
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    group->inside_flags = std::move(inside);
    groups.push_back(std::move(*group));
    return {};
}

CamResult<CuttingGroup> clearing_group(const PocketSettings& clearing,
                                       const clearing::CutList& cuts, double z) {
    std::vector<CuttingPath> moved;
    moved.reserve(cuts.size());
    for (const CuttingPath& cut : cuts) {
        auto at_depth = cut_at_depth(cut, z);
        if (!at_depth) {
            return std::unexpected(std::move(at_depth.error()));
        }
        moved.push_back(std::move(*at_depth));
    }
    auto group = CuttingGroup::create(std::move(moved));
    if (!group) {
        return group;
    }
    const auto strategy = clearing.clearing_strategy();
    const bool spiral = strategy && std::holds_alternative<SpiralClearingStrategy>(*strategy);
    // A spiral keeps its cuts in the order given and counts as inside-out whatever the settings
    // say. Other patterns use the order set, or inside-out if there is none.
    group->keep_order = spiral;
    group->clearing_order =
        spiral ? ClearingOrder::InsideOut : clearing.order().value_or(ClearingOrder::InsideOut);
    return group;
}

// Does nothing for clearing when there are no cuts. If the clearing group fails, a wall group
// added before it stays in the list.
CamResult<void> depth_level_groups(const PocketOperation& op, std::vector<CuttingGroup>& groups,
                                   const WallPaths& walls, const clearing::CutList& cuts,
                                   double z) {
    // An unset value means that the wall comes first.
    const bool wall_last = op.clearing().wall_last().value_or(false);
    if (!wall_last) {
        if (auto wall = wall_group(groups, walls, op.kind(), z); !wall) {
            return wall;
        }
    }
    if (!cuts.empty()) {
        auto group = clearing_group(op.clearing(), cuts, z);
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        groups.push_back(std::move(*group));
    }
    if (wall_last) {
        return wall_group(groups, walls, op.kind(), z);
    }
    return {};
}

CamResult<void> spring_pass_group(PocketKind kind, std::vector<CuttingGroup>& groups,
                                  const WallPaths& walls, double end_depth) {
    const size_t before = groups.size();
    if (auto wall = wall_group(groups, walls, kind, end_depth); !wall) {
        return wall;
    }
    // The size check keeps the mark off an earlier group, and off an empty list, when wall_group
    // added nothing.
    if (groups.size() > before) {
        groups.back().pass_kind = toolpath::plan::kSpringPass;
    }
    return {};
}

bool effective_spring_pass(const PocketOperation& op) {
    return op.core().effective_spring_pass(op.core().spring_pass(), true);
}

}  // namespace rid_uri::operation::pocket
