#include "rid_uri/project/surface_waste.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <set>

#include "lib_base/saturate.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/volume_query.hpp"
#include "rid_uri/generation/stock_marking.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "rid_uri/path/region.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {
namespace {

using lib_mesh::Heightfield;
using lib_mesh::Vec3;
using operation::SharedNode;

// Heights within this of each other are one height of the ray.
constexpr double kHitTolerance = 1e-9;

struct Hit {
    double height = 0.0;
    int32_t facing = 0;  // +1 normal up, −1 down; summed when hits merge
};

double cross2(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// The hit of the vertical ray through (px, py) with a triangle, if any.
std::optional<Hit> ray_hit(const lib_mesh::Triangle& t, double px, double py) {
    const Vec3& a = t[0];
    const Vec3& b = t[1];
    const Vec3& c = t[2];
    const double e0 = cross2(b.x - a.x, b.y - a.y, px - a.x, py - a.y);
    const double e1 = cross2(c.x - b.x, c.y - b.y, px - b.x, py - b.y);
    const double e2 = cross2(a.x - c.x, a.y - c.y, px - c.x, py - c.y);
    const bool on = (e0 >= 0.0 && e1 >= 0.0 && e2 >= 0.0) || (e0 <= 0.0 && e1 <= 0.0 && e2 <= 0.0);
    if (!on) {
        return std::nullopt;
    }
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double nx = uy * vz - uz * vy;
    const double ny = uz * vx - ux * vz;
    const double nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length >= 1e-12) || nz / length == 0.0) {
        return std::nullopt;
    }
    // Barycentric weights of the ray's foot over the triangle's projection.
    const double wb = cross2(px - a.x, py - a.y, vx, vy) / nz;
    const double wc = cross2(ux, uy, px - a.x, py - a.y) / nz;
    const double wa = 1.0 - wb - wc;
    return Hit{wa * a.z + wb * b.z + wc * c.z, nz > 0.0 ? 1 : -1};
}

// The hits of the ray through (x, y), from the one bin of the mesh's grid
// that holds the point.
void collect_hits(const Heightfield& mesh, double x, double y, std::vector<Hit>& hits) {
    hits.clear();
    if (!(x >= mesh.min_x() && x <= mesh.max_x() && y >= mesh.min_y() && y <= mesh.max_y())) {
        return;
    }
    const int64_t n = mesh.grid();
    if (n <= 0) {
        return;
    }
    const auto bin = [n](double offset, double size) {
        return std::clamp<int64_t>(lib_base::to_i32(std::floor(offset / size)), 0, n - 1);
    };
    const auto k = static_cast<uint64_t>(bin(y - mesh.min_y(), mesh.cell_y()) * n +
                                         bin(x - mesh.min_x(), mesh.cell_x()));
    const std::vector<uint64_t>& start = mesh.cell_start();
    const std::vector<uint32_t>& index = mesh.cell_triangles();
    if (k + 1 >= start.size() || start[k] >= start[k + 1] || start[k + 1] > index.size()) {
        return;
    }
    const std::vector<lib_mesh::Triangle>& triangles = mesh.triangles();
    for (uint64_t i = start[k]; i < start[k + 1]; ++i) {
        if (index[i] >= triangles.size()) {
            continue;
        }
        if (const auto hit = ray_hit(triangles[index[i]], x, y)) {
            hits.push_back(*hit);
        }
    }
}

