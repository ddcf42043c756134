// Reading and attaching an imported surface of 10^6 triangles, binary and
// ASCII STL, against reading the file's bytes alone (one copy into memory,
// as a source takes them).

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib_mesh/vec3.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"

namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using rid_uri::operation::SurfaceFormat;
using rid_uri::operation::SurfaceSource;

// A 1000 x 500 terrain of two triangles per cell: 10^6 triangles over
// 100 x 50 mm.
const std::vector<Triangle>& terrain_triangles() {
    // Built once, on the first call, and shared by both file builders, so the binary and the ASCII
    // file describe the same triangles.
    static const std::vector<Triangle> triangles = [] {
        std::vector<Triangle> t;
        auto h = [](double x, double y) { return 2.0 * std::sin(x * 0.2) * std::cos(y * 0.3); };
        for (int j = 0; j < 500; ++j) {
            for (int i = 0; i < 1000; ++i) {
                // The far edge is (i + 1) * 0.1 rather than x0 + 0.1, the very expression the next
                // cell uses for its near edge, so neighbouring cells get bit-identical corners and
                // the mesh has no hairline gaps.
                const double x0 = i * 0.1, x1 = (i + 1) * 0.1, y0 = j * 0.1, y1 = (j + 1) * 0.1;
                const Vec3 a{x0, y0, h(x0, y0)}, b{x1, y0, h(x1, y0)}, c{x1, y1, h(x1, y1)},
                    d{x0, y1, h(x0, y1)};
                // Both triangles share the diagonal a to c and run counter-clockwise seen from
                // above, so their normals point up.
                t.push_back({a, b, c});
                t.push_back({a, c, d});
            }
        }
        return t;
    }();
    return triangles;
}

const std::vector<uint8_t>& binary_file() {
    static const std::vector<uint8_t> bytes = [] {
        const auto& t = terrain_triangles();
        // Binary STL is an 80-byte header, a 4-byte count and 50 bytes a triangle, here 84 + 50 *
        // 1000000 = 50000084 bytes. The zero fill serves as header, normals and attribute words,
        // which the loop only steps over.
        std::vector<uint8_t> out(84 + 50 * t.size(), 0);
        const auto count = static_cast<uint32_t>(t.size());
        std::memcpy(out.data() + 80, &count, 4);
        uint8_t* p = out.data() + 84;
        for (const Triangle& tri : t) {
            p += 12;
            for (const Vec3& v : tri) {
                for (double c : {v.x, v.y, v.z}) {
                    const float f = static_cast<float>(c);
                    std::memcpy(p, &f, 4);
                    p += 4;
                }
            }
            // Steps over the attribute word, completing the record: 12 for the normal, 36 for
            // three corners of three floats, and 2 make 50.
            p += 2;
        }
        return out;
    }();
    return bytes;
}

const std::vector<uint8_t>& ascii_file() {
    static const std::vector<uint8_t> bytes = [] {
        std::string text = "solid terrain\n";
        for (const Triangle& tri : terrain_triangles()) {
            text += " facet normal 0 0 1\n  outer loop\n";
            for (const Vec3& v : tri) {
                // Four decimals hold the 0.1 mm grid exactly; the heights are rounded to 0.00001
                // mm.
                text += fmt::format("   vertex {:.4f} {:.4f} {:.5f}\n", v.x, v.y, v.z);
            }
            text += "  endloop\n endfacet\n";
        }
        text += "endsolid terrain\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

void read_bytes_alone(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        std::vector<uint8_t> copy(file.begin(), file.end());
        benchmark::DoNotOptimize(copy.data());
    }
    // Counts the file's size once per iteration, as attach does, so the two rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void attach(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        // A fresh operation each time keeps one iteration's surface out of the next; creating it
        // is part of the measured time.
        auto op = rid_uri::operation::SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "T");
        auto source = SurfaceSource::create(SurfaceFormat::Stl, file, 0.0);
        auto attached = rid_uri::operation::attach_surface_source(*op, *source);
        if (!attached || !*attached) {
            state.SkipWithError("attach failed");
        }
        benchmark::DoNotOptimize(op->surface_record().snapshot().surface.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_BinaryBytesAlone(benchmark::State& state) {
    // The file is built while the argument is evaluated, before the timing loop starts, so its
    // cost stays out of the figures.
    read_bytes_alone(state, binary_file());
}
void BM_BinaryAttach(benchmark::State& state) {
    attach(state, binary_file());
}
void BM_AsciiBytesAlone(benchmark::State& state) {
    read_bytes_alone(state, ascii_file());
}
void BM_AsciiAttach(benchmark::State& state) {
    attach(state, ascii_file());
}

BENCHMARK(BM_BinaryBytesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryAttach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiBytesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiAttach)->Unit(benchmark::kMillisecond);

}  // namespace
