// Saving a project of 10,000 paths (ten parts of 1,000 closed squares) to a
// new project file: the whole explicit save (file created and migrated, row
// groups rendered and digested, rows written in one transaction, file
// flushed and moved into place), against raw SQLite inserts of the same
// rows into a file already at the current schema, each statement text
// prepared once, in one transaction.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "lib_base/uuid.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"

namespace {

using rid_uri::persistence::Database;
using rid_uri::persistence::SqlStatement;
using rid_uri::persistence::SqlValue;

// Two benchmarks write the rows of an equally built 10,000-path project, one through the real save
// and one by replaying recorded statements. The project is built before the timed loop in both, so
// only writing is measured. The replay first runs the table-saving step against a recorder that
// keeps each statement with its values, then makes an empty file with the migrations applied, and
// in each iteration copies that file and executes the recorded list on the copy. Both share one
// scratch directory under different file names, and both count paths as items, so their rates can
// be compared directly.
constexpr int kSavedParts = 10;
constexpr int kSavedPathsPerPart = 1000;

// Every call makes new random ids, so the two benchmarks save projects of equal shape but with
// different keys. The squares have 10 mm sides at a pitch of 12, which leaves a gap of 2: path 3
// of part 2 has its first corner at (36, 24).
std::shared_ptr<rid_uri::project::Project> ten_thousand_paths() {
    using namespace rid_uri;
    auto project = project::Project::create("Bench", "Oak", project::Vec3{3000, 2000, 18},
                                            project::Machine::create("Router"));
    for (int p = 0; p < kSavedParts; ++p) {
        part::PathMap paths;
        for (int i = 0; i < kSavedPathsPerPart; ++i) {
            const double x = 12.0 * i;
            const double y = 12.0 * p;
            const Point3D a{x, y, 0}, b{x + 10, y, 0}, c{x + 10, y + 10, 0}, d{x, y + 10, 0};
            const lib_base::Uuid id = lib_base::Uuid::new_v4();
            // The same id serves as the map key and as the path's own id, and the two must agree.
            paths.emplace(id, std::make_shared<path::BasePath>(
                                  id, fmt::format("P{}", i),
                                  path::SegmentList{
                                      path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                                      path::PathSegment::line(c, d), path::PathSegment::line(d, a)},
                                  true));
        }
        project->add_part(std::make_shared<part::BasePart>(
            lib_base::Uuid::new_v4(), fmt::format("Part {}", p), std::move(paths)));
    }
    return project;
}

// The directory is prepared once, on the first call, and later calls return the same path. The
// process id in its name keeps runs at the same time apart, and removing it first clears what an
// earlier process with the same id left behind.
std::filesystem::path bench_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 fmt::format("velloran-save-bench-{}", ::getpid());
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Keeps the statements a save emits.
class Recorder final : public rid_uri::persistence::StatementRunner {
  public:
    // The text and values arrive as views of the caller's memory, so both are copied before
    // returning. Reporting success for every statement lets the save carry on to its last row.
    rid_uri::CamResult<void> run(std::string_view sql, std::span<const SqlValue> values) override {
        statements.push_back(SqlStatement{std::string(sql), {values.begin(), values.end()}});
        return {};
    }
    using StatementRunner::run;
    // Kept in the order of emission, which is also the order of the replay.
    std::vector<SqlStatement> statements;
};

void BM_SaveToNewFile(benchmark::State& state) {
    const auto project = ten_thousand_paths();
    const std::filesystem::path target = bench_dir() / "saved.vlrn";
    for (auto _ : state) {
        // Clears the project's file binding, so that no iteration starts with one left by the
        // iteration before.
        project->set_file_binding(nullptr);
        (void)rid_uri::project::save_project_file(project, target).value();
    }
    state.SetItemsProcessed(state.iterations() * kSavedParts * kSavedPathsPerPart);
}
// Wall time is used because waiting for the disk while the file is flushed does not count as CPU
// time.
BENCHMARK(BM_SaveToNewFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows the save writes, inserted by hand into a copy of a file already
// at the current schema: each text prepared once, one transaction.
void BM_RawInsertsOfTheSameRows(benchmark::State& state) {
    const auto project = ten_thousand_paths();
    const auto map = rid_uri::project::build_save_uuid_map(*project, nullptr);
    Recorder recorder;
    (void)rid_uri::project::save_project_tables(recorder, *project, map, nullptr).value();
    const std::filesystem::path schema = bench_dir() / "schema.vlrn";
    {
        // The inner block ends this connection's life before the loop copies the file, so no copy
        // is taken while it is open.
        auto db = rid_uri::persistence::open_project_db(schema).value();
        (void)rid_uri::persistence::run_migrations(db, rid_uri::persistence::project_migrations())
            .value();
    }
    const std::filesystem::path target = bench_dir() / "raw.vlrn";
    for (auto _ : state) {
        // copy_file without options fails if the target exists, so the copy of the previous
        // iteration goes first. On the first pass there is nothing to remove, which is not an
        // error.
        std::filesystem::remove(target);
        std::filesystem::copy_file(schema, target);
        auto db = rid_uri::persistence::open_project_db(target).value();
        // Declared after db, so the statements are destroyed before the connection they belong to.
        std::unordered_map<std::string, rid_uri::persistence::Statement> prepared;
        (void)db.execute("BEGIN").value();
        for (const SqlStatement& statement : recorder.statements) {
            // The SQL text is the key: its first occurrence prepares the statement, and later rows
            // with the same text only bind new values.
            auto found = prepared.find(statement.sql);
            if (found == prepared.end()) {
                found = prepared.emplace(statement.sql, db.prepare(statement.sql).value()).first;
            }
            auto& stmt = found->second;
            // SQLite numbers parameters from 1 and the vector counts from 0, so values[0] goes to
            // parameter 1.
            for (size_t i = 0; i < statement.values.size(); ++i) {
                (void)stmt.bind_value(static_cast<int>(i) + 1, statement.values[i]).value();
            }
            // The step performs the insert. The reset after it is required, since SQLite refuses
            // to bind to a statement that has been stepped and not reset.
            benchmark::DoNotOptimize(stmt.step().value());
            (void)stmt.reset().value();
        }
        (void)db.execute("COMMIT").value();
    }
    state.SetItemsProcessed(state.iterations() * kSavedParts * kSavedPathsPerPart);
}
BENCHMARK(BM_RawInsertsOfTheSameRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
