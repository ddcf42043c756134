#pragma once
// How the setup records are filled from the engine's values: keep-outs,
// waste areas, the two-sided setup and the optimisation settings.

#include <vector>

#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::records {

// Every key filled whatever the shape: a rectangle's corners, a circle's
// centre in `x0`, `y0` with its radius, a path's id; the rest 0 or null.
records::KeepOutDto keep_out_to_dto(const rid_uri::project::KeepOut& keep_out);
std::vector<records::KeepOutDto> keep_out_dtos(const std::vector<rid_uri::project::KeepOut>& list);

records::WasteAreaDto waste_area_dto(const rid_uri::project::WasteArea& area);
std::vector<records::WasteAreaDto> waste_area_dtos(
    const std::vector<rid_uri::project::WasteArea>& areas);

// The turn, the two pins' x and y, the hole diameter and the pitch.
records::TwoSidedDto two_sided_dto(const rid_uri::project::TwoSided& two_sided);

records::OptimizationConfigDto optimization_config_dto(
    const rid_uri::project::OptimizationConfig& config);

}  // namespace velloran_server::records
