/*
 * Keeps the records beside the library's rows: where an item came from and whether the user
 * changed it, which machine is the default, and which machines are turned on. Saving a preset
 * checks it, writes its row and then updates its origin record, with both writes inside one
 * savepoint. The default machine and the enabled set depend on each other: a machine must be on
 * before it can become the default, and turning off the default clears it. Failures travel back to
 * the caller as the error half of CamResult.
 */
#include "rid_uri/library/bookkeeping.hpp"

#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <lib_base/unicode.hpp>

#include "rid_uri/check/missing_values.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/tool/tool_row_writers.hpp"

namespace rid_uri::library {
namespace {

using persistence::Statement;
using persistence::Transaction;

// The default machine is one row of library_version under this key. Reading, writing and clearing
// go through the same constant; with another text, a choice already stored in a library would no
// longer be found.
constexpr std::string_view kDefaultMachineKey = "default_machine";

// Steps a statement that answers no rows.
[[nodiscard]] CamResult<void> run(Statement& stmt) {
    auto done = stmt.step();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// The SQL passed in must use ?1 for the entity type and ?2 for the id, since the binding order is
// fixed here. The second bind runs only if the first worked, so the first error is the one
// returned.
[[nodiscard]] CamResult<void> run_with_entity(Database& db, std::string_view sql,
                                              std::string_view entity_type, const Uuid& id) {
    auto stmt = db.prepare_cached(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    CamResult<void> bound = (*stmt)->bind_text(1, entity_type);
    if (bound)
        bound = bind_uuid(**stmt, 2, id);
    if (!bound) {
        return bound;
    }
    return run(**stmt);
}

// Issues below Critical are left out, so an empty result tells save_library_preset that nothing
// blocks the save. Two critical issues "a" and "b" with a milder one between them give "a; b".
std::string joined_issue_messages(const std::vector<check::ValidationIssue>& issues) {
    std::string out;
    for (const check::ValidationIssue& issue : issues) {
        if (issue.severity != check::Severity::Critical) {
            continue;
        }
        if (!out.empty()) {
            out += "; ";
        }
        out += issue.message;
    }
    return out;
}

// The id goes in as text through uuid_text, the same form bind_uuid uses for the metadata record,
// so the two can be matched. A preset without a tool passes std::monostate as its tool id, not an
// empty text.
[[nodiscard]] CamResult<void> write_preset_row(Database& db, const tool::ToolPreset& preset) {
    return persistence::run_cached(
        db, tool::tool_preset_row_statement(
                preset, persistence::SqlValue(uuid_text(preset.id())),
                preset.tool_id() ? persistence::SqlValue(uuid_text(*preset.tool_id()))
                                 : persistence::SqlValue(std::monostate{})));
}

}  // namespace

// Has three outcomes: an error, an empty optional when the item has no metadata record, or the
// stored origin. The schema declares origin NOT NULL, so an empty optional can be read as "no
// record".
CamResult<std::optional<std::string>> library_item_origin(Database& db,
                                                          std::string_view entity_type,
                                                          const Uuid& id) {
    auto stmt = db.prepare_cached(
        "SELECT origin FROM library_metadata WHERE "
        "entity_type = ?1 AND entity_id = ?2");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    CamResult<void> bound = (*stmt)->bind_text(1, entity_type);
    if (bound)
        bound = bind_uuid(**stmt, 2, id);
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = (*stmt)->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::optional<std::string>();
    }
    return (*stmt)->text("origin");
}

// What happens depends on the current record. An item without one is recorded as 'user' with the
// flag at 0. An item of origin "default" gets user_modified = 1, which stays 1 on later saves. Any
// other origin is left alone, since the flag marks changes to shipped rows. So a new preset saved
// twice ends as 'user', 0, and a shipped one as 'default', 1.
CamResult<void> mark_library_item_modified(Database& db, std::string_view entity_type,
                                           const Uuid& id) {
    auto origin = library_item_origin(db, entity_type, id);
    if (!origin) {
        return std::unexpected(std::move(origin.error()));
    }
    if (!origin->has_value()) {
        return run_with_entity(db,
                               "INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, "
                               "origin, user_modified) VALUES (?1, ?2, 'user', 0)",
                               entity_type, id);
    }
    if (**origin == "default") {
        return run_with_entity(db,
                               "UPDATE library_metadata SET user_modified = 1 "
                               "WHERE entity_type = ?1 AND entity_id = ?2",
                               entity_type, id);
    }
    return {};
}

// library_metadata has no foreign key to the item tables, so deleting an item does not remove its
// record by cascade; this call does. An item without a record is no error: the DELETE then matches
// nothing.
CamResult<void> delete_library_metadata(Database& db, std::string_view entity_type,
                                        const Uuid& id) {
    return run_with_entity(db,
                           "DELETE FROM library_metadata WHERE entity_type = ?1 AND entity_id = ?2",
                           entity_type, id);
}

// An empty result stands for two cases: no row under the key, or a stored text that does not parse
// as a Uuid. The second is not reported as an error. Whether the machine is enabled is not checked
// here; set_default_machine checks that when it stores the id.
CamResult<std::optional<Uuid>> get_default_machine(Database& db) {
    auto stmt = db.prepare("SELECT value FROM library_version WHERE key = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, kDefaultMachineKey); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::optional<Uuid>();
    }
    auto value = stmt->text("value");
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    const std::string text = value->value_or("");
    auto id = Uuid::parse(lib_base::unicode::trim_white_space(text));
    if (!id) {
        return std::optional<Uuid>();
    }
    return std::optional<Uuid>(*id);
}

// An empty id deletes the row, since library_version.value is NOT NULL and cannot hold "none". For
// a real id, INSERT OR REPLACE relies on key being the primary key, so a new choice takes the
// place of the old one.
CamResult<void> set_default_machine(Database& db, const std::optional<Uuid>& id) {
    if (!id) {
        auto stmt = db.prepare("DELETE FROM library_version WHERE key = ?1");
        if (!stmt) {
            return std::unexpected(std::move(stmt.error()));
        }
        if (auto bound = stmt->bind_text(1, kDefaultMachineKey); !bound) {
            return bound;
        }
        return run(*stmt);
    }
    // Checked before the write, so a refused machine leaves the earlier default in place.
    auto enabled = machine_is_enabled(db, *id);
    if (!enabled) {
        return std::unexpected(std::move(enabled.error()));
    }
    if (!*enabled) {
        return std::unexpected(CamError::invalid_argument("the default machine must be enabled"));
    }
    auto stmt = db.prepare("INSERT OR REPLACE INTO library_version (key, value) VALUES (?1, ?2)");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    CamResult<void> bound = stmt->bind_text(1, kDefaultMachineKey);
    if (bound)
        bound = bind_uuid(*stmt, 2, id);
    if (!bound) {
        return bound;
    }
    return run(*stmt);
}

// The presence of a row is the answer: step() yields true when one is found. An unknown id
// therefore reads the same as a machine that is off.
CamResult<bool> machine_is_enabled(Database& db, const Uuid& machine_id) {
    auto stmt = db.prepare("SELECT 1 FROM machine_enabled WHERE machine_id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = bind_uuid(*stmt, 1, machine_id); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return stmt->step();
}

// Repeating a call is harmless: OR IGNORE skips a machine that is already on, and deleting an
// absent row changes nothing.
CamResult<void> set_machine_enabled(Database& db, const Uuid& machine_id, bool on) {
    auto stmt = db.prepare(on ? "INSERT OR IGNORE INTO machine_enabled (machine_id) VALUES (?1)"
                              : "DELETE FROM machine_enabled WHERE machine_id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = bind_uuid(*stmt, 1, machine_id); !bound) {
        return bound;
    }
    // Turning a machine on ends here, as does a failed write; only a successful switch-off goes on
    // to look at the default.
    if (auto done = run(*stmt); !done || on) {
        return done;
    }
    // A machine that is off cannot stay the default.
    auto current = get_default_machine(db);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    // An empty optional never equals a Uuid, so with no default set nothing is cleared.
    if (*current == machine_id) {
        return set_default_machine(db, std::nullopt);
    }
    return {};
}

// The check comes before the savepoint, so a preset with critical issues is refused without
// touching the database. The messages are joined, so the caller sees every blocking issue at once.
CamResult<void> save_library_preset(Database& db, const tool::ToolPreset& preset) {
    const auto issues = check::missing_values(preset, nullptr);
    if (const std::string messages = joined_issue_messages(issues); !messages.empty()) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Cannot save preset '{}': {}", preset.name(), messages)));
    }
    // The row and its record together: a failed record leaves no row behind.
    auto savepoint = Transaction::savepoint(db, "save_library_preset");
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    if (auto written = write_preset_row(db, preset); !written) {
        return written;
    }
    // The record is keyed by the type "preset", not by the table name tool_preset;
    // reset_library_item looks it up under the same word.
    if (auto marked = mark_library_item_modified(db, "preset", preset.id()); !marked) {
        return marked;
    }
    // Neither write is kept before this call; the early returns above leave the savepoint
    // uncommitted.
    return savepoint->commit();
}

}  // namespace rid_uri::library
