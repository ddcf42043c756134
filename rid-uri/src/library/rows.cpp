/*
 * Turns rows of the tool library database into materials, machines, presets and tools, and
 * completes loaded tools with their link ids and presets. The row readers parse one row each, and
 * the queries pass their statements to them. A bulk load reads the tools first, then each detail
 * table once, and hands every tool its share for completion. Completion may write to the database:
 * a shipped preset that fails its check is put back from the default library, after which details
 * fetched earlier count as stale. Failures travel as error results, while a missing row is a
 * successful empty answer.
 */
#include "rid_uri/library/rows.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib_base/unicode.hpp"
#include "rid_uri/check/missing_values.hpp"
#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/reset.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/project/machine_rows.hpp"
#include "rid_uri/tool/tool_rows.hpp"

namespace rid_uri::library {
namespace {

using persistence::read_opt_f64_column;
using persistence::read_opt_i64_column;
using persistence::Statement;
using persistence::Transaction;

// Position is meaning here: the enum value is used as the index into this array, so the names must
// stay in the order of the enumerators. These texts are also what the category column is matched
// against, so renaming one makes stored rows unreadable.
constexpr std::array<std::string_view, 6> kCategoryNames = {"WOOD",      "PLASTIC", "METAL",
                                                            "COMPOSITE", "FOAM",    "OTHER"};

// A NULL id gets a random new one, so reading the same row twice gives two different ids, and no
// link row or preset can be found under them. Text that does not parse is an error and never
// replaced by a new id.
[[nodiscard]] CamResult<Uuid> id_or_new(const RowReader& row) {
    auto id = read_uuid_column(row, "id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    return id->value_or(Uuid::new_v4());
}

// Steps the statement to its end and converts each row while the statement still stands on it. The
// first failing row or step ends the whole read with its error, and the rows gathered so far are
// dropped. The reader is a plain function pointer, so a lambda with captures does not fit.
template <typename T>
[[nodiscard]] CamResult<std::vector<T>> read_all(Statement& stmt,
                                                 CamResult<T> (*read)(const RowReader& row)) {
    std::vector<T> out;
    while (true) {
        auto more = stmt.step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return out;
        }
        auto value = read(stmt);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        out.push_back(std::move(*value));
    }
}

bool has_critical(const std::vector<check::ValidationIssue>& issues) {
    return !check::passes(issues);
}

// The preset row of that id as stored (no tool attached), or null.
[[nodiscard]] CamResult<std::shared_ptr<tool::ToolPreset>> stored_preset_by_id(Database& db,
                                                                               const Uuid& id) {
    auto stmt = db.prepare("SELECT * FROM tool_preset WHERE id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, uuid_text(id)); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // No row is a success holding a null pointer, so callers test the result first and the pointer
    // second.
    if (!*row) {
        return std::shared_ptr<tool::ToolPreset>();
    }
    return preset_from_row(*stmt);
}

// The tool row of that id with its origin ids (what adopting it into a
// project matches on), or null; its presets and machines are not read.
[[nodiscard]] CamResult<std::shared_ptr<tool::Tool>> tool_with_origins_by_id(Database& db,
                                                                             const Uuid& id) {
    auto stmt = db.prepare("SELECT * FROM tool WHERE id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, uuid_text(id)); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::shared_ptr<tool::Tool>();
    }
    auto made = tool_from_row(*stmt);
    if (!made) {
        return made;
    }
    auto origins = read_tool_link_ids(db, "tool_origin_id", "origin_id", (*made)->id());
    if (!origins) {
        return std::unexpected(std::move(origins.error()));
    }
    for (const Uuid& origin : *origins) {
        (*made)->add_origin_id(origin);
    }
    return made;
}

// Puts the shipped row of one default preset, and its record, back in place
// of the stored one. Nothing else of the library changes: the user's other
// rows and deletions stay as they are. False when the shipped data no longer
// holds the preset.
[[nodiscard]] CamResult<bool> restore_shipped_preset(Database& db, const Uuid& id) {
    auto defaults = open_default_library();
    if (!defaults) {
        return std::unexpected(std::move(defaults.error()));
    }
    // The column list comes from the database being repaired, not from the shipped one. The same
    // list, in the same order, drives both the read of the shipped values and the insert, which is
    // what keeps value i with column i.
    auto names = db.prepare("SELECT name FROM pragma_table_info('tool_preset')");
    if (!names) {
        return std::unexpected(std::move(names.error()));
    }
    auto columns = first_column_texts(*names);
    if (!columns) {
        return std::unexpected(std::move(columns.error()));
    }
    const std::string id_text = uuid_text(id);
    auto values = read_library_row_values(*defaults, "tool_preset", *columns, id_text);
    if (!values) {
        return std::unexpected(std::move(values.error()));
    }
    auto record = defaults->prepare(
        "SELECT default_version FROM library_metadata WHERE entity_type = 'preset' AND "
        "entity_id = ?1");
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    if (auto bound = record->bind_text(1, id_text); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto has_record = record->step();
    if (!has_record) {
        return std::unexpected(std::move(has_record.error()));
    }
    // Both the shipped row and its record must exist before anything is written. If either is
    // missing the answer is false and the stored preset stays untouched.
    if (!values->has_value() || !*has_record) {
        return false;
    }
    auto version = record->integer("default_version");
    if (!version) {
        return std::unexpected(std::move(version.error()));
    }

    // The preset row and its record are written inside one savepoint, so they take effect together
    // at the commit. A savepoint, unlike a plain BEGIN, may also be opened while a transaction is
    // already running.
    auto savepoint = Transaction::savepoint(db, "restore_shipped_preset");
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    std::vector<std::string> quoted;
    std::vector<std::string> placeholders;
    // Builds matching lists of names and numbered placeholders. Columns id and name give (\"id\",
    // \"name\") and (?1, ?2). SQL parameters count from 1, hence the i + 1 here and in the binding
    // loop below.
    for (size_t i = 0; i < columns->size(); ++i) {
        quoted.push_back(fmt::format("\"{}\"", (*columns)[i]));
        placeholders.push_back(fmt::format("?{}", i + 1));
    }
    // REPLACE swaps the whole row instead of merging it, and every column of the table is listed,
    // so no value of the failing row survives.
    auto insert = db.prepare(fmt::format("INSERT OR REPLACE INTO tool_preset ({}) VALUES ({})",
                                         fmt::join(quoted, ", "), fmt::join(placeholders, ", ")));
    if (!insert) {
        return std::unexpected(std::move(insert.error()));
    }
    const std::vector<persistence::SqlValue>& row = **values;
    for (size_t i = 0; i < row.size(); ++i) {
        if (auto bound = insert->bind_value(static_cast<int>(i) + 1, row[i]); !bound) {
            return std::unexpected(std::move(bound.error()));
        }
    }
    if (auto done = insert->step(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // The record is rewritten with the origin 'default', the value complete_tool looks for before
    // it restores a preset, and with user_modified cleared, since the row now holds shipped values
    // again.
    auto mark = db.prepare(
        "INSERT OR REPLACE INTO library_metadata (entity_type, entity_id, origin, "
        "default_version, user_modified) VALUES ('preset', ?1, 'default', ?2, 0)");
    if (!mark) {
        return std::unexpected(std::move(mark.error()));
    }
    CamResult<void> bound = mark->bind_text(1, id_text);
    // The second bind runs only if the first one worked, so the single check below covers both. A
    // shipped record without a version is stored as NULL rather than as some number.
    if (bound)
        bound = *version ? mark->bind_integer(2, **version) : mark->bind_null(2);
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    if (auto done = mark->step(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto committed = savepoint->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return true;
}

}  // namespace

// The index is not range checked, so the value must be one of the six named categories. The view
// points at a string literal and stays valid for the whole run of the program.
std::string_view to_string(MaterialCategory category) {
    return kCategoryNames[static_cast<size_t>(category)];
}

// The match is exact and case sensitive: "METAL" is found at index 2 and becomes the category with
// value 2, while "metal" gives nullopt. It is the inverse of to_string.
std::optional<MaterialCategory> parse_material_category(std::string_view text) {
    for (size_t i = 0; i < kCategoryNames.size(); ++i) {
        if (kCategoryNames[i] == text) {
            return static_cast<MaterialCategory>(i);
        }
    }
    return std::nullopt;
}

std::optional<Material> Material::create(Uuid id, std::string name,
                                         std::optional<MaterialCategory> category) {
    // Trimming serves the blank test only. The name is kept as given, so " Oak " keeps its spaces
    // while a name of white space alone is refused.
    if (lib_base::unicode::trim_white_space(name).empty()) {
        return std::nullopt;
    }
    return Material{id, std::move(name), category};
}

// Has three outcomes: an error when the column cannot be read or its text is no id, an empty
// optional for NULL, and the parsed id. Callers decide what NULL means: id_or_new makes a new id,
// and the link readers skip the row.
CamResult<std::optional<Uuid>> read_uuid_column(const RowReader& row, std::string_view column) {
    auto text = row.text(column);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (!*text) {
        return std::optional<Uuid>();
    }
    auto id = Uuid::parse(**text);
    if (!id) {
        return std::unexpected(
            CamError::storage(fmt::format("Bad id in {}: {}", column, id.error())));
    }
    return std::optional<Uuid>(*id);
}

CamResult<project::Machine> machine_from_row(const RowReader& row) {
    auto id = id_or_new(row);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    return project::read_machine_columns(row, *id);
}

CamResult<std::shared_ptr<tool::ToolPreset>> preset_from_row(const RowReader& row) {
    auto id = id_or_new(row);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    auto tool_id = read_uuid_column(row, "tool_id");
    if (!tool_id) {
        return std::unexpected(std::move(tool_id.error()));
    }
    return tool::read_tool_preset_columns(row, *id, *tool_id);
}

// Stricter than the other row readers: a material without an id is an error and gets no new one.
// The category may be NULL, but a text outside the known names fails the row instead of being read
// as no category or as OTHER.
CamResult<Material> material_from_row(const RowReader& row) {
    auto id_text = persistence::read_required_text_column(row, "id");
    if (!id_text) {
        return std::unexpected(std::move(id_text.error()));
    }
    auto id = Uuid::parse(*id_text);
    if (!id) {
        return std::unexpected(CamError::storage(fmt::format("Bad material id: {}", id.error())));
    }
    auto category_text = row.text("category");
    if (!category_text) {
        return std::unexpected(std::move(category_text.error()));
    }
    std::optional<MaterialCategory> category;
    if (*category_text) {
        category = parse_material_category(**category_text);
        if (!category) {
            return std::unexpected(
                CamError::storage(fmt::format("Unknown material category: {}", **category_text)));
        }
    }
    auto name = persistence::read_required_text_column(row, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto material = Material::create(*id, std::move(*name), category);
    if (!material) {
        return std::unexpected(CamError::storage("Bad material: name must not be blank"));
    }
    return std::move(*material);
}

CamResult<std::shared_ptr<tool::Tool>> tool_from_row(const RowReader& row) {
    auto id = id_or_new(row);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    return tool::read_tool_columns(row, *id);
}

// Tries the user's chosen default machine first, then the shipped router. The answer is empty when
// neither has a row in the library.
CamResult<std::optional<project::Machine>> library_new_project_machine(Database& db) {
    auto chosen = get_default_machine(db);
    if (!chosen) {
        return std::unexpected(std::move(chosen.error()));
    }
    if (*chosen) {
        auto machine = library_machine_by_id(db, **chosen);
        // An error and a found machine both end the search here. Only a chosen id whose row no
        // longer exists goes on to the shipped router.
        if (!machine || *machine) {
            return machine;
        }
    }
    const auto router = Uuid::parse(kShippedRouterId);
    if (!router) {
        return std::optional<project::Machine>();
    }
    return library_machine_by_id(db, *router);
}

CamResult<std::optional<project::Machine>> library_machine_by_id(Database& db, const Uuid& id) {
    auto stmt = db.prepare("SELECT * FROM machine WHERE id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, uuid_text(id)); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::optional<project::Machine>();
    }
    auto machine = machine_from_row(*stmt);
    if (!machine) {
        return std::unexpected(std::move(machine.error()));
    }
    return std::optional<project::Machine>(std::move(*machine));
}

// Gives the preset with its tool attached where the library has that tool. The preset comes back
// just as stored, without its feed being reconciled, when it names no tool or its tool has no row.
CamResult<std::shared_ptr<tool::ToolPreset>> library_preset_by_id(Database& db, const Uuid& id) {
    auto stored = stored_preset_by_id(db, id);
    // Covers three cases in an order that matters: a failed read, no such preset, and a preset
    // without a tool id. Each test makes the next dereference valid.
    if (!stored || !*stored || !(*stored)->tool_id()) {
        return stored;
    }
    const tool::ToolPreset& preset = **stored;
    auto found = tool_with_origins_by_id(db, *preset.tool_id());
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return stored;  // the library lacks the preset's tool
    }
    // The tool is handed over at creation, so a second preset is built with the same id, name and
    // tool id, and the stored fields are copied into it. The copy must come before the reconciling
    // step, which works on those fields together with the tool's flutes.
    auto with_tool = tool::ToolPreset::create(preset.id(), preset.name(), preset.tool_id(), *found,
                                              std::nullopt);
    with_tool->set_fields(preset.fields());
    with_tool->reconcile_feed_with_chipload((*found)->flutes());
    return with_tool;
}

CamResult<std::vector<std::shared_ptr<tool::ToolPreset>>> library_presets_of_tool(
    Database& db, const Uuid& tool_id) {
    auto stmt = db.prepare("SELECT * FROM tool_preset WHERE tool_id = ?1 ORDER BY name");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, uuid_text(tool_id)); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    // One unreadable preset fails the whole list. Values are not checked here, so presets that
    // complete_tool would leave out are still returned.
    return read_all<std::shared_ptr<tool::ToolPreset>>(*stmt, preset_from_row);
}

CamResult<std::vector<Uuid>> read_tool_link_ids(Database& db, std::string_view table,
                                                std::string_view column, const Uuid& tool_id) {
    // Only the two link tables of a tool, never outside text.
    const bool known = (table == "tool_origin_id" && column == "origin_id") ||
                       (table == "tool_machine" && column == "machine_id");
    // Table and column names cannot be bound as SQL parameters and go into the query as text, so
    // only these two exact pairs are let through. A valid table paired with the other table's
    // column is refused as well.
    if (!known) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("Not a tool link table: {}.{}", table, column)));
    }
    auto stmt = db.prepare(fmt::format("SELECT {} FROM {} WHERE tool_id = ?1", column, table));
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, uuid_text(tool_id)); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    std::vector<Uuid> ids;
    while (true) {
        auto more = stmt->step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return ids;
        }
        auto id = read_uuid_column(*stmt, column);
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        // A link row whose id is NULL is skipped, whereas one with malformed text has already
        // ended the read with an error.
        if (*id) {
            ids.push_back(**id);
        }
    }
}

namespace {

// What completes one tool: its link ids and its presets in name order.
struct ToolDetails {
    // Keep the order of these members: load_library_tools fills them by position, and as origins
    // and machines have the same type, swapping them would still compile.
    std::vector<Uuid> origins;
    std::vector<Uuid> machines;
    std::vector<std::shared_ptr<tool::ToolPreset>> presets;
};

// The ids of one link table's rows (`column` read as read_tool_link_ids
// reads it), by the tool id text they are stored under, in the key's order,
// for the tools in `wanted` only: the rows of no loaded tool are not read.
[[nodiscard]] CamResult<std::unordered_map<std::string, std::vector<Uuid>>> link_ids_by_tool(
    Database& db, std::string_view table, std::string_view column,
    const std::unordered_set<std::string>& wanted) {
    // Table and column come from load_library_tools only.
    auto stmt = db.prepare(fmt::format(
        "SELECT tool_id, {0} FROM {1} WHERE typeof(tool_id) = 'text' ORDER BY tool_id, {0}", column,
        table));
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    // Tools without link rows get no key at all. With rows A-1, A-2 and B-1 and only A wanted, the
    // map holds A with 1 and 2 and nothing for B.
    std::unordered_map<std::string, std::vector<Uuid>> ids;
    while (true) {
        auto more = stmt->step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return ids;
        }
        auto tool_id = stmt->text("tool_id");
        if (!tool_id) {
            return std::unexpected(std::move(tool_id.error()));
        }
        // The test comes before the linked id is parsed, so a malformed id on a row of an unwanted
        // tool cannot fail the load. The match is on the exact text, so a tool id must be stored
        // the way uuid_text writes it.
        if (!*tool_id || !wanted.contains(**tool_id)) {
            continue;
        }
        auto id = read_uuid_column(*stmt, column);
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        if (*id) {
            ids[**tool_id].push_back(**id);
        }
    }
}

// Every preset of the tools in `wanted`, by tool id text, in name order.
[[nodiscard]] CamResult<
    std::unordered_map<std::string, std::vector<std::shared_ptr<tool::ToolPreset>>>>
presets_by_tool(Database& db, const std::unordered_set<std::string>& wanted) {
    // The typeof filter drops presets with a NULL tool id, as well as ids stored as another type.
    // Sorting by name within each tool gives the same order as library_presets_of_tool.
    auto stmt = db.prepare(
        "SELECT * FROM tool_preset WHERE typeof(tool_id) = 'text' ORDER BY tool_id, name");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    std::unordered_map<std::string, std::vector<std::shared_ptr<tool::ToolPreset>>> presets;
    while (true) {
        auto more = stmt->step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return presets;
        }
        auto tool_id = stmt->text("tool_id");
        if (!tool_id) {
            return std::unexpected(std::move(tool_id.error()));
        }
        if (!*tool_id || !wanted.contains(**tool_id)) {
            continue;
        }
        // The preset is converted only once its tool is known to be wanted, so a bad row fails the
        // load only when it belongs to one of those tools.
        auto preset = preset_from_row(*stmt);
        if (!preset) {
            return std::unexpected(std::move(preset.error()));
        }
        presets[**tool_id].push_back(std::move(*preset));
    }
}

