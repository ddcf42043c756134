/*
 * Works out the flat region an operation covers and the voxel volume it removes. Regions come from
 * footprints, from bands around paths or from the dark pixels of an image; volumes come from
 * extruding a region between two heights or from sweeping a laser along its paths. An operation
 * with a selector is first expanded into one copy per match, and the results of the copies are
 * united. Across these functions a null volume or an empty optional inside a successful result
 * means there is nothing to cut, while an unexpected value carries a real error. Cuts lie at
 * negative z, with zero as the default start.
 */
#include "rid_uri/operation/operation_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/offset.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tapered_volume.hpp"
#include "lib_voxel/union_volume.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/operation/united_footprint.hpp"
#include "rid_uri/path/path_polygon.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::operation {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// A pixel at least this light is not dark.
constexpr float kDarkBelow = 0.99f;
// Depth of the stock below a node without a project (mm).
constexpr double kDefaultStockDepth = 10.0;

// An operation without a tool does not count as a laser.
bool is_laser(const Operation& op) {
    const auto tool = op.core().tool();
    return tool && tool->tool_class() == tool::ToolClass::Laser;
}

// Half the diameter at the tip, or zero without a tool; operation_cut_volume takes zero as a sign
// that no path can be swept.
double tool_radius(const Operation& op) {
    const auto tool = op.core().tool();
    return tool ? tool->diameter_at(0.0) / 2.0 : 0.0;
}

// The band is the outline grown by d minus the outline shrunk by d. A 10 by 10 square with d = 1
// gives a 12 by 12 outer edge around an 8 by 8 hole.
std::optional<PolygonSet> closed_band(const path::Path& p, double d,
                                      lib_polygon::Execution execution) {
    auto ring = path::polygon_from_segments(*p.segments());
    if (!ring) {
        return std::nullopt;
    }
    // The ring is turned to positive area first, so that a path drawn the other way round still
    // grows with +d and shrinks with -d.
    if (ring->signed_area() < 0.0) {
        ring = ring->reversed();
    }
    const PolygonSet outline({*ring});
    lib_polygon::OffsetOptions options;
    options.execution = execution;
    options.miter_limit = 2.0;
    options.verify = false;
    auto grown = lib_polygon::polygon_offset(outline, d, options);
    auto shrunk = lib_polygon::polygon_offset(outline, -d, options);
    if (!grown || !shrunk || grown->polygons().empty()) {
        return std::nullopt;
    }
    // An outline no wider than 2d leaves nothing inside, so the grown shape is the whole band and
    // there is no hole to subtract.
    if (shrunk->polygons().empty()) {
        return std::move(*grown);
    }
    auto band = lib_polygon::polygon_difference_checked(grown->polygons(), shrunk->polygons());
    if (!band) {
        return std::nullopt;
    }
    return std::move(*band);
}

// Strokes the line through the segment ends with half-width d. Each segment gives its start and
// the last one also its end, so n segments make n + 1 points; this relies on each segment starting
// where the one before it ended.
std::optional<PolygonSet> open_band(const path::Path& p, double d) {
    const path::SharedSegments segments = p.segments();
    if (segments->empty()) {
        return std::nullopt;
    }
    std::vector<Vec2> points;
    points.reserve(segments->size() + 1);
    for (const path::PathSegment& s : *segments) {
        points.push_back({s.start.x, s.start.y});
    }
    points.push_back({segments->back().end.x, segments->back().end.y});
    lib_polygon::StrokeOptions options;
    options.miter_limit = 2.0;
    auto band = lib_polygon::offset_open_polyline_checked(points, d, options);
    if (!band) {
        return std::nullopt;
    }
    return std::move(*band);
}

// Saturates instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
uint32_t index_u32(uint64_t v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(v);
}

}  // namespace

// Extrudes the footprint between the two heights. An operation without a footprint yields a null
// volume as a success, so callers test both the result and the pointer.
CamResult<std::unique_ptr<lib_voxel::Volume>> footprint_volume(const Operation& op,
                                                               const lib_voxel::VoxelGrid& grid,
                                                               double z_a, double z_b) {
    auto region = op.footprint();
    if (!region) {
        return std::unexpected(region.error());
    }
    if (!*region) {
        return nullptr;
    }
    return std::make_unique<lib_voxel::OutlineVolume>(
        lib_voxel::OutlineVolume::create(grid, (*region)->polygons(), z_a, z_b));
}

