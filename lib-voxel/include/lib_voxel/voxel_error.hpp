#pragma once
// The error of the voxel stock model. Callers outside the module report its
// display text.

#include <cstdint>
#include <optional>
#include <string>

namespace lib_voxel {

struct VoxelError {
    // The codes are stable: callers and logs refer to them by number.
    enum class Code : uint8_t {
        InvertedBounds = 0,
        ChunkShift = 1,
        ShiftRange = 2,
        Iterations = 3,
        NoVolumes = 4,
        Radius = 5,
        TaperHalfAngle = 6,
        MaxDepth = 7,
        Resolution = 8,
        // A grid that would need more voxels or chunks than the stock model
        // may hold (a tiny resolution or a huge stock) is refused up front
        // rather than exhausting memory while it is filled and marked.
        TooManyVoxels = 9,
        TooManyChunks = 10,
    };

    Code code = Code::InvertedBounds;
    uint32_t first = 0;   // ChunkShift: the shift; ShiftRange: the lower bound
    uint32_t second = 0;  // ShiftRange: the upper bound
    double value = 0.0;   // Radius, TaperHalfAngle, MaxDepth, Resolution
    uint64_t count = 0;   // TooManyVoxels, TooManyChunks: what the grid would need
    uint64_t limit = 0;   // TooManyVoxels, TooManyChunks: the budget

    static VoxelError inverted_bounds() { return {Code::InvertedBounds}; }
    static VoxelError chunk_shift(uint32_t shift) { return {Code::ChunkShift, shift}; }
    static VoxelError shift_range(uint32_t lo, uint32_t hi) { return {Code::ShiftRange, lo, hi}; }
    static VoxelError iterations() { return {Code::Iterations}; }
    static VoxelError no_volumes() { return {Code::NoVolumes}; }
    static VoxelError radius(double r) { return {Code::Radius, 0, 0, r}; }
    static VoxelError taper_half_angle(double a) { return {Code::TaperHalfAngle, 0, 0, a}; }
    static VoxelError max_depth(double d) { return {Code::MaxDepth, 0, 0, d}; }
    static VoxelError resolution(double r) { return {Code::Resolution, 0, 0, r}; }
    static VoxelError too_many_voxels(uint64_t n, uint64_t lim) {
        return {Code::TooManyVoxels, 0, 0, 0.0, n, lim};
    }
    static VoxelError too_many_chunks(uint64_t n, uint64_t lim) {
        return {Code::TooManyChunks, 0, 0, 0.0, n, lim};
    }

    // The display text. A floating-point payload is written in its shortest
    // plain form, or with `precision` fraction digits when one is given.
    std::string to_string(std::optional<int> precision = std::nullopt) const;

    friend bool operator==(const VoxelError&, const VoxelError&) = default;
};

}  // namespace lib_voxel
