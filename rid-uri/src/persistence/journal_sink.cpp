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

}  // namespace

CamResult<void> JournalSink::run(std::string_view sql, std::span<const SqlValue> values) {
    const int64_t seq = next_seq_++;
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