// The inside intervals (low, high) of the ray, model frame, from its hits.
void winding_spans(std::vector<Hit>& hits, std::vector<std::pair<double, double>>& spans) {
    spans.clear();
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& p, const Hit& q) {
        return std::is_gt(std::strong_order(p.height, q.height));
    });
    // A ray through an edge of two triangles of one side meets both.
    std::vector<Hit> kept;
    for (const Hit& h : hits) {
        if (!kept.empty() && std::fabs(h.height - kept.back().height) <= kHitTolerance &&
            h.facing == kept.back().facing) {
            continue;
        }
        kept.push_back(h);
    }
    // An up and a down hit at one height (a grazed silhouette) cancel.
    std::vector<Hit> merged;
    for (const Hit& h : kept) {
        if (!merged.empty() && std::fabs(h.height - merged.back().height) <= kHitTolerance) {
            merged.back().facing += h.facing;
        } else {
            merged.push_back(h);
        }
    }
    int32_t w = 0;
    double start = 0.0;
    for (const Hit& h : merged) {
        const int32_t next = w + h.facing;
        if (w <= 0 && next >= 1) {
            start = h.height;
        } else if (w > 0 && next <= 0) {
            spans.emplace_back(h.height, start);
        }
        w = next;
    }
    if (w > 0) {
        // Open below: inside down to wherever the stock ends.
        spans.emplace_back(-std::numeric_limits<double>::infinity(), start);
    }
}

int32_t floor_index(double v) {
    return lib_base::to_i32(std::floor(v));
}

void add_ids(const std::vector<Uuid>& ids, std::set<Uuid>& into) {
    into.insert(ids.begin(), ids.end());
}

}  // namespace

std::vector<SharedNode> flatten_operation_tree(const std::vector<SharedNode>& children) {
    std::vector<SharedNode> out;
    for (const SharedNode& node : children) {
        if (const operation::OperationGroup* group = node->as_group()) {
            const std::vector<SharedNode> below = flatten_operation_tree(group->children());
            out.insert(out.end(), below.begin(), below.end());
        } else {
            out.push_back(node);
        }
    }
    return out;
}

std::optional<SurfaceModel> surface_of_operation(const operation::OperationNode& node) {
    const operation::SurfaceOperation* surface = operation::as_surface_operation(node);
    if (surface == nullptr) {
        return std::nullopt;
    }
    const operation::SurfaceState state = surface->surface_record().snapshot();
    if (!state.surface || !state.bounds) {
        return std::nullopt;
    }
    return SurfaceModel{state.surface, *state.bounds, state.translate_z};
}

std::optional<operation::ColumnSpanRegion> build_column_spans(
    const lib_voxel::VoxelGrid& grid, const SurfaceModel& model,
    const std::optional<TwoSidedTransform>& transform) {
    const double c = grid.resolution();
    double min_x = model.bounds.min.x;
    double min_y = model.bounds.min.y;
    double max_x = model.bounds.max.x;
    double max_y = model.bounds.max.y;
    if (transform) {
        const Point3D a = transform->mirror({min_x, min_y, 0.0});
        const Point3D b = transform->mirror({max_x, max_y, 0.0});
        min_x = std::min(a.x, b.x);
        max_x = std::max(a.x, b.x);
        min_y = std::min(a.y, b.y);
        max_y = std::max(a.y, b.y);
    }
    const std::array<double, 6>& world = grid.box_mm();
    const int32_t z0 = floor_index(std::min(world[2], world[5]) / c);
    const int32_t z1 = floor_index(std::max(world[2], world[5]) / c);
    // Columns outside the grid's bounds could only be clipped away again.
    const int32_t x0 = std::max(floor_index(min_x / c), grid.min()[0]);
    const int32_t y0 = std::max(floor_index(min_y / c), grid.min()[1]);
    const int32_t x1 = std::min(floor_index(max_x / c), grid.max()[0]);
    const int32_t y1 = std::min(floor_index(max_y / c), grid.max()[1]);
    const int64_t nx = int64_t{x1} - x0 + 1;
    const int64_t ny = int64_t{y1} - y0 + 1;
    if (nx < 0 || ny < 0) {
        return std::nullopt;
    }
    operation::ColumnSpanRegion table;
    table.origin_x = x0;
    table.origin_y = y0;
    table.columns_per_row = static_cast<uint64_t>(nx);
    table.span_offsets.reserve(static_cast<size_t>(nx * ny + 1));
    int32_t lowest = z1;
    int32_t highest = z0;
    const Heightfield& mesh = *model.mesh;
    std::vector<Hit> hits;
    std::vector<std::pair<double, double>> spans;
    for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            table.span_offsets.push_back(table.spans.size());
            Point3D centre{c * (static_cast<double>(x) + 0.5), c * (static_cast<double>(y) + 0.5),
                           0.0};
            if (transform) {
                centre = transform->mirror(centre);
            }
            collect_hits(mesh, centre.x, centre.y, hits);
            winding_spans(hits, spans);
            for (auto [lo, hi] : spans) {
                lo += model.z_offset;
                hi += model.z_offset;
                if (transform) {
                    const double t = transform->thickness;
                    std::tie(lo, hi) = std::pair{-t - hi, -t - lo};
                }
                // A voxel belongs when its centre lies above lo, at or below hi.
                const int32_t k_lo = std::max(lib_base::to_i32(std::floor(lo / c - 0.5) + 1.0), z0);
                const int32_t k_hi = std::min(floor_index(hi / c - 0.5), z1);
                if (k_lo <= k_hi) {
                    table.spans.emplace_back(k_lo, k_hi);
                    lowest = std::min(lowest, k_lo);
                    highest = std::max(highest, k_hi);
                }
            }
        }
    }
    table.span_offsets.push_back(table.spans.size());
    table.bounds = {x0, y0, lowest, x1, y1, highest};
    return table;
}

