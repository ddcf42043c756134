#pragma once
// Writers of a project file's machine row and project row with its setup
// rows. Each emits its statements through the runner it is given, in a fixed
// order with the same texts on every call, and never reads the file; values
// are read one group at a time under the project's lock, and no lock is held
// while a statement runs. A failure stops the writer; the statements already
// run stay run (the save owns the transaction).

#include <span>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {

// The machine table's first 35 columns in their stored order, "id" first.
std::span<const std::string_view> machine_row_columns();
// Their values for the machine, `id` (as the table stores it) first.
std::vector<persistence::SqlValue> machine_row_values(const Machine& machine,
                                                      persistence::SqlValue id);
// The machine's tool changer, compensation, program number, collet and
// decimals columns; its values are machine_equipment_values followed by the
// row's id.
inline constexpr std::string_view kMachineEquipmentUpdate =
    "UPDATE machine SET tool_pockets = ?1, tool_table = ?2, cutter_comp = ?3, "
    "program_number = ?4, collet_diameter = ?5, collet_wall_angle = ?6, "
    "output_decimals = ?7 WHERE id = ?8";
std::vector<persistence::SqlValue> machine_equipment_values(const Machine& machine);

// "INSERT OR REPLACE INTO machine" of the first 35 columns, then the
// tool-table UPDATE, then the envelope and fixtures UPDATE: the INSERT resets
// every column it does not list.
[[nodiscard]] CamResult<void> write_machine_row(const persistence::UuidMap& map,
                                                const Machine& machine,
                                                persistence::StatementRunner& runner);

// The project row ("project"), its later columns, the two-sided columns, the
// waste areas, the keep-outs and the fixtures.
[[nodiscard]] CamResult<void> write_project_row(const persistence::UuidMap& map,
                                                const Project& project, const Machine& machine,
                                                persistence::StatementRunner& runner);

// The steps of write_project_row.
[[nodiscard]] CamResult<void> write_two_sided_columns(const std::optional<TwoSided>& two_sided,
                                                      persistence::StatementRunner& runner);
[[nodiscard]] CamResult<void> write_waste_area_rows(const persistence::UuidMap& map,
                                                    const Project& project,
                                                    persistence::StatementRunner& runner);
[[nodiscard]] CamResult<void> write_keep_out_rows(const persistence::UuidMap& map,
                                                  const Project& project,
                                                  persistence::StatementRunner& runner);
[[nodiscard]] CamResult<void> write_fixture_columns(const Project& project,
                                                    persistence::StatementRunner& runner);

}  // namespace rid_uri::project
