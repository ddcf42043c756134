#pragma once
// The one interface through which the project file's row writers emit SQL,
// the runners that fold statements into a row-group digest, and the keyed
// write of one row group: a group whose digest equals the one stored for its
// key is skipped, a changed one has its dependent rows deleted and is
// written anew.
//
// Writers emit, for unchanged data, the same statement texts with the same
// values in the same order on every call, and never read the database.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::persistence {

// One statement with the values bound to ?1, ?2, ...
struct SqlStatement {
    std::string sql;
    std::vector<SqlValue> values;
};

// The NULL a row writer binds for a column it leaves empty.
inline const SqlValue kSqlNull{std::monostate{}};

// Bound forms of model values: absent optionals bind NULL, flags 1 or 0,
// integers as INTEGER, lengths as REAL, texts as TEXT.
inline SqlValue sql_value(double value) {
    return SqlValue(value);
}
inline SqlValue sql_value(bool flag) {
    return SqlValue(int64_t{flag ? 1 : 0});
}
inline SqlValue sql_value(int32_t value) {
    return SqlValue(int64_t{value});
}
inline SqlValue sql_value(int64_t value) {
    return SqlValue(value);
}
inline SqlValue sql_value(std::string text) {
    return SqlValue(std::move(text));
}
inline SqlValue sql_value(std::string_view text) {
    return SqlValue(std::string(text));
}
inline SqlValue sql_value(const char* text) {
    return SqlValue(std::string(text));
}
template <typename T>
SqlValue sql_value(const std::optional<T>& value) {
    return value ? sql_value(*value) : SqlValue(std::monostate{});
}

class StatementRunner {
  public:
    virtual ~StatementRunner() = default;
    [[nodiscard]] virtual CamResult<void> run(std::string_view sql,
                                              std::span<const SqlValue> values) = 0;
    [[nodiscard]] CamResult<void> run(const SqlStatement& statement) {
        return run(statement.sql, statement.values);
    }
};

// Binds `values` to ?1, ?2, ... of a prepared statement, runs it to its end
// (rows it answers are discarded), then resets it and clears its bindings,
// failed or not, so that it can run again and holds no lock meanwhile.
[[nodiscard]] CamResult<void> run_prepared(Statement& stmt, std::span<const SqlValue> values);

// The statement of `sql` from the connection's kept ones
// (Database::prepare_cached), run as run_prepared runs it.
[[nodiscard]] CamResult<void> run_cached(Database& db, std::string_view sql,
                                         std::span<const SqlValue> values);
[[nodiscard]] inline CamResult<void> run_cached(Database& db, const SqlStatement& statement) {
    return run_cached(db, statement.sql, statement.values);
}

// Runs each statement on the connection with the values bound in order;
// rows it answers are discarded. A text is prepared once and kept for the
// sink's life (a save runs the same few texts thousands of times), so the
// sink must go before its connection closes.
class ConnectionSink final : public StatementRunner {
  public:
    explicit ConnectionSink(Database& db) : db_(db) {}
    [[nodiscard]] CamResult<void> run(std::string_view sql,
                                      std::span<const SqlValue> values) override;
    using StatementRunner::run;

  private:
    Database& db_;
    std::unordered_map<std::string, Statement> prepared_;
};

// SipHash-1-3 with both keys 0 over the bytes a row group's statements feed.
class RowDigest {
  public:
    void feed(std::span<const uint8_t> bytes);
    void feed(std::string_view bytes);
    void feed_byte(uint8_t byte);
    void feed_u64(uint64_t value);  // little-endian
    // The digest of everything fed so far; feeding may go on.
    uint64_t finish() const;

  private:
    void compress(uint64_t block);
    uint64_t v0_ = 0x736f6d6570736575ull;
    uint64_t v1_ = 0x646f72616e646f6dull;
    uint64_t v2_ = 0x6c7967656e657261ull;
    uint64_t v3_ = 0x7465646279746573ull;
    uint64_t tail_ = 0;
    uint64_t length_ = 0;
};

// Feeds the SQL text, 0xFF, then per value a tag and its payload: NULL 0;
// INTEGER 1 + 8 bytes; REAL 2 + the 8 bytes of its bits; TEXT 3 and BLOB 4 +
// the length as 8 bytes + the bytes (all little-endian).
[[nodiscard]] CamResult<void> digest_statement(RowDigest& digest, std::string_view sql,
                                               std::span<const SqlValue> values);

// Folds statements into a digest and nothing else.
class DigestRunner final : public StatementRunner {
  public:
    explicit DigestRunner(RowDigest& digest) : digest_(digest) {}
    [[nodiscard]] CamResult<void> run(std::string_view sql,
                                      std::span<const SqlValue> values) override;
    using StatementRunner::run;

  private:
    RowDigest& digest_;
};

// Folds each statement into a digest, then hands it to the target.
class ExecutingRunner final : public StatementRunner {
  public:
    ExecutingRunner(RowDigest& digest, StatementRunner& target)
        : digest_(digest), target_(target) {}
    [[nodiscard]] CamResult<void> run(std::string_view sql,
                                      std::span<const SqlValue> values) override;
    using StatementRunner::run;

  private:
    RowDigest& digest_;
    StatementRunner& target_;
};

// One save: the target runner, the row ids being built, and the binding of
// the file as last loaded or saved (none for a first save).
struct SaveContext {
    StatementRunner& target;
    FileRowIds new_row_ids;
    SharedFileBinding previous;
};

using RowGroupWriter = std::function<CamResult<void>(StatementRunner&)>;

// "DELETE FROM <table> WHERE <column> = ?1" for each pair in order, through
// the target and undigested; the first failure is returned.
[[nodiscard]] CamResult<void> delete_dependent_rows(StatementRunner& target,
                                                    std::span<const TableColumn> rows,
                                                    const StoredId& key);

// Writes one row group unless its digest matches the one stored for the key;
// a changed group that the file had loses its dependent rows first. The new
// row ids get the key with the group's digest.
[[nodiscard]] CamResult<void> write_keyed_row_group(SaveContext& context, const RowKey& key,
                                                    const RowGroupWriter& writer);

// Runs one statement with `values` bound to ?1, ?2, ... in order (a
// zero-length blob stays a blob, an integer stays an integer) and answers
// how many rows it changed. A value count other than the statement's
// parameter count runs nothing; a statement that yields rows fails. Text
// of more than one statement runs nothing (Database::prepare_single).
[[nodiscard]] CamResult<int64_t> execute_with_values(Database& db, std::string_view sql,
                                                     std::span<const SqlValue> values);

}  // namespace rid_uri::persistence
