#include "velloran_client/records/library.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<LibraryMeta>) {
    static constexpr FieldSpec kFields[] = {
        field<&LibraryMeta::is_default>("is_default"),
        field<&LibraryMeta::is_user_modified>("is_user_modified"),
    };
    static constexpr RecordSpec kSpec{"LibraryMeta", "struct LibraryMeta", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolPresetDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ToolPresetDto::id>("id"),
        field<&ToolPresetDto::tool_id>("tool_id"),
        field<&ToolPresetDto::properties, ValueMapCodec>("properties"),
        field<&ToolPresetDto::meta>("meta"),
    };
    static constexpr RecordSpec kSpec{"ToolPresetDto", "struct ToolPresetDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ToolDto::id>("id"),
        field<&ToolDto::kind>("kind"),
        field<&ToolDto::properties, ValueMapCodec>("properties"),
        field<&ToolDto::meta>("meta"),
        field<&ToolDto::origin_ids>("origin_ids"),
    };
    static constexpr RecordSpec kSpec{"ToolDto", "struct ToolDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<MaterialDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&MaterialDto::id>("id"),
        field<&MaterialDto::name>("name"),
        field<&MaterialDto::category>("category"),
        field<&MaterialDto::meta>("meta"),
    };
    static constexpr RecordSpec kSpec{"MaterialDto", "struct MaterialDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolImportDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ToolImportDto::imported>("imported"),
        field<&ToolImportDto::skipped>("skipped"),
    };
    static constexpr RecordSpec kSpec{"ToolImportDto", "struct ToolImportDto", kFields};
    return kSpec;
}

bool read_library_meta(TextReader& in, LibraryMeta& out) {
    return read_from<LibraryMeta>(in, out);
}

ReadResult<ToolPresetDto> read_tool_preset_value(const JsonValue& value) {
    return read_value<ToolPresetDto>(value);
}

ReadResult<LibraryMeta> read_library_meta_value(const JsonValue& value) {
    return read_value<LibraryMeta>(value);
}

}  // namespace velloran_client::records
