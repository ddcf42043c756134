#pragma once
// A shape of stock that an operation removes, asked voxel by voxel, box by box
// and row by row while it is marked into the voxel grid. Voxel space puts
// voxel centres on integers: voxel (i, j, k) is the point (i, j, k).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib_voxel/voxel_box.hpp"

namespace lib_voxel {

// The voxels of one row of a requested range that lie in a volume.
struct RowSpan {
    enum Kind : int32_t {
        // Exactly start..end of the requested range are in the volume.
        Span = 0,
        // No voxel of the row is in the volume.
        Empty = 1,
        // Undecided: the caller tests each voxel with contains.
        Test = 2,
    };
    int32_t kind = Test;
    int32_t start = 0;
    int32_t end = 0;

    friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

// The voxels of one row of a requested range that lie in a volume, as runs:
// `count` runs first..last, in order and apart from one another, or
// undecided (the caller tests each voxel with contains).
struct RowRuns {
    static constexpr size_t kMostRuns = 4;
    struct Run {
        int32_t first = 0;
        int32_t last = 0;
    };
    bool decided = false;
    size_t count = 0;
    std::array<Run, kMostRuns> runs{};
};

// Layers (z) from..to, inclusive.
struct LayerRange {
    int32_t from = 0;
    int32_t to = 0;

    friend bool operator==(const LayerRange&, const LayerRange&) = default;
};

// classify answers.
inline constexpr int kOutside = 0;
inline constexpr int kInside = 1;
inline constexpr int kPartial = 2;

class Volume {
  public:
    virtual ~Volume() = default;

    // A box holding every voxel the volume may contain.
    virtual VoxelBox bounds() const = 0;
    virtual bool contains(int32_t x, int32_t y, int32_t z) const = 0;
    // kOutside when no voxel of the box is in the volume, kInside when every
    // one is, kPartial when some are or the answer is not known cheaply.
    virtual int classify(const VoxelBox& box) const = 0;
    // The voxels x_from..x_to (inclusive) of row (y, z).
    virtual RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const = 0;
    // The same as runs: a volume whose rows may hold several (an arc's band
    // crossing a row twice) answers them where row_span leaves the row to be
    // tested.
    virtual RowRuns row_runs(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const {
        const RowSpan span = row_span(y, z, x_from, x_to);
        RowRuns out;
        out.decided = span.kind != RowSpan::Test;
        if (span.kind == RowSpan::Span) {
            out.runs[out.count++] = {span.start, span.end};
        }
        return out;
    }
    // row_runs of rows y_from..y_to of layer z over x_from..x_to, each run
    // appended to `out` as {y, first, last}, in ascending y; false, leaving
    // `out` as it was, where a row is undecided. A volume may work out what
    // the rows of one layer share once for them all.
    virtual bool rows_runs(int32_t y_from, int32_t y_to, int32_t z, int32_t x_from, int32_t x_to,
                           std::vector<std::array<int32_t, 3>>& out) const {
        const size_t kept = out.size();
        for (int32_t y = y_from; y <= y_to; ++y) {
            const RowRuns row = row_runs(y, z, x_from, x_to);
            if (!row.decided) {
                out.resize(kept);
                return false;
            }
            for (size_t i = 0; i < row.count; ++i) {
                const int32_t a = std::max(row.runs[i].first, x_from);
                const int32_t b = std::min(row.runs[i].last, x_to);
                if (a <= b) {
                    out.push_back({y, a, b});
                }
            }
        }
        return true;
    }
    // The voxels of x_from..x_to (inclusive) of row (y, z) that may lie in
    // the volume, as one run outside which none does (Empty when none can):
    // the whole range unless the volume knows a shorter one cheaply. A walk
    // asks it of a row that row_span leaves to be tested voxel by voxel.
    virtual RowSpan row_reach(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const {
        (void)y;
        (void)z;
        return {RowSpan::Span, x_from, x_to};
    }
    // Layers that the volume meets alike: for every z of the range,
    // contains(x, y, z), classify of a box one layer high at z and
    // row_span(y, z, …) and row_runs give the answers they give at any other
    // z of it, so a walk may settle one layer and repeat it. None when no
    // such range is known.
    virtual std::optional<LayerRange> alike_layers() const { return std::nullopt; }
    // The voxels of layer z of the n × n square whose first voxel is (x, y),
    // n at most 16: bit lx of rows[ly] for voxel (x + lx, y + ly), for a
    // volume that holds them as bits (a walk then asks no row of it); false,
    // writing nothing, for every other volume or square.
    virtual bool square_cells(int32_t x, int32_t y, int32_t z, int32_t n,
                              std::span<uint32_t, 16> rows) const {
        (void)x;
        (void)y;
        (void)z;
        (void)n;
        (void)rows;
        return false;
    }
};

}  // namespace lib_voxel
