#pragma once
// Readers of a stored machine row's groups of columns. The project file and
// the library read their machine rows with them; each reads only the row.

#include <optional>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/project/machine.hpp"

namespace rid_uri::project {

// Coolant channels, dialect, capability flags, accelerations, accuracy and
// the laser settings, into `machine`; a NULL keeps the machine's value but
// for the coolant channels and the dialect, which NULL clears.
[[nodiscard]] CamResult<void> read_machine_coolant_columns(const persistence::RowReader& row,
                                                           Machine& machine);
// "pin_holes" (a list that does not parse is no list) and the pin settings.
[[nodiscard]] CamResult<MachinePinRow> read_machine_pin_row_columns(
    const persistence::RowReader& row);
[[nodiscard]] CamResult<GcodeUnits> read_machine_gcode_units(const persistence::RowReader& row);
// None when "tool_pockets" is NULL; "Invalid tool table: " and the reason.
[[nodiscard]] CamResult<std::optional<ToolTable>> read_machine_tool_table(
    const persistence::RowReader& row);
[[nodiscard]] CamResult<CutterCompensation> read_machine_cutter_comp(
    const persistence::RowReader& row);
// 0 to 255 as stored (NULL none); the caller caps it.
[[nodiscard]] CamResult<std::optional<uint8_t>> read_machine_output_decimals(
    const persistence::RowReader& row);
// None when "collet_diameter" is NULL; "Invalid collet: " and the reason.
[[nodiscard]] CamResult<std::optional<Collet>> read_machine_collet_columns(
    const persistence::RowReader& row);
// None unless all six envelope columns are set; "Invalid machine envelope: ".
[[nodiscard]] CamResult<std::optional<TravelEnvelope>> read_machine_envelope_columns(
    const persistence::RowReader& row);
// "fixtures" as TOML (NULL: none); "Invalid fixtures: " and the reason.
[[nodiscard]] CamResult<std::vector<Fixture>> read_machine_fixtures(
    const persistence::RowReader& row);

// A whole stored machine row under the given id: work area, name, speeds
// and feeds, then each group of columns above in turn; output decimals
// above 6 are taken as 6.
[[nodiscard]] CamResult<Machine> read_machine_columns(const persistence::RowReader& row,
                                                      const lib_base::Uuid& id);

// A channel switched on by `on_command` and off by "M9".
CoolantConfig default_coolant_config(std::string_view on_command);

// The largest collet wall angle from vertical, degrees.
inline constexpr double kMaxColletWallAngle = 89.0;

}  // namespace rid_uri::project
