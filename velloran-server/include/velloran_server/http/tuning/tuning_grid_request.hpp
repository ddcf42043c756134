#pragma once
// The body of POST /material-tuning-grid: every field may be left out and
// then takes its default; the handler and the grid builders decide which a
// mode needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_server::http::tuning {

struct GridOrigin {
    double x = 0.0;
    double y = 0.0;
};

struct MaterialTuningGridRequest {
    std::string mode;
    std::string machine_id;
    std::string tool_id;
    std::string material_name;
    std::optional<double> material_thickness;
    int32_t rows = 0;
    int32_t cols = 0;
    double feed_min = 0.0;
    double feed_max = 0.0;
    std::optional<int32_t> power_min;
    std::optional<int32_t> power_max;
    std::optional<int32_t> power;
    std::optional<int32_t> passes_min;
    std::optional<int32_t> passes_max;
    std::optional<int32_t> rpm_min;
    std::optional<int32_t> rpm_max;
    std::optional<int32_t> rpm;
    std::optional<double> depth_of_cut_min;
    std::optional<double> depth_of_cut_max;
    std::optional<double> depth_of_cut;
    std::optional<double> pocket_depth;
    std::optional<double> feed;
    std::optional<double> bridge_min;
    std::optional<double> bridge_max;
    std::optional<GridOrigin> origin;
    std::optional<double> cell_size;
    std::optional<double> cell_gap;
};

// The request, or none when the body is unreadable: empty or only white
// space, not one JSON object (anything but JSON white space after it
// included), nested deeper than the request bodies' limit, a key twice in
// one object, a member of the wrong JSON type, null for a member that is
// not optional, an integer member given a number with a fraction or one
// outside 32 bits, an origin `x` or `y` that is no number. Unknown keys
// (in the body and in `origin`) are skipped; a left-out origin coordinate
// is 0.
std::optional<MaterialTuningGridRequest> read_material_tuning_grid_request(std::string_view body);

}  // namespace velloran_server::http::tuning