// Unlike operation_cut_volume, this does not fall back on the stock depth: without an end depth
// there is no volume. With no start depth and an end of -3 the cut runs from -3 to 0.
CamResult<std::unique_ptr<lib_voxel::Volume>> straight_cut_volume(
    const Operation& op, const lib_voxel::VoxelGrid& grid) {
    if (op.has_selector()) {
        return operation_cut_volume(op, grid);
    }
    const std::optional<double> end = op.end_depth();
    if (!end) {
        return nullptr;
    }
    const double start = op.core().start_depth().value_or(0.0);
    // The heights are sorted because either the start or the end may be the lower one.
    return footprint_volume(op, grid, std::min(start, *end), std::max(start, *end));
}

// Folds one footprint into a running union. An error is passed on, an absent footprint changes
// nothing, and the first real one is moved in without a union; if a later union fails, the region
// gathered so far stays as it was.
CamResult<void> add_footprint(std::optional<PolygonSet>& united,
                              CamResult<std::optional<PolygonSet>> footprint) {
    if (!footprint) {
        return std::unexpected(std::move(footprint.error()));
    }
    if (!*footprint) {
        return {};
    }
    if (!united) {
        united = std::move(**footprint);
        return {};
    }
    auto both = lib_polygon::polygon_union_checked(united->polygons(), (*footprint)->polygons());
    if (!both) {
        return std::unexpected(CamError::from_polygon_error(both.error()));
    }
    united = std::move(*both);
    return {};
}

// The selector's matches are expanded inside FootprintItems, so this covers the copies and not the
// operation's own unexpanded footprint.
CamResult<std::optional<PolygonSet>> selector_footprint(const Operation& op) {
    return united_footprint(op);
}

namespace {

// The footprints of the node's items, each one's rings kept apart.
class FootprintItems {
  public:
    // The callback is held by reference and must outlive this object; united_footprint keeps both
    // within one call.
    explicit FootprintItems(const KeepGoing& keep_going) : keep_going_(keep_going) {}

    // Walks groups depth first and expands selectors on the way, so that each leaf or matched copy
    // ends up as one item. Disabled children are skipped with everything below them, but the node
    // passed in from outside is not tested itself. The first error stops the walk.
    CamResult<void> add(const OperationNode& node) {
        if (const OperationGroup* group = node.as_group()) {
            for (const SharedNode& child : group->children()) {
                if (!child->enabled()) {
                    continue;
                }
                auto added = add(*child);
                if (!added) {
                    return added;
                }
            }
            return {};
        }
        const Operation* op = node.as_operation();
        if (op != nullptr && op->has_selector()) {
            for (const std::shared_ptr<Operation>& copy : expand_selector_matches(*op)) {
                auto added = add_own(*copy);
                if (!added) {
                    return added;
                }
            }
            return {};
        }
        return add_own(node);
    }

    // Can be called only on an rvalue, because a lone item is moved out of the list. No items give
    // an empty optional, and a single item is returned as it is without the cost of a union.
    CamResult<std::optional<PolygonSet>> united() && {
        if (items_.empty()) {
            return std::optional<PolygonSet>{};
        }
        if (items_.size() == 1) {
            return std::optional<PolygonSet>{std::move(items_.front())};
        }
        std::vector<Polygon> rings;
        for (const PolygonSet& item : items_) {
            rings.insert(rings.end(), item.polygons().begin(), item.polygons().end());
        }
        // Under the non-zero rule an item's holes cancel only its own outer
        // ring, so one sweep over every ring is the union of the items.
        auto both = lib_polygon::polygon_union_checked(rings, {});
        if (!both) {
            return std::unexpected(CamError::from_polygon_error(both.error()));
        }
        return std::optional<PolygonSet>{std::move(*both)};
    }

