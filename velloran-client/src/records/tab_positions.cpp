#include "velloran_client/records/tab_positions.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<TabMarkerDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&TabMarkerDto::position>("position"),
        field<&TabMarkerDto::origin>("origin"),
    };
    static constexpr RecordSpec kSpec{"TabMarkerDto", "struct TabMarkerDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<TabPositionsDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&TabPositionsDto::markers>("markers"),
        field<&TabPositionsDto::width>("width"),
        field<&TabPositionsDto::height>("height"),
    };
    static constexpr RecordSpec kSpec{"TabPositionsDto", "struct TabPositionsDto", kFields};
    return kSpec;
}

ReadResult<TabPositionsDto> read_tab_positions(std::string_view text) {
    return read_text<TabPositionsDto>(text);
}

}  // namespace velloran_client::records
