#include "velloran_client/records/machine.hpp"

#include "records/wire_reader_table.hpp"
#include "velloran_wire/machine.hpp"

namespace velloran_client::records {

namespace wire = velloran_wire;

const RecordSpec& record_spec(std::type_identity<CoolantConfigDto>) {
    static constexpr auto kWire = wire::coolant_config_fields<CoolantConfigDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"CoolantConfigDto", "struct CoolantConfigDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PinRowDto>) {
    static constexpr auto kWire = wire::pin_row_fields<PinRowDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PinRowDto", "struct PinRowDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolPocketDto>) {
    static constexpr auto kWire = wire::tool_pocket_fields<ToolPocketDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"ToolPocketDto", "struct ToolPocketDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolTableDto>) {
    static constexpr auto kWire = wire::tool_table_fields<ToolTableDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"ToolTableDto", "struct ToolTableDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ColletDto>) {
    static constexpr auto kWire = wire::collet_fields<ColletDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"ColletDto", "struct ColletDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<MachineDto>) {
    static constexpr auto kWire = wire::machine_record_fields<MachineDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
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
