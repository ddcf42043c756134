// The region route of a pocket over a PCB copper layer through the launched
// server: a Gerber layer of 12,000 round pads (120 × 100 on a 2.54 mm grid,
// each its own path with arcs) imported by `content`, a pocket whose path
// selector matches every pad, and `GET …/operations/{opId}/region` with the
// session's cache emptied before each read (a selector put again), as a user
// who edits and looks again meets it.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "loopback_server.hpp"

namespace {

namespace bhttp = boost::beast::http;
using velloran_server::bench::LoopbackClient;
using velloran_server::bench::LoopbackServer;

constexpr int kPadColumns = 120;
constexpr int kPadRows = 100;

std::string pad_layer() {
    const auto coord = [](double mm) { return std::to_string(static_cast<long>(mm * 1000.0)); };
    std::string out = "%FSLAX33Y33*%\n%MOMM*%\n%TF.FileFunction,Copper,L1,Top*%\n";
    out += "%ADD10C,1.2*%\n%ADD12C,2.0*%\n";
    // A ground pour over the board with a clearance around each pad, and the
    // pads inside their clearances: the pour's outline has a hole per pad.
    const double low = -3.0, high_x = kPadColumns * 2.54 + 0.5, high_y = kPadRows * 2.54 + 0.5;
    out += "G36*\nX" + coord(low) + "Y" + coord(low) + "D02*\nX" + coord(high_x) + "Y" +
           coord(low) + "D01*\nX" + coord(high_x) + "Y" + coord(high_y) + "D01*\nX" + coord(low) +
           "Y" + coord(high_y) + "D01*\nX" + coord(low) + "Y" + coord(low) + "D01*\nG37*\n";
    const auto flash_all = [&] {
        for (int column = 0; column < kPadColumns; ++column)
            for (int row = 0; row < kPadRows; ++row)
                out += "X" + coord(column * 2.54) + "Y" + coord(row * 2.54) + "D03*\n";
    };
    out += "%LPC*%\nD12*\n";
    flash_all();
    out += "%LPD*%\nD10*\n";
    flash_all();
    return out + "M02*\n";
}

// The project, its pocket and the requests, made once.
struct PadBoard {
    LoopbackServer server;
    LoopbackClient client{server.port()};
    std::string project;
    std::string operation;
    std::string failure;

    PadBoard() {
        const auto created = client.send(client.request(bhttp::verb::post, "/projects:new"));
        if (created.result_int() != 201) {
            failure = created.body();
            return;
        }
        project = nlohmann::json::parse(created.body())["id"];
        const auto imported = client.send(
            client.request(bhttp::verb::post, "/projects/" + project + "/parts:import-gerber",
                           nlohmann::json{{"content", pad_layer()}, {"name", "pads.gbr"}}.dump()));
        if (imported.result_int() != 200) {
            failure = imported.body();
            return;
        }
        const auto pocket = client.send(client.request(
            bhttp::verb::post, "/projects/" + project + "/operations",
            nlohmann::json{
                {"type", "pocket"}, {"name", "Pads"}, {"selector", nlohmann::json::object()}}
                .dump()));
        if (pocket.result_int() != 200) {
            failure = pocket.body();
            return;
        }
        const auto listed =
            client.send(client.request(bhttp::verb::get, "/projects/" + project + "/operations"));
        if (listed.result_int() != 200) {
            failure = listed.body();
            return;
        }
        for (const auto& record : nlohmann::json::parse(listed.body()))
            if (record.value("name", "") == "Pads")
                operation = record.value("id", "");
    }
};

PadBoard& board() {
    static auto made = std::make_unique<PadBoard>();
    return *made;
}

void BM_RegionRouteOfGerberPads(benchmark::State& state) {
    PadBoard& b = board();
    if (!b.failure.empty() || b.operation.empty()) {
        state.SkipWithError(b.failure.empty() ? "the pocket has no id" : b.failure.c_str());
        return;
    }
    const std::string at = "/projects/" + b.project + "/operations/" + b.operation;
    const auto again = b.client.request(bhttp::verb::put, at + "/selector", "{}");
    const auto read = b.client.request(bhttp::verb::get, at + "/region");
    size_t polygons = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto put = b.client.send(again);
        state.ResumeTiming();
        if (put.result_int() != 200) {
            state.SkipWithError(put.body().c_str());
            return;
        }
        const auto region = b.client.send(read);
        if (region.result_int() != 200) {
            state.SkipWithError(region.body().c_str());
            return;
        }
        state.PauseTiming();
        polygons = nlohmann::json::parse(region.body())["polygons"].size();
        state.ResumeTiming();
    }
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_RegionRouteOfGerberPads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
