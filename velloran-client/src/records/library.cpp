#include "velloran_client/records/library.hpp"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

#include "velloran_wire/library.hpp"
#include "velloran_wire/tool.hpp"

namespace velloran_client::records {

namespace wire = velloran_wire;

namespace {

// A declared field's reading rule: a property bag is an object of any
// values in its order, every other member reads by its type.
template <class T>
using WireCodec = std::conditional_t<std::is_same_v<T, JsonValue>, ValueMapCodec, CodecFor<T>>;

// The reader's table of a record's declaration, field for field.
template <const auto& Wire>
constexpr auto field_specs() {
    return []<size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldSpec, sizeof...(I)>{
            field<std::get<I>(Wire).member,
                  WireCodec<typename MemberTraits<decltype(std::get<I>(Wire).member)>::type>>(
                std::get<I>(Wire).info.name)...};
    }
    (std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(Wire)>>>{});
}

constexpr auto kLibraryMetaWire = wire::library_meta_fields<LibraryMeta>();
constexpr auto kToolPresetWire = wire::tool_preset_record_fields<ToolPresetDto>();
constexpr auto kToolWire = wire::tool_record_fields<ToolDto>();
constexpr auto kToolImportWire = wire::tool_import_fields<ToolImportDto>();
constexpr auto kMaterialWire = wire::material_record_fields<MaterialDto>();

}  // namespace

const RecordSpec& record_spec(std::type_identity<LibraryMeta>) {
    static constexpr auto kFields = field_specs<kLibraryMetaWire>();
    static constexpr RecordSpec kSpec{"LibraryMeta", "struct LibraryMeta", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolPresetDto>) {
    static constexpr auto kFields = field_specs<kToolPresetWire>();
    static constexpr RecordSpec kSpec{"ToolPresetDto", "struct ToolPresetDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolDto>) {
    static constexpr auto kFields = field_specs<kToolWire>();
    static constexpr RecordSpec kSpec{"ToolDto", "struct ToolDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<MaterialDto>) {
    static constexpr auto kFields = field_specs<kMaterialWire>();
    static constexpr RecordSpec kSpec{"MaterialDto", "struct MaterialDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolImportDto>) {
    static constexpr auto kFields = field_specs<kToolImportWire>();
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
