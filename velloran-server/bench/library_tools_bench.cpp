// The library's tool list through the launched server on loopback: GET
// /tools of a library holding 1,000 and 10,000 imported end mills (each
// with one preset, beside the shipped tools), the answer read whole. The
// time should follow the tools (10 times as many: about 10 times as long):
// one query per table, not one per tool.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "loopback_server.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "vectric_tables.hpp"

namespace {

namespace fs = std::filesystem;
namespace bhttp = boost::beast::http;
using velloran_server::bench::LoopbackClient;
using velloran_server::bench::LoopbackServer;

// A tool database of `tools` end mills, each cut in Oak.
fs::path write_tool_database(int64_t tools) {
    const fs::path path = fs::temp_directory_path() /
                          fmt::format("library-tools-bench-{}-{}.vtdb", ::getpid(), tools);
    fs::remove(path);
    auto db = rid_uri::persistence::Database::open(path).value();
    (void)db.execute(rid_uri::test_support::kVectricSchema).value();
    (void)db.execute("INSERT INTO material VALUES ('m1', 'Oak'); BEGIN;").value();
    for (int64_t i = 0; i < tools; ++i) {
        (void)db
            .execute(fmt::format(
                "INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES ('g{0}', 1, 0, "
                "{1});"
                "INSERT INTO tool_tree_entry VALUES ('t{0}', 'g{0}', 'Bench Mill {0}');"
                "INSERT INTO tool_cutting_data VALUES ('c{0}', 1, 0, 1000, 300, 18000, 1.5, 0.8);"
                "INSERT INTO tool_entity VALUES ('e{0}', 'g{0}', 'c{0}', 'm1');",
                i, 1.0 + static_cast<double>(i % 100) * 0.1))
            .value();
    }
    (void)db.execute("COMMIT").value();
    return path;
}

void BM_ListLibraryTools(benchmark::State& state) {
    const int64_t tools = state.range(0);
    LoopbackServer server;
    LoopbackClient client(server.port());
    const fs::path file = write_tool_database(tools);
    const auto imported = client.send(client.request(
        bhttp::verb::post, "/tools:import-vtdb", nlohmann::json{{"path", file.string()}}.dump()));
    fs::remove(file);
    if (imported.result_int() != 200) {
        state.SkipWithError(("the import failed: " + imported.body()).c_str());
        return;
    }
    const auto list = client.request(bhttp::verb::get, "/tools");
    size_t listed = 0;
    for (auto _ : state) {
        const auto answer = client.send(list);
        listed = nlohmann::json::parse(answer.body()).size();
    }
    if (listed < static_cast<size_t>(tools)) {
        state.SkipWithError("the list lacks imported tools");
    }
    state.counters["tools"] = static_cast<double>(listed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listed));
}
BENCHMARK(BM_ListLibraryTools)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
