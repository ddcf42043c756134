// SVG import of generated drawings against parsing their markup alone: the
// cost the import adds on top of the XML reader, and whether it stays
// linear in the file's size.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib_svg/xml_document.hpp"
#include "rid_uri/loader/svg_import.hpp"

namespace {

namespace fs = std::filesystem;

// About `megabytes` MB of grouped paths with lines, arcs and curves, circles
// and rectangles under transforms.
std::string drawing(int megabytes) {
    std::string out =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000mm\" height=\"1000mm\" "
        "viewBox=\"0 0 10000 10000\">\n";
    const std::size_t target = static_cast<std::size_t>(megabytes) * 1000000;
    for (int i = 0; out.size() < target; ++i) {
        const int x = (i * 37) % 9000;
        const int y = (i * 53) % 9000;
        out += "<g id=\"g" + std::to_string(i) + "\" transform=\"translate(" + std::to_string(x) +
               "," + std::to_string(y) + ") rotate(" + std::to_string(i % 90) + ")\">";
        out += "<path d=\"M 0 0 L 100 0 A 50 50 0 0 1 100 100 C 80 150 20 150 0 100 Z\"/>";
        out += "<circle cx=\"200\" cy=\"50\" r=\"40\"/>";
        out += "<rect x=\"300\" y=\"0\" width=\"80\" height=\"60\" rx=\"10\"/>";
        out += "<polyline points=\"0,200 50,220 100,200 150,220 200,200\"/>";
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

struct Drawing {
    fs::path file;
    std::string bytes;
    explicit Drawing(int megabytes) : bytes(drawing(megabytes)) {
        file = fs::temp_directory_path() / ("loader_bench_" + std::to_string(megabytes) + ".svg");
        std::ofstream(file, std::ios::binary) << bytes;
    }
    ~Drawing() { fs::remove(file); }
};

void BM_ImportSvg(benchmark::State& state) {
    const Drawing d(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto svg = rid_uri::loader::import_svg(d.file, false);
        if (!svg) {
            state.SkipWithError(svg.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(svg->paths.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes.size()));
}
BENCHMARK(BM_ImportSvg)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ParseSvgDocument(benchmark::State& state) {
    const Drawing d(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = lib_svg::parse_document(d.bytes);
        benchmark::DoNotOptimize(doc->elements.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes.size()));
}
BENCHMARK(BM_ParseSvgDocument)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
