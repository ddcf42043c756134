#pragma once
// Writers of stored tool and tool preset rows. The statement builders are
// shared by the project file (integer ids through its uuid map) and the
// library (ids as UUID text); the writers emit a project file's rows through
// a statement runner and never read the file.

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::tool {

// The tool's row as an insert-or-update of its kind's columns only (laser,
// drag engraver, or a cutter by its stored kind word), `id` bound to ?1;
// columns outside the kind's shape keep their stored values.
[[nodiscard]] CamResult<persistence::SqlStatement> tool_row_statement(const Tool& tool,
                                                                      persistence::SqlValue id);

// The preset's whole row ("INSERT OR REPLACE", 31 values) with the given id
// values.
persistence::SqlStatement tool_preset_row_statement(const ToolPreset& preset,
                                                    persistence::SqlValue id,
                                                    persistence::SqlValue tool_id);

// One statement. A preset without a tool is refused before anything runs:
// the file's rows need one.
[[nodiscard]] CamResult<void> write_tool_preset_row(const persistence::UuidMap& map,
                                                    const ToolPreset& preset,
                                                    persistence::StatementRunner& runner);

// The tool's row, then one "tool_origin_id" row per origin id in list order
// with its position as sort_order.
[[nodiscard]] CamResult<void> write_tool_rows(const persistence::UuidMap& map, const Tool& tool,
                                              persistence::StatementRunner& runner);

}  // namespace rid_uri::tool
