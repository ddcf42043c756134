/*
 * Wraps SQLite connections, prepared statements and transactions in movable owners that report
 * failure through CamResult. A Database opens and hardens a connection, then hands out a
 * Statement, which is bound, stepped and read by column name or index; column reads work only
 * while step() has left a row. Cached statements are lent out through a guard that resets them and
 * gives them back when it is destroyed. Errors take their text from the connection's latest
 * failure, so each one is built before the next SQLite call. A Transaction points at its Database
 * and rolls back on destruction unless commit() has finished it.
 */
#include "rid_uri/persistence/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <lib_base/unicode.hpp>

namespace rid_uri::persistence {
namespace {

// The message describes the latest failed call on this connection, so call this before anything
// else touches db. The handle is null when SQLite could not even allocate the connection, and then
// there is nothing to ask.
CamError storage_error(sqlite3* db) {
    return CamError::storage(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// Folds A to Z alone, without the locale: "ID" equals "id", while bytes outside ASCII must match
// exactly.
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

// Files and libraries come from elsewhere: a downloaded file may carry
// triggers or views that run during our own statements. Defensive mode keeps
// SQL from corrupting the file on purpose, an untrusted schema may only call
// side-effect-free functions, and no extension can be loaded.
[[nodiscard]] CamResult<void> harden(sqlite3* db) {
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
    };
    for (const auto& [option, value] : settings) {
        // The last argument would receive the resulting setting; null means it is not wanted. The
        // first refused option ends the loop, and open() then gives up the connection.
        if (sqlite3_db_config(db, option, value, nullptr) != SQLITE_OK) {
            return std::unexpected(storage_error(db));
        }
    }
    return {};
}

}  // namespace

// These names end up in the error text that check_class builds, so changing one changes what
// callers see.
std::string_view to_string(StorageClass storage_class) {
    switch (storage_class) {
        case StorageClass::Null:
            return "Null";
        case StorageClass::Integer:
            return "Integer";
        case StorageClass::Real:
            return "Real";
        case StorageClass::Text:
            return "Text";
        case StorageClass::Blob:
            return "Blob";
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return "Null";
}

CamResult<Database> Database::open(const std::filesystem::path& path, OpenOptions options) {
    // NOMUTEX leaves out SQLite's lock on the connection: the connection and its statements must
    // not be used by two threads at the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |=
        options.read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // With this flag a name that starts with "file:" is read as a URI with its query parameters;
    // without it this call does not ask for that reading.
    if (options.uri_names) {
        flags |= SQLITE_OPEN_URI;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle, so it is read first, and the handle must still be closed.
        CamError error = storage_error(db);
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    // From here the Database owns the handle, so the early return below closes it too.
    Database database(db);
    if (auto hardened = harden(db); !hardened) {
        return std::unexpected(std::move(hardened.error()));
    }
    return database;
}

// Texts kept per connection, at most: past them a text is prepared afresh
// each time, so that no caller can grow the cache without bound.
constexpr size_t kMaxCachedStatements = 256;

// A CachedStatement holds raw pointers to an Entry's statement and in_use flag. Entries live on
// the heap and are not erased one by one, so their addresses survive further inserts and a move of
// the Database.
struct Database::StatementCache {
    struct Entry {
        Statement statement;
        bool in_use = false;
    };
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries;
};

Database::Database(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>()) {}

// The cached statements are finalized before the connection closes. A Statement held elsewhere may
// still exist: sqlite3_close_v2 then delays the real close until the last one is finalized. A
// CachedStatement lent from the cache must be gone by now, because it points into the entries
// freed here. On a moved-from Database both steps do nothing.
void Database::close() noexcept {
    cache_.reset();
    sqlite3_close_v2(db_);
}

CamResult<Database> Database::open_in_memory() {
    return open(":memory:");
}

// Opens a read-only database over a private copy of bytes, so the caller's buffer may go away
// afterwards. The content replaces "main" of a fresh in-memory connection, which open() has
// already hardened.
CamResult<Database> Database::open_image(std::string_view bytes) {
    auto opened = open_in_memory();
    if (!opened) {
        return opened;
    }
    // SQLite owns the copy from here on and frees it when the connection
    // closes, whatever happens below.
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(std::max<size_t>(bytes.size(), 1)));
    if (image == nullptr) {
        return std::unexpected(CamError::storage("out of memory"));
    }
    std::copy(bytes.begin(), bytes.end(), image);
    // Bytes 18 and 19 of the header say 2 for a file in write-ahead-log
    // mode, which an image in memory cannot use: read it as a rollback one.
    constexpr size_t kHeaderBytes = 100;
    // The length test keeps both indexes inside the buffer. The pair 2, 2 becomes 1, 1 in the
    // copy; other pairs are left as they are for SQLite to judge.
    if (bytes.size() >= kHeaderBytes && image[18] == 2 && image[19] == 2) {
        image[18] = 1;
        image[19] = 1;
    }
    // The database size and the buffer size are equal, so the image has no room to grow, which
    // suits the read-only flag.
    const int rc =
        sqlite3_deserialize(opened->db_, "main", image, static_cast<sqlite3_int64>(bytes.size()),
                            static_cast<sqlite3_int64>(bytes.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK) {
        return std::unexpected(storage_error(opened->db_));
    }
    return opened;
}

// Clamping comes before the narrowing to int, where a large count would not fit. A negative
// timeout becomes 0, which turns waiting off, and anything above INT_MAX milliseconds, about 24
// days, becomes INT_MAX.
CamResult<void> Database::set_busy_timeout(std::chrono::milliseconds timeout) {
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    if (sqlite3_busy_timeout(db_, static_cast<int>(ms)) != SQLITE_OK) {
        return std::unexpected(storage_error(db_));
    }
    return {};
}

// SQLite leaves autocommit mode at BEGIN, and also at a SAVEPOINT opened outside a transaction, so
// both count here.
bool Database::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

// The current connection is closed before the other one is taken over. Without the self-check, a
// self-move would close the handle it is meant to keep.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Database::~Database() {
    close();
}

// Lends the cached statement for this exact text when it is free, otherwise prepares one. Texts
// that differ by a single blank are different keys. The guard must not outlive this Database.
CamResult<CachedStatement> Database::prepare_cached(std::string_view sql) {
    if (!cache_) {
        cache_ = std::make_unique<StatementCache>();
    }
    const std::string key(sql);
    if (const auto found = cache_->entries.find(key); found != cache_->entries.end()) {
        StatementCache::Entry& entry = *found->second;
        // A statement can serve one user at a time: lending it twice, say in a nested loop over
        // the same query, would reset the outer loop's position. The second user falls through and
        // gets a statement of its own.
        if (!entry.in_use) {
            entry.in_use = true;
            return CachedStatement(&entry.statement, &entry.in_use);
        }
    }
    auto stmt = prepare(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    // The key is present here only when its entry was busy above. In that case, or with 256 texts
    // already kept, the guard owns the new statement and finalizes it at the end instead of
    // returning it.
    if (cache_->entries.size() >= kMaxCachedStatements || cache_->entries.contains(key)) {
        return CachedStatement(std::move(*stmt));
    }
    auto& entry = cache_->entries[key];
    // The entry starts out in use, since it is lent in the same breath.
    entry = std::make_unique<StatementCache::Entry>(StatementCache::Entry{std::move(*stmt), true});
    return CachedStatement(&entry->statement, &entry->in_use);
}

// statement_ points into this object's own fresh_, which is why the move constructor cannot simply
// copy the pointer. There is no cache flag to clear for such a statement.
CachedStatement::CachedStatement(Statement fresh) : fresh_(std::move(fresh)) {
    statement_ = &*fresh_;
}

// A guard that owns its statement must point at the newly moved fresh_, not at the one inside
// other; a guard that borrows passes its pointer on. fresh_ therefore has to be initialized before
// statement_.
CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : fresh_(std::move(other.fresh_)),
      statement_(fresh_ ? &*fresh_ : std::exchange(other.statement_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)) {
    other.statement_ = nullptr;
    // A moved-from optional still holds a value, so it is emptied by hand. With a null statement_
    // the destructor of other then does nothing.
    other.fresh_.reset();
}

// Resets the statement and drops its values so that the next borrower starts from the beginning
// with all parameters NULL. The entry is marked free last, once it is ready for reuse.
CachedStatement::~CachedStatement() {
    if (statement_ == nullptr) {
        return;
    }
    (void)statement_->reset();
    statement_->clear_bindings();
    if (in_use_ != nullptr) {
        *in_use_ = false;
    }
}

// Runs every statement in the text, in order, and discards result rows; roll_back relies on this
// to send two at once. After a failure the rest is not run, but earlier statements are not undone
// here. The copy provides the terminating zero that sqlite3_exec needs and a view may lack.
CamResult<void> Database::execute(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The error is built before the message is freed. Freeing null is harmless, so both cases
        // share the call.
        CamError error = CamError::storage(message != nullptr ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

// Compiles the first statement of the text and ignores what follows it; prepare_single refuses
// such a rest. The length goes along as an int, hence the size check, and the text needs no
// terminating zero. Blank text succeeds with a null statement handle.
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

// Accepts "DELETE FROM a; -- done" but refuses "DELETE FROM a; DELETE FROM b". Nothing is run in
// either case.
CamResult<Statement> Database::prepare_single(std::string_view sql) {
    if (sql.size() > static_cast<size_t>(INT_MAX)) {
        return std::unexpected(CamError::storage("statement too long"));
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(storage_error(db_));
    }
    // Owning the first statement now means the error return below finalizes it.
    Statement first(db_, stmt);
    const char* end = sql.data() + sql.size();
    if (tail != nullptr && tail < end) {
        // The rest prepares to nothing only when it holds blanks and
        // comments alone; a statement or text that does not parse is more.
        sqlite3_stmt* next = nullptr;
        // The rest is compiled against the schema as it stands, before the first statement has
        // run. In "CREATE TABLE t(x); INSERT INTO t VALUES(1)" the second part may fail to compile
        // because t is missing, so a failure must count as more.
        const int next_rc =
            sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, nullptr);
        const bool more = next_rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            return std::unexpected(
                CamError::storage(fmt::format("Multiple statements provided: {}", sql)));
        }
    }
    return first;
}

// DEFERRED takes no lock yet; the first read or write does, so a busy database shows up there and
// not here. The Database must stay at its address until the Transaction ends, because a pointer to
// it is kept.
CamResult<Transaction> Transaction::begin(Database& db) {
    if (auto begun = db.execute("BEGIN DEFERRED"); !begun) {
        return std::unexpected(std::move(begun.error()));
    }
    // The empty name marks a plain transaction; commit() and roll_back() choose their SQL by it.
    return Transaction(&db, {});
}

// Can be nested inside an open transaction, where BEGIN would fail. Outside one, SQLite starts a
// transaction with the savepoint.
CamResult<Transaction> Transaction::savepoint(Database& db, std::string_view name) {
    std::string owned(name);
    if (auto begun = db.execute(fmt::format("SAVEPOINT \"{}\"", owned)); !begun) {
        return std::unexpected(std::move(begun.error()));
    }
    return Transaction(&db, std::move(owned));
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), savepoint_(std::move(other.savepoint_)) {}

Transaction::~Transaction() {
    roll_back();
}

// Finishes the transaction whether or not it succeeds, so a second call reports an error.
// Releasing a nested savepoint only merges its changes into the enclosing transaction, whose
// rollback still undoes them.
CamResult<void> Transaction::commit() {
    if (db_ == nullptr) {
        return std::unexpected(CamError::storage("transaction already finished"));
    }
    auto done = savepoint_.empty() ? db_->execute("COMMIT")
                                   : db_->execute(fmt::format("RELEASE \"{}\"", savepoint_));
    if (!done) {
        // A failed COMMIT, for example on a busy database, can leave the transaction open. It is
        // rolled back here so that the connection is not left inside it; the first error is the
        // one returned.
        roll_back();
        return done;
    }
    db_ = nullptr;
    return {};
}

void Transaction::roll_back() noexcept {
    // Clearing db_ first makes this run once at most: the destructor finds null after commit() has
    // called it.
    Database* db = std::exchange(db_, nullptr);
    if (db == nullptr) {
        return;
    }
    if (savepoint_.empty()) {
        // After some failures SQLite has already rolled back by itself.
        if (db->in_transaction()) {
            (void)db->execute("ROLLBACK");
        }
        return;
    }
    // Rolling back to a savepoint keeps it open; releasing it ends it.
    const std::string sql = fmt::format("ROLLBACK TO \"{0}\"; RELEASE \"{0}\"", savepoint_);
    (void)db->execute(sql);
}

// db_ is copied and not cleared because it is borrowed for error messages. The statement handle is
// owned, so it must leave the other object, or it would be finalized twice.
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

// Reads the connection's latest error, so it has to receive the result code directly from the bind
// call. Parameter indexes start at 1, and an index out of range fails here. Binding to a statement
// that has been stepped but not reset fails as well.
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

// SQLite turns a NaN into NULL, so it does not come back as a real.
CamResult<void> Statement::bind_real(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so value may be temporary. A view
// with a null data pointer binds NULL, not an empty text.
CamResult<void> Statement::bind_text(int index, std::string_view value) {
    return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}

CamResult<void> Statement::bind_blob(int index, const std::vector<uint8_t>& value) {
    // A null data pointer would bind NULL, not an empty blob.
    if (value.empty()) {
        return check_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
    }
    return check_bind(
        sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

// The alternative held by the variant decides the storage class that is bound; an int64_t is not
// turned into a real or the other way round.
CamResult<void> Statement::bind_value(int index, const SqlValue& value) {
    struct Binder {
        Statement& stmt;
        int index;
        CamResult<void> operator()(std::monostate) { return stmt.bind_null(index); }
        CamResult<void> operator()(int64_t v) { return stmt.bind_integer(index, v); }
        CamResult<void> operator()(double v) { return stmt.bind_real(index, v); }
        CamResult<void> operator()(const std::string& v) { return stmt.bind_text(index, v); }
        CamResult<void> operator()(const std::vector<uint8_t>& v) {
            return stmt.bind_blob(index, v);
        }
    };
    return std::visit(Binder{*this, index}, value);
}

// This is the highest parameter index, not the number of places used: "?1 = ?1" gives 1, and a
// text with only ?3 gives 3.
int Statement::parameter_count() const {
    return sqlite3_bind_parameter_count(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

// Copies the value out, so the result stays valid after the next step. Column indexes start at 0,
// unlike parameter indexes.
CamResult<SqlValue> Statement::value_at(int index) const {
    if (!has_row_) {
        return std::unexpected(CamError::storage("no row to read"));
    }
    if (index < 0 || index >= sqlite3_column_count(stmt_)) {
        return std::unexpected(CamError::storage(fmt::format("Invalid column index: {}", index)));
    }
    CamResult<SqlValue> result(std::in_place);
    // The type is read before the value, because reading a column in another form may convert it
    // and leave its reported type undefined. NULL goes to the default branch and keeps the result
    // as it was built.
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER:
            result->emplace<int64_t>(sqlite3_column_int64(stmt_, index));
            break;
        case SQLITE_FLOAT:
            result->emplace<double>(sqlite3_column_double(stmt_, index));
            break;
        case SQLITE_TEXT: {
            // The text is fetched before its size: the fetch may convert UTF-16 to UTF-8, and the
            // size must count the converted bytes.
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, index));
            std::string& text = result->emplace<std::string>();
            if (bytes != nullptr) {
                text.assign(bytes, size);
            }
            if (!lib_base::unicode::is_valid_utf8(text)) {
                return std::unexpected(
                    CamError::storage(fmt::format("invalid utf-8 sequence in column {}", index)));
            }
            break;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
            const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, index));
            auto& blob = result->emplace<std::vector<uint8_t>>();
            // SQLite returns a null pointer for a blob of length zero, which stays an empty vector
            // and not a NULL.
            if (bytes != nullptr) {
                blob.assign(bytes, bytes + size);
            }
            break;
        }
        default:
            break;
    }
    return result;
}

// True means a row is ready to read, false that the statement has finished. Both the end and an
// error clear has_row_, so the column readers refuse instead of reading stale data. Stepping again
// after the end starts the statement over.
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

// Makes the statement ready to run again but keeps its bound values. sqlite3_reset repeats the
// error of a failed last step, so an error here need not be a new one; cleanup code that has
// already reported it drops the result.
CamResult<void> Statement::reset() {
    has_row_ = false;
    if (sqlite3_reset(stmt_) != SQLITE_OK) {
        return std::unexpected(storage_error(db_));
    }
    return {};
}

void Statement::clear_bindings() {
    sqlite3_clear_bindings(stmt_);
}

// Searches from the left, so with two columns named "a" and "A" either name gives index 0. A
// current row is required because the named readers go on to read its values.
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

// Tells the class of the value in the current row, not the declared type of the column; it may
// differ from row to row.
CamResult<StorageClass> Statement::storage_class(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    switch (sqlite3_column_type(stmt_, *index)) {
        case SQLITE_INTEGER:
            return StorageClass::Integer;
        case SQLITE_FLOAT:
            return StorageClass::Real;
        case SQLITE_TEXT:
            return StorageClass::Text;
        case SQLITE_BLOB:
            return StorageClass::Blob;
        default:
            return StorageClass::Null;
    }
}

// NULL passes for every accepted class; the readers turn it into an empty optional afterwards.
// Keeping other classes out stops SQLite's silent conversions, such as the text "abc" read as the
// integer 0.
CamResult<void> Statement::check_class(int index, std::string_view column, int accepted,
                                       int also_accepted) const {
    const int type = sqlite3_column_type(stmt_, index);
    if (type == SQLITE_NULL || type == accepted || type == also_accepted) {
        return {};
    }
    // NULL has returned above, so blob is the one class left for the last branch.
    const StorageClass found = type == SQLITE_INTEGER ? StorageClass::Integer
                               : type == SQLITE_FLOAT ? StorageClass::Real
                               : type == SQLITE_TEXT  ? StorageClass::Text
                                                      : StorageClass::Blob;
    return std::unexpected(CamError::storage(fmt::format(
        "Invalid column type {} at index: {}, name: {}", to_string(found), index, column)));
}

// Integers are accepted too, so a stored 3 reads as 3.0; beyond 2^53 the conversion may round. An
// empty optional means NULL, while a missing column or another class is an error.
CamResult<std::optional<double>> Statement::real(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    if (auto checked = check_class(*index, column, SQLITE_FLOAT, SQLITE_INTEGER); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (sqlite3_column_type(stmt_, *index) == SQLITE_NULL) {
        return std::optional<double>();
    }
    return std::optional<double>(sqlite3_column_double(stmt_, *index));
}

// A real is refused even when it is whole: a stored 3.0 is an error and is not cut down to 3.
CamResult<std::optional<int64_t>> Statement::integer(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    if (auto checked = check_class(*index, column, SQLITE_INTEGER); !checked) {
        return std::unexpected(std::move(checked.error()));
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
    if (auto checked = check_class(*index, column, SQLITE_TEXT); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (sqlite3_column_type(stmt_, *index) == SQLITE_NULL) {
        return std::optional<std::string>();
    }
    // The size is asked for after the text, since fetching may change the encoding and with it the
    // byte count.
    const auto* bytes = sqlite3_column_text(stmt_, *index);
    const int size = sqlite3_column_bytes(stmt_, *index);
    if (bytes == nullptr) {
        // A null pointer here can mean that memory ran out during conversion; without this check
        // that would pass for an empty text.
        if (sqlite3_errcode(db_) == SQLITE_NOMEM) {
            return std::unexpected(storage_error(db_));
        }
        return std::optional<std::string>(std::string());
    }
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    // SQLite keeps whatever bytes it was given: names and texts of outside
    // files (a library, a project, a tool database) are checked here.
    if (!lib_base::unicode::is_valid_utf8(text)) {
        return std::unexpected(CamError::storage(fmt::format("{}{}", kIllFormedText, column)));
    }
    return std::optional<std::string>(std::move(text));
}

// Keeps NULL and an empty blob apart: the first gives an empty optional, the second an optional
// holding an empty vector, although SQLite returns a null pointer for both.
CamResult<std::optional<std::vector<uint8_t>>> Statement::blob(std::string_view column) const {
    auto index = column_index(column);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    if (auto checked = check_class(*index, column, SQLITE_BLOB); !checked) {
        return std::unexpected(std::move(checked.error()));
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
