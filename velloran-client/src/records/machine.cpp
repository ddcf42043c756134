#include "velloran_client/records/machine.hpp"

#include <array>
#include <tuple>
#include <utility>

#include "velloran_wire/machine.hpp"

namespace velloran_client::records {

namespace wire = velloran_wire;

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
    static constexpr auto kWire = wire::machine_record_fields<MachineDto>();
    static constexpr auto kFields = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldSpec, sizeof...(I)>{
            field<std::get<I>(kWire).member>(std::get<I>(kWire).info.name)...};
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(kWire)>>{});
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
