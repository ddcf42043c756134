#include "velloran_client/records/machine.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<CoolantConfigDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&CoolantConfigDto::on_command>("on_command"),
        field<&CoolantConfigDto::off_command>("off_command"),
    };
    static constexpr RecordSpec kSpec{"CoolantConfigDto", "struct CoolantConfigDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PinRowDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PinRowDto::holes>("holes"),     field<&PinRowDto::row_y>("row_y"),
        field<&PinRowDto::edge>("edge"),       field<&PinRowDto::diameter>("diameter"),
        field<&PinRowDto::fit>("fit"),         field<&PinRowDto::depth>("depth"),
        field<&PinRowDto::overcut>("overcut"),
    };
    static constexpr RecordSpec kSpec{"PinRowDto", "struct PinRowDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolPocketDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ToolPocketDto::pocket>("pocket"),
        field<&ToolPocketDto::tool_id>("tool_id"),
    };
    static constexpr RecordSpec kSpec{"ToolPocketDto", "struct ToolPocketDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolTableDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ToolTableDto::pockets>("pockets"),
        field<&ToolTableDto::tools>("tools"),
    };
    static constexpr RecordSpec kSpec{"ToolTableDto", "struct ToolTableDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ColletDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ColletDto::diameter>("diameter"),
        field<&ColletDto::wall_angle>("wall_angle"),
    };
    static constexpr RecordSpec kSpec{"ColletDto", "struct ColletDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<MachineDto>) {
    using M = MachineDto;
    static constexpr FieldSpec kFields[] = {
        field<&M::id>("id"),
        field<&M::name>("name"),
        field<&M::manufacturer>("manufacturer"),
        field<&M::min_rpm>("min_rpm"),
        field<&M::max_rpm>("max_rpm"),
        field<&M::max_feed_rate>("max_feed_rate"),
        field<&M::max_cutting_rate>("max_cutting_rate"),
        field<&M::work_area>("work_area"),
        field<&M::spindle_control>("spindle_control"),
        field<&M::spin_up_time>("spin_up_time"),
        field<&M::mist_coolant>("mist_coolant"),
        field<&M::air_coolant>("air_coolant"),
        field<&M::supports_tool_change>("supports_tool_change"),
        field<&M::supports_spindle>("supports_spindle"),
        field<&M::supports_laser>("supports_laser"),
        field<&M::x_acceleration>("x_acceleration"),
        field<&M::y_acceleration>("y_acceleration"),
        field<&M::z_acceleration>("z_acceleration"),
        field<&M::laser_scan_offset_mm>("laser_scan_offset_mm"),
        field<&M::accuracy_mm>("accuracy_mm"),
        field<&M::emit_laser_mode_setting>("emit_laser_mode_setting"),
        field<&M::laser_power_limit>("laser_power_limit"),
        field<&M::gcode_dialect>("gcode_dialect"),
        field<&M::pin_row>("pin_row"),
        field<&M::tool_table>("tool_table"),
        field<&M::cutter_comp>("cutter_comp"),
        field<&M::gcode_units>("gcode_units"),
        field<&M::program_number>("program_number"),
        field<&M::output_decimals>("output_decimals"),
        field<&M::collet>("collet"),
        field<&M::enabled>("enabled"),
        field<&M::is_default_machine>("is_default_machine"),
        field<&M::meta>("meta"),
    };
    static constexpr RecordSpec kSpec{"MachineDto", "struct MachineDto", kFields};
    return kSpec;
}

std::optional<size_t> pin_row_field(std::string_view key) {
    return find_field_index(spec_of<PinRowDto>(), key);
}

std::optional<size_t> machine_field(std::string_view key) {
    return find_field_index(spec_of<MachineDto>(), key);
}

bool read_machine(TextReader& in, MachineDto& out) {
    return read_from<MachineDto>(in, out);
}

ReadResult<MachineDto> read_machine_value(const JsonValue& value) {
    return read_value<MachineDto>(value);
}

}  // namespace velloran_client::records
