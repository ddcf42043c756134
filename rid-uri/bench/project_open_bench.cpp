// Loading a two-sided project file of 10,000 paths (ten parts of 1,000
// rounded rectangles, lines and arcs) and 200 operations in 10 groups that
// cut both faces, through load_project (every table, path cleaning and the
// operation group tree), against raw selects that step the same rows
// through the same statements and read every value, nothing built.

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <unistd.h>

#include "lib_base/uuid.hpp"
#include "raw_rows.hpp"
#include "rid_uri/loader/load_project.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"

namespace {

using rid_uri::bench::read_every_value;
using rid_uri::bench::read_row_values;
using rid_uri::persistence::Database;
using rid_uri::persistence::Statement;

// Ten parts of 1,000 paths give 10,000 paths, and ten groups of 20 give 200 operations. Group g
// takes its paths from part g, so there must be at least as many parts as groups.
constexpr int kOpenedParts = 10;
constexpr int kPathsPerPart = 1000;
constexpr int kGroups = 10;
constexpr int kOperationsPerGroup = 20;
// Integer ids: 1 machine, 2 tool, 3 preset, parts from 100, groups from 200,
// operations from 1000, paths from 10000.
constexpr int kFirstPart = 100;
// All these ids share the int_id column of uuid_map, so the ranges must not meet: parts use 100 to
// 109, groups 200 to 209, operations 1000 to 1199 and paths 10,000 to 19,999. More than 100 parts,
// or more than 800 operations, would still need checking against the next range.
constexpr int kFirstGroup = 200;
constexpr int kFirstOperation = 1000;
constexpr int kFirstPath = 10000;
constexpr std::array<const char*, 4> kKinds = {"pocket", "contour", "drill", "engrave"};

// Gives an integer id a fresh UUID. It has to be called once for each id used below; the project
// row has the text id 'project' and gets no entry.
void map_id(Database& db, int id) {
    (void)db
        .execute(fmt::format("INSERT INTO uuid_map (int_id, uuid) VALUES ({}, '{}');", id,
                             lib_base::new_uuid_string()))
        .value();
}

// Writes the closed rounded rectangles of one part. The caller provides the transaction and has
// already written the part row.
void write_paths(Database& db, int part) {
    for (int i = 0; i < kPathsPerPart; ++i) {
        // Each part owns a block of 1,000 ids, so part 103 with i = 5 gives 13005. The id is also
        // the sort_order, which keeps the written order on loading.
        const int id = kFirstPath + (part - kFirstPart) * kPathsPerPart + i;
        // A grid of 50 columns and 20 rows with a pitch of 20. The last shape ends at x = 994 and
        // y = 394, which keeps the paths within the 1000 by 400 stock. Every part uses the same
        // coordinates.
        const double x = (i % 50) * 20.0;
        const double y = (i / 50) * 20.0;
        map_id(db, id);
        // Sides of 10 with corners of radius 2, counter-clockwise.
        (void)db
            .execute(fmt::format(
                "INSERT INTO path (id, part_id, name, closed, sort_order) VALUES ({0}, {1}, "
                "'pad', 1, {0});"
                "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, "
                "end_y, center_x, center_y) VALUES "
                "({0}, 0, 'line', {2}+2, {3}, {2}+12, {3}, NULL, NULL),"
                "({0}, 1, 'arc_ccw', {2}+12, {3}, {2}+14, {3}+2, {2}+12, {3}+2),"
                "({0}, 2, 'line', {2}+14, {3}+2, {2}+14, {3}+12, NULL, NULL),"
                "({0}, 3, 'arc_ccw', {2}+14, {3}+12, {2}+12, {3}+14, {2}+12, {3}+12),"
                "({0}, 4, 'line', {2}+12, {3}+14, {2}+2, {3}+14, NULL, NULL),"
                "({0}, 5, 'arc_ccw', {2}+2, {3}+14, {2}, {3}+12, {2}+2, {3}+12),"
                "({0}, 6, 'line', {2}, {3}+12, {2}, {3}+2, NULL, NULL),"
                "({0}, 7, 'arc_ccw', {2}, {3}+2, {2}+2, {3}, {2}+2, {3}+2);",
                id, part, x, y))
            .value();
    }
}

// Runs after the parts have been written, because the operations name path ids and preset 3.
void write_operations(Database& db) {
    for (int g = 0; g < kGroups; ++g) {
        const int group = kFirstGroup + g;
        // The group row is written before the operations that give it as parent_id.
        map_id(db, group);
        (void)db
            .execute(fmt::format("INSERT INTO operation (id, type, name, sort_order, expanded) "
                                 "VALUES ({0}, 'group', 'Group {0}', {1}, 1);",
                                 group, g))
            .value();
        for (int i = 0; i < kOperationsPerGroup; ++i) {
            // Numbers the operations without gaps across groups: g = 2 and i = 3 give 1043.
            const int op = kFirstOperation + g * kOperationsPerGroup + i;
            // The edge is path i of part g and the island is the path after it, so g = 2 and i = 3
            // give edge 12003 and island 12004. This holds while a group has fewer operations than
            // a part has paths, otherwise the ids run into the next part.
            const int edge = kFirstPath + g * kPathsPerPart + i;
            // Kinds repeat every four operations and faces every two, so they are linked: pocket
            // and drill rows are FRONT, contour and engrave rows BACK. With 20 operations, a group
            // has five of each kind.
            map_id(db, op);
            (void)db
                .execute(fmt::format(
                    "INSERT INTO operation (id, type, name, sort_order, parent_id, face, "
                    "edge_id, tool_preset_id, end_depth, tab_mode, tab_auto_count, tab_width, "
                    "tab_height) VALUES ({0}, '{1}', 'Op {0}', {2}, {3}, '{4}', {5}, 3, -1, "
                    "'AUTO', 4, 3, 1);"
                    "INSERT INTO operation_island (operation_id, path_id, sort_order) VALUES "
                    "({0}, {6}, 0);",
                    op, kKinds[i % kKinds.size()], i, group, i % 2 == 0 ? "FRONT" : "BACK", edge,
                    edge + 1))
                .value();
        }
    }
}

// A project file written once per run.
const std::filesystem::path& project_file() {
    // Built on the first call and kept for the life of the process, so both benchmarks open the
    // same file.
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       fmt::format("velloran-open-bench-{}.vlrn", ::getpid());
        // Clears a file left behind by an earlier process with the same id, whose rows would clash
        // with the inserts.
        std::filesystem::remove(p);
        auto db = rid_uri::persistence::open_project_db(p).value();
        (void)rid_uri::persistence::run_migrations(db, rid_uri::persistence::project_migrations())
            .value();
        (void)db.execute("BEGIN").value();
        // The ids of the machine, the tool and the preset, which the literal SQL below uses as 1,
        // 2 and 3. Changing one means changing the other.
        for (const int id : {1, 2, 3}) {
            map_id(db, id);
        }
        (void)db
            .execute(
                "INSERT INTO machine (id, name, work_area_x, work_area_y, work_area_z) VALUES "
                "(1, 'Router', 1200, 800, 100);"
                "INSERT INTO project (id, name, material, stock_x, stock_y, stock_z, safe_z, "
                "clearance, two_sided_turn, pin1_x, pin1_y, pin2_x, pin2_y, pin_hole_diameter, "
                "pin_pitch) VALUES ('project', 'Panel', 'Birch', 1000, 400, 18, 5, 3, "
                "'END_FOR_END', 20, 200, 980, 200, 6, 0);"
                "INSERT INTO tool (id, type, name, diameter, height, shank_width, flutes, "
                "tool_number) VALUES (2, 'flat_endmill', 'Flat 3', 3, 15, 3, 2, 1);"
                "INSERT INTO tool_preset (id, tool_id, name, h_feed_rate, v_feed_rate, rpm, "
                "depth_of_cut, stepover) VALUES (3, 2, 'Birch', 1200, 300, 18000, 1.5, 0.4);")
            .value();
        // The part's row goes in before its paths, which refer to it by part_id. The part id also
        // serves as sort_order.
        for (int part = kFirstPart; part < kFirstPart + kOpenedParts; ++part) {
            map_id(db, part);
            (void)db
                .execute(fmt::format(
                    "INSERT INTO part (id, name, sort_order) VALUES ({0}, 'Part {0}', {0});", part))
                .value();
            write_paths(db, part);
        }
        write_operations(db);
        (void)db.execute("COMMIT").value();
        return p;
    }();
    return path;
}

