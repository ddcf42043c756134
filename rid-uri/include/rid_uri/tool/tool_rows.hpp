#pragma once
// Readers of stored tool and tool preset rows, shared by the project file and
// the library. Each builds one tool, or writes into the preset it is given.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::tool {

// The six spindle kinds by their stored type word; any other word is a
// Storage error "Unknown tool type: " and the word.
[[nodiscard]] CamResult<std::shared_ptr<Tool>> read_endmill_tool_columns(
    const persistence::RowReader& row, std::string_view type, const Uuid& id, std::string name);
[[nodiscard]] CamResult<std::shared_ptr<Tool>> read_laser_tool_columns(
    const persistence::RowReader& row, const Uuid& id, std::string name);
// The drag engraver.
[[nodiscard]] CamResult<std::shared_ptr<Tool>> read_tool_height_columns(
    const persistence::RowReader& row, const Uuid& id, std::string name);

// Finish pass, spring pass, clear shoulders and the lead.
[[nodiscard]] CamResult<void> read_preset_pass_columns(const persistence::RowReader& row,
                                                       ToolPreset& preset);
// Power, pass count, Z step, depth per pass.
[[nodiscard]] CamResult<void> read_preset_laser_columns(const persistence::RowReader& row,
                                                        ToolPreset& preset);
[[nodiscard]] CamResult<void> read_preset_bridge_columns(const persistence::RowReader& row,
                                                         ToolPreset& preset);
// Entry strategy, cut direction, coolant, laser mode.
[[nodiscard]] CamResult<void> read_preset_entry_columns(const persistence::RowReader& row,
                                                        ToolPreset& preset);

// A whole stored tool row under the given id: "type" and "name", the kind's
// columns, then manufacturer (unset when empty), part number, tool number
// and manual change.
[[nodiscard]] CamResult<std::shared_ptr<Tool>> read_tool_columns(const persistence::RowReader& row,
                                                                 const Uuid& id);
// A whole stored preset row under the given ids; the preset's tool itself is
// not set.
[[nodiscard]] CamResult<std::shared_ptr<ToolPreset>> read_tool_preset_columns(
    const persistence::RowReader& row, const Uuid& id, const std::optional<Uuid>& tool_id);

// `list` with the pieces of `text` split at `separator` appended as they are.
std::vector<std::string> extend_with_split(std::vector<std::string> list, std::string_view text,
                                           char separator);

}  // namespace rid_uri::tool
