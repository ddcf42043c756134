#include "velloran_client/records/tuning_grid.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<GridCellDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&GridCellDto::row>("row"),
        field<&GridCellDto::col>("col"),
        field<&GridCellDto::feed_rate>("feed_rate"),
        field<&GridCellDto::power>("power"),
        field<&GridCellDto::num_passes>("num_passes"),
        field<&GridCellDto::z_step>("z_step"),
        field<&GridCellDto::rpm>("rpm"),
        field<&GridCellDto::depth_of_cut>("depth_of_cut"),
        field<&GridCellDto::plunge_rate>("plunge_rate"),
        field<&GridCellDto::axis>("axis"),
        field<&GridCellDto::bridge_width>("bridge_width"),
        field<&GridCellDto::origin>("origin"),
    };
    static constexpr RecordSpec kSpec{"GridCellDto", "struct GridCellDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<MaterialTuningGridResponse>) {
    static constexpr FieldSpec kFields[] = {
        field<&MaterialTuningGridResponse::project_id>("project_id"),
        field<&MaterialTuningGridResponse::mode>("mode"),
        field<&MaterialTuningGridResponse::cells>("cells"),
    };
    static constexpr RecordSpec kSpec{"MaterialTuningGridResponse",
                                      "struct MaterialTuningGridResponse", kFields};
    return kSpec;
}

bool read_grid_cells(TextReader& in, std::vector<GridCellDto>& out) {
    return read_from<std::vector<GridCellDto>>(in, out);
}

}  // namespace velloran_client::records
