/*
 * Puts a shipped library item back to its shipped values. The reset builds a default library in
 * memory, reads the item's row from it and writes those values over the user's row, then replaces
 * a tool's links and clears the modified flag. Everything written to the user's database sits in
 * one savepoint. Table and column names cannot be bound as parameters, so they are quoted and
 * placed in the SQL text, while values are bound.
 */
#include "rid_uri/library/reset.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"

namespace rid_uri::library {
namespace {

using persistence::Statement;

// The only tables a reset writes, by entity type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kEntityTables = {{
    {"tool", "tool"},
    {"machine", "machine"},
    {"material", "material"},
    {"preset", "tool_preset"},
}};

// The only link tables of a tool, with their second column.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kToolLinks = {{
    {"tool_origin_id", "origin_id"},
    {"tool_machine", "machine_id"},
}};

// An identifier as SQL writes it: in double quotes, inner quotes doubled.
std::string sql_identifier(std::string_view name) {
    // The name a"b becomes "a""b".
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

[[nodiscard]] CamResult<void> run(Statement& stmt) {
    auto done = stmt.step();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// The user's library's own columns of a table, but its id.
[[nodiscard]] CamResult<std::vector<std::string>> columns_without_id(Database& db,
                                                                     std::string_view table) {
    auto stmt = db.prepare("SELECT name FROM pragma_table_info(?1)");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, table); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto names = first_column_texts(*stmt);
    if (!names) {
        return names;
    }
    // The id is the key of the later lookup and update, so it must not be among the columns that
    // are overwritten.
    std::erase(*names, "id");
    return names;
}

}  // namespace

// The values come back in the order of columns, and reset_library_item binds them by that
// position. An empty optional means that no row has this id. The list must hold at least one
// column, or the SELECT has nothing to select and does not prepare.
CamResult<std::optional<std::vector<SqlValue>>> read_library_row_values(
    Database& db, std::string_view table, const std::vector<std::string>& columns,
    std::string_view id) {
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const std::string& column : columns) {
        names.push_back(sql_identifier(column));
    }
    auto stmt = db.prepare(fmt::format("SELECT {} FROM {} WHERE id = ?1", fmt::join(names, ", "),
                                       sql_identifier(table)));
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, id); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::optional<std::vector<SqlValue>>();
    }
    std::vector<SqlValue> values;
    values.reserve(columns.size());
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        auto value = stmt->value_at(i);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        values.push_back(std::move(*value));
    }
    return std::optional<std::vector<SqlValue>>(std::move(values));
}

// Expects names that are already quoted, since they go into the SQL as they are. Parameters count
// from 1: two columns take ?1 and ?2, which leaves ?3 free for the caller's WHERE clause.
std::vector<std::string> sql_assignments(const std::vector<std::string>& columns) {
    std::vector<std::string> out;
    out.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        out.push_back(fmt::format("{} = ?{}", columns[i], i + 1));
    }
    return out;
}

// Steps the statement to its end, so parameters must be bound beforehand. No rows give an empty
// list.
CamResult<std::vector<std::string>> first_column_texts(Statement& stmt) {
    std::vector<std::string> texts;
    while (true) {
        auto row = stmt.step();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            return texts;
        }
        auto value = stmt.value_at(0);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // A value of another type, NULL included, ends the read with an error and is not
        // converted.
        auto* text = std::get_if<std::string>(&*value);
        if (text == nullptr) {
            return std::unexpected(CamError::storage("Invalid column type at index: 0: not text"));
        }
        texts.push_back(std::move(*text));
    }
}

// Makes the destination's links for one tool equal to the source's: links the user added go, and
// if the source has none, none remain. The delete and the inserts are separate statements without
// a transaction of their own, so the caller supplies one, as reset_library_item does with its
// savepoint.
CamResult<void> copy_tool_links(Database& destination, Database& source, std::string_view table,
                                std::string_view column, std::string_view tool_id) {
    auto select = source.prepare(fmt::format("SELECT {} FROM {} WHERE tool_id = ?1",
                                             sql_identifier(column), sql_identifier(table)));
    if (!select) {
        return std::unexpected(std::move(select.error()));
    }
    if (auto bound = select->bind_text(1, tool_id); !bound) {
        return bound;
    }
    // The source is read to its end before anything is deleted, so a failed read leaves the
    // destination's links as they were.
    auto linked = first_column_texts(*select);
    if (!linked) {
        return std::unexpected(std::move(linked.error()));
    }

    auto remove = destination.prepare(
        fmt::format("DELETE FROM {} WHERE tool_id = ?1", sql_identifier(table)));
    if (!remove) {
        return std::unexpected(std::move(remove.error()));
    }
    if (auto bound = remove->bind_text(1, tool_id); !bound) {
        return bound;
    }
    if (auto done = run(*remove); !done) {
        return done;
    }
    auto insert =
        destination.prepare(fmt::format("INSERT OR IGNORE INTO {} (tool_id, {}) VALUES (?1, ?2)",
                                        sql_identifier(table), sql_identifier(column)));
    if (!insert) {
        return std::unexpected(std::move(insert.error()));
    }
    for (const std::string& other : *linked) {
        // One prepared statement serves all the links. SQLite refuses new bindings on a statement
        // that has been stepped until it is reset, so the reset comes first in each round.
        CamResult<void> bound = insert->reset();
        if (bound)
            bound = insert->bind_text(1, tool_id);
        if (bound)
            bound = insert->bind_text(2, other);
        if (bound)
            bound = run(*insert);
        if (!bound) {
            return bound;
        }
    }
    return {};
}

