#pragma once
// The holding tabs of an operation as the server resolved them: where each
// tab sits and whether it was placed by hand or automatically.

#include <string>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

struct TabMarkerDto {
    Vec3 position;       // world-space centre, mm; Z is 0
    std::string origin;  // "manual" or "auto" as sent
    friend bool operator==(const TabMarkerDto&, const TabMarkerDto&) = default;
};

struct TabPositionsDto {
    std::vector<TabMarkerDto> markers;
    double width = 0.0;   // nominal, mm
    double height = 0.0;  // nominal, mm
    friend bool operator==(const TabPositionsDto&, const TabPositionsDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<TabMarkerDto>);
const RecordSpec& record_spec(std::type_identity<TabPositionsDto>);

// The resolved tabs from the whole text of an answer.
[[nodiscard]] ReadResult<TabPositionsDto> read_tab_positions(std::string_view text);

}  // namespace velloran_client::records
