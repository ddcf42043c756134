#include "rid_uri/persistence/journal_sink.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace rid_uri::persistence {
namespace {

constexpr std::string_view kStatementInsert =
    "INSERT INTO recovery_statement (seq, sql) VALUES (?1, ?2)";
constexpr std::string_view kParamInsert =
    "INSERT INTO recovery_param (seq, idx, value) VALUES (?1, ?2, ?3)";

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

CamResult<void> JournalSink::run(std::string_view sql, std::span<const SqlValue> values) {
    const int64_t seq = next_seq_++;
    // A replay runs each entry as one statement: an entry of several would
    // lose all but its first, so it is refused before anything is written.
    if (!holds_one_statement(sql)) {
        return std::unexpected(
            CamError::storage(fmt::format("Multiple statements provided: {}", sql)));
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

}  // namespace rid_uri::persistence
