// Importing a Vectric tool database of N end mills, each with one cutting
// data row, into an empty library, at 10,000 and 100,000 tools: the time per
// tool should not grow with N (every statement is prepared once per import,
// and the library is written in one transaction).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/vectric_import.hpp"
#include "vectric_tables.hpp"

namespace {

namespace fs = std::filesystem;
using rid_uri::persistence::Database;

// The bench's one material: every tool is cut in Oak.
constexpr const char* kMaterial = "INSERT INTO material VALUES ('m1', 'Oak');";

fs::path scratch(std::string_view name) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vectric-bench-{}", getpid());
    fs::create_directories(dir);
    return dir / name;
}

fs::path write_vtdb(int64_t tools) {
    const fs::path path = scratch(fmt::format("tools-{}.vtdb", tools));
    fs::remove(path);
    auto db = Database::open(path).value();
    (void)db.execute(rid_uri::test_support::kVectricSchema);
    (void)db.execute(kMaterial);
    (void)db.execute("BEGIN");
    for (int64_t i = 0; i < tools; ++i) {
        (void)db.execute(fmt::format(
            "INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES ('g{0}', 1, 0, {1});"
            "INSERT INTO tool_tree_entry VALUES ('t{0}', 'g{0}', 'End Mill {0}');"
            "INSERT INTO tool_cutting_data VALUES ('c{0}', 1, 0, 1000, 300, 18000, 1.5, 0.8);"
            "INSERT INTO tool_entity VALUES ('e{0}', 'g{0}', 'c{0}', 'm1');",
            i, 1.0 + static_cast<double>(i % 100) * 0.1));
    }
    (void)db.execute("COMMIT");
    return path;
}

void BM_ImportVectricTools(benchmark::State& state) {
    const int64_t tools = state.range(0);
    const fs::path file = write_vtdb(tools);
    const fs::path library = scratch("library.db");
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(library.string() + suffix);
        }
        auto db = rid_uri::library::open_library(library).value();
        state.ResumeTiming();
        auto result = rid_uri::library::import_vectric_tool_database(db, file);
        if (!result || static_cast<int64_t>(result->tools.size()) != tools) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * tools);
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_ImportVectricTools)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
