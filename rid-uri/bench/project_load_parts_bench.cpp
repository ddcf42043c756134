// Loading one part of 10,000 paths of 8 segments each (lines and arcs, a
// rounded rectangle per path) with load_paths, against raw selects that step
// the same rows through the same statements and read every value; and
// simplify_paths of the loaded map beside them.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <unistd.h>

#include "lib_base/uuid.hpp"
#include "raw_rows.hpp"
#include "rid_uri/part/simplify_paths.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/project/project_load_parts.hpp"

namespace {

using rid_uri::bench::read_every_value;
using rid_uri::persistence::Database;
using rid_uri::persistence::Statement;

constexpr int kPaths = 10000;
// The integer id of the part, used both as its row id and as its key in uuid_map. Paths start at
// 10, clear of it.
constexpr int kPart = 1;

// A project file holding one part whose paths are rounded rectangles: four
// sides and four quarter arcs, written once per run.
const std::filesystem::path& path_file() {
    // Written on the first call and reused by all three benchmarks, which only read from it.
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       fmt::format("velloran-paths-bench-{}.vlrn", ::getpid());
        // A leftover file with the same process id would already contain these ids, so it is
        // removed before the database is opened.
        std::filesystem::remove(p);
        auto db = rid_uri::persistence::open_project_db(p).value();
        (void)rid_uri::persistence::run_migrations(db, rid_uri::persistence::project_migrations())
            .value();
        (void)db.execute("BEGIN").value();
        (void)db
            .execute(fmt::format("INSERT INTO uuid_map (int_id, uuid) VALUES ({}, '{}');"
                                 "INSERT INTO part (id, name) VALUES ({}, 'Board');",
                                 kPart, lib_base::new_uuid_string(), kPart))
            .value();
        // The ids 10 to 10,009 double as sort_order, so the paths are read back in the order they
        // were written.
        for (int i = 0; i < kPaths; ++i) {
            const int id = 10 + i;
            // Lays the paths on a grid of 100 columns with a pitch of 20. Path 205 gets x = 100
            // and y = 40. Each shape is 14 across, so neighbours stay 6 apart.
            const double x = (i % 100) * 20.0;
            // The division is on integers and gives the row. The sums such as {3}+12 in the SQL
            // below are worked out by SQLite, and each segment starts where the one before ends,
            // with the last arc returning to the start of the first line.
            const double y = (i / 100) * 20.0;
            // Sides of 10 with corners of radius 2, counter-clockwise.
            (void)db
                .execute(fmt::format(
                    "INSERT INTO uuid_map (int_id, uuid) VALUES ({0}, '{1}');"
                    "INSERT INTO path (id, part_id, name, closed, sort_order) VALUES ({0}, {2}, "
                    "'pad', 1, {0});"
                    "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, "
                    "end_y, center_x, center_y) VALUES "
                    "({0}, 0, 'line', {3}+2, {4}, {3}+12, {4}, NULL, NULL),"
                    "({0}, 1, 'arc_ccw', {3}+12, {4}, {3}+14, {4}+2, {3}+12, {4}+2),"
                    "({0}, 2, 'line', {3}+14, {4}+2, {3}+14, {4}+12, NULL, NULL),"
                    "({0}, 3, 'arc_ccw', {3}+14, {4}+12, {3}+12, {4}+14, {3}+12, {4}+12),"
                    "({0}, 4, 'line', {3}+12, {4}+14, {3}+2, {4}+14, NULL, NULL),"
                    "({0}, 5, 'arc_ccw', {3}+2, {4}+14, {3}, {4}+12, {3}+2, {4}+12),"
                    "({0}, 6, 'line', {3}, {4}+12, {3}, {4}+2, NULL, NULL),"
                    "({0}, 7, 'arc_ccw', {3}, {4}+2, {3}+2, {4}, {3}+2, {4}+2);",
                    id, lib_base::new_uuid_string(), kPart, x, y))
                .value();
        }
        (void)db.execute("COMMIT").value();
        return p;
    }();
    return path;
}

// The order of the members matters: initialisers run in declaration order, the map is read through
// db, and part is looked up in map.
struct OpenPartFile {
    Database db = rid_uri::persistence::open_project_db(path_file()).value();
    rid_uri::persistence::UuidMap map = rid_uri::persistence::UuidMap::load(db).value();
    lib_base::Uuid part = map.uuid_of(kPart).value();
};

void BM_LoadPaths(benchmark::State& state) {
    // Opened once before the loop, so an iteration measures load_paths without opening the file or
    // reading the id map.
    OpenPartFile file;
    for (auto _ : state) {
        auto paths = rid_uri::project::load_paths(file.db, file.map, file.part).value();
        benchmark::DoNotOptimize(paths.size());
    }
    // Counts paths, not segments. The three benchmarks in this group use the same count, so their
    // rates are comparable.
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_LoadPaths)->Unit(benchmark::kMillisecond);

// The same statements over the same rows, every value read, nothing built.
void BM_RawSelectsOfThePathRows(benchmark::State& state) {
    OpenPartFile file;
    for (auto _ : state) {
        // The four statements are compiled once per iteration and not once per path. The three
        // child statements are then rerun for each path with a new id.
        auto paths =
            file.db.prepare("SELECT * FROM path WHERE part_id = ?1 ORDER BY sort_order, id")
                .value();
        auto segments =
            file.db.prepare("SELECT * FROM path_segment WHERE path_id = ?1 ORDER BY sort_order")
                .value();
        auto attributes = file.db
                              .prepare(
                                  "SELECT key, value FROM path_attribute WHERE path_id = ?1 "
                                  "ORDER BY sort_order, key")
                              .value();
        auto modifiers = file.db
                             .prepare(
                                 "SELECT sort_order, style, diameter, cut_side, fillet_ratio "
                                 "FROM path_modifier WHERE path_id = ?1 ORDER BY sort_order")
                             .value();
        (void)paths.bind_integer(1, kPart).value();
        size_t values = 0;
        while (paths.step().value()) {
            // Stored as text in a TEXT column, as the file keeps it.
            const auto stored = rid_uri::persistence::read_stored_id(paths, "id").value();
            // std::get throws if the stored id does not hold an integer. The file above is written
            // with integer ids, so this alternative is the one expected.
            const int64_t id = std::get<int64_t>(stored.value());
            // Pointers are used because an initializer list would otherwise need copies of the
            // statements. A statement that has been stepped must be reset before SQLite accepts a
            // new binding, so reset comes first. The file has no attributes or modifiers, so those
            // two return no rows but still cost a run per path, 30,000 child runs per iteration in
            // all.
            for (Statement* per_path : {&segments, &attributes, &modifiers}) {
                (void)per_path->reset().value();
                (void)per_path->bind_integer(1, id).value();
                values += read_every_value(*per_path);
            }
            // The path row is still current here, because the child queries run on statements of
            // their own and do not move this one.
            for (int c = 0; c < paths.column_count(); ++c) {
                benchmark::DoNotOptimize(paths.value_at(c).value());
            }
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_RawSelectsOfThePathRows)->Unit(benchmark::kMillisecond);

void BM_SimplifyPaths(benchmark::State& state) {
    OpenPartFile file;
    // Loading happens before the timed loop. The map is const, so every iteration simplifies the
    // same unsimplified input and not the result of the one before.
    const auto paths = rid_uri::project::load_paths(file.db, file.map, file.part).value();
    for (auto _ : state) {
        auto cleaned = rid_uri::part::simplify_paths(paths).value();
        benchmark::DoNotOptimize(cleaned.size());
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_SimplifyPaths)->Unit(benchmark::kMillisecond);

}  // namespace