  private:
    // The callback is asked before each footprint is computed, so a cancel takes effect between
    // items and not within one. An empty callback means the work cannot be cancelled.
    CamResult<void> add_own(const OperationNode& node) {
        if (keep_going_ && !keep_going_()) {
            return std::unexpected(CamError::cancelled());
        }
        auto own = node.footprint();
        if (!own) {
            return std::unexpected(std::move(own.error()));
        }
        if (*own) {
            items_.push_back(std::move(**own));
        }
        return {};
    }

    const KeepGoing& keep_going_;
    std::vector<PolygonSet> items_;
};

}  // namespace

// Collects the items first and unites them in a single pass, where folding them in one by one with
// add_footprint would run a union for each item after the first.
CamResult<std::optional<PolygonSet>> united_footprint(const OperationNode& node,
                                                      const KeepGoing& keep_going) {
    FootprintItems items(keep_going);
    auto added = items.add(node);
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return std::move(items).united();
}

// The list can be shorter than the number of matches and holds no null, since copies with nothing
// to cut are left out. One failing copy fails the whole call.
CamResult<std::vector<std::unique_ptr<lib_voxel::Volume>>> selector_match_volumes(
    const Operation& op, const lib_voxel::VoxelGrid& grid) {
    std::vector<std::unique_ptr<lib_voxel::Volume>> volumes;
    for (const std::shared_ptr<Operation>& copy : expand_selector_matches(op)) {
        auto volume = copy->volume(grid);
        if (!volume) {
            return std::unexpected(volume.error());
        }
        if (*volume) {
            volumes.push_back(std::move(*volume));
        }
    }
    return volumes;
}

// The region enclosed by the edge path, with the islands handed over alongside it. An operation
// without an edge gives an empty optional, not an error.
CamResult<std::optional<PolygonSet>> operation_region(const Operation& op) {
    if (op.has_selector()) {
        return selector_footprint(op);
    }
    const path::PathPtr edge = op.edge();
    if (!edge) {
        return std::optional<PolygonSet>{};
    }
    const std::vector<path::PathPtr> islands = op.islands();
    return std::optional<PolygonSet>{path::paths_to_region(*edge, islands)};
}

// Makes one sweep per segment; null paths are passed over. The cut depth is a positive length,
// while the moves run at its negative.
std::vector<lib_voxel::ToolSweep> laser_path_sweeps(std::span<const path::PathPtr> paths,
                                                    double radius, double cut_depth,
                                                    double voxels_per_mm) {
    std::vector<lib_voxel::ToolSweep> sweeps;
    // The profile is a cylinder measured up from the tip. With a cut depth of 2 the tip moves at z
    // = -2 and the body reaches up to 0.
    const lib_voxel::SweepProfile cylinder{0.0, cut_depth, radius, radius, 0.0};
    for (const path::PathPtr& p : paths) {
        if (!p) {
            continue;
        }
        for (const path::PathSegment& s : *p->segments()) {
            if (s.is_arc()) {
                // The sign of the sweep angle has to go along, because centre, start and end alone
                // fit two arcs, one in each direction.
                const lib_polygon::CircularArc arc = lib_voxel::move_arc(
                    s.center.x, s.center.y, s.start.x, s.start.y, s.end.x, s.end.y, s.sweep < 0.0);
                sweeps.push_back(lib_voxel::ToolSweep::arc(voxels_per_mm, arc, -cut_depth,
                                                           -cut_depth, cylinder));
            } else {
                sweeps.push_back(lib_voxel::ToolSweep::line(voxels_per_mm, s.start.x, s.start.y,
                                                            s.end.x, s.end.y, -cut_depth,
                                                            -cut_depth, cylinder));
            }
        }
    }
    return sweeps;
}

