// Loading a project file whose operations are many, at 10,000 and 100,000
// engrave operations on one path: directly under the root group of a
// one-sided project, and, two-sided, every other one on the back face, so
// that the load moves each into the Top or Bottom group. The time of a load
// should follow the operations (10 times as many: about 10 times as long).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "lib_base/uuid.hpp"
#include "rid_uri/loader/load_project.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"

namespace {

using rid_uri::persistence::Database;

// Integer ids: 1 machine, 2 part, 3 path, operations from 100.
constexpr int kFirstOperation = 100;

// Builds the database file for one benchmark case and returns its path. The caller has to delete
// the file.
std::filesystem::path write_project(int64_t operations, bool two_sided) {
    // The process id, count and side flag are part of the name, so neither the cases nor two
    // benchmark processes running at once share a file.
    const auto path =
        std::filesystem::temp_directory_path() /
        fmt::format("velloran-operations-bench-{}-{}-{}.vlrn", ::getpid(), operations, two_sided);
    // Process ids are reused, so a file left by an earlier run could have this name. The inserts
    // below need an empty database.
    std::filesystem::remove(path);
    auto db = rid_uri::persistence::open_project_db(path).value();
    (void)rid_uri::persistence::run_migrations(db, rid_uri::persistence::project_migrations())
        .value();
    (void)db.execute("BEGIN").value();
    // Gives an integer id a fresh UUID. It is called for the machine, the part, the path and every
    // operation; the project row has a text id and gets no entry.
    const auto map_id = [&](int64_t id) {
        (void)db
            .execute(fmt::format("INSERT INTO uuid_map (int_id, uuid) VALUES ({}, '{}');", id,
                                 lib_base::new_uuid_string()))
            .value();
    };
    for (const int id : {1, 2, 3}) {
        map_id(id);
    }
    (void)db
        .execute(fmt::format(
            "INSERT INTO machine (id, name, work_area_x, work_area_y, work_area_z) VALUES "
            "(1, 'Router', 1200, 800, 100);"
            "INSERT INTO project (id, name, stock_x, stock_y, stock_z, safe_z, clearance{0}) "
            "VALUES ('project', 'Panel', 400, 300, 18, 5, 3{1});"
            "INSERT INTO part (id, name, sort_order) VALUES (2, 'Part', 0);"
            "INSERT INTO path (id, part_id, name, closed, sort_order) VALUES (3, 2, 'p', 0, 0);"
            "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, end_y) "
            "VALUES (3, 0, 'line', 10, 10, 90, 10);",
            two_sided ? ", two_sided_turn, pin1_x, pin1_y, pin2_x, pin2_y, pin_hole_diameter, "
                        "pin_pitch"
                      : "",
            two_sided ? ", 'END_FOR_END', 20, 150, 380, 150, 6, 0" : ""))
        .value();
    // Prepared once and reset after each row, so the SQL is not parsed again for every operation.
    // Type, edge 3 (the path above) and depth are fixed in the text; only id, name, order and face
    // are bound.
    auto insert = db.prepare(
                        "INSERT INTO operation (id, type, name, sort_order, face, edge_id, "
                        "end_depth) VALUES (?1, 'engrave', ?2, ?3, ?4, 3, -1)")
                      .value();
    // The index sets everything that varies: i = 7 gives id 107, name "Op 7", sort order 7 and, in
    // a two-sided project, face BACK because 7 is odd. All rows share the one transaction begun
    // above, which avoids a commit for each insert.
    for (int64_t i = 0; i < operations; ++i) {
        const int64_t id = kFirstOperation + i;
        map_id(id);
        (void)insert.bind_integer(1, id).value();
        (void)insert.bind_text(2, fmt::format("Op {}", i)).value();
        (void)insert.bind_integer(3, i).value();
        (void)insert.bind_text(4, two_sided && i % 2 == 1 ? "BACK" : "FRONT").value();
        (void)insert.step().value();
        (void)insert.reset().value();
    }
    (void)db.execute("COMMIT").value();
    // The rows are committed by now, so the caller can read them through a connection of its own.
    return path;
}

void BM_LoadProjectOfManyOperations(benchmark::State& state) {
    const int64_t operations = state.range(0);
    const bool two_sided = state.range(1) != 0;
    const auto path = write_project(operations, two_sided);
    {
        // Opening the file and reading the id map happen before the loop, so the time is that of
        // load_project and of letting go of its result at the end of each iteration. The enclosing
        // block ends the connection's life before the file is removed.
        auto db = rid_uri::persistence::open_project_db(path).value();
        const auto map = rid_uri::persistence::UuidMap::load(db).value();
        for (auto _ : state) {
            auto project = rid_uri::loader::load_project(db, map).value();
            benchmark::DoNotOptimize(project->root_group()->child_count());
        }
    }
    // Counted in operations, so the reported rate stays level between 10,000 and 100,000 if the
    // load is linear, and falls if it is worse.
    state.SetItemsProcessed(state.iterations() * operations);
    std::filesystem::remove(path);
}
// The product makes four cases. The first argument is read as range(0), the operation count, and
// the second as range(1), where 0 means one-sided.
BENCHMARK(BM_LoadProjectOfManyOperations)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"operations", "two_sided"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
