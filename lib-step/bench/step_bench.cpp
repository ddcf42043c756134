#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib_mesh/bspline.hpp"
#include "lib_step/brep.hpp"
#include "lib_step/step_model.hpp"

namespace {

// A synthetic exchange file of about `bytes` bytes: points, directions,
// placements and B-spline control grids, the bulk of real part files.
std::string make_step_text(size_t bytes) {
    std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n";
    uint32_t id = 1;
    while (text.size() < bytes) {
        const std::string n = std::to_string(id);
        text += "#" + n + "=CARTESIAN_POINT('',(" + std::to_string(id * 0.125) + "," +
                std::to_string(id * -0.5) + ",1.E-2));\n";
        text += "#" + std::to_string(id + 1) + "=DIRECTION('',(0.,0.,1.));\n";
        text += "#" + std::to_string(id + 2) + "=AXIS2_PLACEMENT_3D('',#" + n + ",#" +
                std::to_string(id + 1) + ",#" + std::to_string(id + 1) + ");\n";
        text += "#" + std::to_string(id + 3) + "=(BOUNDED_SURFACE()B_SPLINE_SURFACE(3,3,((#" + n +
                ",#" + n + "),(#" + n + ",#" + n +
                ")),.UNSPECIFIED.,.F.,.F.,.F.)REPRESENTATION_ITEM(''));\n";
        id += 4;
    }
    text += "ENDSEC;\nEND-ISO-10303-21;\n";
    return text;
}

void BM_ParseStep20MB(benchmark::State& state) {
    const std::string text = make_step_text(20u << 20);
    for (auto _ : state) {
        auto model = lib_step::parse_step_data(text);
        benchmark::DoNotOptimize(model);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStep20MB)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Curved B-spline faces as a part file holds them, meshed as the surface
// import does: the file parsed, each face's surface read, its sample counts
// chosen for the chord and the surface sampled into triangles.
struct CurvedFixture {
    const char* name;
    std::string text;
};

// One B_SPLINE_SURFACE_WITH_KNOTS face of a clamped control grid, uniform
// interior knots, degree `degree` both ways.
std::string bspline_face_text(const std::vector<std::vector<lib_mesh::Vec3>>& grid, size_t degree) {
    std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
    uint32_t id = 10;
    std::string rows;
    for (size_t i = 0; i < grid.size(); ++i) {
        rows += i ? ",(" : "(";
        for (size_t j = 0; j < grid[i].size(); ++j) {
            const lib_mesh::Vec3 p = grid[i][j];
            text += "#" + std::to_string(id) + "=CARTESIAN_POINT('',(" + std::to_string(p.x) + "," +
                    std::to_string(p.y) + "," + std::to_string(p.z) + "));\n";
            rows += (j ? ",#" : "#") + std::to_string(id++);
        }
        rows += ")";
    }
    auto knots = [&](size_t n) {
        // Clamped: degree + 1 at each end, the interior ones once.
        std::string values = "(0.";
        std::string counts = "(" + std::to_string(degree + 1);
        const size_t interior = n - degree - 1;
        for (size_t k = 1; k <= interior; ++k) {
            values += "," + std::to_string(double(k) / double(interior + 1));
            counts += ",1";
        }
        return std::pair{counts + "," + std::to_string(degree + 1) + ")", values + ",1.)"};
    };
    const auto [cu, ku] = knots(grid.size());
    const auto [cv, kv] = knots(grid.front().size());
    text += "#1=B_SPLINE_SURFACE_WITH_KNOTS(''," + std::to_string(degree) + "," +
            std::to_string(degree) + ",(" + rows + "),.UNSPECIFIED.,.F.,.F.,.F.," + cu + "," + cv +
            "," + ku + "," + kv + ",.UNSPECIFIED.);\n#2=ADVANCED_FACE('',(),#1,.T.);\nENDSEC;\n";
    return text;
}

const std::vector<CurvedFixture>& curved_fixtures() {
    static const std::vector<CurvedFixture> fixtures = [] {
        std::vector<CurvedFixture> out;
        // A dome 100 x 100 mm rising 20 mm, cubic over an 8 x 8 net.
        std::vector<std::vector<lib_mesh::Vec3>> dome(8, std::vector<lib_mesh::Vec3>(8));
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                const double x = 100.0 * i / 7, y = 100.0 * j / 7;
                dome[i][j] = {x, y, 20.0 * std::sin(M_PI * i / 7) * std::sin(M_PI * j / 7)};
            }
        out.push_back({"dome", bspline_face_text(dome, 3)});
        // Half a cylinder of radius 40 and length 200 along y, quadratic
        // across (its net on the circle's tangents), straight along.
        std::vector<std::vector<lib_mesh::Vec3>> cylinder;
        for (const lib_mesh::Vec3 p :
             {lib_mesh::Vec3{40, 0, 0}, lib_mesh::Vec3{40, 0, 40}, lib_mesh::Vec3{0, 0, 40},
              lib_mesh::Vec3{-40, 0, 40}, lib_mesh::Vec3{-40, 0, 0}}) {
            cylinder.push_back({p, p + lib_mesh::Vec3{0, 100, 0}, p + lib_mesh::Vec3{0, 200, 0}});
        }
        out.push_back({"half cylinder", bspline_face_text(cylinder, 2)});
        // Rolling ground 200 x 150 mm: a 12 x 10 cubic net of waves.
        std::vector<std::vector<lib_mesh::Vec3>> waves(12, std::vector<lib_mesh::Vec3>(10));
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 10; ++j)
                waves[i][j] = {200.0 * i / 11, 150.0 * j / 9,
                               3.0 * std::sin(i * 1.3) + 2.0 * std::cos(j * 0.9)};
        out.push_back({"waves", bspline_face_text(waves, 3)});
        return out;
    }();
    return fixtures;
}

