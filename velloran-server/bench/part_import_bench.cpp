// The part import routes through the launched server on loopback (one
// keep-alive client), each file named by `path` and sent as `content`,
// against the loader the route runs on the same file: a DXF of 20,000
// LINEs (5,000 squares, their sides out of order) and 2,000 ARCs against
// load_dxf_part, an SVG of 4,000 rectangles and curved paths against
// load_svg_parts, and a Gerber layer of 2,000 pads and 1,000 traces against
// load_gerber_part; then the DXF route on drawings of 10,000 and 100,000
// loose LINEs, whose times should stand about as their sizes do (chaining
// lines into paths is linear). Each import goes into a new project, made
// and closed outside the timing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "loopback_server.hpp"
#include "rid_uri/loader/dxf_load.hpp"
#include "rid_uri/loader/pcb_load.hpp"
#include "rid_uri/loader/svg_load.hpp"

namespace {

namespace fs = std::filesystem;
namespace bhttp = boost::beast::http;
using velloran_server::bench::LoopbackClient;
using velloran_server::bench::LoopbackServer;

// The shortest text of the value, in no locale.
std::string number(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string dxf_line(double x1, double y1, double x2, double y2) {
    return "0\nLINE\n8\ncut\n10\n" + number(x1) + "\n20\n" + number(y1) + "\n11\n" + number(x2) +
           "\n21\n" + number(y2) + "\n";
}

// 100 × 50 squares of 2 mm at a 3 mm pitch, each drawn bottom, top, right,
// left (so that chaining must turn and reverse lines), then 2,000 half
// circles of 1 mm radius beside them.
std::string dxf_drawing() {
    std::string out = "0\nSECTION\n2\nENTITIES\n";
    for (int row = 0; row < 50; ++row) {
        for (int col = 0; col < 100; ++col) {
            const double x = col * 3.0, y = row * 3.0;
            out += dxf_line(x, y, x + 2, y);
            out += dxf_line(x + 2, y + 2, x, y + 2);
            out += dxf_line(x + 2, y, x + 2, y + 2);
            out += dxf_line(x, y, x, y + 2);
        }
    }
    for (int i = 0; i < 2000; ++i) {
        const double cx = 320.0 + (i % 40) * 3.0, cy = (i / 40) * 3.0;
        out += "0\nARC\n8\ncut\n10\n" + number(cx) + "\n20\n" + number(cy) +
               "\n40\n1\n50\n0\n51\n180\n";
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

// 2,000 rectangles and 2,000 closed paths of two cubic curves.
std::string svg_drawing() {
    std::string out =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="400mm" height="300mm" viewBox="0 0 400 300">)";
    out += '\n';
    for (int i = 0; i < 2000; ++i) {
        const double x = (i % 50) * 4.0, y = (i / 50) * 4.0;
        out += R"(<rect x=")" + number(x) + R"(" y=")" + number(y) +
               R"(" width="3" height="2.5"/>)" + "\n";
        out += R"(<path d="M )" + number(x + 200) + " " + number(y) +
               " c 1 -1 2 1 3 0 c -1 2 -2 2 -3 0 z\"/>\n";
    }
    return out + "</svg>\n";
}

// Round pads on a 2.54 mm grid and traces between rows of them.
std::string gerber_layer() {
    const auto coord = [](double mm) { return std::to_string(static_cast<long>(mm * 1000.0)); };
    std::string out = "%FSLAX33Y33*%\n%MOMM*%\n%TF.FileFunction,Copper,L1,Top*%\n";
    out += "%ADD10C,1.2*%\n%ADD11C,0.25*%\nD10*\n";
    for (int i = 0; i < 2000; ++i)
        out += "X" + coord((i % 50) * 2.54) + "Y" + coord((i / 50) * 2.54) + "D03*\n";
    out += "D11*\n";
    for (int i = 0; i < 1000; ++i) {
        const double y = (i / 25) * 2.54 + 1.27;
        const double x = (i % 25) * 5.08;
        out += "X" + coord(x) + "Y" + coord(y) + "D02*\n";
        out += "X" + coord(x + 3.0) + "Y" + coord(y) + "D01*\n";
    }
    return out + "M02*\n";
}

// `count` loose LINEs: zig-zags of 100 lines of 2 mm steps, written in a
// scrambled order with every other line drawn backwards, so that chaining
// finds each next line by its ends, never by its place in the file.
std::string dxf_loose_lines(int count) {
    std::vector<std::array<double, 4>> lines;
    lines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int chain = i / 100, step = i % 100;
        const double x = step * 2.0, y = chain * 5.0;
        const double low = y, high = y + 1.5;
        lines.push_back(step % 2 == 0 ? std::array{x, low, x + 2, high}
                                      : std::array{x, high, x + 2, low});
    }
    std::mt19937 random(7);
    std::shuffle(lines.begin(), lines.end(), random);
    std::string out = "0\nSECTION\n2\nENTITIES\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& [x1, y1, x2, y2] = lines[i];
        out += i % 2 == 0 ? dxf_line(x1, y1, x2, y2) : dxf_line(x2, y2, x1, y1);
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

