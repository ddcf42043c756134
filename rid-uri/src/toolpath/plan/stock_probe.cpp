#include "rid_uri/toolpath/plan/stock_probe.hpp"

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume_query.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_voxel::LocatedQuery;
using lib_voxel::OctreeNode;
using lib_voxel::QueryCube;

// Moves shorter than this (squared, mm²) meet nothing.
constexpr double kShortMove2 = 1e-6;
constexpr uint8_t kNoCollision = 0xFB;

QueryCube octant(const QueryCube& c, int k) {
    const int32_t h = c.edge / 2;
    return {c.x + (k & 1) * h, c.y + ((k >> 1) & 1) * h, c.z + ((k >> 2) & 1) * h, h};
}

bool uniform_hit(uint8_t material, const MaterialFilter& filter, const LocatedQuery& q,
                 const QueryCube& cube, int c) {
    if (!filter.passes(material)) {
        return false;
    }
    return c == lib_voxel::kInside || lib_voxel::find_hit_in_cube(q, cube);
}

bool leaf_hit(const lib_voxel::LeafSizes& sizes, const lib_voxel::PackedLeaf& leaf,
              const MaterialFilter& filter, const LocatedQuery& q, const QueryCube& cube, int c) {
    bool any = false;
    if (leaf.byte_mode()) {
        for (size_t i = 0; i < leaf.cell_count && !any; ++i) {
            any = filter.passes(leaf.cell(i));
        }
    } else {
        for (size_t k = 0; k < std::min<size_t>(leaf.palette_len, 16) && !any; ++k) {
            any = leaf.counts[k] != 0 && filter.passes(leaf.palette[k]);
        }
    }
    if (!any) {
        return false;
    }
    if (c == lib_voxel::kInside) {
        return true;
    }
    std::array<uint8_t, lib_voxel::PackedLeaf::kMaxExpandedCells> cells{};
    if (leaf.unpack(cells) > cells.size()) {
        return false;
    }
    const int32_t n = sizes.leaf_edge;
    const int32_t s = sizes.leaf_shift;
    const auto& clip = q.query->clip;
    for (int32_t z = 0; z < n; ++z) {
        for (int32_t y = 0; y < n; ++y) {
            for (int32_t x = 0; x < n; ++x) {
                const size_t cell = static_cast<size_t>(x) + (static_cast<size_t>(y) << s) +
                                    (static_cast<size_t>(z) << (2 * s));
                if (!filter.passes(cells[cell])) {
                    continue;
                }
                const int32_t wx = q.origin[0] + cube.x + x;
                const int32_t wy = q.origin[1] + cube.y + y;
                const int32_t wz = q.origin[2] + cube.z + z;
                if (clip && (wx < clip->min_x || wx > clip->max_x || wy < clip->min_y ||
                             wy > clip->max_y || wz < clip->min_z || wz > clip->max_z)) {
                    continue;
                }
                if (q.query->volume->contains(wx, wy, wz)) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool node_hit(const lib_voxel::LeafSizes& sizes, const OctreeNode& node,
              const MaterialFilter& filter, const LocatedQuery& q, const QueryCube& cube) {
    const int c = lib_voxel::classify_cube_dyn(q, cube);
    if (c == lib_voxel::kOutside) {
        return false;
    }
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            return uniform_hit(node.value(), filter, q, cube, c);
        case OctreeNode::Kind::PackedLeaf:
            return leaf_hit(sizes, node.leaf(), filter, q, cube, c);
        case OctreeNode::Kind::EightValues: {
            const auto values = node.values();
            for (int k = 0; k < 8; ++k) {
                if (!filter.passes(values[static_cast<size_t>(k)])) {
                    continue;
                }
                const QueryCube o = octant(cube, k);
                const int oc = lib_voxel::classify_cube_dyn(q, o);
                if (oc == lib_voxel::kInside ||
                    (oc == lib_voxel::kPartial && lib_voxel::find_hit_in_cube(q, o))) {
                    return true;
                }
            }
            return false;
        }
        case OctreeNode::Kind::Internal:
            for (int k = 0; k < 8; ++k) {
                if (node_hit(sizes, node.children()[static_cast<size_t>(k)], filter, q,
                             octant(cube, k))) {
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

}  // namespace

bool MaterialFilter::passes(uint8_t m) const {
    if (form == Form::Bits) {
        return (m & want) != 0 && (m & avoid1) == 0 && (m & avoid2) == 0;
    }
    const auto base = static_cast<uint8_t>(m & kNoCollision);
    return base == want || (base == static_cast<uint8_t>(want | lib_voxel::kWasteBit) &&
                            (avoid2 & lib_voxel::kWasteBit) == 0);
}

MaterialFilter PlannerStockContext::filter(uint8_t extra) const {
    return avoid != 0 ? MaterialFilter::by_bits(want, avoid, extra)
                      : MaterialFilter::by_value(want, extra);
}

bool probe_stock_along_move(const PlannerStockContext& context, double x0, double y0, double x1,
                            double y1, double z, const ToolShape& tool, uint8_t extra) {
    if ((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0) < kShortMove2) {
        return true;
    }
    const lib_voxel::VoxelGrid& grid = *context.grid;
    const double depth = -z;
    const double top_radius =
        z < 0.0 ? tool.tip_radius + depth * tool.radius_growth : tool.tip_radius;
    const lib_voxel::SweepProfile profile{
        0.0, depth, std::fmax(tool.tip_radius, tool.corner_radius),
        std::fmax(top_radius, tool.corner_radius), tool.corner_radius};
    const auto sweep =
        lib_voxel::ToolSweep::line(grid.voxels_per_mm(), x0, y0, x1, y1, z, z, profile);
    const lib_voxel::LineSweepVolume volume(sweep.as_line());
    const lib_voxel::VolumeQuery query = lib_voxel::VolumeQuery::in_grid(volume, grid);
    const MaterialFilter filter = context.filter(extra);
    for (const lib_voxel::ChunkPosition& at : lib_voxel::voxel_blocks_in_box(grid, query)) {
        const LocatedQuery q{&query, at.origin};
        const QueryCube cube{0, 0, 0, grid.chunk_size()};
        const std::shared_ptr<lib_voxel::VoxelChunk> chunk = grid.find_chunk(at.key);
        if (!chunk) {
            const int c = lib_voxel::classify_cube_dyn(q, cube);
            if (c != lib_voxel::kOutside && uniform_hit(grid.background(), filter, q, cube, c)) {
                return false;
            }
            continue;
        }
        std::shared_lock<std::shared_mutex> lock(chunk->lock);
        bool hit = false;
        if (chunk->root.kind() == OctreeNode::Kind::None) {
            const int c = lib_voxel::classify_cube_dyn(q, cube);
            hit = c != lib_voxel::kOutside && uniform_hit(chunk->fill, filter, q, cube, c);
        } else {
            hit = node_hit(lib_voxel::LeafSizes::of(*chunk), chunk->root, filter, q, cube);
        }
        if (hit) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<lib_voxel::Volume> tool_move_volume(const lib_voxel::VoxelGrid& grid,
                                                    bool fixed_depth, const Point3D& start,
                                                    const Point3D& end,
                                                    const std::optional<MoveArc>& arc,
                                                    const std::optional<ToolShape>& tool) {
    if (!tool) {
        return nullptr;
    }
    const double vpm = grid.voxels_per_mm();
    const auto sweep_of = [&](const lib_voxel::SweepProfile& profile, double z0, double z1) {
        if (arc) {
            const lib_polygon::CircularArc path = lib_voxel::move_arc(
                arc->center_x, arc->center_y, start.x, start.y, end.x, end.y, arc->clockwise);
            return lib_voxel::ToolSweep::arc(vpm, path, z0, z1, profile);
        }
        return lib_voxel::ToolSweep::line(vpm, start.x, start.y, end.x, end.y, z0, z1, profile);
    };
    if (fixed_depth) {
        const double r = tool->tip_radius;
        if (!(r > 0.0)) {
            return nullptr;
        }
        const double d = std::fmax(grid.resolution(), -std::fmin(start.z, end.z));
        return lib_voxel::sweep_volume(sweep_of({0.0, d, r, r, r}, -d, -d));
    }
    const double c = -std::fmin(start.z, end.z);
    if (!(c > 0.0)) {
        return nullptr;
    }
    const lib_voxel::SweepProfile profile{
        0.0, c, std::fmax(tool->tip_radius, tool->corner_radius),
        std::fmax(tool->tip_radius + c * tool->radius_growth, tool->corner_radius),
        tool->corner_radius};
    return lib_voxel::sweep_volume(sweep_of(profile, start.z, end.z));
}

}  // namespace rid_uri::toolpath::plan