// Overwrites the row in place. Deleting and inserting a tool again would take its presets along by
// cascade.
CamResult<void> reset_library_item(Database& db, std::string_view entity_type, const Uuid& id) {
    const auto entry = std::find_if(kEntityTables.begin(), kEntityTables.end(),
                                    [&](const auto& e) { return e.first == entity_type; });
    if (entry == kEntityTables.end()) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("Unknown library item type: {}", entity_type)));
    }
    // The two names differ for presets: the metadata is keyed by "preset", while the row lives in
    // tool_preset. Row queries below use table, metadata queries use entity_type.
    const std::string_view table = entry->second;
    auto origin = library_item_origin(db, entity_type, id);
    if (!origin) {
        return std::unexpected(std::move(origin.error()));
    }
    // An item without a metadata record is refused too, because the empty fallback is not
    // "default".
    if (origin->value_or("") != "default") {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Only a default library item can be reset: {} {}", entity_type, uuid_text(id))));
    }

    // All of it or nothing: a half-reset item would mix the user's values
    // with the shipped ones.
    auto savepoint = persistence::Transaction::savepoint(db, "reset_library_item");
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    auto defaults = open_default_library();
    if (!defaults) {
        return std::unexpected(std::move(defaults.error()));
    }
    // The column list comes from the user's database and is then used to read the default one,
    // which works because both have run the same migrations.
    auto columns = columns_without_id(db, table);
    if (!columns) {
        return std::unexpected(std::move(columns.error()));
    }
    const std::string id_text = uuid_text(id);
    auto values = read_library_row_values(*defaults, table, *columns, id_text);
    if (!values) {
        return std::unexpected(std::move(values.error()));
    }
    if (values->has_value()) {
        std::vector<std::string> names;
        for (const std::string& column : *columns) {
            names.push_back(sql_identifier(column));
        }
        // The id takes the number after the last column: with three columns the SET part uses ?1
        // to ?3 and the WHERE clause ?4. The binds below follow the same count.
        auto update =
            db.prepare(fmt::format("UPDATE {} SET {} WHERE id = ?{}", sql_identifier(table),
                                   fmt::join(sql_assignments(names), ", "), columns->size() + 1));
        if (!update) {
            return std::unexpected(std::move(update.error()));
        }
        const std::vector<SqlValue>& row = **values;
        for (size_t i = 0; i < row.size(); ++i) {
            if (auto bound = update->bind_value(static_cast<int>(i) + 1, row[i]); !bound) {
                return bound;
            }
        }
        if (auto bound = update->bind_text(static_cast<int>(row.size()) + 1, id_text); !bound) {
            return bound;
        }
        if (auto done = run(*update); !done) {
            return done;
        }
    }
    // Of the types in kEntityTables, only tools have link tables listed for copying.
    if (entity_type == "tool") {
        for (const auto& [link_table, link_column] : kToolLinks) {
            if (auto copied = copy_tool_links(db, *defaults, link_table, link_column, id_text);
                !copied) {
                return copied;
            }
        }
    }
    // The origin stays "default", so the next edit can set the flag again through
    // mark_library_item_modified, and the item can be reset again.
    auto clear = db.prepare(
        "UPDATE library_metadata SET user_modified = 0 WHERE "
        "entity_type = ?1 AND entity_id = ?2");
    if (!clear) {
        return std::unexpected(std::move(clear.error()));
    }
    CamResult<void> bound = clear->bind_text(1, entity_type);
    if (bound)
        bound = clear->bind_text(2, id_text);
    if (bound)
        bound = run(*clear);
    if (!bound) {
        return bound;
    }
    return savepoint->commit();
}

}  // namespace rid_uri::library
