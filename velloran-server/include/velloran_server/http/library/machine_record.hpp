#pragma once
// The wire record of one library machine (`MachineDto`, the API's
// `Machine`): the answer of GET /machines and GET /machines/{id} and the
// data of library.machine.created and .updated. 33 members in a fixed
// order, every one always written (null where the machine has no value);
// the machine's travel envelope and fixtures are not part of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/project/machine.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/library/library_access.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::http::library {

struct CoolantConfigDto {
    std::string on_command;
    std::string off_command;
};

// A null member is unset: the engine's own pin-row defaults apply.
struct PinRowDto {
    std::optional<std::vector<int32_t>> holes;
    std::optional<double> row_y;
    std::optional<double> edge;
    std::optional<double> diameter;
    std::optional<double> fit;
    std::optional<double> depth;
    std::optional<double> overcut;
};

struct ToolPocketDto {
    int32_t pocket = 0;
    std::string tool_id;
};

// `tools` in ascending pocket order, one per loaded pocket.
struct ToolTableDto {
    int32_t pockets = 0;
    std::vector<ToolPocketDto> tools;
};

struct ColletDto {
    double diameter = 0.0;
    double wall_angle = 0.0;
};

struct MachineDto {
    std::string id;
    std::string name;
    std::string manufacturer;
    int32_t min_rpm = 0;
    int32_t max_rpm = 0;
    double max_feed_rate = 0.0;
    double max_cutting_rate = 0.0;
    records::Vec3 work_area;
    bool spindle_control = false;
    double spin_up_time = 0.0;
    std::optional<CoolantConfigDto> mist_coolant;
    std::optional<CoolantConfigDto> air_coolant;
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
    // "grbl", "grblhal", "linuxcnc", "haas".
    std::optional<std::string> gcode_dialect;
    PinRowDto pin_row;
    std::optional<ToolTableDto> tool_table;
    // "off", "control", "wear".
    std::string cutter_comp;
    // "MM", "INCH" (upper case on the wire).
    std::string gcode_units;
    std::optional<int32_t> program_number;
    std::optional<uint8_t> output_decimals;
    std::optional<ColletDto> collet;
    bool enabled = false;
    bool is_default_machine = false;
    records::LibraryMeta meta;
};

// The record of a machine read earlier: its enabled state, whether it is
// the default and its metadata each looked up under a hold of the library
// lock of its own (a failed lookup reads as false). Never fails; the
// caller must not hold the library lock.
MachineDto build_machine_dto(LibraryService& library, const rid_uri::project::Machine& machine);

// Compact JSON text, appended.
void write_machine_json(std::string& out, const MachineDto& record);
// "[", the records separated by ",", "]".
void write_machine_list_json(std::string& out, const std::vector<MachineDto>& records);
// The same members as a value.
nlohmann::ordered_json machine_dto_to_value(const MachineDto& record);

// library.machine.created or .updated with the record, to every connection
// on the library channel; nothing without a hub.
void broadcast_machine_event(ws::EventHub* hub, core::LibraryAction action,
                             const MachineDto& record);

}  // namespace velloran_server::http::library
