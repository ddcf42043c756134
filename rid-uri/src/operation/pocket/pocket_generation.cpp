// The generate step of the pocket family: the settings checks, the clearing
// region with its boundary paths, the depth levels, and the level assembly
// on one of three roads (level by level with a clearing computed once, each
// stretch of an inside-out offset clearing through every depth, or a
// clearing computed again per level for a tool whose width changes with
// height).

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_polygon/offset.hpp"
#include "pocket_refusals.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/operation/pocket/clearing/clearing_entry.hpp"
#include "rid_uri/operation/pocket/clearing/stretches.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/pocket/depth_groups.hpp"
#include "rid_uri/operation/pocket/pocket_generation.hpp"

namespace rid_uri::operation::pocket {
namespace {

using clearing::CutList;
using lib_polygon::PolygonSet;
using toolpath::plan::CuttingGroup;

// Everything one generate call works from, gathered once.
struct PocketContext {
    ClearingStrategy strategy;
    PolygonSet region;
    WallPaths walls;
    tool::SharedTool tool;
    double diameter = 0.0;
    double stepover_fraction = 0.0;
    double stepover = 0.0;
    double start_depth = 0.0;
    double end_depth = 0.0;
    double depth_of_cut = 0.0;
    double finish = 0.0;
    bool spring_pass = true;
};

CamResult<PolygonSet> offset_serial(const PolygonSet& region, double distance) {
    lib_polygon::OffsetOptions options;
    options.miter_limit = 2.0;
    auto out = lib_polygon::polygon_offset(region, distance, options);
    if (!out) {
        return std::unexpected(CamError::from_polygon_error(out.error()));
    }
    return std::move(*out);
}

// Where a cut list starts: the first point of its first cut.
std::optional<Point3D> list_start(const CutList& cuts) {
    if (cuts.empty() || cuts.front().segments().empty()) {
        return std::nullopt;
    }
    return cuts.front().segments().front().start;
}

// Where a cut ends: a loop's last vertex, a line's last point.
std::optional<Point3D> cut_end(const toolpath::plan::CuttingPath& cut) {
    const auto segments = cut.segments();
    if (segments.empty()) {
        return std::nullopt;
    }
    return cut.is_loop() ? segments.back().start : segments.back().end;
}

// The walls the kind cuts: pocket every outer ring of the region and its
// holes, clear outside its holes, facing none.
CamResult<WallPaths> boundary_walls(PocketKind kind, const PolygonSet& region) {
    WallPaths walls;
    auto edges = region_edges(region);
    if (!edges) {
        return std::unexpected(std::move(edges.error()));
    }
    if (kind == PocketKind::Pocket) {
        walls.edges = std::move(*edges);
    } else {
        walls.edges.push_back(std::move(edges->front()));
    }
    auto islands = clearing_islands(region);
    if (!islands) {
        return std::unexpected(std::move(islands.error()));
    }
    walls.islands = std::move(*islands);
    return walls;
}

// The effective strategy: the stored one with the state's angle or order
// over its own (offset INSIDE_OUT unless an order is set), else offset.
ClearingStrategy effective_strategy(const PocketSettings& clearing) {
    const auto stored = clearing.clearing_strategy();
    const auto angle = clearing.angle();
    const ClearingOrder order = clearing.order().value_or(ClearingOrder::InsideOut);
    if (!stored) {
        return OffsetClearingStrategy{order, lib_polygon::Execution::serial()};
    }
    ClearingStrategy strategy = *stored;
    if (auto* line = std::get_if<LineClearingStrategy>(&strategy); line && angle) {
        line->angle = *angle;
    } else if (auto* zigzag = std::get_if<ZigZagClearingStrategy>(&strategy); zigzag && angle) {
        zigzag->angle = *angle;
    } else if (auto* offset = std::get_if<OffsetClearingStrategy>(&strategy)) {
        offset->order = order;
    }
    return strategy;
}

// The clearing region at `radius`; an empty one is refused naming the
// operation and its tool, as the user meets this error away from the
// operation's own checks.
CamResult<PolygonSet> named_region(const PocketOperation& op, double radius) {
    auto region = clearable_region(op, radius);
    if (region && region->empty()) {
        return std::unexpected(
            CamError::invalid_state(op.display_name() + ": " + too_small_text(op, radius)));
    }
    return region;
}

CamResult<PocketContext> pocket_context(const PocketOperation& op) {
    // An open path would be closed by a straight line into some other shape
    // than the one drawn, and cut without a word.
    if (const std::optional<OpenPath> open = first_open_path(op)) {
        return std::unexpected(
            CamError::invalid_argument(op.display_name() + ": " + open_path_text(*open)));
    }
    if (!op.project() || !op.core().tool()) {
        return std::unexpected(CamError::invalid_state("Pocket operation requires a tool preset"));
    }
    auto radius = clearing_tool_radius(op);
    if (!radius) {
        return std::unexpected(std::move(radius.error()));
    }
    auto region = named_region(op, *radius);
    if (!region) {
        return std::unexpected(std::move(region.error()));
    }
    PocketContext c;
    c.strategy = effective_strategy(op.clearing());
    const OperationCore& core = op.core();
    if (!core.effective_tool_preset()) {
        return std::unexpected(CamError::invalid_state("No tool preset assigned"));
    }
    c.tool = core.tool();
    if (!c.tool) {
        return std::unexpected(CamError::invalid_state("Tool preset has no tool assigned"));
    }
    const auto end = op.end_depth();
    if (!end) {
        return std::unexpected(CamError::invalid_state("End depth must be specified"));
    }
    c.end_depth = *end;
    c.diameter = c.tool->diameter_at(-*end);
    c.start_depth = core.start_depth().value_or(0.0);
    const auto depth_of_cut = core.effective_depth_of_cut();
    if (!depth_of_cut) {
        return std::unexpected(CamError::invalid_state("Depth of cut must be specified"));
    }
    if (!(*depth_of_cut > 0.0)) {
        return std::unexpected(
            CamError::invalid_state("Depth of cut must be specified and positive"));
    }
    c.depth_of_cut = *depth_of_cut;
    if (!core.effective_h_feed_rate()) {
        return std::unexpected(CamError::invalid_state("Horizontal feed rate must be specified"));
    }
    if (!core.effective_v_feed_rate()) {
        return std::unexpected(CamError::invalid_state("Vertical feed rate must be specified"));
    }
    // A cut that ends at or above the stock top has no tool width to take
    // a stepover from; the depth is what is wrong, not the stepover.
    if (!(c.end_depth < 0.0)) {
        return std::unexpected(
            CamError::invalid_argument("End depth must be negative (below stock surface)"));
    }
    c.stepover_fraction = core.effective_stepover();
    c.stepover = c.stepover_fraction * c.diameter;
    // A stepover of 0 would lay the same pass over and over, a negative one
    // grow rings out through the walls.
    if (!(c.stepover > 0.0)) {
        return std::unexpected(CamError::invalid_state(
            "Stepover must be positive, got " + lib_base::format_plain(c.stepover_fraction) +
            " of the tool diameter (" + lib_base::format_plain(c.stepover) + " mm)"));
    }
    auto walls = boundary_walls(op.kind(), *region);
    if (!walls) {
        return std::unexpected(std::move(walls.error()));
    }
    c.walls = std::move(*walls);
    c.finish = core.effective_finish_pass().value_or(0.0);
    c.spring_pass = effective_spring_pass(op);
    c.region = std::move(*region);
    return c;
}

// The area the clearing cuts cover: pocket and clear outside one stepover
// inside the boundary (a pocket with no point beyond D/2 of it has none),
// facing the whole region.
CamResult<PolygonSet> area_to_clear(PocketKind kind, const PocketContext& c) {
    if (kind == PocketKind::Facing) {
        return c.region;
    }
    auto area = offset_serial(c.region, -c.stepover);
    if (!area || kind != PocketKind::Pocket) {
        return area;
    }
    // An area inset by at least D/2 lies inside the probe, so the probe
    // cannot be empty while the area holds anything.
    if (c.stepover >= c.diameter / 2.0 && !area->empty()) {
        return area;
    }
    auto probe = offset_serial(c.region, -c.diameter / 2.0);
    if (!probe) {
        return probe;
    }
    return probe->empty() ? PolygonSet{} : std::move(*area);
}

// `lists`: the cut lists when the choice of road already made them.
CamResult<void> level_road(const PocketOperation& op, const PocketContext& c,
                           const PolygonSet& area, const std::vector<double>& levels,
                           std::optional<std::vector<CutList>> made_lists,
                           std::vector<CuttingGroup>& groups) {
    const ClearingStrategy strategy = with_project_execution(c.strategy, op);
    std::vector<CutList> lists;
    if (made_lists) {
        lists = std::move(*made_lists);
    } else if (!area.empty()) {
        auto made = clearing::clear_area_lists(strategy, area, c.diameter, c.stepover);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        lists = std::move(*made);
    }
    const WallPaths walls = wall_paths_in_direction(op, c.walls);
    std::optional<Point3D> position;
    const CutList none;
    for (const double z : levels) {
        const CutList* chosen = lists.empty() ? &none : &lists.front();
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < lists.size(); ++i) {
            double distance = std::numeric_limits<double>::infinity();
            if (const auto start = list_start(lists[i]); start && position) {
                distance = std::hypot(start->x - position->x, start->y - position->y);
            }
            if (i == 0 || distance < best) {
                chosen = &lists[i];
                best = distance;
            }
        }
        if (!chosen->empty()) {
            if (auto end = cut_end(chosen->back())) {
                position = end;
            }
        }
        if (auto added = depth_level_groups(op, groups, walls, *chosen, z); !added) {
            return added;
        }
    }
    return {};
}

CamResult<void> stretch_road(const PocketOperation& op, const PocketContext& c,
                             const std::vector<CutList>& stretches,
                             const std::vector<double>& levels, std::vector<CuttingGroup>& groups) {
    const WallPaths walls = wall_paths_in_direction(op, c.walls);
    const bool wall_last = op.clearing().wall_last().value_or(false);
    const auto walls_at_every_level = [&]() -> CamResult<void> {
        for (const double z : levels) {
            if (auto added = wall_group(groups, walls, op.kind(), z); !added) {
                return added;
            }
        }
        return {};
    };
    if (!wall_last) {
        if (auto added = walls_at_every_level(); !added) {
            return added;
        }
    }
    for (const CutList& stretch : stretches) {
        for (const double z : levels) {
            auto group = clearing_group(op.clearing(), stretch, z);
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            groups.push_back(std::move(*group));
        }
    }
    if (wall_last) {
        return walls_at_every_level();
    }
    return {};
}

CamResult<void> tapered_road(const PocketOperation& op, const PocketContext& c,
                             const std::vector<double>& levels, std::vector<CuttingGroup>& groups) {
    const ClearingStrategy strategy = with_project_execution(c.strategy, op);
    const double radius = 0.5 * c.tool->diameter_at(c.start_depth - c.end_depth);
    auto region = named_region(op, radius);
    if (!region) {
        return std::unexpected(std::move(region.error()));
    }
    const auto& rings = region->polygons();
    if (std::none_of(rings.begin(), rings.end(),
                     [](const lib_polygon::Polygon& p) { return p.signed_area() > 0.0; })) {
        return std::unexpected(
            CamError::invalid_state(op.display_name() + ": " + too_small_text(op, radius)));
    }
    auto boundary = boundary_walls(op.kind(), *region);
    if (!boundary) {
        return std::unexpected(std::move(boundary.error()));
    }
    const WallPaths walls = wall_paths_in_direction(op, *boundary);
    double previous = c.start_depth;
    for (const double z : levels) {
        const double d = c.tool->diameter_at(previous - z);
        previous = z;
        const double s = c.stepover_fraction * d;
        PolygonSet area;
        if (op.kind() == PocketKind::Facing) {
            area = *region;
        } else {
            auto inset = offset_serial(*region, -s);
            if (!inset) {
                return std::unexpected(std::move(inset.error()));
            }
            area = std::move(*inset);
        }
        CutList cuts;
        if (!area.empty()) {
            const double tip = c.tool->tip_diameter();
            const double width = std::isnan(s) ? tip : std::isnan(tip) ? s : std::max(tip, s);
            auto made = clearing::clear_area(strategy, area, width, s);
            if (!made) {
                return std::unexpected(std::move(made.error()));
            }
            cuts = std::move(*made);
        }
        if (auto added = depth_level_groups(op, groups, walls, cuts, z); !added) {
            return added;
        }
    }
    return {};
}

CamResult<void> assemble_levels(const PocketOperation& op, const PocketContext& c,
                                const std::vector<double>& levels,
                                std::vector<CuttingGroup>& groups) {
    CamResult<void> road;
    if (c.tool->variable_width()) {
        road = tapered_road(op, c, levels, groups);
    } else {
        auto area = area_to_clear(op.kind(), c);
        if (!area) {
            return std::unexpected(std::move(area.error()));
        }
        // An inside-out offset clearing that falls apart into stretches cuts
        // each through every depth; its stretch tree also gives the level
        // road's lists, so the clearing is computed once either way.
        std::optional<std::vector<CutList>> stretches;
        std::optional<std::vector<CutList>> lists;
        const bool by_level = op.clearing().clear_by_level().value_or(false);
        const ClearingStrategy strategy = with_project_execution(c.strategy, op);
        const auto* offset = std::get_if<OffsetClearingStrategy>(&strategy);
        if (!by_level && !area->empty() && offset != nullptr &&
            offset->order == ClearingOrder::InsideOut) {
            auto tree = clearing::inside_out_tree(*area, c.diameter, c.stepover, offset->execution);
            if (!tree) {
                return std::unexpected(std::move(tree.error()));
            }
            auto ordered = clearing::order_stretches(*tree, std::nullopt);
            if (!ordered) {
                return std::unexpected(std::move(ordered.error()));
            }
            if (ordered->size() >= 2) {
                stretches = std::move(*ordered);
            } else {
                auto walks = clearing::inside_out_lists(*tree);
                if (!walks) {
                    return std::unexpected(std::move(walks.error()));
                }
                lists = std::move(*walks);
            }
        }
        road = stretches ? stretch_road(op, c, *stretches, levels, groups)
                         : level_road(op, c, *area, levels, std::move(lists), groups);
    }
    if (!road) {
        return road;
    }
    if (c.spring_pass && !levels.empty()) {
        const WallPaths walls = wall_paths_in_direction(op, c.walls);
        return spring_pass_group(op.kind(), groups, walls, c.end_depth);
    }
    return {};
}

}  // namespace

ClearingStrategy with_project_execution(ClearingStrategy strategy, const OperationNode& op) {
    const auto link = op.project();
    return with_execution(std::move(strategy),
                          link ? link->execution() : lib_polygon::Execution::serial());
}

CamResult<std::vector<CuttingGroup>> PocketOperation::generate() const {
    auto context = pocket_context(*this);
    if (!context) {
        return std::unexpected(std::move(context.error()));
    }
    const PocketContext& c = *context;
    auto levels = depth_levels_with_finish(c.start_depth, c.end_depth, c.depth_of_cut, c.finish);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    std::vector<CuttingGroup> groups;
    if (auto assembled = assemble_levels(*this, c, *levels, groups); !assembled) {
        return std::unexpected(std::move(assembled.error()));
    }
    if (groups.empty()) {
        return std::unexpected(CamError::invalid_state("No cutting groups generated"));
    }
    // Every cut keeps the tool's centre in the clearing region; so must the
    // entries beside them.
    for (CuttingGroup& group : groups) {
        group.entry_region = c.region;
    }
    return groups;
}

}  // namespace rid_uri::operation::pocket