// Builds the volume left by a ball or tapered cutter in the region. Null stands for every case
// without such a shape: no preset, project or tool, no depth, a straight flat cutter, or a region
// too narrow for the ball branch.
std::unique_ptr<lib_voxel::Volume> tool_volume(const Operation& op,
                                               const lib_voxel::VoxelGrid& grid,
                                               const lib_polygon::PolygonSet& region, double z1,
                                               double z2) {
    const auto link = op.project();
    const tool::SharedTool cutter = op.effective_tool_preset() && link ? op.core().tool() : nullptr;
    if (!cutter) {
        return nullptr;
    }
    const tool::TipProfile profile = cutter->tip_profile();
    // A z2 that is not a number stands for a missing second height. Top and bottom then coincide,
    // the depth is 0 and the result is null.
    const double top = std::isnan(z2) ? z1 : std::max(z1, z2);
    const double bottom = std::isnan(z2) ? z1 : std::min(z1, z2);
    const double depth = top - bottom;
    if (!(depth > 0.0)) {
        return nullptr;
    }
    // The slope is radius gained per unit of height, so a slope of 1 becomes a half angle of 45
    // degrees.
    const double half_angle = std::atan(profile.taper_slope);
    // Tested before the taper, so a cutter with both a ball tip and a taper takes this branch,
    // which receives the half angle as well.
    if (profile.ball_radius > 1e-6) {
        lib_polygon::OffsetOptions options;
        options.execution = link->execution();
        auto inset =
            lib_polygon::polygon_offset(region, -cutter->diameter_at(depth) / 2.0, options);
        if (!inset || inset->polygons().empty()) {
            return nullptr;
        }
        auto ball = lib_voxel::TaperedBallVolume::create(grid, inset->polygons(), top, bottom,
                                                         profile.ball_radius, half_angle);
        if (!ball) {
            return nullptr;
        }
        return std::make_unique<lib_voxel::TaperedBallVolume>(std::move(*ball));
    }
    if (!(half_angle > 0.0)) {
        return nullptr;
    }
    return std::make_unique<lib_voxel::TaperedVolume>(
        lib_voxel::TaperedVolume::create(grid, region.polygons(), top, half_angle, depth));
}

// Three routes in fixed order: selector matches, laser, then a plain extrusion. The selector comes
// first so that each copy picks its own route through its volume method.
CamResult<std::unique_ptr<lib_voxel::Volume>> operation_cut_volume(
    const Operation& op, const lib_voxel::VoxelGrid& grid) {
    if (op.has_selector()) {
        auto volumes = selector_match_volumes(op, grid);
        if (!volumes) {
            return std::unexpected(volumes.error());
        }
        // With fewer than two volumes no union is needed; the one volume, or null, is handed back
        // directly.
        if (volumes->size() < 2) {
            return volumes->empty() ? nullptr : std::move(volumes->front());
        }
        auto united = lib_voxel::UnionVolume::create(std::move(*volumes));
        if (!united) {
            return nullptr;
        }
        return std::move(*united);
    }
    if (is_laser(op)) {
        const std::optional<double> end = op.end_depth();
        // A laser with no end depth, or one at or above zero, still marks the surface to a depth
        // of one grid resolution.
        const double depth = end && *end < 0.0 ? *end : -grid.resolution();
        const double radius = tool_radius(op);
        const std::optional<std::vector<path::PathPtr>> paths = op.cut_paths();
        if (paths && radius > 0.0) {
            // The swept cut is never thinner than the grid resolution. With a resolution of 0.1
            // and an end of -0.05 the sweeps go 0.1 deep.
            const double cut = std::fmax(grid.resolution(), -depth);
            std::vector<std::unique_ptr<lib_voxel::Volume>> sweeps;
            for (const lib_voxel::ToolSweep& s :
                 laser_path_sweeps(*paths, radius, cut, grid.voxels_per_mm())) {
                sweeps.push_back(lib_voxel::sweep_volume(s));
            }
            if (sweeps.size() == 1) {
                return std::move(sweeps.front());
            }
            if (!sweeps.empty()) {
                auto united = lib_voxel::UnionVolume::create(std::move(sweeps));
                if (united) {
                    return std::move(*united);
                }
            }
        }
        // Reached when there are no cut paths, the tool has no radius, the paths hold no segments
        // or the union was refused; the footprint then stands in for the sweeps.
        return footprint_volume(op, grid, depth, 0.0);
    }
    const double start = op.core().start_depth().value_or(0.0);
    // The end depth is chosen in order: the operation's own, the bottom of the project's stock,
    // then the default. With stock 18 thick and no depths set the cut runs from -18 to 0.
    double end = -kDefaultStockDepth;
    if (const std::optional<double> own = op.end_depth()) {
        end = *own;
    } else if (const auto link = op.project()) {
        end = -link->stock_thickness();
    }
    return footprint_volume(op, grid, std::min(start, end), std::max(start, end));
}

