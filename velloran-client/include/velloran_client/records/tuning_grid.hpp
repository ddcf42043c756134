#pragma once
// The answer of a material tuning grid: the new grid project, its mode and
// one cell per square it cuts, each mapping the square back to the settings
// it was generated with so the user can pick the cleanest one.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_client::records {

// A field that does not apply to the grid's mode is 0 (or empty).
struct GridCellDto {
    int32_t row = 0;
    int32_t col = 0;
    double feed_rate = 0.0;  // mm/min
    int32_t power = 0;       // laser S value
    int32_t num_passes = 0;
    double z_step = 0.0;  // mm per pass
    int32_t rpm = 0;
    double depth_of_cut = 0.0;  // mm
    double plunge_rate = 0.0;   // mm/min
    std::string axis;           // a bridge cell's strip direction: "X", "Y" or "XY"
    double bridge_width = 0.0;  // mm
    Vec2 origin;                // a point of the cell in the grid project, mm
    friend bool operator==(const GridCellDto&, const GridCellDto&) = default;
};

struct MaterialTuningGridResponse {
    std::string project_id;
    std::string mode;
    std::vector<GridCellDto> cells;  // in the answer's order
    friend bool operator==(const MaterialTuningGridResponse&,
                           const MaterialTuningGridResponse&) = default;
};

const RecordSpec& record_spec(std::type_identity<GridCellDto>);
const RecordSpec& record_spec(std::type_identity<MaterialTuningGridResponse>);

// The answer's "cells", the reader standing at its value: a list of cells
// (anything else is refused naming "a sequence"); the first cell that does
// not read fails the whole list.
[[nodiscard]] bool read_grid_cells(TextReader& in, std::vector<GridCellDto>& out);

}  // namespace velloran_client::records
