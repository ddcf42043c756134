#pragma once
// The library's machines, tools and tool presets over the server, and the
// tools and presets of one project's pool. Library writes answer 204 with no
// body (a creation adds Location); the window waits for the library event of
// each itself. Ids go into paths as given, unescaped: they come from the
// server's own records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/transport.hpp"

namespace velloran_client::rest {

// The body of a machine creation or replacement: every member is written,
// in this order, an unset optional as null. The three option texts go as
// the editor holds them (the server takes them in any letter case).
struct MachineWrite {
    std::string name;
    std::string manufacturer;  // empty for none, written as ""
    int32_t min_rpm = 0;
    int32_t max_rpm = 0;
    double max_feed_rate = 0.0;     // mm/min
    double max_cutting_rate = 0.0;  // mm/min
    records::Vec3 work_area;        // mm
    bool spindle_control = false;
    double spin_up_time = 0.0;  // s
    std::optional<records::CoolantConfigDto> mist_coolant;
    std::optional<records::CoolantConfigDto> air_coolant;
    bool supports_tool_change = false;
    bool supports_spindle = false;
    bool supports_laser = false;
    double x_acceleration = 0.0;
    double y_acceleration = 0.0;
    double z_acceleration = 0.0;
    double laser_scan_offset_mm = 0.0;
    double accuracy_mm = 0.0;
    bool emit_laser_mode_setting = false;
    bool laser_power_limit = false;
    std::optional<std::string> gcode_dialect;
    records::PinRowDto pin_row;  // always written, an object of nulls when unset
    std::optional<records::ToolTableDto> tool_table;
    std::optional<std::string> cutter_comp;
    std::optional<std::string> gcode_units;
    std::optional<int32_t> program_number;
    std::optional<uint8_t> output_decimals;
    std::optional<records::ColletDto> collet;
};

// The body of a tool preset write: the tool it belongs to and its values by
// descriptor name, written in the object's own order.
struct ToolPresetWrite {
    std::string tool_id;
    records::JsonValue properties = records::JsonValue::object();
};

// The body of a tool creation or replacement: the kind's wire name, its
// property values in the object's own order, and the library tools it
// descends from (none written as null).
struct ToolWriteDto {
    std::string kind;
    records::JsonValue properties = records::JsonValue::object();
    std::optional<std::vector<std::string>> origin_ids;
};

// The bodies as the requests carry them.
records::JsonValue machine_write_body(const MachineWrite& machine);
records::JsonValue tool_preset_write_body(const ToolPresetWrite& preset);
records::JsonValue tool_write_body(const ToolWriteDto& tool);

// The library collections.
inline constexpr std::string_view kMachines = "/machines";
inline constexpr std::string_view kTools = "/tools";
inline constexpr std::string_view kToolPresets = "/tool_presets";
inline constexpr std::string_view kMaterials = "/materials";

// POST <collection>/<id>:reset, no body.
[[nodiscard]] ClientResult<void> reset_library_item(const ApiClient& client,
                                                    std::string_view collection,
                                                    std::string_view id);
// DELETE <collection>/<id>, with "?force=true" when forced: the server then
// breaks the open projects' references instead of refusing with
// ReferentialConflict.
[[nodiscard]] ClientResult<void> delete_library_item(const ApiClient& client,
                                                     std::string_view collection,
                                                     std::string_view id, bool force);
// POST /machines/<id>:<action>, the action "enable", "disable" or
// "make-default".
[[nodiscard]] ClientResult<void> request_machine_action(const ApiClient& client,
                                                        std::string_view machine_id,
                                                        std::string_view action);

// Write requests with a fresh Idempotency-Key and no If-Match.
[[nodiscard]] ClientResult<PreparedRequest> write_machine_request_body(const ApiClient& client,
                                                                       std::string_view method,
                                                                       std::string_view path,
                                                                       const MachineWrite& machine);
// POST /tools or PUT /tools/<id>: "Accept", "Content-Type" and
// "Idempotency-Key" in this order, no "If-Match" (tool writes carry no
// expected revision). The creation's answer names the new tool in Location
// (created_id_from_location).
[[nodiscard]] ClientResult<PreparedRequest> new_tool_write_request(const ApiClient& client,
                                                                   std::string_view method,
                                                                   std::string_view path,
                                                                   const ToolWriteDto& tool);
[[nodiscard]] ClientResult<PreparedRequest> new_tool_preset_write_request(
    const ApiClient& client, std::string_view method, std::string_view path,
    const ToolPresetWrite& preset);

// The id a creation's answer names: the value of its Location header (the
// first of that name in any letter case) after the last "/", the whole
// value when it holds none. None without the header or with nothing after
// the "/": the caller then takes the next creation of that kind, whatever
// its id.
std::optional<std::string> created_id_from_location(std::span<const Header> headers);

// POST /machines and POST /tool_presets: the new entry's id by
// created_id_from_location. Any 2xx is success; the body is not read.
[[nodiscard]] ClientResult<std::optional<std::string>> create_machine(const ApiClient& client,
                                                                      const MachineWrite& machine);
[[nodiscard]] ClientResult<std::optional<std::string>> create_tool_preset(
    const ApiClient& client, const ToolPresetWrite& preset);
// PUT /machines/<id> and PUT /tool_presets/<id>: the entry replaced whole.
[[nodiscard]] ClientResult<void> update_machine(const ApiClient& client,
                                                std::string_view machine_id,
                                                const MachineWrite& machine);
[[nodiscard]] ClientResult<void> update_tool_preset(const ApiClient& client,
                                                    std::string_view preset_id,
                                                    const ToolPresetWrite& preset);

// PUT /projects/{project_id}/tool_presets/<id>: a preset of the project's
// own pool, a project write acknowledged with its revision.
[[nodiscard]] ClientResult<uint64_t> update_project_tool_preset(const ProjectScope& scope,
                                                                std::string_view preset_id,
                                                                const ToolPresetWrite& preset);

// GET of a list of presets or tools: none for an empty 2xx body.
[[nodiscard]] ClientResult<std::optional<std::vector<records::ToolPresetDto>>> fetch_tool_presets(
    const ApiClient& client, std::string_view path);
[[nodiscard]] ClientResult<std::optional<std::vector<records::ToolDto>>> fetch_tools(
    const ApiClient& client, std::string_view path);
// The pool of one project; an empty body is an empty list.
[[nodiscard]] ClientResult<std::vector<records::ToolPresetDto>> fetch_project_tool_presets(
    const ApiClient& client, std::string_view project_id);
[[nodiscard]] ClientResult<std::vector<records::ToolDto>> fetch_project_tools(
    const ApiClient& client, std::string_view project_id);

}  // namespace velloran_client::rest
