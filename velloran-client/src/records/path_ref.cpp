#include "velloran_client/records/path_ref.hpp"

#include "records/wire_reader_table.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<Vec3>) {
    static constexpr auto kWire = velloran_wire::vec3_fields<Vec3>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"Vec3", "struct Vec3", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathRefDto>) {
    static constexpr auto kWire = velloran_wire::path_ref_fields<PathRefDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PathRefDto", "struct PathRefDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathSelectorDto>) {
    static constexpr auto kWire = velloran_wire::path_selector_fields<PathSelectorDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"PathSelectorDto", "struct PathSelectorDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<TabsSpecDto>) {
    static constexpr auto kWire = velloran_wire::tabs_fields<TabsSpecDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"TabsSpecDto", "struct TabsSpecDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ProjectFileDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ProjectFileDto::file_name>("file_name"),
        field<&ProjectFileDto::vlrn_base64>("vlrn_base64"),
    };
    static constexpr RecordSpec kSpec{"ProjectFileDto", "struct ProjectFileDto", kFields};
    return kSpec;
}

std::expected<Vec3, std::string> decode_vec3_payload(const JsonValue& value) {
    auto point = read_value<Vec3>(value);
    if (!point) {
        return std::unexpected("malformed event payload for Vec3: " + point.error().message);
    }
    return *point;
}

}  // namespace velloran_client::records
