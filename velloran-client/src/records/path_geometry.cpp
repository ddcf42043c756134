#include "velloran_client/records/path_geometry.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<PathSegmentDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PathSegmentDto::type>("type"),
        field<&PathSegmentDto::start>("start"),
        field<&PathSegmentDto::end>("end"),
        field<&PathSegmentDto::center>("center"),
        field<&PathSegmentDto::clockwise>("clockwise"),
        field<&PathSegmentDto::radius>("radius"),
    };
    static constexpr RecordSpec kSpec{"PathSegmentDto", "struct PathSegmentDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PathGeometryDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PathGeometryDto::segments>("segments"),
    };
    static constexpr RecordSpec kSpec{"PathGeometryDto", "struct PathGeometryDto", kFields};
    return kSpec;
}

bool read_path_segments(TextReader& in, std::vector<PathSegmentDto>& out) {
    return read_from<std::vector<PathSegmentDto>>(in, out);
}

}  // namespace velloran_client::records