// Members are initialised in declaration order, and the map is loaded through db, so db has to
// stay first.
struct OpenFile {
    Database db = rid_uri::persistence::open_project_db(project_file()).value();
    rid_uri::persistence::UuidMap map = rid_uri::persistence::UuidMap::load(db).value();
};

void BM_LoadProject(benchmark::State& state) {
    // The database and the id map are prepared once, outside the timing. Everything load_project
    // reads is read again in each iteration.
    OpenFile file;
    for (auto _ : state) {
        // The loaded project goes out of scope at the end of each iteration, so releasing it
        // counts toward the measured time.
        auto project = rid_uri::loader::load_project(file.db, file.map).value();
        benchmark::DoNotOptimize(project->parts().size());
    }
    // The rate is per path, 10,000 per iteration. Operations and other rows add to the time but
    // not to the count.
    state.SetItemsProcessed(state.iterations() * kOpenedParts * kPathsPerPart);
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// Reruns a statement that is already prepared for another parent id. The reset must precede the
// binding, since SQLite rejects a new binding on a statement that is still being stepped.
size_t read_children(Statement& stmt, int64_t id) {
    (void)stmt.reset().value();
    (void)stmt.bind_integer(1, id).value();
    return read_every_value(stmt);
}

// Each row's values read, then its child statements run with its id.
template <typename PerRow>
size_t read_rows(Database& db, const char* sql, std::optional<int64_t> parameter, PerRow per_row) {
    // The statement is compiled on each call and dropped at the end, while the child statements
    // that per_row captures live in the caller and are reused for all rows.
    auto stmt = db.prepare(sql).value();
    // Queries over a whole table have no placeholder and pass nullopt; the others bind the parent
    // id as parameter 1.
    if (parameter) {
        (void)stmt.bind_integer(1, *parameter).value();
    }
    size_t values = 0;
    while (stmt.step().value()) {
        // Both calls only look at the current row and neither steps this statement, so it makes no
        // difference which is evaluated first. per_row returns the number of child values, so the
        // sum covers the nested levels too.
        values += read_row_values(stmt) + per_row(stmt);
    }
    return values;
}

// Needs a row that has been stepped to and has an id column. std::get throws if the id is not held
// as an integer, so this cannot be used on the project table, whose id is text.
int64_t id_of(const Statement& row) {
    return std::get<int64_t>(rid_uri::persistence::read_stored_id(row, "id").value().value());
}

// The loader's statements over the same rows, every value read.
void BM_RawSelectsOfTheProjectRows(benchmark::State& state) {
    OpenFile file;
    Database& db = file.db;
    // Stands in for the child step on tables without child rows and adds nothing to the count.
    const auto none = [](const Statement&) { return size_t{0}; };
    for (auto _ : state) {
        size_t values = 0;
        values += read_rows(db, "SELECT * FROM machine LIMIT 1", std::nullopt, none);
        values += read_rows(db, "SELECT * FROM project LIMIT 1", std::nullopt, none);
        // Prepared once per iteration, before the tools are stepped, and rerun for each tool. The
        // tool in this file has no origin rows, so the query runs but returns nothing.
        auto origins =
            db.prepare(
                  "SELECT origin_id FROM tool_origin_id WHERE tool_id = ?1 ORDER BY sort_order")
                .value();
        values +=
            read_rows(db, "SELECT * FROM tool ORDER BY id", std::nullopt,
                      [&](const Statement& row) { return read_children(origins, id_of(row)); });
        values += read_rows(db, "SELECT * FROM tool_preset", std::nullopt, none);
        // This is the nested part: for each part its paths are stepped, and for each path three
        // child queries are run. With 10,000 paths that makes 30,000 child runs per iteration.
        values += read_rows(
            db, "SELECT * FROM part ORDER BY sort_order, id", std::nullopt,
            [&](const Statement& part) {
                const int64_t id = id_of(part);
                // The three child statements are compiled once per part, ten times per iteration,
                // and then shared by the 1,000 paths of that part.
                auto segments = db.prepare(
                                      "SELECT * FROM path_segment WHERE path_id = "
                                      "?1 ORDER BY sort_order")
                                    .value();
                auto attributes = db.prepare(
                                        "SELECT key, value FROM path_attribute "
                                        "WHERE path_id = ?1 ORDER BY sort_order, "
                                        "key")
                                      .value();
                auto modifiers = db.prepare(
                                       "SELECT sort_order, style, diameter, cut_side, "
                                       "fillet_ratio FROM path_modifier WHERE path_id = ?1 "
                                       "ORDER BY sort_order")
                                     .value();
                // The lambda captures the child statements by reference, which is valid because
                // they outlive this call. The part id is bound as the parameter of the outer path
                // query.
                size_t n =
                    read_rows(db, "SELECT * FROM path WHERE part_id = ?1 ORDER BY sort_order, id",
                              id, [&](const Statement& path) {
                                  // Read once and used for all three child queries. In this file
                                  // only the segments return rows, eight for each path.
                                  const int64_t path_id = id_of(path);
                                  return read_children(segments, path_id) +
                                         read_children(attributes, path_id) +
                                         read_children(modifiers, path_id);
                              });
                // No path groups or part modifiers are written to this file, so this query and the
                // next measure compiling and stepping an empty result.
                n += read_rows(db,
                               "SELECT * FROM path_group WHERE part_id = ?1 ORDER "
                               "BY parent_id, sort_order, id",
                               id, none);
                n += read_rows(db,
                               "SELECT * FROM part_modifier WHERE part_id = ?1 "
                               "ORDER BY sort_order",
                               id, none);
                return n;
            });
        auto islands = db.prepare(
                             "SELECT path_id FROM operation_island WHERE operation_id = ?1 ORDER "
                             "BY sort_order")
                           .value();
        // Groups and operations share this table and many have the same sort_order, so the id
        // decides. The cast compares ids as numbers: as text, '1000' would come before '200' and
        // an operation would precede its group.
        values += read_rows(
            db, "SELECT * FROM operation ORDER BY sort_order, CAST(id AS INTEGER), id",
            std::nullopt, [&](const Statement& row) { return read_children(islands, id_of(row)); });
        // The waste areas and keep-outs are empty here, but their queries still run so that the
        // baseline covers these tables too.
        values +=
            read_rows(db, "SELECT area_order, end_depth, side FROM waste_area ORDER BY area_order",
                      std::nullopt, none);
        values +=
            read_rows(db, "SELECT * FROM keep_out ORDER BY keep_out_order", std::nullopt, none);
        benchmark::DoNotOptimize(values);
    }
    // Uses the same count of 10,000 paths as the load benchmark, so the two rates can be set side
    // by side.
    state.SetItemsProcessed(state.iterations() * kOpenedParts * kPathsPerPart);
}
BENCHMARK(BM_RawSelectsOfTheProjectRows)->Unit(benchmark::kMillisecond);

}  // namespace
