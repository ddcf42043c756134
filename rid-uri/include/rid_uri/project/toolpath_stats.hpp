#pragma once
// The last stage of a generation run: the stored toolpath timed and counted,
// the claimed stock measured (cut, uncut, overcut) and the simulated stock
// handed to the generation state, which keeps it for the voxel views.

#include <cstdint>
#include <memory>

#include "rid_uri/error.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/stock_model.hpp"

namespace rid_uri::project {

class Project;

// What planning removed outside the claimed stock, in voxels: material of
// the part and material of waste.
struct OvercutCounts {
    uint64_t part_voxels = 0;
    uint64_t waste_voxels = 0;
};

// The statistics of run `id` from the toolpath the state holds and the
// front stock model; the back grid of a two-sided job is only handed over.
// Cancelled, storing nothing, when the run is cancelled or superseded as the
// stage starts; no failure after that.
[[nodiscard]] CamResult<void> compute_toolpath_stats(
    const std::shared_ptr<generation::GenerationState>& state, const Project& project,
    generation::StockModel front, generation::SharedStock back, OvercutCounts overcut, uint64_t id);

}  // namespace rid_uri::project
