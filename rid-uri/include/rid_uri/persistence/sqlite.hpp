#pragma once
// The one small RAII wrapper over the SQLite C API: a connection, prepared
// statements with bound parameters, and the current row as a RowReader.
// Every failure is a CamError of kind Storage carrying SQLite's text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace rid_uri::persistence {

class Statement;

class Database {
  public:
    // Opens (creating when missing) a database file.
    static CamResult<Database> open(const std::filesystem::path& path);
    // A private database that lives in memory until closed.
    static CamResult<Database> open_in_memory();

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs one or more statements that take no parameters and answer no rows.
    CamResult<void> execute(std::string_view sql);
    CamResult<Statement> prepare(std::string_view sql);

    sqlite3* handle() const { return db_; }

  private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class Statement final : public RowReader {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() override;

    // Parameters are numbered from 1.
    CamResult<void> bind_null(int index);
    CamResult<void> bind_integer(int index, int64_t value);
    CamResult<void> bind_real(int index, double value);
    CamResult<void> bind_text(int index, std::string_view value);
    CamResult<void> bind_blob(int index, const std::vector<uint8_t>& value);

    // Advances to the next row: true while a row is there, false when done.
    CamResult<bool> step();
    // Back to before the first row; the bindings stay.
    CamResult<void> reset();

    // The current row, by column name (compared case-insensitively, as SQL does).
    CamResult<std::optional<double>> real(std::string_view column) const override;
    CamResult<std::optional<int64_t>> integer(std::string_view column) const override;
    CamResult<std::optional<std::string>> text(std::string_view column) const override;
    CamResult<std::optional<std::vector<uint8_t>>> blob(std::string_view column) const override;

  private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    CamResult<int> column_index(std::string_view column) const;
    CamResult<void> check_bind(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool has_row_ = false;
};

}  // namespace rid_uri::persistence
