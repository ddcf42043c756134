#include "rid_uri/persistence/sqlite.hpp"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include <fmt/format.h>

namespace rid_uri::persistence {
namespace {

CamError storage_error(sqlite3* db) {
    return CamError::storage(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

bool same_name_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

CamResult<Database> Database::open(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        CamError error = storage_error(db);
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    return Database(db);
}

CamResult<Database> Database::open_in_memory() {
    return open(":memory:");
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Database::~Database() {
    sqlite3_close_v2(db_);
}

CamResult<void> Database::execute(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        CamError error = CamError::storage(message != nullptr ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

CamResult<Statement> Database::prepare(std::string_view sql) {
    if (sql.size() > static_cast<size_t>(INT_MAX)) {
        return std::unexpected(CamError::storage("statement too long"));
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(storage_error(db_));
    }
    return Statement(db_, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      has_row_(std::exchange(other.has_row_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        has_row_ = std::exchange(other.has_row_, false);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

CamResult<void> Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) {
        return std::unexpected(storage_error(db_));
    }
    return {};
}

CamResult<void> Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

CamResult<void> Statement::bind_integer(int index, int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

CamResult<void> Statement::bind_real(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

CamResult<void> Statement::bind_text(int index, std::string_view value) {
    return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}

CamResult<void> Statement::bind_blob(int index, const std::vector<uint8_t>& value) {
    return check_bind(
        sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

CamResult<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        has_row_ = true;
        return true;
    }
    has_row_ = false;
    if (rc == SQLITE_DONE) {
        return false;
    }
    return std::unexpected(storage_error(db_));
}

CamResult<void> Statement::reset() {
    has_row_ = false;
    if (sqlite3_reset(stmt_) != SQLITE_OK) {
        return std::unexpected(storage_error(db_));
    }
    return {};
}

CamResult<int> Statement::column_index(std::string_view column) const {
    if (!has_row_) {
        return std::unexpected(CamError::storage("no row to read"));
    }
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt_, i);
        if (name != nullptr && same_name_ignoring_ascii_case(name, column)) {
            return i;
        }
    }
    return std::unexpected(CamError::storage(fmt::format("no such column: {}", column)));
}

CamResult<std::optional<double>> Statement::real(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    if (sqlite3_column_type(stmt_, *index) == SQLITE_NULL) {
        return std::optional<double>();
    }
    return std::optional<double>(sqlite3_column_double(stmt_, *index));
}

CamResult<std::optional<int64_t>> Statement::integer(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    if (sqlite3_column_type(stmt_, *index) == SQLITE_NULL) {
        return std::optional<int64_t>();
    }
    return std::optional<int64_t>(sqlite3_column_int64(stmt_, *index));
}

CamResult<std::optional<std::string>> Statement::text(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    if (sqlite3_column_type(stmt_, *index) == SQLITE_NULL) {
        return std::optional<std::string>();
    }
    const auto* bytes = sqlite3_column_text(stmt_, *index);
    const int size = sqlite3_column_bytes(stmt_, *index);
    if (bytes == nullptr) {
        if (sqlite3_errcode(db_) == SQLITE_NOMEM) {
            return std::unexpected(storage_error(db_));
        }
        return std::optional<std::string>(std::string());
    }
    return std::optional<std::string>(
        std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
}

CamResult<std::optional<std::vector<uint8_t>>> Statement::blob(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    if (sqlite3_column_type(stmt_, *index) == SQLITE_NULL) {
        return std::optional<std::vector<uint8_t>>();
    }
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, *index));
    const int size = sqlite3_column_bytes(stmt_, *index);
    if (bytes == nullptr) {
        return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>());
    }
    return std::optional<std::vector<uint8_t>>(
        std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(size)));
}

}  // namespace rid_uri::persistence
