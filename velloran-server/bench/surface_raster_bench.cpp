// The surface preview raster of a 1,000,000-triangle STL (a 100 × 50 mm
// wavy terrain, read by the STL reader and indexed once) against the mesh's
// own height queries over the same 161 × 81 points: the raster should cost
// no more than the queries it is made of.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"
#include "velloran_server/http/operations/surface_routes.hpp"

namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 500;  // 2 × 1000 × 500 triangles
constexpr double kWidth = 100.0;
constexpr double kDepth = 50.0;

double terrain(double x, double y) {
    return -2.0 + std::sin(x * 0.3) * std::cos(y * 0.2);
}

// A binary STL of the terrain sampled on the grid, two triangles per cell.
std::vector<uint8_t> terrain_stl() {
    std::vector<uint8_t> out(80, 0);
    out.reserve(84 + size_t{50} * 2 * kColumns * kRows);
    auto put = [&](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    };
    const uint32_t count = 2u * kColumns * kRows;
    put(&count, 4);
    const auto corner = [](int i, int j) {
        const double x = kWidth * i / kColumns;
        const double y = kDepth * j / kRows;
        return lib_mesh::Vec3{x, y, terrain(x, y)};
    };
    const auto triangle = [&](lib_mesh::Vec3 a, lib_mesh::Vec3 b, lib_mesh::Vec3 c) {
        const float normal[3] = {0, 0, 1};
        put(normal, sizeof normal);
        for (const auto& v : {a, b, c}) {
            const float xyz[3] = {static_cast<float>(v.x), static_cast<float>(v.y),
                                  static_cast<float>(v.z)};
            put(xyz, sizeof xyz);
        }
        const uint16_t attributes = 0;
        put(&attributes, 2);
    };
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kColumns; ++i) {
            triangle(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
            triangle(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
        }
    }
    return out;
}

struct Surface {
    std::shared_ptr<const lib_mesh::Heightfield> mesh;
    rid_uri::operation::SurfaceBounds bounds;
};

const Surface& surface() {
    static const Surface made = [] {
        auto read = rid_uri::operation::read_stl_surface(terrain_stl());
        if (!read || read->triangles.size() != 2u * kColumns * kRows)
            std::abort();
        const auto box = lib_mesh::triangle_bounds(read->triangles);
        Surface s;
        s.mesh = std::make_shared<const lib_mesh::Heightfield>(read->triangles);
        s.bounds = {{box->min.x, box->min.y, box->min.z}, {box->max.x, box->max.y, box->max.z}};
        return s;
    }();
    return made;
}

void BM_SurfaceRaster(benchmark::State& state) {
    const Surface& s = surface();
    for (auto _ : state) {
        auto raster = velloran_server::http::operations::sample_surface_raster(*s.mesh, s.bounds);
        if (!raster || raster->cols != 161 || raster->rows != 81)
            std::abort();
        benchmark::DoNotOptimize(raster->heights.data());
    }
}

// The same 161 × 81 points as the raster samples, queried one by one.
void BM_HeightQueries(benchmark::State& state) {
    const Surface& s = surface();
    const double step = (s.bounds.max.x - s.bounds.min.x) / 160.0;
    for (auto _ : state) {
        double sum = 0.0;
        for (int r = 0; r < 81; ++r) {
            const double y = s.bounds.min.y + r * step;
            for (int c = 0; c < 161; ++c)
                sum += s.mesh->height_at(s.bounds.min.x + c * step, y);
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_HeightQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SurfaceRaster)->Unit(benchmark::kMicrosecond);

}  // namespace