// Unites the bands of half-width d around the paths. Null paths and paths whose band cannot be
// built are left out, while a failed union is returned as an error.
CamResult<std::optional<PolygonSet>> union_item_regions(std::span<const path::PathPtr> paths,
                                                        double d,
                                                        lib_polygon::Execution execution) {
    // Written as a negation so that a d that is not a number is turned away along with zero and
    // negative values.
    if (paths.empty() || !(d > 0.0)) {
        return std::optional<PolygonSet>{};
    }
    // A plain set and a flag rather than an optional: g++ 12 at -O2 takes the
    // optional's move into the result for a read of uninitialised memory.
    PolygonSet united;
    bool any = false;
    for (const path::PathPtr& p : paths) {
        if (!p) {
            continue;
        }
        std::optional<PolygonSet> band =
            p->closed() ? closed_band(*p, d, execution) : open_band(*p, d);
        if (!band || band->polygons().empty()) {
            continue;
        }
        if (!any) {
            united = std::move(*band);
            any = true;
            continue;
        }
        auto both = lib_polygon::polygon_union_checked(united.polygons(), band->polygons());
        if (!both) {
            return std::unexpected(CamError::from_polygon_error(both.error()));
        }
        united = std::move(*both);
    }
    if (!any || united.polygons().empty()) {
        return std::optional<PolygonSet>{};
    }
    return std::optional<PolygonSet>{std::move(united)};
}

// One rectangle around every dark pixel, in mm, not the outline of the dark shapes. An image
// without dark pixels, or a scale that is not positive, gives no region.
std::optional<PolygonSet> image_dark_bounds(const ImageGrid& image, double pixels_per_mm,
                                            double margin) {
    if (!(pixels_per_mm > 0.0)) {
        return std::nullopt;
    }
    bool found = false;
    uint64_t x_min = 0;
    uint64_t x_max = 0;
    uint64_t y_min = 0;
    uint64_t y_max = 0;
    const uint64_t rows = image.height();
    const uint64_t columns = image.width();
    for (uint64_t y = 0; y < rows; ++y) {
        for (uint64_t x = 0; x < columns; ++x) {
            if (!(image.value(x, y) < kDarkBelow)) {
                continue;
            }
            if (!found) {
                x_min = x_max = x;
                y_min = y_max = y;
                found = true;
                continue;
            }
            x_min = std::min(x_min, x);
            x_max = std::max(x_max, x);
            y_min = std::min(y_min, y);
            y_max = std::max(y_max, y);
        }
    }
    // This return also covers an image with no rows or columns. Past it y_max is below rows, so
    // the unsigned rows - 1 - y_max further down cannot wrap.
    if (!found) {
        return std::nullopt;
    }
    // A negative margin counts as zero, so the rectangle is not made smaller than the dark pixels.
    const double m = margin > 0.0 ? margin : 0.0;
    const double k = pixels_per_mm;
    const double x0 = index_u32(x_min) / k - m;
    // The picture's top row lies at the top: row y spans the levels
    // rows - 1 - y to rows - y above its bottom edge.
    const double x1 = (static_cast<double>(index_u32(x_max)) + 1.0) / k + m;
    // Rows are flipped, so the largest dark row gives the lower edge. With 100 rows at 10 pixels
    // per mm and dark rows 20 to 39, y runs from (99 - 39) / 10 = 6 to (99 - 20 + 1) / 10 = 8; the
    // added 1 takes in the full height of the last pixel.
    const double y0 = index_u32(rows - 1 - y_max) / k - m;
    const double y1 = (static_cast<double>(index_u32(rows - 1 - y_min)) + 1.0) / k + m;
    auto rect = Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    if (!rect) {
        return std::nullopt;
    }
    return PolygonSet({std::move(*rect)});
}

}  // namespace rid_uri::operation
