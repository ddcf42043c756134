// SVG import of generated drawings against parsing their markup alone, and
// DXF reading and conversion against splitting the same text into group
// pairs: the cost each import adds on top of its bare reading, and whether
// it stays linear in the file's size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib_svg/xml_document.hpp"
#include "rid_uri/loader/dxf_document.hpp"
#include "rid_uri/loader/dxf_import.hpp"
#include "rid_uri/loader/dxf_load.hpp"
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

// A document whose size or transform carries it past the coordinate limit:
// refused before any curve is flattened (0, a height of 10^47 mm; 1, three
// curves scaled 580,185 times), in microseconds where flattening first took
// minutes.
void BM_SvgImportRefusesOversizedDocuments(benchmark::State& state) {
    const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
    const std::string curves = "M0 0C4e4 0 4e4 4e4 0 4e4C-4e4 4e4 -4e4 0 0 0";
    const std::string svg = state.range(0) == 0
                                ? head + "width=\"100mm\" height=\"" + std::string(47, '1') +
                                      "0cm\"><circle cx=\"10\" cy=\"10\" r=\"5\"/></svg>"
                                : head +
                                      "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"><g "
                                      "transform=\"scale(580185)\"><path d=\"" +
                                      curves + "\"/><path d=\"" + curves + "\"/><path d=\"" +
                                      curves + "\"/></g></svg>";
    for (auto _ : state) {
        auto refused = rid_uri::loader::import_svg_bytes(svg, "f.svg", true);
        if (refused) {
            state.SkipWithError("the oversized document was imported");
            return;
        }
        benchmark::DoNotOptimize(refused.error().message().size());
    }
}
BENCHMARK(BM_SvgImportRefusesOversizedDocuments)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParseSvgDocument(benchmark::State& state) {
    const Drawing d(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = lib_svg::parse_document(d.bytes);
        benchmark::DoNotOptimize(doc->elements.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes.size()));
}
BENCHMARK(BM_ParseSvgDocument)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// About `megabytes` MB of DXF entities: LINEs, ARCs and closed LWPOLYLINEs
// with bulged corners, as a CAD program writes them.
std::string dxf_drawing(int megabytes) {
    std::string out = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n";
    out += "0\nSECTION\n2\nENTITIES\n";
    const std::size_t target = static_cast<std::size_t>(megabytes) * 1000000;
    const auto number = [](double v) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return std::string(buffer, end);
    };
    for (int i = 0; out.size() < target; ++i) {
        const double x = (i * 37) % 9000 + 0.125;
        const double y = (i * 53) % 9000 + 0.25;
        out += "0\nLINE\n8\n0\n10\n" + number(x) + "\n20\n" + number(y) + "\n30\n0.0\n11\n" +
               number(x + 40.5) + "\n21\n" + number(y + 12.75) + "\n31\n0.0\n";
        out += "0\nARC\n8\n0\n10\n" + number(x + 60) + "\n20\n" + number(y) +
               "\n30\n0.0\n40\n15.5\n50\n" + number(i % 360) + "\n51\n" +
               number((i * 7 + 90) % 360) + "\n";
        out += "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n";
        const double corners[4][3] = {{x, y + 100, 0.0},
                                      {x + 50, y + 100, 0.41421356},
                                      {x + 60, y + 110, 0.0},
                                      {x, y + 140, -0.2}};
        for (const auto& c : corners) {
            out += "10\n" + number(c[0]) + "\n20\n" + number(c[1]) + "\n";
            if (c[2] != 0.0) {
                out += "42\n" + number(c[2]) + "\n";
            }
        }
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

void BM_ReadAndConvertDxf(benchmark::State& state) {
    const std::string bytes = dxf_drawing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto doc = rid_uri::loader::read_dxf_document(bytes);
        auto geometry = rid_uri::loader::import_dxf_entities(doc.entities,
                                                             rid_uri::loader::dxf_unit_scale(doc));
        if (!geometry) {
            state.SkipWithError(geometry.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(geometry->paths.size() + geometry->lines.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadAndConvertDxf)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The baseline: the same text cut into (code, value) pairs and nothing more.
void BM_SplitDxfPairs(benchmark::State& state) {
    const std::string bytes = dxf_drawing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::pair<std::int32_t, std::string_view>> pairs;
        const std::string_view text(bytes);
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t code_end = text.find('\n', pos);
            const std::size_t value_end = text.find('\n', code_end + 1);
            if (code_end == std::string_view::npos || value_end == std::string_view::npos) {
                break;
            }
            std::int32_t code = 0;
            std::from_chars(text.data() + pos, text.data() + code_end, code);
            pairs.emplace_back(code, text.substr(code_end + 1, value_end - code_end - 1));
            pos = value_end + 1;
        }
        benchmark::DoNotOptimize(pairs.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SplitDxfPairs)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// `count` LINEs of a drawing made of loose lines: zig-zags of 2 mm steps
// (chains of 100 lines) written in a shuffled order and directions, so that
// every chain is found through the ends of lines far apart in the file,
// with every fiftieth end meeting nine others at one point.
std::string dxf_loose_lines(std::size_t count) {
    struct Line {
        double x1, y1, x2, y2;
    };
    std::vector<Line> lines;
    lines.reserve(count);
    for (std::size_t i = 0; lines.size() < count; ++i) {
        const double row = static_cast<double>(i / 100) * 5.0;
        const double x = static_cast<double>(i % 100) * 2.0;
        const double y = row + ((i % 2 == 0) ? 0.0 : 1.5);
        const double y_next = row + ((i % 2 == 0) ? 1.5 : 0.0);
        lines.push_back({x, y, x + 2.0, y_next});
        if (i % 50 == 0) {
            for (int k = 0; k < 9 && lines.size() < count; ++k) {
                lines.push_back({x, y, x - 0.5 - k * 0.25, y - 1.0});
            }
        }
    }
    std::mt19937 random(7);
    std::shuffle(lines.begin(), lines.end(), random);
    std::string out = "0\nSECTION\n2\nENTITIES\n";
    const auto number = [](double v) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return std::string(buffer, end);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line l = lines[i];
        if (i % 2 == 1) {
            l = {l.x2, l.y2, l.x1, l.y1};
        }
        out += "0\nLINE\n8\n0\n10\n" + number(l.x1) + "\n20\n" + number(l.y1) + "\n11\n" +
               number(l.x2) + "\n21\n" + number(l.y2) + "\n";
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

// A DXF of loose lines read into paths, as the import runs it: 10^4 and
// 10^5 lines, whose times should differ by about ten.
void BM_DxfLooseLinesToPaths(benchmark::State& state) {
    const std::string bytes = dxf_loose_lines(static_cast<std::size_t>(state.range(0)));
    std::size_t paths = 0;
    for (auto _ : state) {
        auto read = rid_uri::loader::dxf_text_paths(bytes, "lines.dxf", true);
        if (!read) {
            state.SkipWithError(read.error().message().c_str());
            return;
        }
        paths = read->paths.size();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_DxfLooseLinesToPaths)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// `count` LINEs in one 20 mm square, whatever the count: chains of 50 short
// strokes (0.05 to 0.3 mm) wandering from random starts, shuffled and
// turned at random, as a finely divided logo exports. The denser the
// drawing, the more ends share a cell of the chaining's grid.
std::string dxf_dense_lines(std::size_t count) {
    struct Line {
        double x1, y1, x2, y2;
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> start(0.0, 20.0);
    std::uniform_real_distribution<double> step(0.05, 0.3);
    std::uniform_real_distribution<double> turn(-1.0, 1.0);
    std::vector<Line> lines;
    lines.reserve(count);
    while (lines.size() < count) {
        double x = start(random);
        double y = start(random);
        double heading = 3.0 * turn(random);
        for (int k = 0; k < 50 && lines.size() < count; ++k) {
            heading += 0.5 * turn(random);
            const double length = step(random);
            const double nx = x + length * std::cos(heading);
            const double ny = y + length * std::sin(heading);
            lines.push_back({x, y, nx, ny});
            x = nx;
            y = ny;
        }
    }
    std::shuffle(lines.begin(), lines.end(), random);
    std::string out = "0\nSECTION\n2\nENTITIES\n";
    const auto number = [](double v) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return std::string(buffer, end);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line l = lines[i];
        if (random() % 2 == 1) {
            l = {l.x2, l.y2, l.x1, l.y1};
        }
        out += "0\nLINE\n8\n0\n10\n" + number(l.x1) + "\n20\n" + number(l.y1) + "\n11\n" +
               number(l.x2) + "\n21\n" + number(l.y2) + "\n";
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

void BM_DxfDenseLinesToPaths(benchmark::State& state) {
    const std::string bytes = dxf_dense_lines(static_cast<std::size_t>(state.range(0)));
    std::size_t paths = 0;
    for (auto _ : state) {
        auto read = rid_uri::loader::dxf_text_paths(bytes, "dense.dxf", true);
        if (!read) {
            state.SkipWithError(read.error().message().c_str());
            return;
        }
        paths = read->paths.size();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_DxfDenseLinesToPaths)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// `count` LINEs whose ends crowd: stars of 500 lines from one point and
// fans of 500 lines from points scattered over a 0.3 mm patch, each far
// end 5 to 8 mm out, shuffled and turned at random. Every end at a star's
// or fan's centre lies within the chaining's tolerance of hundreds of
// others, so that a join must find the nearest of them, not walk them all.
std::string dxf_crowded_lines(std::size_t count) {
    struct Line {
        double x1, y1, x2, y2;
    };
    std::mt19937 random(13);
    std::uniform_real_distribution<double> patch(0.0, 0.3);
    std::uniform_real_distribution<double> reach(5.0, 8.0);
    std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
    std::vector<Line> lines;
    lines.reserve(count);
    for (std::size_t i = 0; lines.size() < count; ++i) {
        const double cx = static_cast<double>(i % 40) * 20.0;
        const double cy = static_cast<double>(i / 40) * 20.0;
        const bool star = i % 2 == 0;
        for (int k = 0; k < 500 && lines.size() < count; ++k) {
            const double x = star ? cx : cx + patch(random);
            const double y = star ? cy : cy + patch(random);
            const double a = turn(random);
            const double r = reach(random);
            lines.push_back({x, y, cx + r * std::cos(a), cy + r * std::sin(a)});
        }
    }
    std::shuffle(lines.begin(), lines.end(), random);
    std::string out = "0\nSECTION\n2\nENTITIES\n";
    const auto number = [](double v) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return std::string(buffer, end);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line l = lines[i];
        if (random() % 2 == 1) {
            l = {l.x2, l.y2, l.x1, l.y1};
        }
        out += "0\nLINE\n8\n0\n10\n" + number(l.x1) + "\n20\n" + number(l.y1) + "\n11\n" +
               number(l.x2) + "\n21\n" + number(l.y2) + "\n";
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

void BM_DxfCrowdedLinesToPaths(benchmark::State& state) {
    const std::string bytes = dxf_crowded_lines(static_cast<std::size_t>(state.range(0)));
    std::size_t paths = 0;
    for (auto _ : state) {
        auto read = rid_uri::loader::dxf_text_paths(bytes, "crowded.dxf", true);
        if (!read) {
            state.SkipWithError(read.error().message().c_str());
            return;
        }
        paths = read->paths.size();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_DxfCrowdedLinesToPaths)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
