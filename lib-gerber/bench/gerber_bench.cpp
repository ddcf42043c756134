// parse_gerber on a generated board of 50,000 flashes and 50,000 strokes
// against Clipper 6.4 uniting the same drawn polygons in one run. The setup
// checks that both give the same copper area (1e-6 relative).

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <string>
#include <utility>

#include "blocks.hpp"
#include "lib_gerber/gerber.hpp"

namespace {

using lib_gerber::DrawingState;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

constexpr int kColumns = 250;
constexpr int kRows = 200;
// Clipper works on integers: nanometres.
constexpr double kClipperScale = 1e6;

// Pads on a 2.54 mm grid, round and rectangular by column; each pad has one
// 0.25 mm trace: to the next pad of its row from even columns, a short stub
// up and right from odd ones.
std::string generated_board() {
    std::string text = "%FSLAX46Y46*%%MOMM*%%ADD10C,0.6*%%ADD11R,0.8X0.5*%%ADD12C,0.25*%";
    auto coord = [](double mm) { return std::to_string(std::llround(mm * 1e6)); };
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const double x = 2.54 * c;
            const double y = 2.54 * r;
            text += c % 2 == 0 ? "D10*" : "D11*";
            text += "X" + coord(x) + "Y" + coord(y) + "D03*";
            const double tx = c % 2 == 0 ? x + 2.54 : x + 0.9;
            const double ty = c % 2 == 0 ? y : y + 1.1;
            text += "D12*X" + coord(x) + "Y" + coord(y) + "D02*";
            text += "X" + coord(tx) + "Y" + coord(ty) + "D01*";
        }
    }
    text += "M02*";
    return text;
}

const std::string& board() {
    static const std::string text = generated_board();
    return text;
}

