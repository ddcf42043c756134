#include <benchmark/benchmark.h>

#include <string>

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
