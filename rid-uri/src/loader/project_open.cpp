/*
 * Opens a project file from disk as a Project bound to that file: writable, read-only, or with the
 * statements of its recovery journal applied first. Each entry point goes through open_file, which
 * checks, opens and migrates the file and gathers its uuid map and row ids, then through
 * load_project and bind. The order matters, because bind closes the connection and so has to come
 * last. The replay runs inside a transaction that is rolled back, so the Project carries the
 * journalled changes while the file's rows stay as they were. Failures travel up as the error of a
 * CamResult.
 */
#include "rid_uri/loader/project_open.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "project/project_load_rows.hpp"
#include "rid_uri/loader/load_project.hpp"
#include "rid_uri/loader/project_open_read_only.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/project_file_read_only.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::loader {
namespace {

using persistence::Database;
using persistence::FileRowIds;
using persistence::SqlValue;
using persistence::UuidMap;
using project::Project;

// A file opened and migrated, with its own uuid map and row ids.
struct OpenedFile {
    // Optional so that bind can close the connection with reset() while the map and row ids are
    // still in use.
    std::optional<Database> db;
    UuidMap file_map;
    FileRowIds row_ids;
};

// Selects the call that opens the database and the error given when migrating fails.
enum class Access : uint8_t { ReadWrite, ReadOnly };

[[nodiscard]] CamResult<OpenedFile> open_file(const std::filesystem::path& path,
                                              Access access = Access::ReadWrite) {
    // Opening would create a missing file; a path that names nothing is an error.
    std::error_code error;
    // The error_code overload does not throw, so a path whose status cannot be read gets the same
    // answer as a missing one.
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return std::unexpected(CamError::storage("File not found: " + path.string()));
    }
    auto db = access == Access::ReadOnly ? persistence::open_project_db_read_only(path)
                                         : persistence::open_project_db(path);
    if (!db) {
        return std::unexpected(std::move(db.error()));
    }
    // A current file needs no migration, and the run then writes nothing.
    if (auto migrated = persistence::run_migrations(*db, persistence::project_migrations());
        !migrated) {
        // In this mode every migration failure is reported with this text, and the migration's own
        // error is dropped.
        if (access == Access::ReadOnly) {
            return std::unexpected(CamError::storage(
                path.string() +
                " is on a read-only disk and was written by an older version of Velloran; copy "
                "it to a writable folder to open it"));
        }
        return std::unexpected(std::move(migrated.error()));
    }
    // The map and the row ids are read after the migrations, so both describe the migrated tables.
    auto map = UuidMap::load(*db);
    if (!map) {
        return std::unexpected(std::move(map.error()));
    }
    auto row_ids = persistence::collect_file_row_ids(*db);
    if (!row_ids) {
        return std::unexpected(std::move(row_ids.error()));
    }
    return OpenedFile{std::move(*db), std::move(*map), std::move(*row_ids)};
}

// Closes the connection first: closing the last connection of a WAL file
// writes its log back, which changes the stamp the binding records.
std::shared_ptr<Project> bind(std::shared_ptr<Project> project, OpenedFile& file,
                              const std::filesystem::path& path) {
    file.db.reset();
    // The row ids are moved out here, so the OpenedFile is spent once bind returns.
    project->set_file_binding(
        persistence::ProjectFileBinding::create(path, file.file_map, std::move(file.row_ids)));
    return project;
}

// One journalled statement. Its seq sets the replay order and also finds its parameters in
// recovery_param.
struct JournalStatement {
    int64_t seq = 0;
    std::string sql;
};

// Reads the whole journal into memory first, so that its SELECT has been stepped through before
// the replay starts to change the database.
[[nodiscard]] CamResult<std::vector<JournalStatement>> read_journal(Database& db) {
    auto stmt = db.prepare("SELECT seq, sql FROM recovery_statement ORDER BY seq");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    std::vector<JournalStatement> journal;
    auto read = project::load_rows::for_each_row(
        *stmt, [&](const persistence::Statement& row) -> CamResult<void> {
            auto seq = project::load_rows::read_required_integer(row, "seq");
            if (!seq) {
                return std::unexpected(std::move(seq.error()));
            }
            auto sql = row.text("sql");
            if (!sql) {
                return std::unexpected(std::move(sql.error()));
            }
            // Two layers: the result tells whether the read worked, the optional inside it whether
            // the column was NULL. A NULL statement is refused, not skipped.
            if (!*sql) {
                return std::unexpected(project::load_rows::null_column_error("sql"));
            }
            journal.push_back(JournalStatement{*seq, std::move(**sql)});
            return {};
        });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return journal;
}