// The details of one tool, read by its own queries.
[[nodiscard]] CamResult<ToolDetails> read_tool_details(Database& db, const Uuid& tool_id) {
    // Used where rows fetched in bulk cannot be relied on any more, and for loading a single tool.
    // Both link reads and the preset read must succeed, or no details are returned.
    ToolDetails details;
    auto origins = read_tool_link_ids(db, "tool_origin_id", "origin_id", tool_id);
    if (!origins) {
        return std::unexpected(std::move(origins.error()));
    }
    details.origins = std::move(*origins);
    auto machines = read_tool_link_ids(db, "tool_machine", "machine_id", tool_id);
    if (!machines) {
        return std::unexpected(std::move(machines.error()));
    }
    details.machines = std::move(*machines);
    auto presets = library_presets_of_tool(db, tool_id);
    if (!presets) {
        return std::unexpected(std::move(presets.error()));
    }
    details.presets = std::move(*presets);
    return details;
}

// The tool completed with its details: each preset's feed and chip load
// completed, then checked; a shipped preset that fails is restored, any
// other left out with its issues among the warnings. Answers whether a
// shipped preset was restored (which runs every seed section again, so
// rows read before may be stale).
[[nodiscard]] CamResult<bool> complete_tool(LibraryLoad& load, tool::Tool& tool,
                                            ToolDetails details) {
    // The tool is changed in place from here on. If a later step fails, the ids and presets
    // already added stay on it, so a caller should not use the tool after an error.
    for (const Uuid& id : details.origins) {
        tool.add_origin_id(id);
    }
    for (const Uuid& id : details.machines) {
        tool.add_machine_id(id);
    }
    bool restored_any = false;
    for (const auto& preset : details.presets) {
        // Must run before the check, which would otherwise judge the preset without the values
        // this step can complete.
        preset->reconcile_feed_with_chipload(tool.flutes());
        const auto issues = check::missing_values(*preset, &tool);
        // A preset without critical issues is kept, and its lesser issues are dropped here: they
        // do not reach the warnings.
        if (!has_critical(issues)) {
            tool.add_preset(preset);
            continue;
        }
        auto origin = library_item_origin(load.db, "preset", preset->id());
        if (!origin) {
            return std::unexpected(std::move(origin.error()));
        }
        // A preset with no recorded origin compares unequal too, so only one marked 'default' is
        // ever overwritten with shipped data.
        if (*origin == std::optional<std::string>("default")) {
            auto restored = restore_shipped_preset(load.db, preset->id());
            if (!restored) {
                return std::unexpected(std::move(restored.error()));
            }
            // Set as soon as the database was changed, even if the restored preset then fails its
            // own check and is left out.
            restored_any = restored_any || *restored;
            if (*restored) {
                // The preset in hand still holds the failing values, so the row is read again and
                // goes through the same reconcile and check as the first one.
                auto back = stored_preset_by_id(load.db, preset->id());
                if (!back) {
                    return std::unexpected(std::move(back.error()));
                }
                if (*back) {
                    (*back)->reconcile_feed_with_chipload(tool.flutes());
                    if (!has_critical(check::missing_values(**back, &tool))) {
                        tool.add_preset(*back);
                        continue;
                    }
                }
            }
        }
        // Reached by presets that are not shipped, that the shipped data no longer holds, or that
        // fail even after a restore. The issues listed are those of the row as first loaded, not
        // those of the restored one.
        load.warnings.insert(load.warnings.end(), issues.begin(), issues.end());
    }
    return restored_any;
}