// How a face was sampled before its chord error was bounded: the longer of
// the straight distances between its corners over the chord, each way,
// whatever its curvature. Kept as the baseline the adaptive sampling is
// measured against on curved faces.
lib_mesh::SampleCounts corner_sample_counts(const lib_mesh::BSplineSurface& spline, double chord) {
    const auto over = [&](double distance) {
        const double n = std::ceil(distance / chord);
        return n >= 1.0 ? static_cast<uint32_t>(std::min(n, 2147483647.0)) : uint32_t{1};
    };
    const lib_mesh::Vec3 s00 = spline.evaluate(0.0, 0.0);
    const lib_mesh::Vec3 s10 = spline.evaluate(1.0, 0.0);
    const lib_mesh::Vec3 s01 = spline.evaluate(0.0, 1.0);
    const lib_mesh::Vec3 s11 = spline.evaluate(1.0, 1.0);
    return {over(std::max((s10 - s00).length(), (s11 - s01).length())),
            over(std::max((s01 - s00).length(), (s11 - s10).length()))};
}

size_t mesh_face(const lib_step::StepModel& model, double chord, bool by_corners) {
    const lib_step::StepEntity& face = *model.entity(2).value();
    const lib_step::StepEntity& surface = *lib_step::face_surface(model, face).value();
    const lib_step::StepRecord& r = *surface.record("B_SPLINE_SURFACE_WITH_KNOTS").value();
    auto spline =
        lib_mesh::BSplineSurface::create(lib_step::bspline_control_grid(model, r.args[3]).value(),
                                         static_cast<size_t>(*r.args[1].get<int64_t>()),
                                         static_cast<size_t>(*r.args[2].get<int64_t>()),
                                         lib_step::bspline_knots(r.args[10], r.args[8]).value(),
                                         lib_step::bspline_knots(r.args[11], r.args[9]).value());
    const lib_mesh::SampleCounts n =
        by_corners ? corner_sample_counts(*spline, chord) : spline->sample_counts(chord);
    return spline->mesh(n.nu, n.nv).value().size();
}

// Every curved fixture at the chord (in thousandths of a millimetre),
// sampled by the chord error or, as the baseline, by the corners.
void tessellate_curved_faces(benchmark::State& state, bool by_corners) {
    const double chord = static_cast<double>(state.range(0)) / 1000.0;
    size_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (const CurvedFixture& f : curved_fixtures()) {
            const auto model = lib_step::parse_step_data(f.text).value();
            triangles += mesh_face(model, chord, by_corners);
        }
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
void BM_TessellateCurvedFaces(benchmark::State& state) {
    tessellate_curved_faces(state, false);
}
void BM_TessellateCurvedFacesByCorners(benchmark::State& state) {
    tessellate_curved_faces(state, true);
}
BENCHMARK(BM_TessellateCurvedFaces)->Arg(1000)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessellateCurvedFacesByCorners)->Arg(1000)->Arg(250)->Unit(benchmark::kMillisecond);