struct Drawing {
    const char* route;  // the import route's suffix
    fs::path file;
    std::string text;
};

enum class Format { Dxf, Svg, Gerber };
enum class Sent { Path, Content };

struct Served {
    fs::path folder =
        fs::temp_directory_path() / ("velloran-import-bench-" + lib_base::Uuid::new_v4().simple());
    Drawing drawings[3] = {{"dxf", folder / "panel.dxf", dxf_drawing()},
                           {"svg", folder / "panel.svg", svg_drawing()},
                           {"gerber", folder / "panel.gbr", gerber_layer()}};
    LoopbackServer server;
    LoopbackClient client{server.port()};

    Served() {
        fs::create_directories(folder);
        for (const Drawing& d : drawings)
            std::ofstream(d.file, std::ios::binary) << d.text;
    }
    std::string new_project() {
        const auto created = client.send(client.request(bhttp::verb::post, "/projects:new"));
        if (created.result_int() != 201)
            std::abort();
        return nlohmann::json::parse(created.body())["id"];
    }
    ~Served() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const Drawing& drawing(Format format) const { return drawings[static_cast<int>(format)]; }
};

Served& served() {
    static Served instance;
    return instance;
}

// Times the import route `route` ("dxf", "svg", …) with the body `text`.
void time_imports(benchmark::State& state, Served& s, std::string_view route,
                  const std::string& text) {
    for (auto _ : state) {
        // Each import goes into a new project, closed again after it.
        state.PauseTiming();
        const std::string project = s.new_project();
        const auto import =
            s.client.request(bhttp::verb::post,
                             "/projects/" + project + "/parts:import-" + std::string(route), text);
        const auto close = s.client.request(bhttp::verb::post, "/projects/" + project + ":close",
                                            R"({"force":true})");
        state.ResumeTiming();
        const auto answer = s.client.send(import);
        state.PauseTiming();
        if (answer.result_int() != 200 || s.client.send(close).result_int() != 204) {
            state.SkipWithError(answer.body().c_str());
            break;
        }
        // A closed project is freed on a thread of its own: let it finish
        // before the next import allocates beside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.ResumeTiming();
    }
}

void BM_ImportRoute(benchmark::State& state, Format format, Sent sent) {
    Served& s = served();
    const Drawing& d = s.drawing(format);
    const nlohmann::json body = sent == Sent::Path ? nlohmann::json{{"path", d.file.string()}}
                                                   : nlohmann::json{{"content", d.text}};
    time_imports(state, s, d.route, body.dump());
}

// The DXF route on `state.range(0)` loose lines, the file named by path.
void BM_ImportLooseLines(benchmark::State& state) {
    Served& s = served();
    const int count = static_cast<int>(state.range(0));
    const fs::path file = s.folder / ("lines-" + std::to_string(count) + ".dxf");
    std::ofstream(file, std::ios::binary) << dxf_loose_lines(count);
    time_imports(state, s, "dxf", nlohmann::json{{"path", file.string()}}.dump());
    state.counters["lines"] = count;
}

void BM_Loader(benchmark::State& state, Format format) {
    const fs::path& file = served().drawing(format).file;
    for (auto _ : state) {
        size_t parts = 0;
        switch (format) {
            case Format::Dxf: {
                auto loaded = rid_uri::loader::load_dxf_part(file, false);
                parts = loaded ? loaded->parts.size() : 0;
                break;
            }
            case Format::Svg: {
                auto loaded = rid_uri::loader::load_svg_parts(file, false, false);
                parts = loaded ? loaded->size() : 0;
                break;
            }
            case Format::Gerber: {
                auto loaded = rid_uri::loader::load_gerber_part(file);
                parts = loaded ? loaded->parts.size() : 0;
                break;
            }
        }
        if (parts != 1) {
            state.SkipWithError("the loader did not give one part");
            break;
        }
    }
}

BENCHMARK_CAPTURE(BM_Loader, dxf, Format::Dxf)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportRoute, dxf_path, Format::Dxf, Sent::Path)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportRoute, dxf_content, Format::Dxf, Sent::Content)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Loader, svg, Format::Svg)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportRoute, svg_path, Format::Svg, Sent::Path)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportRoute, svg_content, Format::Svg, Sent::Content)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Loader, gerber, Format::Gerber)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportRoute, gerber_path, Format::Gerber, Sent::Path)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportRoute, gerber_content, Format::Gerber, Sent::Content)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLooseLines)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