ClipperLib::Paths drawn_paths() {
    const auto drawing = lib_gerber::read_drawing(board());
    ClipperLib::Paths paths;
    for (const auto& group : drawing->groups) {
        for (const Polygon& polygon : group.polygons) {
            ClipperLib::Path path;
            path.reserve(polygon.vertices().size());
            for (Vec2 v : polygon.vertices()) {
                path.push_back(
                    {std::llround(v.x * kClipperScale), std::llround(v.y * kClipperScale)});
            }
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

double clipper_area(const ClipperLib::Paths& paths) {
    double area = 0.0;
    for (const auto& path : paths) {
        area += ClipperLib::Area(path);
    }
    return area / (kClipperScale * kClipperScale);
}

double layer_area(const lib_gerber::GerberLayer& layer) {
    double area = 0.0;
    for (const auto& shape : layer.items.copper()->shapes) {
        area += shape.polygon.signed_area();
        for (const Polygon& hole : shape.holes) {
            area += hole.signed_area();
        }
    }
    return area;
}

void BM_ParseGerberBoard(benchmark::State& state) {
    const std::string& text = board();
    double area = 0.0;
    size_t shapes = 0;
    for (auto _ : state) {
        auto layer = lib_gerber::parse_gerber(text);
        if (!layer) {
            state.SkipWithError(layer.error().to_string().c_str());
            return;
        }
        area = layer_area(*layer);
        shapes = layer->items.copper()->shapes.size();
        benchmark::DoNotOptimize(layer);
    }
    // Clipper's union of the same polygons, outside the timing.
    ClipperLib::Clipper clipper;
    clipper.AddPaths(drawn_paths(), ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    const double reference = clipper_area(united);
    if (std::fabs(area - reference) > 1e-6 * reference) {
        state.SkipWithError("copper area differs from Clipper's union");
    }
    state.counters["area_mm2"] = area;
    state.counters["clipper_area_mm2"] = reference;
    state.counters["shapes"] = static_cast<double>(shapes);
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseGerberBoard)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClipperUnionBoard(benchmark::State& state) {
    const ClipperLib::Paths paths = drawn_paths();
    size_t vertices = 0;
    for (const auto& path : paths) {
        vertices += path.size();
    }
    for (auto _ : state) {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::Paths united;
        clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero,
                        ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(united);
    }
    state.counters["polygons"] = static_cast<double>(paths.size());
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ClipperUnionBoard)->Iterations(1)->Unit(benchmark::kMillisecond);

// A macro-heavy layer as CAD programs write pads with rounded corners: one
// macro of a four-corner outline, four corner circles and four edge lines
// (nine overlapping primitives), defined for 300 apertures of different
// sizes and turns, flashed 16,000 times on a 2.54 mm grid; every fourth pad
// fans out by a 0.25 mm track to a via. About 700 KB.
std::string macro_board() {
    std::string text =
        "%FSLAX46Y46*%%MOMM*%"
        "%AMRoundRect*0 corners $2..$9, radius $1*"
        "4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*"
        "1,1,$1+$1,$2,$3*1,1,$1+$1,$4,$5*1,1,$1+$1,$6,$7*1,1,$1+$1,$8,$9*"
        "20,1,$1+$1,$2,$3,$4,$5,0*20,1,$1+$1,$4,$5,$6,$7,0*"
        "20,1,$1+$1,$6,$7,$8,$9,0*20,1,$1+$1,$8,$9,$2,$3,0*%"
        "%ADD500C,0.25*%%ADD501C,0.6*%";
    auto number = [](double v) { return std::to_string(v); };
    for (int k = 0; k < 300; ++k) {
        const double w = 0.3 + 0.001 * k;
        const double h = 0.25 + 0.001 * (k % 50);
        const double a = 0.15 * (k % 12);
        const double c = std::cos(a), s = std::sin(a);
        std::string corners;
        for (const auto& [x, y] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}}) {
            corners += "X" + number(x * c - y * s) + "X" + number(x * s + y * c);
        }
        text += "%ADD" + std::to_string(10 + k) + "RoundRect," + number(0.1) + corners + "*%";
    }
    auto coord = [](double mm) { return std::to_string(std::llround(mm * 1e6)); };
    for (int i = 0; i < 16000; ++i) {
        const double x = 2.54 * (i % 160);
        const double y = 2.54 * (i / 160);
        text +=
            "D" + std::to_string(10 + (i * 7) % 300) + "*X" + coord(x) + "Y" + coord(y) + "D03*";
        if (i % 4 == 0) {
            text += "D500*X" + coord(x) + "Y" + coord(y) + "D02*X" + coord(x + 1.27) + "Y" +
                    coord(y + 1.27) + "D01*D501*D03*";
        }
    }
    return text + "M02*";
}

void BM_ParseGerberMacroBoard(benchmark::State& state) {
    const std::string text = macro_board();
    double area = 0.0;
    for (auto _ : state) {
        auto layer = lib_gerber::parse_gerber(text);
        if (!layer) {
            state.SkipWithError(layer.error().to_string().c_str());
            return;
        }
        area = layer_area(*layer);
        benchmark::DoNotOptimize(layer);
    }
    state.counters["area_mm2"] = area;
    state.counters["kB"] = static_cast<double>(text.size()) / 1000.0;
}
BENCHMARK(BM_ParseGerberMacroBoard)->Iterations(1)->Unit(benchmark::kMillisecond);

// A copper pour as board programs write one: a region over the whole board
// whose single contour cuts in to each pad's clearance and round it, with
// the pad flashed inside: `columns` × `rows` pads 5 mm apart, each pad an
// island of its own beside the pour.
std::string copper_pour(int columns, int rows) {
    auto coord = [](double mm) { return std::to_string(std::llround(mm * 1e6)); };
    auto point = [&](double x, double y) { return "X" + coord(x) + "Y" + coord(y) + "D01*"; };
    constexpr double kPitch = 5.0;
    constexpr double kClearance = 1.5;
    constexpr int kSteps = 48;
    const double width = kPitch * columns;
    const double height = kPitch * rows;
    std::string text = "%FSLAX46Y46*%%MOMM*%%ADD11C,1.6*%G36*X0Y0D02*";
    // Clockwise round a clearance from `from` (radians) by half a turn.
    const auto half_round = [&](double cx, double cy, double from) {
        for (int k = 1; k <= kSteps / 2; ++k) {
            const double a = from - std::numbers::pi * k / (kSteps / 2);
            text += point(cx + kClearance * std::cos(a), cy + kClearance * std::sin(a));
        }
    };
    for (int c = 0; c < columns; ++c) {
        const double x = kPitch * (c + 0.5);
        text += point(x, 0.0);
        // Up the column through each clearance's left half, then down
        // through the right halves, back along the cut.
        for (int r = 0; r < rows; ++r) {
            const double y = kPitch * (r + 0.5);
            text += point(x, y - kClearance);
            half_round(x, y, -std::numbers::pi / 2);
        }
        for (int r = rows - 1; r >= 0; --r) {
            const double y = kPitch * (r + 0.5);
            if (r < rows - 1) {
                text += point(x, y + kClearance);
            }
            half_round(x, y, std::numbers::pi / 2);
        }
        text += point(x, 0.0);
    }
    text += point(width, 0.0) + point(width, height) + point(0.0, height) + point(0.0, 0.0);
    text += "G37*D11*";
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            text += "X" + coord(kPitch * (c + 0.5)) + "Y" + coord(kPitch * (r + 0.5)) + "D03*";
        }
    }
    return text + "M02*";
}

// The process's peak resident size (bytes) since its last reset.
double resident_peak() {
    std::ifstream status("/proc/self/status");
    std::string key;
    double kib = 0.0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kib;
            break;
        }
        status.ignore(4096, '\n');
    }
    return kib * 1024.0;
}

// A pour of 200 pads (10 × 20) and of ten times that (40 × 50): time and
// the growth of the peak resident size while the layer is read, which
// should both grow about as the drawing does.
void BM_ParseGerberCopperPour(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const std::string text = copper_pour(columns, rows);
    double area = 0.0;
    double peak = 0.0;
    size_t shapes = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = resident_peak();
        auto layer = lib_gerber::parse_gerber(text);
        peak = resident_peak() - before;
        if (!layer) {
            state.SkipWithError(layer.error().to_string().c_str());
            return;
        }
        area = layer_area(*layer);
        shapes = layer->items.copper()->shapes.size();
        benchmark::DoNotOptimize(layer);
    }
    state.counters["area_mm2"] = area;
    state.counters["shapes"] = static_cast<double>(shapes);
    state.counters["kB"] = static_cast<double>(text.size()) / 1000.0;
    state.counters["peak_MB"] = peak / 1e6;
}
BENCHMARK(BM_ParseGerberCopperPour)
    ->Args({20, 10})
    ->Args({50, 40})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