// A file of about 1.2 KB with one cubic face 100 mm square whose control
// point (2, 0) stands 6.7 m out, at the chord that asks for about 16.2
// million triangles: under the old budget of 16,777,216 triangles, and
// about 1.2 GB of them.
struct DenseFace {
    std::string text;
    double chord = 0.0;
    uint64_t wanted = 0;
};

std::unique_ptr<lib_mesh::BSplineSurface> dense_spline(const std::string& text) {
    const auto model = lib_step::parse_step_data(text).value();
    const lib_step::StepEntity& face = *model.entity(2).value();
    const lib_step::StepEntity& surface = *lib_step::face_surface(model, face).value();
    const lib_step::StepRecord& r = *surface.record("B_SPLINE_SURFACE_WITH_KNOTS").value();
    return std::make_unique<lib_mesh::BSplineSurface>(
        lib_mesh::BSplineSurface::create(lib_step::bspline_control_grid(model, r.args[3]).value(),
                                         3, 3,
                                         lib_step::bspline_knots(r.args[10], r.args[8]).value(),
                                         lib_step::bspline_knots(r.args[11], r.args[9]).value())
            .value());
}

const DenseFace& dense_face() {
    static const DenseFace face = [] {
        std::vector<std::vector<lib_mesh::Vec3>> grid(4, std::vector<lib_mesh::Vec3>(4));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                grid[i][j] = i == 2 && j == 0 ? lib_mesh::Vec3{6666.6667, 0, 0}
                                              : lib_mesh::Vec3{100.0 * i / 3, 100.0 * j / 3, 0};
        DenseFace out{bspline_face_text(grid, 3)};
        const auto spline = dense_spline(out.text);
        // The chord whose sampling comes closest under 16.2 million.
        double low = 1e-4, high = 1.0;
        for (int k = 0; k < 60; ++k) {
            const double mid = std::sqrt(low * high);
            (spline->sample_counts(mid).triangles() > 16'200'000 ? low : high) = mid;
        }
        out.chord = high;
        out.wanted = spline->sample_counts(high).triangles();
        return out;
    }();
    return face;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// As the STEP mesher meshes the face now: within the memory of the budget,
// the chord doubled until it fits, the triangles made in place.
void BM_MeshDenseFaceWithinMemoryBudget(benchmark::State& state) {
    const DenseFace& face = dense_face();
    size_t triangles = 0;
    double tolerance = 0.0;
    for (auto _ : state) {
        const auto spline = dense_spline(face.text);
        const auto sampling =
            spline->sample_counts_within(face.chord, lib_mesh::kMaxMeshTrianglesInMemory).value();
        std::vector<lib_mesh::Triangle> out;
        out.reserve(static_cast<size_t>(sampling.counts.triangles()));
        if (!spline->mesh_into(sampling.counts.nu, sampling.counts.nv, out)) {
            state.SkipWithError("meshing failed");
            return;
        }
        triangles = out.size();
        tolerance = sampling.tolerance;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["chord_mm"] = face.chord;
    state.counters["tolerance_mm"] = tolerance;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["triangle_MB"] =
        static_cast<double>(triangles * sizeof(lib_mesh::Triangle)) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// As the mesher meshed it before: the sample counts of the chord, the
// triangles made into a list of their own and copied onto the mesh.
void BM_MeshDenseFaceAtChordAsBefore(benchmark::State& state) {
    const DenseFace& face = dense_face();
    size_t triangles = 0;
    for (auto _ : state) {
        const auto spline = dense_spline(face.text);
        const lib_mesh::SampleCounts n = spline->sample_counts(face.chord);
        auto made = spline->mesh(n.nu, n.nv);
        if (!made) {
            state.SkipWithError(made.error().c_str());
            return;
        }
        std::vector<lib_mesh::Triangle> out;
        for (const lib_mesh::Triangle& t : *made) {
            out.push_back(t);
        }
        triangles = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["chord_mm"] = face.chord;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["triangle_MB"] =
        static_cast<double>(triangles * sizeof(lib_mesh::Triangle)) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}
// Within the budget first: the peak resident size only grows.
BENCHMARK(BM_MeshDenseFaceWithinMemoryBudget)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshDenseFaceAtChordAsBefore)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
