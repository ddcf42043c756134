#include "rid_uri/persistence/journal_sink.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

namespace rid_uri::persistence {
namespace {

constexpr std::string_view kStatementInsert =
    "INSERT INTO recovery_statement (seq, sql) VALUES (?1, ?2)";
constexpr std::string_view kParamInsert =
    "INSERT INTO recovery_param (seq, idx, value) VALUES (?1, ?2, ?3)";

// The file a journal was written for: parameter rows under a sequence number
// that no statement takes, so a replay (which reads the rows of each
// statement's own number) never binds them. Index 0 holds the file's path,
// 1 and 2 its device and inode numbers as the autosave found them.
constexpr std::string_view kOwnerInsert =
    "INSERT OR REPLACE INTO recovery_param (seq, idx, value) VALUES (-1, ?1, ?2)";
constexpr std::string_view kOwnerSelect =
    "SELECT idx, value FROM recovery_param WHERE seq = -1 ORDER BY idx";

struct FileIdentity {
    std::string path;
    std::optional<std::pair<int64_t, int64_t>> device_inode;
};

FileIdentity identity_of(const std::filesystem::path& path) {
    FileIdentity identity;
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    identity.path = (ec ? path : canonical).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        identity.device_inode.emplace(static_cast<int64_t>(st.st_dev),
                                      static_cast<int64_t>(st.st_ino));
    }
    return identity;
}

// The path of the connection's main database; empty for one in memory.
std::filesystem::path database_path(Database& db) {
    const char* name = sqlite3_db_filename(db.handle(), "main");
    return name != nullptr ? std::filesystem::path(name) : std::filesystem::path();
}

// Prepares `sql` once into `slot`, checking that it takes `parameters`.
CamResult<Statement*> prepared(Database& db, std::optional<Statement>& slot, std::string_view sql,
                               int parameters) {
    if (!slot) {
        auto stmt = db.prepare(sql);
        if (!stmt) {
            return std::unexpected(std::move(stmt.error()));
        }
        if (stmt->parameter_count() != parameters) {
            return std::unexpected(CamError::storage(
                fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                            parameters, stmt->parameter_count())));
        }
        slot.emplace(std::move(*stmt));
    }
    return &*slot;
}

// Whether nothing but blanks and comments follows the first ";" that lies
// outside quotes, brackets and comments (SQLite's lexical rules), so the
// text does not depend on a schema to be judged.
bool holds_one_statement(std::string_view sql) {
    size_t i = 0;
    bool ended = false;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const size_t eol = sql.find('\n', i);
            i = eol == std::string_view::npos ? sql.size() : eol + 1;
            continue;
        }
        if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            i = close == std::string_view::npos ? sql.size() : close + 2;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (ended) {
            return false;
        }
        if (c == ';') {
            ended = true;
            ++i;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // A quote doubled inside its own kind stands for itself.
            const char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        ++i;
    }
    return true;
}

}  // namespace

CamResult<void> JournalSink::write_owner() {
    const std::filesystem::path path = database_path(db_);
    if (path.empty()) {
        return {};
    }
    const FileIdentity identity = identity_of(path);
    std::vector<SqlValue> owner = {SqlValue(identity.path)};
    if (identity.device_inode) {
        owner.emplace_back(identity.device_inode->first);
        owner.emplace_back(identity.device_inode->second);
    }
    auto stmt = db_.prepare(kOwnerInsert);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    for (size_t idx = 0; idx < owner.size(); ++idx) {
        const std::array<SqlValue, 2> row = {SqlValue(static_cast<int64_t>(idx)), owner[idx]};
        if (auto written = run_prepared(*stmt, row); !written) {
            return written;
        }
    }
    return {};
}

CamResult<void> JournalSink::run(std::string_view sql, std::span<const SqlValue> values) {
    const int64_t seq = next_seq_++;
    // A replay runs each entry as one statement: an entry of several would
    // lose all but its first, so it is refused before anything is written.
    if (!holds_one_statement(sql)) {
        return std::unexpected(
            CamError::storage(fmt::format("Multiple statements provided: {}", sql)));
    }
    if (!owner_written_) {
        if (auto owner = write_owner(); !owner) {
            return owner;
        }
        owner_written_ = true;
    }
    auto statement = prepared(db_, statement_insert_, kStatementInsert, 2);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    const std::array<SqlValue, 2> head = {SqlValue(seq), SqlValue(std::string(sql))};
    if (auto written = run_prepared(**statement, head); !written) {
        return written;
    }
    for (size_t idx = 0; idx < values.size(); ++idx) {
        auto param = prepared(db_, param_insert_, kParamInsert, 3);
        if (!param) {
            return std::unexpected(std::move(param.error()));
        }
        const std::array<SqlValue, 3> row = {SqlValue(seq), SqlValue(static_cast<int64_t>(idx)),
                                             values[idx]};
        if (auto written = run_prepared(**param, row); !written) {
            return written;
        }
    }
    return {};
}

CamResult<void> clear_recovery_journal(Database& db) {
    if (auto cleared = db.execute("DELETE FROM recovery_statement"); !cleared) {
        return cleared;
    }
    return db.execute("DELETE FROM recovery_param");
}

namespace {

// The values of the owner rows, in index order; none in a file whose schema
// has no journal yet.
CamResult<std::vector<SqlValue>> journal_owner(Database& db) {
    std::vector<SqlValue> owner;
    auto tables = db.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'recovery_param'");
    if (!tables) {
        return std::unexpected(std::move(tables.error()));
    }
    auto counted = tables->step();
    if (!counted) {
        return std::unexpected(std::move(counted.error()));
    }
    auto count = tables->value_at(0);
    if (!count) {
        return std::unexpected(std::move(count.error()));
    }
    if (const auto* n = std::get_if<int64_t>(&*count); n == nullptr || *n == 0) {
        return owner;
    }
    auto select = db.prepare(kOwnerSelect);
    if (!select) {
        return std::unexpected(std::move(select.error()));
    }
    for (;;) {
        auto row = select->step();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            return owner;
        }
        auto value = select->value_at(1);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        owner.push_back(std::move(*value));
    }
}

}  // namespace

CamResult<bool> discard_journal_of_another_file(Database& db) {
    const std::filesystem::path path = database_path(db);
    if (path.empty()) {
        return false;
    }
    auto read = journal_owner(db);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    const std::vector<SqlValue>& owner = *read;
    // A journal written before files were named in it is taken as the file's.
    if (owner.empty()) {
        return false;
    }
    const FileIdentity here = identity_of(path);
    const auto* written_path = std::get_if<std::string>(&owner[0]);
    if (written_path != nullptr && *written_path == here.path) {
        return false;
    }
    // The same file under another name (moved, or reached through a link).
    if (owner.size() >= 3 && here.device_inode) {
        const auto* device = std::get_if<int64_t>(&owner[1]);
        const auto* inode = std::get_if<int64_t>(&owner[2]);
        if (device != nullptr && inode != nullptr && *device == here.device_inode->first &&
            *inode == here.device_inode->second) {
            return false;
        }
    }
    // A copy of another file, journal and all: those unsaved changes are the
    // other file's, and applying them here would mix two projects.
    auto transaction = Transaction::begin(db);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    if (auto cleared = clear_recovery_journal(db); !cleared) {
        return std::unexpected(std::move(cleared.error()));
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return true;
}

}  // namespace rid_uri::persistence
