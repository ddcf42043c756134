#include "velloran_client/records/geometry.hpp"

namespace velloran_client::records {

namespace {

using EdgeArcList = std::vector<std::optional<EdgeArcDto>>;
using HeightRows = std::vector<std::vector<std::optional<double>>>;

}  // namespace

const RecordSpec& record_spec(std::type_identity<EdgeArcDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&EdgeArcDto::center>("center"),
        field<&EdgeArcDto::clockwise>("clockwise"),
    };
    static constexpr RecordSpec kSpec{"EdgeArcDto", "struct EdgeArcDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PolygonDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PolygonDto::vertices>("vertices"),
        field<&PolygonDto::edge_arcs>("edge_arcs", Absence::NullGivesDefault),
    };
    static constexpr RecordSpec kSpec{"PolygonDto", "struct PolygonDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PolygonSetDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PolygonSetDto::polygons>("polygons"),
    };
    static constexpr RecordSpec kSpec{"PolygonSetDto", "struct PolygonSetDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PolygonPageDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PolygonPageDto::polygons>("polygons"),
        field<&PolygonPageDto::offset>("offset"),
        field<&PolygonPageDto::total>("total"),
    };
    static constexpr RecordSpec kSpec{"PolygonPageDto", "struct PolygonPageDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<SurfaceGeometryDto>) {
    using S = SurfaceGeometryDto;
    static constexpr FieldSpec kFields[] = {
        field<&S::min>("min"),     field<&S::max>("max"),     field<&S::step>("step"),
        field<&S::rows>("rows"),   field<&S::cols>("cols"),   field<&S::translate_z>("translate_z"),
        field<&S::z_min>("z_min"), field<&S::z_max>("z_max"), field<&S::heights>("heights"),
    };
    static constexpr RecordSpec kSpec{"SurfaceGeometryDto", "struct SurfaceGeometryDto", kFields};
    return kSpec;
}

bool read_vec2(TextReader& in, Vec2& out) {
    return read_from<Vec2>(in, out);
}

bool read_vec2_list(TextReader& in, std::vector<Vec2>& out) {
    return read_from<std::vector<Vec2>>(in, out);
}

bool read_edge_arcs(TextReader& in, EdgeArcList& out) {
    if (in.take_null()) {
        out.clear();
        return true;
    }
    return !in.failed() && read_from<EdgeArcList>(in, out);
}

bool read_polygon_list(TextReader& in, std::vector<PolygonDto>& out) {
    return read_from<std::vector<PolygonDto>>(in, out);
}

bool read_height_rows(TextReader& in, HeightRows& out) {
    return read_from<HeightRows>(in, out);
}

ReadResult<PolygonSetDto> read_polygon_set(std::string_view text) {
    return read_text<PolygonSetDto>(text);
}

}  // namespace velloran_client::records
