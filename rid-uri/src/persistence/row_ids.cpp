/*
 * Reads the ids stored in a project database and checks by path, size and modification time
 * whether a file is the one a binding was made for. read_stored_id brings ids of different storage
 * classes to one form, and collect_file_row_ids and read_uuid_column both build on it. UuidMap
 * ties integer ids to uuids and keeps the next integer to hand out; ProjectFileBinding holds that
 * state and the row ids together with the file's path and stamp. Database failures travel up as
 * error values, and a load that fails returns no partial result.
 */
#include "rid_uri/persistence/row_ids.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"

namespace rid_uri::persistence {
namespace {

// Only the first `dependent_count` slots of `dependents` are filled. A kind with more than four
// child tables needs a wider array.
struct KindTables {
    RowKind kind;
    TableColumn own;
    std::array<TableColumn, 4> dependents;
    size_t dependent_count;
};

// Each kind's own row and the child rows that go with it, in deletion order.
constexpr std::array<KindTables, kRowKindCount> kKindTables = {{
    {RowKind::UuidMap, {"uuid_map", "int_id"}, {}, 0},
    {RowKind::Machine, {"machine", "id"}, {}, 0},
    {RowKind::Tool, {"tool", "id"}, {{{"tool_origin_id", "tool_id"}}}, 1},
    {RowKind::ToolPreset, {"tool_preset", "id"}, {}, 0},
    {RowKind::Part, {"part", "id"}, {{{"part_modifier", "part_id"}}}, 1},
    {RowKind::Path,
     {"path", "id"},
     {{{"path_segment", "path_id"},
       {"path_attribute", "path_id"},
       {"path_modifier", "path_id"},
       {"path_modifier_corner", "path_id"}}},
     4},
    {RowKind::PathGroup, {"path_group", "id"}, {{{"path_group_member", "group_id"}}}, 1},
    {RowKind::Operation,
     {"operation", "id"},
     {{{"operation_island", "operation_id"},
       {"operation_tab", "operation_id"},
       {"operation_image", "operation_id"},
       {"operation_surface_source", "operation_id"}}},
     4},
    {RowKind::Project,
     {"project", "id"},
     {{{"waste_area", "project_id"},
       {"waste_area_path", "project_id"},
       {"keep_out", "project_id"}}},
     3},
}};

// The enum's numeric value is the index, and the entry's `kind` is not compared with it. The table
// must therefore list the kinds in the order of their enum values.
const KindTables& tables_of(RowKind kind) {
    return kKindTables[static_cast<size_t>(kind)];
}

// A decimal 64-bit integer with an optional sign and nothing else.
std::optional<int64_t> parse_integer_text(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    // Checking the digits here also refuses a second sign: "+-5" leaves "-5" after the first is
    // removed, which from_chars alone would accept.
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // from_chars takes a "-" but no "+".
    const std::string_view number = text.front() == '+' ? digits : text;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number outside the 64-bit range ends up here as an error, so read_stored_id keeps it as
    // text.
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

TableColumn own_rows(RowKind kind) {
    return tables_of(kind).own;
}

// The span covers just the filled slots and points into the constant table, so it stays valid for
// the whole run.
std::span<const TableColumn> dependent_rows(RowKind kind) {
    const KindTables& tables = tables_of(kind);
    return std::span<const TableColumn>(tables.dependents.data(), tables.dependent_count);
}

// An empty optional means the column holds no usable id, while an error means the read itself
// failed. Integer, real and numeric text are folded together, so 42, 42.5 and " 42 " all give the
// integer id 42.
CamResult<std::optional<StoredId>> read_stored_id(const RowReader& row, std::string_view column) {
    // Each typed read refuses the other storage classes, so they are tried in
    // turn; integers, the usual case, take one read.
    if (auto integer = row.integer(column)) {
        if (!*integer) {
            return std::optional<StoredId>();
        }
        return std::optional<StoredId>(**integer);
    }
    if (auto real = row.real(column)) {
        // Rounds towards negative infinity, so 2.7 becomes 2 and -0.5 becomes -1.
        return std::optional<StoredId>(lib_base::to_i64(std::floor(real->value_or(0.0))));
    }
    auto text = row.text(column);
    if (text) {
        const std::string_view trimmed = lib_base::unicode::trim_white_space(**text);
        if (const auto value = parse_integer_text(trimmed)) {
            return std::optional<StoredId>(*value);
        }
        // Text that is no 64-bit integer remains an id in its own right, without the surrounding
        // white space.
        return std::optional<StoredId>(std::string(trimmed));
    }
    // Text that is not UTF-8 is no id.
    if (text.error().message().starts_with(kIllFormedText)) {
        return std::optional<StoredId>();
    }
    // The blob's content is not used. This last read separates a column that really holds a blob,
    // and so has no id, from a failure that must be reported.
    auto blob = row.blob(column);
    if (!blob) {
        return std::unexpected(std::move(blob.error()));
    }
    return std::optional<StoredId>();
}

// Mixing in the kind spreads out equal ids of different kinds, such as tool 7 and part 7, which
// are separate keys.
size_t RowKeyHash::operator()(const RowKey& key) const noexcept {
    const size_t id = std::hash<StoredId>{}(key.id);
    return id ^ (static_cast<size_t>(key.kind) * 0x9E3779B97F4A7C15ull);
}

// The outer optional tells whether the key is present, the inner one whether a digest is recorded
// for it. A key added by collect_file_row_ids therefore gives a set outer optional around an empty
// one.
std::optional<std::optional<uint64_t>> FileRowIds::get(const RowKey& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool FileRowIds::contains(const RowKey& key) const {
    return entries_.contains(key);
}

// A second insert for the same key replaces its digest, also with an empty one.
void FileRowIds::insert(const RowKey& key, std::optional<uint64_t> digest) {
    entries_.insert_or_assign(key, digest);
}

// Child tables are scanned as well as the kind's own table, so an id that survives only in child
// rows is still found. Such an id is filed under the parent's kind: a `tool_id` in
// `tool_origin_id` counts as a Tool.
CamResult<FileRowIds> collect_file_row_ids(Database& db) {
    FileRowIds ids;
    for (const KindTables& tables : kKindTables) {
        std::vector<TableColumn> sources{tables.own};
        for (const TableColumn& dependent : dependent_rows(tables.kind)) {
            sources.push_back(dependent);
        }
        for (const TableColumn& source : sources) {
            // Names from the fixed table above, never from the file.
            auto stmt =
                db.prepare(fmt::format("SELECT DISTINCT {} FROM {}", source.column, source.table));
            if (!stmt) {
                return std::unexpected(std::move(stmt.error()));
            }
            while (true) {
                auto more = stmt->step();
                if (!more) {
                    return std::unexpected(std::move(more.error()));
                }
                if (!*more) {
                    break;
                }
                auto id = read_stored_id(*stmt, source.column);
                if (!id) {
                    return std::unexpected(std::move(id.error()));
                }
                if (*id) {
                    // The same id from several tables collapses into one key. Rows with a null or
                    // blob id are passed over.
                    ids.insert(RowKey{std::move(**id), tables.kind}, std::nullopt);
                }
            }
        }
    }
    return ids;
}

// Stops at the first bad row: a null in either column or a uuid that does not parse fails the
// whole load.
CamResult<UuidMap> UuidMap::load(Database& db) {
    auto stmt = db.prepare("SELECT int_id, uuid FROM uuid_map");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    UuidMap map;
    int64_t running_max = 0;
    while (true) {
        auto more = stmt->step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            break;
        }
        auto int_id = stmt->integer("int_id");
        if (!int_id) {
            return std::unexpected(std::move(int_id.error()));
        }
        auto text = stmt->text("uuid");
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        // With both columns null, the message names int_id at index 0.
        if (!*int_id || !*text) {
            return std::unexpected(
                CamError::storage(fmt::format("Invalid column type Null at index: {}, name: {}",
                                              *int_id ? 1 : 0, *int_id ? "uuid" : "int_id")));
        }
        auto uuid = Uuid::parse(**text);
        if (!uuid) {
            return std::unexpected(
                CamError::storage(fmt::format("Bad id in uuid_map: {}", uuid.error())));
        }
        map.insert(**int_id, *uuid);
        // Saturating: an id at the top of the range leaves no larger one.
        const int64_t after = **int_id == INT64_MAX ? INT64_MAX : **int_id + 1;
        running_max = std::max(running_max, after);
    }
    // Replaces the value that the inserts left behind. An empty table or one with no id above 0
    // gives 1, and a highest id of 7 gives 8.
    map.next_int_id_ = running_max >= 2 ? running_max : 1;
    return map;
}

// Both directions are updated together. If one uuid arrives under 1 and then 2, int_id_of gives 2,
// while uuid_of still resolves both integers.
void UuidMap::insert(int64_t int_id, const Uuid& id) {
    int_by_uuid_.insert_or_assign(id, int_id);
    uuid_by_int_.insert_or_assign(int_id, id);
    uuids_.push_back(id);
    // The counter only moves up, so inserting a smaller id leaves it alone. The test for INT64_MAX
    // avoids signed overflow.
    if (int_id >= next_int_id_) {
        next_int_id_ = int_id == INT64_MAX ? INT64_MAX : int_id + 1;
    }
}

// A missing uuid is an error and is not registered on the fly, so insert must have run for it
// first.
CamResult<int64_t> UuidMap::int_id_of(const Uuid& id) const {
    const auto found = int_by_uuid_.find(id);
    if (found == int_by_uuid_.end()) {
        return std::unexpected(
            CamError::storage(fmt::format("Id {} was not registered for saving", id.to_string())));
    }
    return found->second;
}

// An empty id passes through as empty; only an id that is set but unregistered fails.
CamResult<std::optional<int64_t>> UuidMap::int_id_of(const std::optional<Uuid>& id) const {
    if (!id) {
        return std::optional<int64_t>();
    }
    auto found = int_id_of(*id);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return std::optional<int64_t>(*found);
}

std::optional<Uuid> UuidMap::uuid_of(int64_t int_id) const {
    const auto found = uuid_by_int_.find(int_id);
    if (found == uuid_by_int_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A null, a text id and an integer absent from the map all give an empty result, which the caller
// cannot tell apart. Errors come only from reading the column.
CamResult<std::optional<Uuid>> read_uuid_column(const RowReader& row, const UuidMap& map,
                                                std::string_view column) {
    auto id = read_stored_id(row, column);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    if (!*id || !std::holds_alternative<int64_t>(**id)) {
        return std::optional<Uuid>();
    }
    return map.uuid_of(std::get<int64_t>(**id));
}

namespace {

std::optional<FileStamp> read_stamp(const std::filesystem::path& path) {
    // Each call gets its own error code, because a successful second call would clear the failure
    // of the first.
    std::error_code size_error;
    std::error_code time_error;
    const auto size = std::filesystem::file_size(path, size_error);
    const auto time = std::filesystem::last_write_time(path, time_error);
    if (size_error || time_error) {
        return std::nullopt;
    }
    return FileStamp{size, time};
}

// Resolving needs an existing file; when it fails, the path is used as given.
std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical;
}

// The non-empty components of a path's text, "\\" counted as "/".
std::vector<std::string> path_components(const std::filesystem::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    std::vector<std::string> parts;
    size_t from = 0;
    // Repeated and trailing slashes yield no component, so "/a//b/" gives "/", "a" and "b".
    while (from <= text.size()) {
        const size_t slash = std::min(text.find('/', from), text.size());
        if (slash > from) {
            parts.push_back(text.substr(from, slash - from));
        }
        from = slash + 1;
    }
    // An absolute path keeps its root apart from a relative one.
    if (!text.empty() && text.front() == '/') {
        parts.insert(parts.begin(), "/");
    }
    return parts;
}

}  // namespace

std::shared_ptr<const ProjectFileBinding> ProjectFileBinding::create(
    const std::filesystem::path& path, const UuidMap& map, FileRowIds row_ids) {
    std::shared_ptr<ProjectFileBinding> binding(new ProjectFileBinding());
    binding->path_ = canonical_or_given(path);
    // Stays empty when the file's size or time cannot be read, and matches_file then refuses every
    // path.
    binding->stamp_ = read_stamp(path);
    binding->int_by_uuid_ = map.int_by_uuid();
    binding->next_int_id_ = map.next_int_id();
    binding->row_ids_ = std::move(row_ids);
    return binding;
}

bool ProjectFileBinding::matches_file(const std::filesystem::path& path) const {
    // Needed before the final comparison, since two empty stamps would compare equal and an
    // unreadable file would match.
    if (!stamp_) {
        return false;
    }
    // Comparing components makes spellings that differ only in slashes agree, even when the path
    // could not be resolved.
    if (path_components(canonical_or_given(path)) != path_components(path_)) {
        return false;
    }
    return read_stamp(path) == stamp_;
}

// Works on a copy, so holders of the present binding keep its old stamp. The path, id map and row
// ids carry over, and the new stamp is read from the stored path.
std::shared_ptr<const ProjectFileBinding> ProjectFileBinding::restamped() const {
    std::shared_ptr<ProjectFileBinding> binding(new ProjectFileBinding(*this));
    binding->stamp_ = read_stamp(path_);
    return binding;
}

}  // namespace rid_uri::persistence
