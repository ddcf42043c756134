#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<Vec3>) {
    static constexpr FieldSpec kFields[] = {
        field<&Vec3::x>("x"),
        field<&Vec3::y>("y"),
        field<&Vec3::z>("z"),
    };
    static constexpr RecordSpec kSpec{"Vec3", "struct Vec3", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathRefDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PathRefDto::part_id>("part_id"),
        field<&PathRefDto::path_id>("path_id"),
    };
    static constexpr RecordSpec kSpec{"PathRefDto", "struct PathRefDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathSelectorDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PathSelectorDto::include_tags>("include_tags"),
        field<&PathSelectorDto::exclude_tags>("exclude_tags"),
        field<&PathSelectorDto::name_include>("name_include"),
        field<&PathSelectorDto::name_exclude>("name_exclude"),
        field<&PathSelectorDto::part_name_include>("part_name_include"),
        field<&PathSelectorDto::part_name_exclude>("part_name_exclude"),
    };
    static constexpr RecordSpec kSpec{"PathSelectorDto", "struct PathSelectorDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<TabsSpecDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&TabsSpecDto::mode>("mode"),
        field<&TabsSpecDto::count>("count"),
        field<&TabsSpecDto::width>("width"),
        field<&TabsSpecDto::height>("height"),
        field<&TabsSpecDto::positions>("positions"),
        field<&TabsSpecDto::split_faces>("split_faces"),
    };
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