// Moves the rows out and leaves the key behind with a moved-from vector, so each key is meant to
// be taken once. An absent key gives an empty vector.
template <typename T>
std::vector<T> take(std::unordered_map<std::string, std::vector<T>>& rows, const std::string& key) {
    const auto found = rows.find(key);
    return found == rows.end() ? std::vector<T>() : std::move(found->second);
}

}  // namespace

// Answers one list for each requested id, in the order of the request. For the ids A, B, A where B
// has no presets, the result has three entries: A's presets, an empty list, and A's presets again.
CamResult<std::vector<std::vector<std::shared_ptr<tool::ToolPreset>>>> library_presets_of_tools(
    Database& db, std::span<const Uuid> tool_ids) {
    std::unordered_set<std::string> ids;
    for (const Uuid& id : tool_ids) {
        ids.insert(uuid_text(id));
    }
    auto presets = presets_by_tool(db, ids);
    if (!presets) {
        return std::unexpected(std::move(presets.error()));
    }
    std::vector<std::vector<std::shared_ptr<tool::ToolPreset>>> out;
    out.reserve(tool_ids.size());
    for (const Uuid& id : tool_ids) {
        const auto found = presets->find(uuid_text(id));
        // Copied and not moved, because an id may occur twice in the request. The copies share the
        // same preset objects, so a change through one list shows in the other.
        out.push_back(found == presets->end() ? std::vector<std::shared_ptr<tool::ToolPreset>>()
                                              : found->second);
    }
    return out;
}

