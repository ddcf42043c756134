#pragma once
// Readers of library rows: machines, presets, materials and tools, and the
// load of the whole tool library with each tool's origins, machines and
// presets. A shipped preset that lacks a required value is restored from the
// shipped data; any other such preset is left out and reported.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::library {

using lib_base::Uuid;
using persistence::Database;
using persistence::RowReader;

enum class MaterialCategory : uint8_t { Wood, Plastic, Metal, Composite, Foam, Other };
// "WOOD", "PLASTIC", ...
std::string_view to_string(MaterialCategory category);
std::optional<MaterialCategory> parse_material_category(std::string_view text);

struct Material {
    Uuid id;
    std::string name;
    std::optional<MaterialCategory> category;

    // None when the name is blank; the name is kept as given.
    static std::optional<Material> create(Uuid id, std::string name,
                                          std::optional<MaterialCategory> category);
    friend bool operator==(const Material&, const Material&) = default;
};

// One tool load: the library and the warnings gathered on the way.
struct LibraryLoad {
    Database& db;
    std::vector<check::ValidationIssue> warnings;
};

// A stored id: NULL gives none; text that is no UUID fails with "Bad id in "
// + the column + ": " + the reason.
[[nodiscard]] CamResult<std::optional<Uuid>> read_uuid_column(const RowReader& row,
                                                              std::string_view column);

[[nodiscard]] CamResult<project::Machine> machine_from_row(const RowReader& row);
[[nodiscard]] CamResult<std::shared_ptr<tool::ToolPreset>> preset_from_row(const RowReader& row);
[[nodiscard]] CamResult<Material> material_from_row(const RowReader& row);
// A tool with its kind and bookkeeping columns; no presets, origins or machines.
[[nodiscard]] CamResult<std::shared_ptr<tool::Tool>> tool_from_row(const RowReader& row);

[[nodiscard]] CamResult<std::optional<project::Machine>> library_machine_by_id(Database& db,
                                                                               const Uuid& id);

// The router shipped with the library since its first seed section
// ("Default CNC Router"), the machine of a new project while the user has
// chosen no default machine.
inline constexpr std::string_view kShippedRouterId = "d0000002-0000-0000-0000-000000000001";

// The machine a project made without naming one starts on: the library's
// default machine, else the shipped router while the library holds it;
// none when the library holds neither.
[[nodiscard]] CamResult<std::optional<project::Machine>> library_new_project_machine(Database& db);
// The preset of that id (null when the library has none) carrying its tool,
// read with its origin ids, so that Project::adopt_tool_preset adopts both;
// a preset whose tool the library lacks carries none. Its feed and chip load
// are completed from each other as the tool load completes them.
[[nodiscard]] CamResult<std::shared_ptr<tool::ToolPreset>> library_preset_by_id(Database& db,
                                                                                const Uuid& id);
// The tool's presets in name order, as stored; they carry no tool (the tool
// holds them).
[[nodiscard]] CamResult<std::vector<std::shared_ptr<tool::ToolPreset>>> library_presets_of_tool(
    Database& db, const Uuid& tool_id);
// The presets of each tool as library_presets_of_tool gives them, read in
// one query: entry i holds those of tool_ids[i].
[[nodiscard]] CamResult<std::vector<std::vector<std::shared_ptr<tool::ToolPreset>>>>
library_presets_of_tools(Database& db, std::span<const Uuid> tool_ids);
// The ids in one of a tool's link tables ("tool_origin_id" with "origin_id",
// "tool_machine" with "machine_id"), in row order.
[[nodiscard]] CamResult<std::vector<Uuid>> read_tool_link_ids(Database& db, std::string_view table,
                                                              std::string_view column,
                                                              const Uuid& tool_id);

// Every library tool in name order, complete.
[[nodiscard]] CamResult<std::vector<std::shared_ptr<tool::Tool>>> load_library_tools(
    LibraryLoad& load);
// A tool's origin ids, machine ids and presets: each preset's feed and chip
// load completed from each other, then checked; a shipped preset that fails
// the check is restored alone from the shipped data, any other is left out
// with its issues added to the warnings.
[[nodiscard]] CamResult<void> load_library_tool_details(LibraryLoad& load, tool::Tool& tool);

}  // namespace rid_uri::library