// The statement's stored values in idx order, each in its own storage class.
[[nodiscard]] CamResult<std::vector<SqlValue>> read_values(persistence::Statement& params,
                                                           int64_t seq) {
    // One prepared statement serves every journal entry and is rebound to the seq at hand. An
    // entry without parameter rows gives an empty vector, not an error.
    if (auto bound = project::load_rows::rebind(params, seq); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    std::vector<SqlValue> values;
    auto read = project::load_rows::for_each_row(
        params, [&](const persistence::Statement& row) -> CamResult<void> {
            auto value = row.value_at(0);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            values.push_back(std::move(*value));
            return {};
        });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return values;
}

// Runs the journal in seq order and stops at the first failure. Entries before that one have
// already changed the database by then, so the caller must hold a transaction that undoes them.
[[nodiscard]] CamResult<void> run_journal(Database& db) {
    auto journal = read_journal(db);
    if (!journal) {
        return std::unexpected(std::move(journal.error()));
    }
    auto params = db.prepare("SELECT value FROM recovery_param WHERE seq = ?1 ORDER BY idx");
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    for (const JournalStatement& entry : *journal) {
        // Tested before the entry's parameters are read and before it runs.
        if (!is_journal_statement(entry.sql)) {
            return std::unexpected(CamError::storage(
                "the recovery journal holds a statement a save does not write: " + entry.sql));
        }
        // Names the entry in an error, for example " [recovery_statement seq 7]", since the same
        // SQL text may occur in several entries.
        const std::string context = fmt::format(" [recovery_statement seq {}]", entry.seq);
        auto values = read_values(*params, entry.seq);
        if (!values) {
            return std::unexpected(project::load_rows::with_context(values.error(), context));
        }
        // Only the stored values reach the statement, bound as parameters.
        if (auto ran = persistence::execute_with_values(db, entry.sql, *values); !ran) {
            return std::unexpected(project::load_rows::with_context(ran.error(), context));
        }
    }
    return {};
}

}  // namespace

// Compares only the start of the text, case-sensitively and with the trailing space. "INSERT OR
// REPLACE INTO t" passes, while "insert into t", " UPDATE t" with a leading space and "DROP TABLE
// t" do not.
bool is_journal_statement(std::string_view sql) {
    return sql.starts_with("INSERT ") || sql.starts_with("UPDATE ") ||
           sql.starts_with("DELETE FROM ");
}

CamResult<std::shared_ptr<Project>> open_project_file(const std::filesystem::path& path) {
    auto file = open_file(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    auto project = load_project(*file->db, file->file_map);
    // Both functions return the same type, so a failed load is handed on unchanged. The connection
    // closes as `file` goes out of scope.
    if (!project) {
        return project;
    }
    return bind(std::move(*project), *file, path);
}

// Takes the same steps as open_project_file; only the access differs.
CamResult<std::shared_ptr<Project>> open_project_file_read_only(const std::filesystem::path& path) {
    auto file = open_file(path, Access::ReadOnly);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    auto project = load_project(*file->db, file->file_map);
    if (!project) {
        return project;
    }
    return bind(std::move(*project), *file, path);
}

// Gives the project as it stands after the journal, bound to the file as it stands without it. The
// migrations in open_file run before the transaction begins, so the rollback does not cover them.
CamResult<std::shared_ptr<Project>> replay_recovery_journal(const std::filesystem::path& path) {
    auto file = open_file(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // Valid only until bind resets the optional it refers to.
    Database& db = *file->db;
    std::shared_ptr<Project> project;
    {
        // Never committed: every path out of this block rolls back.
        auto transaction = persistence::Transaction::begin(db);
        if (!transaction) {
            return std::unexpected(std::move(transaction.error()));
        }
        if (auto replayed = run_journal(db); !replayed) {
            return std::unexpected(std::move(replayed.error()));
        }
        // The journal may have added or removed rows, so the load needs a map read inside the
        // transaction. The file's own map is left alone for the binding.
        auto replayed_map = UuidMap::load(db);
        if (!replayed_map) {
            return std::unexpected(std::move(replayed_map.error()));
        }
        auto loaded = load_project(db, *replayed_map);
        if (!loaded) {
            return loaded;
        }
        // Issued by hand so that a failing rollback is returned as an error, and before bind
        // closes the connection.
        if (auto rolled_back = db.execute("ROLLBACK"); !rolled_back) {
            return std::unexpected(std::move(rolled_back.error()));
        }
        project = std::move(*loaded);
    }
    // After the rollback the file's rows match the map and row ids gathered before the replay, so
    // those go into the binding and not replayed_map.
    return bind(std::move(project), *file, path);
}

}  // namespace rid_uri::loader
