/*
 * Works out where the tool's axis may go in a pocket and turns that region into paths. The edge
 * less its islands is inset by the tool's radius, and keep-outs grown by their own clearance are
 * then cut away. The path functions tell outlines from holes by the sign of a polygon's area,
 * positive for outlines and negative for holes. clearable_region may succeed with an empty region,
 * whereas region_for_radius, and with it clearing_region, reports that as an error.
 */
#include "rid_uri/operation/pocket/clearing_region.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib_polygon/offset.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/path/region.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

namespace rid_uri::operation::pocket {
namespace {

using lib_polygon::PolygonSet;

constexpr double kDegreesToRadians = 0.017453292519943295;

// The inset, the grown keep-outs and the area test all take their options from here, so they treat
// corners alike.
lib_polygon::OffsetOptions offset_options(lib_polygon::Execution execution) {
    lib_polygon::OffsetOptions options;
    options.execution = execution;
    options.miter_limit = 2.0;
    options.verify = false;
    return options;
}

// The clearance a keep-out needs from the tool's axis when it rises h above
// the floor of the cut: the flutes' half width while they alone reach it,
// else the shank's or the widest flute's, or the collet cone's.
double keep_out_clearance(const tool::Tool& tool, double h,
                          const std::optional<toolpath::plan::Collet>& collet) {
    const double flutes = tool.cutting_height();
    if (h <= flutes) {
        return 0.5 * tool.diameter_at(h);
    }
    const double widest = tool.diameter_at(flutes);
    // A NaN flute width falls back to the shank alone.
    double g =
        0.5 * (std::isnan(widest) ? tool.shank_width() : std::max(tool.shank_width(), widest));
    if (collet) {
        // The cone widens from the top of the flutes: with a collet diameter of 40, a wall angle
        // of 45°, flutes of 20 and h of 30, it needs 20 + 10 = 30.
        const double cone =
            0.5 * collet->diameter +
            std::max(h - flutes, 0.0) * std::tan(collet->wall_angle * kDegreesToRadians);
        // std::max would hand back a NaN in its first place, so an unknown width is replaced by
        // the cone.
        g = std::isnan(g) ? cone : std::max(g, cone);
    }
    return g;
}

}  // namespace

CamResult<PolygonSet> clearing_region(const PocketOperation& op) {
    if (!op.project() || !op.core().tool()) {
        return std::unexpected(CamError::invalid_state("Pocket operation requires a tool preset"));
    }
    auto radius = clearing_tool_radius(op);
    if (!radius) {
        return std::unexpected(std::move(radius.error()));
    }
    return region_for_radius(op, *radius);
}

// Takes half the tool's diameter at the height where the start depth meets it, which matters for
// tools whose width changes with height. A start of 0 and an end of -6 read the diameter at 6;
// without an end depth it is read at 0.
CamResult<double> clearing_tool_radius(const PocketOperation& op) {
    const tool::SharedTool tool = op.project() ? op.core().tool() : nullptr;
    if (!tool) {
        return std::unexpected(CamError::invalid_state("No tool preset assigned"));
    }
    double height = 0.0;
    if (const auto end = op.end_depth()) {
        height = op.core().start_depth().value_or(0.0) - *end;
    }
    return 0.5 * tool->diameter_at(height);
}

CamResult<PolygonSet> region_for_radius(const PocketOperation& op, double radius) {
    auto region = clearable_region(op, radius);
    if (region && region->empty()) {
        return std::unexpected(CamError::invalid_state("Shape is too small for the selected tool"));
    }
    return region;
}

// Keep-outs are cut away after the inset because they already include the tool's clearance. Taking
// them out before it would add the radius a second time.
CamResult<PolygonSet> clearable_region(const PocketOperation& op, double radius) {
    auto region = inset_pocket_region(op, radius);
    if (!region) {
        return region;
    }
    for (const toolpath::plan::KeepOutObstacle& obstacle : pocket_keep_out_obstacles(op)) {
        auto left = region->difference_checked(obstacle.region.polygons());
        if (!left) {
            return std::unexpected(CamError::from_polygon_error(left.error()));
        }
        region = std::move(*left);
    }
    return region;
}

CamResult<PolygonSet> inset_pocket_region(const PocketOperation& op, double radius) {
    const path::PathPtr edge = op.edge();
    if (!edge) {
        return std::unexpected(
            CamError::invalid_argument("Pocket operation requires an edge path"));
    }
    const std::vector<path::PathPtr> islands = op.islands();
    const PolygonSet area = path::paths_to_region(*edge, islands);
    const auto link = op.project();
    const lib_polygon::Execution execution =
        link ? link->execution() : lib_polygon::Execution::serial();
    // The negative distance pulls the outline in and widens the holes, so one call keeps the
    // radius clear of edge and islands alike.
    auto inset = lib_polygon::polygon_offset(area, -radius, offset_options(execution));
    if (!inset) {
        return std::unexpected(CamError::from_polygon_error(inset.error()));
    }
    return std::move(*inset);
}

// Gives the keep-outs that rise above the floor of the cut, each grown by the clearance for its
// height. Without a project, an end depth or a tool the list is empty, and clearable_region then
// cuts nothing away.
std::vector<toolpath::plan::KeepOutObstacle> pocket_keep_out_obstacles(const PocketOperation& op) {
    const auto link = op.project();
    const auto end = op.end_depth();
    const tool::SharedTool tool = link ? op.core().tool() : nullptr;
    if (!link || !end || !tool) {
        return {};
    }
    const auto collet = link->collet();
    std::vector<toolpath::plan::KeepOutObstacle> kept;
    for (toolpath::plan::KeepOutObstacle& obstacle : link->keep_out_obstacles()) {
        // With an end depth of -5, a top at -8 is passed over, while a top at 10 stands 15 above
        // the floor.
        if (!(*end < obstacle.z_top)) {
            continue;
        }
        const double g = keep_out_clearance(*tool, obstacle.z_top - *end, collet);
        auto grown = lib_polygon::polygon_offset(obstacle.region, g,
                                                 offset_options(lib_polygon::Execution::serial()));
        if (!grown) {
            continue;
        }
        obstacle.region = std::move(*grown);
        kept.push_back(std::move(obstacle));
    }
    return kept;
}

// Picks the outline with the largest area and ignores holes. Among equal areas the first one
// stays, which region_edges relies on.
CamResult<path::BasePath> region_edge(const PolygonSet& region) {
    const lib_polygon::Polygon* largest = nullptr;
    for (const lib_polygon::Polygon& p : region.polygons()) {
        if (p.signed_area() > 0.0 &&
            (largest == nullptr || std::abs(p.signed_area()) > std::abs(largest->signed_area()))) {
            largest = &p;
        }
    }
    if (largest == nullptr) {
        return std::unexpected(CamError::invalid_state(
            "Shape has no clearable area left after insetting by the tool radius (the eroded "
            "region degenerated to a sliver)"));
    }
    auto made = path::BasePath::from_polygon(*largest, "clearing-edge", nullptr);
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    // A polygon that yields no path is an error for this single edge, whereas region_edges passes
    // over such a polygon among the smaller ones.
    if (!*made) {
        return std::unexpected(CamError::invalid_state("Shape has no clearable area"));
    }
    return std::move(**made);
}

// Returns the outlines from largest to smallest and fails if there is no outline at all.
CamResult<std::vector<path::BasePath>> region_edges(const PolygonSet& region) {
    auto largest = region_edge(region);
    if (!largest) {
        return std::unexpected(std::move(largest.error()));
    }
    std::vector<const lib_polygon::Polygon*> outer;
    for (const lib_polygon::Polygon& p : region.polygons()) {
        if (p.signed_area() > 0.0) {
            outer.push_back(&p);
        }
    }
    // region_edge took the first of the largest; the rest follow by size.
    std::stable_sort(outer.begin(), outer.end(), [](const auto* a, const auto* b) {
        return a->signed_area() > b->signed_area();
    });
    std::vector<path::BasePath> edges;
    edges.reserve(outer.size());
    edges.push_back(std::move(*largest));
    // Slot 0 is the polygon already taken by region_edge. The sort has to be stable: swapping two
    // equal outlines could list one twice and lose the other.
    for (size_t i = 1; i < outer.size(); ++i) {
        // Numbering by the paths kept so far leaves no gaps when a polygon is skipped.
        auto made = path::BasePath::from_polygon(
            *outer[i], "clearing-edge-" + std::to_string(edges.size()), nullptr);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        if (*made) {
            edges.push_back(std::move(**made));
        }
    }
    return edges;
}

CamResult<path::BasePath> clearing_edge(const PocketOperation& op) {
    auto region = clearing_region(op);
    if (!region) {
        return std::unexpected(std::move(region.error()));
    }
    return region_edge(*region);
}

CamResult<std::vector<path::BasePath>> clearing_islands(const PolygonSet& region) {
    std::vector<path::BasePath> islands;
    size_t hole = 0;
    for (const lib_polygon::Polygon& p : region.polygons()) {
        if (!(p.signed_area() < 0.0)) {
            continue;
        }
        auto made =
            path::BasePath::from_polygon(p, "clearing-island-" + std::to_string(hole), nullptr);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        if (*made) {
            islands.push_back(std::move(**made));
        }
        // Counts holes that gave no path too, so the number in a name is the hole's place in the
        // region and may skip values.
        ++hole;
    }
    return islands;
}

// Keeps the order asked for, with the leading id first. Ids that are not found are left out, so
// results cannot be paired with ids by index, and repeated ids give repeated paths.
std::vector<path::PathPtr> find_paths_by_id(const ProjectLink& project,
                                            const std::optional<Uuid>& leading,
                                            const std::vector<Uuid>& ids) {
    std::vector<path::PathPtr> found;
    const auto add = [&](const Uuid& id) {
        if (auto path = project.find_path(id)) {
            found.push_back(std::move(path));
        }
    };
    if (leading) {
        add(*leading);
    }
    for (const Uuid& id : ids) {
        add(id);
    }
    return found;
}

// Tests whether anything is left after shrinking by d and a margin of 0.001. A square of side 10
// with d = 4 keeps a side of 1.998 and passes; with d = 4.999 nothing remains.
CamResult<bool> has_clearable_area(const PolygonSet& region, double d) {
    auto shrunk = lib_polygon::polygon_offset(region, -(d + 0.001),
                                              offset_options(lib_polygon::Execution::serial()));
    if (!shrunk) {
        return std::unexpected(CamError::from_polygon_error(shrunk.error()));
    }
    double area = 0.0;
    for (const lib_polygon::Polygon& p : shrunk->polygons()) {
        // Holes have negative area, so the sum is the net area.
        area += p.signed_area();
    }
    return area >= 1e-6;
}

}  // namespace rid_uri::operation::pocket
