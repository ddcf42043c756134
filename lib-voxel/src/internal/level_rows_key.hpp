#pragma once
// What the rows of a level move at one layer are drawn from, bit for bit:
// the XY geometry of its line or arc, the band's squared radius at that
// layer, what its cell test asks there, and the columns its query reaches.
// Two queries with equal keys, each at its own layer, give the same
// rows_runs over their reach, so that a footprint drawn from the one is the
// footprint of the other (a pocket's moves, level after level).

#include <array>
#include <cstdint>
#include <optional>

#include "lib_voxel/volume_query.hpp"

namespace lib_voxel {

struct LevelRowsKey {
    std::array<uint64_t, 20> words{};

    bool operator==(const LevelRowsKey&) const = default;
};

// The key of the query's rows at layer z: for a level line, and a level arc
// of a flat cylinder (whose cell test there asks only the distance to the
// arc), met at that layer; none for any other volume.
std::optional<LevelRowsKey> level_rows_key(const VolumeQuery& query, int32_t z);

}  // namespace lib_voxel
