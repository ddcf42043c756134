#include "velloran_server/http/toolpaths/stock_footprint.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_voxel/voxel_visit.hpp"

namespace velloran_server::http::toolpaths {

namespace {

// A run of cells [first, last] of one row.
struct CellRun {
    int32_t row = 0;
    int32_t first = 0;
    int32_t last = 0;
};

// One straight piece of the runs' boundary, from corner (x, y) to corner
// (end_x, end_y), with the runs' cells on its left: bottoms run towards +x,
// tops towards -x, right ends up and left ends down. Sides are one row
// high, so a corner where runs of two rows end in line stays a vertex.
struct BoundaryEdge {
    int32_t x = 0;
    int32_t y = 0;
    int32_t end_x = 0;
    int32_t end_y = 0;
};

uint64_t corner_key(int32_t x, int32_t y) {
    return (uint64_t{static_cast<uint32_t>(y)} << 32) | static_cast<uint32_t>(x);
}

// The stretches of the runs `a` that no run of `b` covers, as half-open
// corner ranges [begin, end); both lists sorted and apart.
void uncovered(std::span<const CellRun> a, std::span<const CellRun> b,
               std::vector<std::pair<int64_t, int64_t>>& out) {
    out.clear();
    size_t j = 0;
    for (const CellRun& run : a) {
        int64_t begin = run.first;
        const int64_t end = int64_t{run.last} + 1;
        while (j < b.size() && int64_t{b[j].last} + 1 <= begin)
            ++j;
        for (size_t k = j; begin < end; ++k) {
            if (k == b.size() || b[k].first >= end) {
                out.emplace_back(begin, end);
                break;
            }
            if (b[k].first > begin)
                out.emplace_back(begin, b[k].first);
            begin = std::max(begin, int64_t{b[k].last} + 1);
        }
    }
}

// The boundary of merged runs (sorted by row, then first cell), sorted by
// start corner, bottom row first, then x.
std::vector<BoundaryEdge> boundary_edges(const std::vector<CellRun>& runs) {
    std::vector<BoundaryEdge> edges;
    edges.reserve(runs.size() * 4);
    std::vector<std::pair<int64_t, int64_t>> stretches;
    const std::span<const CellRun> all(runs);
    for (size_t begin = 0; begin < runs.size();) {
        const int32_t row = runs[begin].row;
        size_t end = begin;
        while (end < runs.size() && runs[end].row == row)
            ++end;
        const std::span<const CellRun> here = all.subspan(begin, end - begin);
        // The rows next to this one, when they hold runs.
        std::span<const CellRun> below, above;
        if (begin > 0 && int64_t{runs[begin - 1].row} + 1 == row) {
            size_t b = begin - 1;
            while (b > 0 && runs[b - 1].row == runs[begin - 1].row)
                --b;
            below = all.subspan(b, begin - b);
        }
        if (end < runs.size() && int64_t{row} + 1 == runs[end].row) {
            size_t a = end;
            while (a < runs.size() && runs[a].row == runs[end].row)
                ++a;
            above = all.subspan(end, a - end);
        }
        const auto top = static_cast<int32_t>(int64_t{row} + 1);
        uncovered(here, below, stretches);
        for (const auto& [from, to] : stretches)
            edges.push_back({static_cast<int32_t>(from), row, static_cast<int32_t>(to), row});
        uncovered(here, above, stretches);
        for (const auto& [from, to] : stretches)
            edges.push_back({static_cast<int32_t>(to), top, static_cast<int32_t>(from), top});
        for (const CellRun& run : here) {
            const auto right = static_cast<int32_t>(int64_t{run.last} + 1);
            edges.push_back({right, row, right, top});
            edges.push_back({run.first, top, run.first, row});
        }
        begin = end;
    }
    std::sort(edges.begin(), edges.end(), [](const BoundaryEdge& a, const BoundaryEdge& b) {
        return corner_key(a.x, a.y) < corner_key(b.x, b.y);
    });
    return edges;
}

int sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// For each edge (sorted by start corner), the edge that follows it on its
// ring: the one starting where it ends. Where two runs touch only at a
// corner, two edges start there; the one turning left keeps to the cell
// the edge came along, so cells meeting at a corner stay apart and empty
// cells meeting at a corner are one hole.
std::vector<uint32_t> link_edges(const std::vector<BoundaryEdge>& edges) {
    std::vector<uint64_t> starts(edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
        starts[i] = corner_key(edges[i].x, edges[i].y);
    std::vector<uint32_t> next(edges.size(), 0);
    for (size_t i = 0; i < edges.size(); ++i) {
        const BoundaryEdge& e = edges[i];
        const int dx = sign(int64_t{e.end_x} - e.x), dy = sign(int64_t{e.end_y} - e.y);
        const uint64_t key = corner_key(e.end_x, e.end_y);
        auto k = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), key) -
                                     starts.begin());
        assert(k < starts.size() && starts[k] == key);
        size_t chosen = k;
        if (k + 1 < starts.size() && starts[k + 1] == key) {
            const BoundaryEdge& n = edges[k + 1];
            const int turn = dx * sign(int64_t{n.end_y} - n.y) - dy * sign(int64_t{n.end_x} - n.x);
            if (turn > 0)
                chosen = k + 1;
        }
        next[i] = static_cast<uint32_t>(chosen);
    }
    return next;
}

}  // namespace

