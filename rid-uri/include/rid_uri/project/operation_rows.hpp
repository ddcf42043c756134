#pragma once
// The rows of a project's operation tree in its project file: one operation
// row per group and per operation, tied by parent_id and ordered by
// sort_order, and each operation's side rows (picture, imported surface,
// islands, manual tab positions). Each node is one keyed row group, skipped
// when unchanged since the file was last loaded or saved; a changed node
// loses its side rows before it is written again.
//
// The writers emit their statements through the runner they are given, the
// same texts and values in the same order for the same data, and never read
// the file. Model values are read under their owner's lock (lists and
// settings as snapshots), and no lock is held while a statement runs. The
// first failure stops the writer; statements already run stay run (the save
// owns the transaction).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/contour/contour_settings.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::project {

// One column of an operation row: a name of the operation table and the
// value bound to it.
struct OperationColumn {
    std::string_view name;
    persistence::SqlValue value;
};
using OperationColumns = std::vector<OperationColumn>;

// lead_type, lead_radius, lead_length and lead_overlap of the core's own
// settings, each only when set.
void append_lead_columns(OperationColumns& columns, const operation::OperationCore& core);

// The operation's own common parameters, each only when set (h_feed_rate
// to entries_in_waste), then its lead columns.
void write_operation_param_columns(OperationColumns& columns, const operation::OperationNode& node);

// contour_side and contour_offset when set; the tab columns unless the tabs
// are unset or OFF.
void write_contour_columns(OperationColumns& columns,
                           const std::optional<operation::ContourSide>& side,
                           const std::optional<double>& offset,
                           const std::optional<operation::Tabs>& tabs);

// "INSERT OR REPLACE INTO operation (" the names ") VALUES (?1, ...)" with
// the values in order: every column not listed takes its default or NULL.
[[nodiscard]] CamResult<void> execute_operation_upsert(OperationColumns columns,
                                                       persistence::StatementRunner& runner);

// The row of a group (type "group").
[[nodiscard]] CamResult<void> write_group_row(persistence::StatementRunner& runner,
                                              const persistence::UuidMap& map,
                                              const operation::OperationGroup& group,
                                              int64_t sort_order,
                                              const std::optional<lib_base::Uuid>& parent);

// The row of an operation with its kind's columns, then its picture, its
// imported surface, its islands and its manual tab positions. Storage "No
// discriminator registered for operation: " and the name for a node of a
// kind without a type text; nothing is written then.
[[nodiscard]] CamResult<void> save_operation_rows(persistence::StatementRunner& runner,
                                                  const persistence::UuidMap& map,
                                                  const operation::OperationNode& node,
                                                  int64_t sort_order,
                                                  const std::optional<lib_base::Uuid>& parent);

// The node as one keyed row group, then, for a group, each of its children
// at its position with the group as parent (an unchanged group's children
// are visited too).
[[nodiscard]] CamResult<void> save_operation_node(persistence::SaveContext& context,
                                                  const persistence::UuidMap& map,
                                                  const operation::SharedNode& node,
                                                  int64_t sort_order,
                                                  const std::optional<lib_base::Uuid>& parent);

// The side rows of one operation, each nothing for a kind without them.
// The imported surface of a surface kind: its format, chord and bytes.
[[nodiscard]] CamResult<void> write_surface_source_row(persistence::StatementRunner& runner,
                                                       const persistence::UuidMap& map,
                                                       const operation::OperationNode& node);
// One row per island path, numbered in list order (a path listed twice
// keeps the row of its later place).
[[nodiscard]] CamResult<void> write_island_rows(persistence::StatementRunner& runner,
                                                const persistence::UuidMap& map,
                                                const operation::OperationNode& node);
// One row per position of MANUAL tabs (contour and laser contour).
[[nodiscard]] CamResult<void> write_tab_rows(persistence::StatementRunner& runner,
                                             const persistence::UuidMap& map,
                                             const operation::OperationNode& node);

}  // namespace rid_uri::project
