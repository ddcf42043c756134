#pragma once
// The geometry every operation kind shares: the region it works on, the stock
// it removes, the band of material around a set of paths and the bounds of
// the dark part of an image. Lengths in mm; voxel coordinates are mm times
// the grid's voxels per mm.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/image_grid.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation {

class Operation;

// The default footprint: with a path selector the selector's footprint,
// else the region of the edge path with the islands cut out; none without an
// edge path.
[[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> operation_region(
    const Operation& op);

// Adds one node's footprint (or its error) to a running union through the
// checked boolean: a sweep that could not complete is reported, never taken
// for the union. A node without a footprint adds nothing.
[[nodiscard]] CamResult<void> add_footprint(
    std::optional<lib_polygon::PolygonSet>& united,
    CamResult<std::optional<lib_polygon::PolygonSet>> footprint);

// The union of the footprints of the operation's copies, one per selector
// match; the first error of a copy is returned; none when no copy has one.
[[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> selector_footprint(
    const Operation& op);

// The volumes the operation's copies, one per selector match, would remove,
// in match order (copies without a volume add none); the first error of a
// copy is returned.
[[nodiscard]] CamResult<std::vector<std::unique_ptr<lib_voxel::Volume>>> selector_match_volumes(
    const Operation& op, const lib_voxel::VoxelGrid& grid);

// The default stock volume: with a path selector the union of the copies'
// volumes; for a laser, the tool swept along every segment
// of the paths it cuts down to its end depth (one voxel layer at least), else
// its footprint down to the end depth; for other tools the footprint between
// the start and the end depth. Null for none.
[[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> operation_cut_volume(
    const Operation& op, const lib_voxel::VoxelGrid& grid);

// The footprint as straight walls between heights z_a and z_b (either
// order); null when the node covers nothing, the footprint's error returned.
[[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> footprint_volume(
    const Operation& op, const lib_voxel::VoxelGrid& grid, double z_a, double z_b);

// With a path selector operation_cut_volume; else the footprint as
// straight walls from the own start depth (0 when unset) to the end depth;
// null without an end depth or a footprint.
[[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> straight_cut_volume(
    const Operation& op, const lib_voxel::VoxelGrid& grid);

// The stock a tool with leaning sides or a ball end removes when its tip
// covers `region` between heights z1 and z2 (either order; a NaN z2 counts
// as z1): a ball end over the region shrunk by its radius at the depth, a
// tapered side as a tapered wall from the top. Null for a straight flat tool
// (a laser's spot too), no depth, or a missing preset, project or tool.
std::unique_ptr<lib_voxel::Volume> tool_volume(const Operation& op,
                                               const lib_voxel::VoxelGrid& grid,
                                               const lib_polygon::PolygonSet& region, double z1,
                                               double z2);

// The sweeps of a laser of radius `radius` burning `cut_depth` deep (a flat
// cylinder from −cut_depth up to the stock top) along every segment of the
// paths, in order.
std::vector<lib_voxel::ToolSweep> laser_path_sweeps(std::span<const path::PathPtr> paths,
                                                    double radius, double cut_depth,
                                                    double voxels_per_mm);

// The band of half-width `d` around the paths, united: a closed path gives
// the ring between its outline grown and shrunk by d (round corners), an open
// one its polyline widened by d. None for no paths, d ≤ 0 or no band. A path
// whose offset fails gives no band; a union that cannot complete is an
// InvalidState error rather than a smaller band.
[[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> union_item_regions(
    std::span<const path::PathPtr> paths, double d, lib_polygon::Execution execution);

// The rectangle (mm; of h rows, row y from (h − 1 − y) / pixels_per_mm, the top row
// at the top) around the pixels darker than 0.99, grown by the margin (a negative
// margin counts as 0); none for pixels_per_mm ≤ 0 or no dark pixel.
std::optional<lib_polygon::PolygonSet> image_dark_bounds(const ImageGrid& image,
                                                         double pixels_per_mm, double margin);

}  // namespace rid_uri::operation