int32_t answer_index(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return 2147483647;
    if (value <= -2147483649.0)
        return 0;
    return static_cast<int32_t>(value);
}

std::pair<int32_t, int32_t> voxel_index_range(double lo, double hi, double voxels_per_mm) {
    const int64_t first = lib_base::to_i32(std::ceil(lo * voxels_per_mm - 0.5 - 1e-6));
    const int64_t last = int64_t{lib_base::to_i32(std::ceil(hi * voxels_per_mm - 0.5 - 1e-6))} - 1;
    if (first > last) {
        const int32_t only = lib_base::to_i32(std::floor(lo * voxels_per_mm + 1e-6));
        return {only, only};
    }
    return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> stock_footprint(
    const lib_voxel::VoxelGrid& stock, lib_voxel::StateTest test) {
    const double r = stock.resolution();
    const double v = stock.voxels_per_mm();
    const auto& box = stock.box_mm();  // min x, y, z, max x, y, z
    const int32_t nx = answer_index(std::floor((box[3] - box[0]) / r + 0.5));
    const int32_t ny = answer_index(std::floor((box[4] - box[1]) / r + 0.5));
    const auto [x0, x1] = voxel_index_range(box[0], box[3], v);
    const auto [y0, y1] = voxel_index_range(box[1], box[4], v);
    const auto [z0, z1] = voxel_index_range(box[2], box[5], v);
    const auto cell = [r](int32_t voxel, double min) {
        return answer_index(std::floor((voxel * r - min) / r + 0.5));
    };

    // Each visited box becomes runs of cells, one per row; z plays no part.
    std::vector<CellRun> runs;
    lib_voxel::visit_voxels(stock, {x0, y0, z0, x1, y1, z1}, test,
                            [&](const lib_voxel::VoxelBox& b) {
                                const int32_t first = std::max(cell(b.min_x, box[0]), 0);
                                const int32_t last = std::min(cell(b.max_x, box[0]), nx - 1);
                                if (first > last)
                                    return;
                                int32_t previous_row = -1;
                                for (int32_t vy = b.min_y; vy <= b.max_y; ++vy) {
                                    const int32_t row = cell(vy, box[1]);
                                    if (row < 0 || row >= ny || row == previous_row)
                                        continue;
                                    previous_row = row;
                                    runs.push_back({row, first, last});
                                }
                            });
    if (runs.empty())
        return lib_polygon::PolygonSet();

    // Runs of a row merged where they overlap or touch.
    std::sort(runs.begin(), runs.end(), [](const CellRun& a, const CellRun& b) {
        return a.row != b.row ? a.row < b.row : a.first < b.first;
    });
    std::vector<CellRun> merged;
    for (const CellRun& run : runs) {
        if (!merged.empty() && merged.back().row == run.row &&
            int64_t{run.first} <= int64_t{merged.back().last} + 1) {
            merged.back().last = std::max(merged.back().last, run.last);
        } else {
            merged.push_back(run);
        }
    }
    runs.clear();
    runs.shrink_to_fit();

    // The boundary of the runs, traced ring by ring: the same rings as the
    // union of the runs' rectangles, without its sweep over every edge.
    const std::vector<BoundaryEdge> edges = boundary_edges(merged);
    merged.clear();
    merged.shrink_to_fit();
    assert(edges.size() < uint64_t{1} << 32);
    const std::vector<uint32_t> next = link_edges(edges);
    const auto corner = [r](int32_t c, double min) { return r * static_cast<double>(c) + min; };
    std::vector<lib_polygon::Polygon> polygons;
    std::vector<char> used(edges.size(), 0);
    for (uint32_t first = 0; first < edges.size(); ++first) {
        if (used[first] != 0)
            continue;
        size_t length = 1;
        for (uint32_t e = next[first]; e != first && length <= edges.size(); e = next[e])
            ++length;
        assert(length <= edges.size());
        std::vector<lib_polygon::Vec2> vertices;
        vertices.reserve(length);
        for (uint32_t e = first; used[e] == 0; e = next[e]) {
            used[e] = 1;
            vertices.push_back({corner(edges[e].x, box[0]), corner(edges[e].y, box[1])});
        }
        auto polygon = lib_polygon::Polygon::create(std::move(vertices));
        if (!polygon)
            return std::unexpected(std::move(polygon.error()));
        polygons.push_back(std::move(*polygon));
    }
    return lib_polygon::PolygonSet(std::move(polygons));
}

std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> overcut_footprint(
    const lib_voxel::VoxelGrid& stock) {
    return stock_footprint(
        stock, lib_voxel::StateTest(lib_voxel::kMaterialBit | lib_voxel::kMarkedBit, 0));
}

std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> collision_footprint(
    const lib_voxel::VoxelGrid& stock) {
    return stock_footprint(
        stock, lib_voxel::StateTest(lib_voxel::kCollisionBit, lib_voxel::kCollisionBit));
}

}  // namespace velloran_server::http::toolpaths
