/*
 * Writes one tool to the library database as a unit: its row, its two sets of links, its presets
 * and a modified mark. save_library_tool runs these steps in order inside a savepoint and passes
 * the first error to the caller. replace_tool_links has no transaction of its own, so it relies on
 * its caller's savepoint to keep the delete and the inserts together.
 */
#include "rid_uri/library/tool_save.hpp"

#include <optional>

#include <fmt/format.h>

#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "rid_uri/tool/tool_row_writers.hpp"

namespace rid_uri::library {
namespace {

using persistence::Database;
using persistence::Transaction;
using Value = persistence::SqlValue;

using Row = persistence::SqlStatement;

// Every text prepared once per connection: an import saves thousands of
// tools with the same few.
[[nodiscard]] CamResult<void> run(Database& db, const Row& row) {
    return persistence::run_cached(db, row);
}

}  // namespace

// SQL parameters can stand for values but not for table or column names, so both names are
// formatted into the text and must match a fixed pair first.
CamResult<void> replace_tool_links(Database& db, std::string_view table, std::string_view column,
                                   std::string_view tool_id,
                                   const std::vector<lib_base::Uuid>& ids) {
    // Only the two link tables of a tool, never outside text.
    const bool known = (table == "tool_origin_id" && column == "origin_id") ||
                       (table == "tool_machine" && column == "machine_id");
    if (!known) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("Not a tool link table: {}.{}", table, column)));
    }
    // Clearing the old links first makes the given ids the whole set, so an empty list leaves the
    // tool with none.
    if (auto removed = run(db, Row{fmt::format("DELETE FROM {} WHERE tool_id = ?1", table),
                                   {Value(std::string(tool_id))}});
        !removed) {
        return removed;
    }
    const std::string insert =
        fmt::format("INSERT OR IGNORE INTO {} (tool_id, {}) VALUES (?1, ?2)", table, column);
    for (const lib_base::Uuid& id : ids) {
        if (auto added = run(db, Row{insert, {Value(std::string(tool_id)), Value(uuid_text(id))}});
            !added) {
            return added;
        }
    }
    return {};
}

CamResult<void> save_library_tool(Database& db, const tool::Tool& tool) {
    const tool::Bookkeeping book = tool.bookkeeping();
    const std::string id = uuid_text(tool.meta().id());
    // Built before the savepoint opens, so a tool that cannot be turned into a row fails with
    // nothing written.
    auto row = tool::tool_row_statement(tool, Value(id));
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    auto savepoint = Transaction::savepoint(db, "save_library_tool");
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    if (auto written = run(db, *row); !written) {
        return written;
    }
    if (auto links = replace_tool_links(db, "tool_origin_id", "origin_id", id, book.origin_ids);
        !links) {
        return links;
    }
    if (auto links = replace_tool_links(db, "tool_machine", "machine_id", id, book.machine_ids);
        !links) {
        return links;
    }
    for (const auto& preset : tool.presets()) {
        if (auto saved = save_library_preset(db, *preset); !saved) {
            return saved;
        }
    }
    if (auto marked = mark_library_item_modified(db, "tool", tool.meta().id()); !marked) {
        return marked;
    }
    // Only this call commits the savepoint; each earlier return leaves it uncommitted.
    return savepoint->commit();
}

}  // namespace rid_uri::library
