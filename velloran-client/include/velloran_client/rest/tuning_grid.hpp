#pragma once
// The body of POST /material-tuning-grid, which has the server build a new
// project of test cells for the material tuning wizard. Which members a
// mode needs, and the limits, are the server's; the wizard sends the
// request and reads the answer (records/tuning_grid.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_client::rest {

inline constexpr std::string_view kMaterialTuningGrid = "/material-tuning-grid";

struct MaterialTuningGridRequest {
    std::string mode;  // "engrave", "cut" (laser), "speed", "depth", "bridges" (router bit)
    std::string machine_id;
    std::string tool_id;
    std::string material_name;
    std::optional<double> material_thickness;  // cut: the deepest Z, mm
    int32_t rows = 0;
    int32_t cols = 0;
    // The four grid modes' feed range, mm/min; none (left out of the
    // body) for the bridge grid, which reads its one `feed`.
    std::optional<double> feed_min;
    std::optional<double> feed_max;
    std::optional<int32_t> power_min;  // engrave
    std::optional<int32_t> power_max;
    std::optional<int32_t> power;            // cut
    std::optional<int32_t> passes_min;       // cut, top row
    std::optional<int32_t> passes_max;       // cut, bottom row
    std::optional<int32_t> rpm_min;          // speed, row 0
    std::optional<int32_t> rpm_max;          // speed, last row
    std::optional<int32_t> rpm;              // depth and bridges
    std::optional<double> depth_of_cut_min;  // depth, row 0, mm
    std::optional<double> depth_of_cut_max;  // depth, last row, mm
    std::optional<double> depth_of_cut;      // speed and bridges, mm
    std::optional<double> pocket_depth;      // speed, depth and bridges, mm
    std::optional<double> feed;              // bridges, mm/min
    std::optional<double> bridge_min;        // bridges, last column, mm
    std::optional<double> bridge_max;        // bridges, column 0, mm
    std::optional<records::Vec2> origin;     // the grid's bottom-left corner, mm
    std::optional<double> cell_size;         // mm
    std::optional<double> cell_gap;          // mm
};

// Appends "origin": {"x", "y"} or null at the end of the body object.
void write_grid_origin(records::JsonValue& body, const std::optional<records::Vec2>& origin);

// Every member, in this order; an absent one as null. The compact writer
// of the request writes a non-finite number as null too.
records::JsonValue material_tuning_grid_body(const MaterialTuningGridRequest& request);

}  // namespace velloran_client::rest