void mark_surface_waste(const Project& project, lib_voxel::VoxelGrid& grid,
                        operation::Side generated) {
    const std::vector<SharedNode> nodes = flatten_operation_tree(project.root_group()->children());
    const bool any_model = std::any_of(nodes.begin(), nodes.end(), [](const SharedNode& node) {
        return surface_of_operation(*node).has_value();
    });
    if (!any_model) {
        return;
    }
    // The grid's bounds are its world box by voxel centres.
    lib_voxel::mark_flags_in_volume(grid, lib_voxel::BoxVolume(grid.bounds()), lib_voxel::kWasteBit,
                                    lib_voxel::FlagMode::Set);

    std::set<Uuid> surface_paths;
    std::set<Uuid> top_paths;
    std::set<Uuid> bottom_paths;
    for (const SharedNode& node : nodes) {
        const operation::Side side = node->core().side();
        std::vector<Uuid> ids;
        if (const auto edge = node->core().edge_id()) {
            ids.push_back(*edge);
        }
        const std::vector<Uuid> islands = node->core().island_ids();
        ids.insert(ids.end(), islands.begin(), islands.end());
        if (const auto model = surface_of_operation(*node)) {
            const auto transform = two_sided_transform(project, generated, side);
            auto table = build_column_spans(grid, *model, transform);
            // The model is the part: no operation's volume claims it, so a
            // move that cuts into it counts as an overcut.
            if (table && !table->spans.empty()) {
                generation::clear_flags_in_spans(
                    grid, std::make_shared<const operation::ColumnSpanRegion>(std::move(*table)),
                    lib_voxel::kWasteBit | lib_voxel::kMarkedBit);
            }
            add_ids(ids, surface_paths);
        }
        add_ids(ids, side == operation::Side::Top ? top_paths : bottom_paths);
    }

    const std::array<double, 6>& world = grid.box_mm();
    for (const part::SharedPart& part : project.parts()) {
        for (const auto& [id, path] : part->paths()) {
            if (!path || !path->closed() || surface_paths.contains(id)) {
                continue;
            }
            const operation::Side side = bottom_paths.contains(id) && !top_paths.contains(id)
                                             ? operation::Side::Bottom
                                             : operation::Side::Top;
            const auto transform = two_sided_transform(project, generated, side);
            const std::vector<lib_polygon::Polygon> rings =
                transform
                    ? path::path_to_oriented_polygons(mirror_path(*path, transform->point_map()))
                    : path::path_to_polygons(*path, /*outer=*/true);
            if (rings.empty()) {
                continue;
            }
            const lib_voxel::OutlineVolume outline = lib_voxel::OutlineVolume::create(
                grid, rings, std::min(world[2], world[5]), std::max(world[2], world[5]));
            lib_voxel::mark_flags_in_volume(grid, outline, lib_voxel::kWasteBit,
                                            lib_voxel::FlagMode::Clear);
        }
    }
}

}  // namespace rid_uri::project
