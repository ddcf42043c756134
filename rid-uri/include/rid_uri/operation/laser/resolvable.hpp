#pragma once
// What laser work hands the planner beside plain cuts: scan rows split into
// spans of their own power, and paths with every feature too small for the
// beam merged away. Pulse groups are toolpath::plan::CuttingGroup::from_pulses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation {

// One scan line in the scan frame: the beam runs along it from the first
// sweep to the last, burning span i (sweep i to sweep i + 1) with power i
// (0 crosses it switched off); `y` is its offset across the scan direction.
class Row {
  public:
    // At least 2 sweeps and exactly one power fewer, else InvalidArgument
    // "Row needs ≥2 sweeps and powers.length == sweeps.length - 1". The order
    // of the sweeps is the builder's.
    [[nodiscard]] static CamResult<Row> create(double y, std::vector<double> sweeps,
                                               std::vector<uint32_t> powers);

    // The spans first to last − 1 (sweeps first to last, same y); none when
    // that is not at least one span of this row.
    std::optional<Row> slice(size_t first, size_t last) const;

    double y() const { return y_; }
    std::span<const double> sweeps() const { return sweeps_; }
    std::span<const uint32_t> powers() const { return powers_; }

    friend bool operator==(const Row&, const Row&) = default;

  private:
    Row(double y, std::vector<double> sweeps, std::vector<uint32_t> powers)
        : y_(y), sweeps_(std::move(sweeps)), powers_(std::move(powers)) {}

    double y_;
    std::vector<double> sweeps_;
    std::vector<uint32_t> powers_;
};

// The path with every straight segment shorter than `min_length` (in plan)
// merged into a neighbour, shortest first: into the shorter straight
// neighbour; between arcs the shorter arc gives up a chord of arc length
// `min_length` at the shared end (or becomes its chord when no longer than
// twice that), which the next step merges. Arcs shorter than `min_length`
// become their chords first. An open path keeps at least 1 segment, a
// closed one at least 3. A fresh id, the path's name and closed flag, no
// attributes.
path::BasePath resolvable_path(const path::Path& path, double min_length);

// Each cut as a path made resolvable at half the width and back as a cut of
// its kind (arcs keep their centre and turn; segment powers are dropped);
// a cut that cannot be built is that entry's error.
std::vector<CamResult<toolpath::plan::CuttingPath>> resolvable_cuts(
    std::span<const toolpath::plan::CuttingPath> cuts, double width);

}  // namespace rid_uri::operation
