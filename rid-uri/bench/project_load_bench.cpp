// Loading 2,000 tools and 2,000 presets of a project file into a project
// (rows read into tools and presets, origin ids, adoption, reconciliation)
// against raw selects that step the same rows and read every value.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "lib_base/uuid.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/project/project_load.hpp"

namespace {

using rid_uri::persistence::Database;

// Also the number of presets and of origin ids, since the loop below writes one of each per tool.
constexpr int kTools = 2000;

// A project file holding kTools flat end mills of distinct diameters, each
// with one origin id and one preset, written once per run.
const std::filesystem::path& tool_file() {
    // The lambda runs on the first call only. Later calls return the stored path, so both
    // benchmarks open the same file.
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       fmt::format("velloran-load-bench-{}.vlrn", ::getpid());
        // The process id keeps runs going on at the same time apart, but ids are reused. A file
        // left by an earlier process has to go first, or the inserts would meet its rows. Removing
        // a file that does not exist is not an error.
        std::filesystem::remove(p);
        auto db = rid_uri::persistence::open_project_db(p).value();
        (void)rid_uri::persistence::run_migrations(db, rid_uri::persistence::project_migrations())
            .value();
        (void)db.execute("BEGIN").value();
        // All inserts sit between one BEGIN and one COMMIT, because SQLite would otherwise commit
        // each statement to disk on its own.
        for (int i = 1; i <= kTools; ++i) {
            // Each round takes three consecutive integer ids: the tool 3i, its origin 3i + 1 and
            // its preset 3i + 2. Round 1 uses 3, 4, 5 and round 2 uses 6, 7, 8, so none repeats in
            // uuid_map. Diameters run from 1.01 to 21.
            const int tool = 3 * i;
            (void)db
                .execute(fmt::format(
                    "INSERT INTO uuid_map (int_id, uuid) VALUES ({0}, '{1}'), ({2}, '{3}'), "
                    "({4}, '{5}');"
                    "INSERT INTO tool (id, type, name, diameter, height, overall_height, "
                    "shank_width, flutes, tool_number) VALUES ({0}, 'flat_endmill', 'Flat {6}', "
                    "{7}, 20, 50, 6, 2, {6});"
                    "INSERT INTO tool_origin_id (tool_id, origin_id, sort_order) VALUES ({0}, "
                    "{2}, 0);"
                    "INSERT INTO tool_preset (id, tool_id, name, material, h_feed_rate, "
                    "v_feed_rate, rpm, depth_of_cut, stepover) VALUES ({4}, {0}, 'Oak', 'Oak', "
                    "1200, 300, 18000, 1.5, 0.4);",
                    tool, lib_base::new_uuid_string(), tool + 1, lib_base::new_uuid_string(),
                    tool + 2, lib_base::new_uuid_string(), i, 1.0 + i * 0.01))
                .value();
        }
        (void)db.execute("COMMIT").value();
        return p;
    }();
    return path;
}

void BM_LoadToolsAndPresets(benchmark::State& state) {
    // Opening the file and loading the id map happen before the loop and are not part of the
    // measured time.
    auto db = rid_uri::persistence::open_project_db(tool_file()).value();
    const auto map = rid_uri::persistence::UuidMap::load(db).value();
    for (auto _ : state) {
        // A new project per iteration means each load adds to the same starting state. Its
        // creation is timed too. Tools go in before the presets, whose rows name them by tool_id.
        auto project =
            rid_uri::project::Project::create("P", "Oak", rid_uri::project::Vec3{100, 100, 10},
                                              rid_uri::project::default_project_machine());
        (void)rid_uri::project::load_project_tools(db, map, *project).value();
        (void)rid_uri::project::load_project_tool_presets(db, map, *project).value();
        benchmark::DoNotOptimize(project->tools().size());
    }
    // Counts tools and presets, 4,000 per iteration, and leaves the origin rows out. The raw
    // selects use the same figure, so the two item rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * kTools * 2);
}
BENCHMARK(BM_LoadToolsAndPresets)->Unit(benchmark::kMillisecond);

// The same rows stepped and every value read, nothing built.
void BM_RawSelectsOfTheToolRows(benchmark::State& state) {
    auto db = rid_uri::persistence::open_project_db(tool_file()).value();
    for (auto _ : state) {
        size_t values = 0;
        // Statements are prepared anew in each iteration, so their compilation is part of the
        // baseline.
        for (const char* sql :
             {"SELECT * FROM tool ORDER BY id", "SELECT * FROM tool_origin_id ORDER BY sort_order",
              "SELECT * FROM tool_preset"}) {
            auto stmt = db.prepare(sql).value();
            while (stmt.step().value()) {
                for (int c = 0; c < stmt.column_count(); ++c) {
                    // Passing each value to DoNotOptimize keeps the read from being dropped, as
                    // nothing else uses it.
                    benchmark::DoNotOptimize(stmt.value_at(c).value());
                    ++values;
                }
            }
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * kTools * 2);
}
BENCHMARK(BM_RawSelectsOfTheToolRows)->Unit(benchmark::kMillisecond);

}  // namespace
