#include "velloran_client/records/gcode_export.hpp"

namespace velloran_client::records {

JsonValue gcode_export_request_value(const GcodeExportRequest& request) {
    JsonValue body = JsonValue::object();
    body["z_datum"] = request.z_datum ? JsonValue(*request.z_datum) : JsonValue();
    body["per_tool_files"] =
        request.per_tool_files ? JsonValue(*request.per_tool_files) : JsonValue();
    if (request.include_gcode) {
        body["include_gcode"] = *request.include_gcode;
    }
    return body;
}

const RecordSpec& record_spec(std::type_identity<GcodeBoundsDto>) {
    using B = GcodeBoundsDto;
    static constexpr FieldSpec kFields[] = {
        field<&B::min_x>("min_x"), field<&B::max_x>("max_x"), field<&B::min_y>("min_y"),
        field<&B::max_y>("max_y"), field<&B::min_z>("min_z"), field<&B::max_z>("max_z"),
    };
    static constexpr RecordSpec kSpec{"GcodeBoundsDto", "struct GcodeBoundsDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ValueRangeDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ValueRangeDto::min>("min"),
        field<&ValueRangeDto::max>("max"),
    };
    static constexpr RecordSpec kSpec{"ValueRangeDto", "struct ValueRangeDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<GcodeProgramSummaryDto>) {
    using S = GcodeProgramSummaryDto;
    static constexpr FieldSpec kFields[] = {
        field<&S::line_count>("line_count"),
        field<&S::units>("units"),
        field<&S::bounds>("bounds"),
        field<&S::feed>("feed"),
        field<&S::s>("s"),
        field<&S::estimated_seconds>("estimated_seconds"),
    };
    static constexpr RecordSpec kSpec{"GcodeProgramSummaryDto", "struct GcodeProgramSummaryDto",
                                      kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<GcodeProgramDto>) {
    using P = GcodeProgramDto;
    static constexpr FieldSpec kFields[] = {
        field<&P::name>("name"),           field<&P::tool_type>("tool_type"),
        field<&P::gcode>("gcode"),         field<&P::tool_number>("tool_number"),
        field<&P::tool_name>("tool_name"), field<&P::summary>("summary"),
    };
    static constexpr RecordSpec kSpec{"GcodeProgramDto", "struct GcodeProgramDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<GcodeExportDto>) {
    using E = GcodeExportDto;
    static constexpr FieldSpec kFields[] = {
        field<&E::programs>("programs"),
        field<&E::warnings>("warnings", Absence::NullGivesDefault),
        field<&E::setup_sheet_name>("setup_sheet_name"),
        field<&E::setup_sheet>("setup_sheet"),
        field<&E::issues>("issues", Absence::NullGivesDefault),
    };
    static constexpr RecordSpec kSpec{"GcodeExportDto", "struct GcodeExportDto", kFields};
    return kSpec;
}

}  // namespace velloran_client::records