CamResult<std::vector<std::shared_ptr<tool::Tool>>> load_library_tools(LibraryLoad& load) {
    auto stmt = load.db.prepare("SELECT * FROM tool ORDER BY name");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    // All tool rows are read before any detail, since their ids decide which link and preset rows
    // are kept. A single unreadable tool row fails the whole load.
    auto tools = read_all<std::shared_ptr<tool::Tool>>(*stmt, tool_from_row);
    if (!tools) {
        return tools;
    }
    // The details of every tool in one query per table, not one per tool:
    // the preset table has no index on its tool, so a query per tool would
    // scan it once for each.
    std::unordered_set<std::string> ids;
    for (const auto& t : *tools) {
        ids.insert(uuid_text(t->id()));
    }
    auto origins = link_ids_by_tool(load.db, "tool_origin_id", "origin_id", ids);
    if (!origins) {
        return std::unexpected(std::move(origins.error()));
    }
    auto machines = link_ids_by_tool(load.db, "tool_machine", "machine_id", ids);
    if (!machines) {
        return std::unexpected(std::move(machines.error()));
    }
    auto presets = presets_by_tool(load.db, ids);
    if (!presets) {
        return std::unexpected(std::move(presets.error()));
    }
    bool stale = false;
    for (const auto& t : *tools) {
        const std::string id = uuid_text(t->id());
        ToolDetails details;
        // Once a restore has happened, every later tool is read by its own queries and the maps
        // are left alone. If the second of four tools restores a preset, the first two use the
        // maps and the last two are read afresh.
        if (stale) {
            auto read = read_tool_details(load.db, t->id());
            if (!read) {
                return std::unexpected(std::move(read.error()));
            }
            details = std::move(*read);
        } else {
            details = {take(*origins, id), take(*machines, id), take(*presets, id)};
        }
        // Works on the shared tool object itself, so the list returned at the end already holds
        // the completed tools.
        auto restored = complete_tool(load, *t, std::move(details));
        if (!restored) {
            return std::unexpected(std::move(restored.error()));
        }
        // A restore runs every seed section again, which may bring back
        // rows of the tools still to come.
        stale = stale || *restored;
    }
    return tools;
}

// Completes one tool that the caller has already loaded, by the same rules as the bulk load,
// restores and warnings included. Whether a preset was restored is not passed on, so a caller
// holding other library rows gets no sign that they may be stale.
CamResult<void> load_library_tool_details(LibraryLoad& load, tool::Tool& tool) {
    auto details = read_tool_details(load.db, tool.id());
    if (!details) {
        return std::unexpected(std::move(details.error()));
    }
    auto completed = complete_tool(load, tool, std::move(*details));
    if (!completed) {
        return std::unexpected(std::move(completed.error()));
    }
    return {};
}

}  // namespace rid_uri::library
