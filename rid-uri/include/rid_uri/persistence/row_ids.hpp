#pragma once
// Row identities of a project file. In memory a project's things are named by
// UUIDs; in the file every id column holds a 64-bit integer that `uuid_map`
// pairs with its UUID. `UuidMap` is that table in memory, `FileRowIds` the ids
// the file's rows carry per kind of row (with the digest of what a save wrote
// for each), and `ProjectFileBinding` what a project remembers of the file it
// was loaded from or last saved to.
//
// Concurrency: UuidMap and FileRowIds are plain values used on one thread; a
// binding is immutable and shared by handle.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::persistence {

using lib_base::Uuid;

// An id as the file holds it: an integer, or a text that reads as no integer
// (trimmed). A text that reads as an integer is that integer.
using StoredId = std::variant<int64_t, std::string>;

// The value of an id column as a StoredId: INTEGER as it is; REAL floored and
// saturated to 64 bits (NaN 0); UTF-8 TEXT trimmed of white space and read as
// a decimal integer with an optional sign, or else kept as text; invalid
// UTF-8, NULL and BLOB give none. A missing column is an error.
[[nodiscard]] CamResult<std::optional<StoredId>> read_stored_id(const RowReader& row,
                                                                std::string_view column);

// The kinds of rows, in this numbering.
enum class RowKind : uint8_t {
    UuidMap = 0,
    Machine = 1,
    Tool = 2,
    ToolPreset = 3,
    Part = 4,
    Path = 5,
    PathGroup = 6,
    Operation = 7,
    Project = 8,
};
inline constexpr size_t kRowKindCount = 9;

struct TableColumn {
    std::string_view table;
    std::string_view column;
};

// The table and id column that hold a kind's own rows.
TableColumn own_rows(RowKind kind);
// The rows deleted with a kind's row, or before its group is rewritten, in
// deletion order.
std::span<const TableColumn> dependent_rows(RowKind kind);

// The key of one row group: the thing's stored id and its kind. The project
// row's key is the text "project".
struct RowKey {
    StoredId id;
    RowKind kind;
    friend bool operator==(const RowKey&, const RowKey&) = default;
};

struct RowKeyHash {
    size_t operator()(const RowKey& key) const noexcept;
};

// The row ids of a file, each with the digest of the rows a save wrote for
// it (none for ids found when the file was opened).
class FileRowIds {
  public:
    // Absent: the key is not there; present: its optional digest.
    std::optional<std::optional<uint64_t>> get(const RowKey& key) const;
    // A key already there takes the new digest.
    void insert(const RowKey& key, std::optional<uint64_t> digest);
    bool contains(const RowKey& key) const;
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // The entries in the set's own order (the same for the same content
    // built the same way).
    using Entries = std::unordered_map<RowKey, std::optional<uint64_t>, RowKeyHash>;
    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }

  private:
    Entries entries_;
};

// Every id the file's own rows and their child rows carry, per kind: an id
// that a child table still names is recorded for its parent's kind even
// when the parent row is gone.
[[nodiscard]] CamResult<FileRowIds> collect_file_row_ids(Database& db);

// The file's uuid_map in memory.
class UuidMap {
  public:
    // "SELECT int_id, uuid FROM uuid_map"; a text that is no UUID fails with
    // "Bad id in uuid_map: " and the reason.
    [[nodiscard]] static CamResult<UuidMap> load(Database& db);

    // None for no UUID; an unknown one fails with "Id " + UUID + " was not
    // registered for saving".
    [[nodiscard]] CamResult<std::optional<int64_t>> int_id_of(const std::optional<Uuid>& id) const;
    // The integer of a UUID the caller knows is there (same failure).
    [[nodiscard]] CamResult<int64_t> int_id_of(const Uuid& id) const;
    std::optional<Uuid> uuid_of(int64_t int_id) const;

    // Registers a pair (a save adds the ids of new things this way).
    void insert(int64_t int_id, const Uuid& id);
    // The next integer handed out is at least `next` (a save never reuses
    // the integers of things removed while the file stays bound).
    void reserve_below(int64_t next) { next_int_id_ = std::max(next_int_id_, next); }

    const std::vector<Uuid>& uuids() const { return uuids_; }
    const std::unordered_map<Uuid, int64_t>& int_by_uuid() const { return int_by_uuid_; }
    // One more than the largest id read, at least 1.
    int64_t next_int_id() const { return next_int_id_; }

  private:
    std::vector<Uuid> uuids_;
    std::unordered_map<Uuid, int64_t> int_by_uuid_;
    std::unordered_map<int64_t, Uuid> uuid_by_int_;
    int64_t next_int_id_ = 1;
};

// An id or reference column through the map: a value that is no integer, or
// an integer without a uuid_map row (a dangling reference), gives none.
[[nodiscard]] CamResult<std::optional<Uuid>> read_uuid_column(const RowReader& row,
                                                              const UuidMap& map,
                                                              std::string_view column);

struct FileStamp {
    uint64_t size = 0;
    std::filesystem::file_time_type last_write;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What a project remembers of its file. Never changed once made.
class ProjectFileBinding {
  public:
    // The canonical path (the path as given when it cannot be resolved), the
    // file's stamp when its metadata can be read, the map's ids; the row ids
    // are taken over.
    static std::shared_ptr<const ProjectFileBinding> create(const std::filesystem::path& path,
                                                            const UuidMap& map, FileRowIds row_ids);

    const std::filesystem::path& path() const { return path_; }
    const std::optional<FileStamp>& stamp() const { return stamp_; }
    const std::unordered_map<Uuid, int64_t>& int_by_uuid() const { return int_by_uuid_; }
    const FileRowIds& row_ids() const { return row_ids_; }
    int64_t next_int_id() const { return next_int_id_; }

    // Whether `path` names this very file, unchanged since the binding was
    // made: a stamp, the same canonical path (the path as given when it
    // cannot be resolved) compared component by component with "\\" and
    // "/" alike, and the file's size and last-write time equal to the stamp.
    bool matches_file(const std::filesystem::path& path) const;
    // The same binding with its stamp read anew from the file at its path
    // (none when that fails).
    std::shared_ptr<const ProjectFileBinding> restamped() const;

  private:
    ProjectFileBinding() = default;
    std::filesystem::path path_;
    std::optional<FileStamp> stamp_;
    std::unordered_map<Uuid, int64_t> int_by_uuid_;
    FileRowIds row_ids_;
    int64_t next_int_id_ = 1;
};

using SharedFileBinding = std::shared_ptr<const ProjectFileBinding>;

}  // namespace rid_uri::persistence
