#pragma once
// A library machine as the client reads it, and its equipment records: the
// coolant channels, the spoilboard's alignment pin row, the tool changer's
// table and the collet. The window writes the equipment records in a machine
// body and reads them back in the library's machine records. Values are held
// as received within their types (a negative rpm, 0 pockets, "GRBL" in
// capitals): the limits are the server's to check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

// One coolant channel: the G-code lines that switch it on and off.
struct CoolantConfigDto {
    std::string on_command;
    std::string off_command;
    friend bool operator==(const CoolantConfigDto&, const CoolantConfigDto&) = default;
};

// The alignment pin row; an unset value takes the server's default.
struct PinRowDto {
    std::optional<std::vector<int32_t>> holes;
    std::optional<double> row_y;     // mm
    std::optional<double> edge;      // mm
    std::optional<double> diameter;  // mm
    std::optional<double> fit;       // mm
    std::optional<double> depth;     // mm
    std::optional<double> overcut;   // mm
    friend bool operator==(const PinRowDto&, const PinRowDto&) = default;
};

// One loaded pocket of a tool changer.
struct ToolPocketDto {
    int32_t pocket = 0;
    std::string tool_id;
    friend bool operator==(const ToolPocketDto&, const ToolPocketDto&) = default;
};

struct ToolTableDto {
    int32_t pockets = 0;
    std::vector<ToolPocketDto> tools;  // in pocket order
    friend bool operator==(const ToolTableDto&, const ToolTableDto&) = default;
};

struct ColletDto {
    double diameter = 0.0;    // mm
    double wall_angle = 0.0;  // degrees
    friend bool operator==(const ColletDto&, const ColletDto&) = default;
};

// One machine of the library, its fields in the order of the positional
// form (the server's machine schema lists the same keys in the same order).
// No field is required; null is refused except for the optional ones.
struct MachineDto {
    std::string id;
    std::string name;
    std::string manufacturer;  // empty for a generic or home-built machine
    int32_t min_rpm = 0;
    int32_t max_rpm = 0;
    double max_feed_rate = 0.0;     // mm/min
    double max_cutting_rate = 0.0;  // mm/min
    Vec3 work_area;                 // mm
    bool spindle_control = false;
    double spin_up_time = 0.0;  // s
    std::optional<CoolantConfigDto> mist_coolant;
    std::optional<CoolantConfigDto> air_coolant;
    bool supports_tool_change = false;
    bool supports_spindle = false;
    bool supports_laser = false;
    double x_acceleration = 0.0;  // mm/s²
    double y_acceleration = 0.0;
    double z_acceleration = 0.0;
    double laser_scan_offset_mm = 0.0;
    double accuracy_mm = 0.0;  // 0: unknown
    bool emit_laser_mode_setting = false;
    // The server sends it always; absent reads as false, not as the
    // server's own default for a new machine.
    bool laser_power_limit = false;
    std::optional<std::string> gcode_dialect;  // "grbl", "grblhal", "linuxcnc", "haas"
    PinRowDto pin_row;
    std::optional<ToolTableDto> tool_table;
    std::string cutter_comp;  // "off", "control", "wear"
    std::string gcode_units;  // "MM", "INCH"
    std::optional<int32_t> program_number;
    std::optional<uint8_t> output_decimals;
    std::optional<ColletDto> collet;
    bool enabled = false;
    bool is_default_machine = false;
    LibraryMeta meta;
    friend bool operator==(const MachineDto&, const MachineDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<CoolantConfigDto>);
const RecordSpec& record_spec(std::type_identity<PinRowDto>);
const RecordSpec& record_spec(std::type_identity<ToolPocketDto>);
const RecordSpec& record_spec(std::type_identity<ToolTableDto>);
const RecordSpec& record_spec(std::type_identity<ColletDto>);
const RecordSpec& record_spec(std::type_identity<MachineDto>);

// The field of a pin row key, from 0 in declared order; none for a key that
// is skipped.
std::optional<size_t> pin_row_field(std::string_view key);
// The field of a machine key, from 0 in declared order; none for a key that
// is skipped.
std::optional<size_t> machine_field(std::string_view key);

// One machine from the answer text the reader stands at (an element of
// GET /machines): a repeated key is "duplicate field `<key>`", every fault
// ends with its position.
[[nodiscard]] bool read_machine(TextReader& in, MachineDto& out);
// One machine from an event payload's member (null when the member is
// missing, which is refused naming "struct MachineDto"); a key written twice
// in the payload has already kept its last value.
[[nodiscard]] ReadResult<MachineDto> read_machine_value(const JsonValue& value);

}  // namespace velloran_client::records
