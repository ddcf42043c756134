/*
 * Owns a list of volumes and presents them as one Volume, leaving every row undecided so that
 * callers fall back on contains.
 */
#pragma once
// The union of several volumes.

#include <expected>
#include <memory>
#include <vector>

#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_error.hpp"

namespace lib_voxel {

class UnionVolume final : public Volume {
  public:
    // Fails with "at least one volume is required" for an empty list.
    [[nodiscard]] static std::expected<std::unique_ptr<Volume>, VoxelError> create(
        std::vector<std::unique_ptr<Volume>> volumes);

    VoxelBox bounds() const override { return bounds_; }
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override;
    // With Test for every row, the inherited row_runs stays undecided too, and rows_runs returns
    // false at its first row.
    RowSpan row_span(int32_t, int32_t, int32_t, int32_t) const override {
        return {RowSpan::Test, 0, 0};
    }

    // The union keeps ownership, so pointers taken from here must not outlive it.
    const std::vector<std::unique_ptr<Volume>>& members() const { return members_; }

  private:
    // Stores bounds as given; nothing here derives them from the volumes.
    UnionVolume(std::vector<std::unique_ptr<Volume>> volumes, const VoxelBox& bounds)
        : members_(std::move(volumes)), bounds_(bounds) {}

    std::vector<std::unique_ptr<Volume>> members_;
    VoxelBox bounds_;
};

}  // namespace lib_voxel
