#pragma once
// The one small RAII wrapper over the SQLite C API: a connection, prepared
// statements with bound parameters, the current row as a RowReader, and a
// guard that rolls a transaction or savepoint back unless it was committed.
// Every failure is a CamError of kind Storage carrying SQLite's text.
//
// Every connection is hardened the same way, because project files and
// libraries arrive from elsewhere: defensive mode (no writes to the schema
// table or the page store), schema code such as triggers and views may not
// call functions with side effects, and extensions cannot be loaded.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace rid_uri::persistence {

class Statement;
class CachedStatement;

// How a connection opens its file.
struct OpenOptions {
    // Read-only never creates the file; read-write creates it when missing.
    bool read_only = false;
    // Accept "file:" URI names (with query parameters) as well as plain paths.
    bool uri_names = false;
};

// The storage class of one stored value.
enum class StorageClass { Null, Integer, Real, Text, Blob };

std::string_view to_string(StorageClass storage_class);

// One stored value exactly as SQLite keeps it: NULL, INTEGER, REAL, TEXT or
// BLOB. Read from one database and bound into another, it is unchanged.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, std::vector<uint8_t>>;

class Database {
  public:
    // Opens (creating when missing) a database file.
    [[nodiscard]] static CamResult<Database> open(const std::filesystem::path& path,
                                                  OpenOptions options = {});
    // A private database that lives in memory until closed.
    [[nodiscard]] static CamResult<Database> open_in_memory();
    // A read-only database over a copy of a file's bytes, read elsewhere
    // (so that no open or read of the file's own can block): the pages as
    // they are, a file in write-ahead-log mode read as its main file alone.
    [[nodiscard]] static CamResult<Database> open_image(std::string_view bytes);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs one or more statements that take no parameters; rows they answer
    // are discarded.
    [[nodiscard]] CamResult<void> execute(std::string_view sql);
    // The first statement of `sql`; whatever follows it is not prepared.
    [[nodiscard]] CamResult<Statement> prepare(std::string_view sql);
    // The statement of `sql` prepared once and kept for the connection's
    // life, for the few texts a loop runs many times (a tool database's
    // import saves every tool with the same dozen). The handle hands it out
    // with no bindings and resets it when dropped, so it holds no lock
    // between uses; while one handle holds it, another asks get a fresh
    // statement of their own. Handles must go before the connection.
    [[nodiscard]] CamResult<CachedStatement> prepare_cached(std::string_view sql);
    // The one statement of `sql`: text that holds a second statement (or
    // anything else but blanks and comments after the first) fails with
    // Storage "Multiple statements provided: " and the text, so that no part
    // of it is silently left unrun.
    [[nodiscard]] CamResult<Statement> prepare_single(std::string_view sql);

    // How long a statement that meets another connection's lock keeps
    // retrying before it fails as busy.
    [[nodiscard]] CamResult<void> set_busy_timeout(std::chrono::milliseconds timeout);

    // Whether a transaction is open (false in autocommit mode).
    bool in_transaction() const;

    sqlite3* handle() const { return db_; }

  private:
    struct StatementCache;
    explicit Database(sqlite3* db);
    void close() noexcept;
    sqlite3* db_ = nullptr;
    // Finalized before the connection closes.
    std::unique_ptr<StatementCache> cache_;
};

// A transaction or savepoint that is rolled back when the guard is dropped
// without commit(), on every early return and on unwinding alike.
class Transaction {
  public:
    // BEGIN with the connection's default (deferred) mode.
    [[nodiscard]] static CamResult<Transaction> begin(Database& db);
    // A savepoint, which nests inside an open transaction or opens one.
    // `name` is an identifier chosen by the caller's code, never outside text.
    [[nodiscard]] static CamResult<Transaction> savepoint(Database& db, std::string_view name);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // COMMIT, or RELEASE of the savepoint. When that fails, everything is
    // rolled back and the failure returned.
    [[nodiscard]] CamResult<void> commit();

  private:
    Transaction(Database* db, std::string savepoint) : db_(db), savepoint_(std::move(savepoint)) {}
    void roll_back() noexcept;

    Database* db_ = nullptr;
    std::string savepoint_;  // empty for a plain transaction
};

class Statement final : public RowReader {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() override;

    // Parameters are numbered from 1.
    [[nodiscard]] CamResult<void> bind_null(int index);
    [[nodiscard]] CamResult<void> bind_integer(int index, int64_t value);
    // NaN is stored as NULL, as SQLite does.
    [[nodiscard]] CamResult<void> bind_real(int index, double value);
    [[nodiscard]] CamResult<void> bind_text(int index, std::string_view value);
    // An empty vector binds an empty blob, never NULL.
    [[nodiscard]] CamResult<void> bind_blob(int index, const std::vector<uint8_t>& value);
    [[nodiscard]] CamResult<void> bind_value(int index, const SqlValue& value);
    // How many parameters the statement takes.
    int parameter_count() const;

    // Advances to the next row: true while a row is there, false when done.
    [[nodiscard]] CamResult<bool> step();
    // Back to before the first row; the bindings stay.
    [[nodiscard]] CamResult<void> reset();
    // Every parameter back to NULL.
    void clear_bindings();

    // Result columns of the current row by position, from 0.
    int column_count() const;
    // The value as stored; a TEXT that is not valid UTF-8 is refused.
    [[nodiscard]] CamResult<SqlValue> value_at(int index) const;

    // The storage class of a column of the current row.
    [[nodiscard]] CamResult<StorageClass> storage_class(std::string_view column) const;

    // The current row, by column name (compared case-insensitively, as SQL does).
    // Each read accepts only its storage classes (a real also an INTEGER) and
    // NULL; any other is a Storage error naming the column.
    [[nodiscard]] CamResult<std::optional<double>> real(std::string_view column) const override;
    [[nodiscard]] CamResult<std::optional<int64_t>> integer(std::string_view column) const override;
    [[nodiscard]] CamResult<std::optional<std::string>> text(
        std::string_view column) const override;
    [[nodiscard]] CamResult<std::optional<std::vector<uint8_t>>> blob(
        std::string_view column) const override;

  private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    [[nodiscard]] CamResult<int> column_index(std::string_view column) const;
    [[nodiscard]] CamResult<void> check_bind(int rc) const;
    // NULL and the accepted SQLite types pass; any other is a Storage error.
    [[nodiscard]] CamResult<void> check_class(int index, std::string_view column, int accepted,
                                              int also_accepted = -1) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool has_row_ = false;
};

// A statement of Database::prepare_cached: the connection's kept one, or a
// fresh one of its own when the kept one was in use. Resets the statement
// and clears its bindings when dropped.
class CachedStatement {
  public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() { return *statement_; }
    Statement* operator->() { return statement_; }

  private:
    friend class Database;
    CachedStatement(Statement* kept, bool* in_use) : statement_(kept), in_use_(in_use) {}
    explicit CachedStatement(Statement fresh);

    std::optional<Statement> fresh_;
    Statement* statement_ = nullptr;
    bool* in_use_ = nullptr;  // the kept statement's mark, none for a fresh one
};

}  // namespace rid_uri::persistence
