#pragma once
// The pin check of a two-sided laser job: a ring and four short ticks marked
// at low power round each pin hole, then a programmed stop so the operator
// can see whether the laser's zero still matches the holes. With any tool
// but a laser it plans nothing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/pins/pin_settings.hpp"

namespace rid_uri::operation {

class PinCheckOperation final : public Operation {
  public:
    // Both settings unset, core defaults.
    static std::shared_ptr<PinCheckOperation> create(Uuid id, std::string name);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // A fresh id, the stored name with " (Copy)", the core and the settings.
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    // Nothing without a laser tool. Else the framework's plan step, then a
    // stop group carrying the message, labelled with the stored name.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan() const override;
    // With a laser on a two-sided project: discs of pin_check_clearance_radius
    // about both pins; else none.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The footprint's discs one voxel deep below Z 0.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    // The shared checks, the two-sided check (critical), then a warning
    // without a laser tool.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override;
    // hFeedRate.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // power, message, endDepth, vFeedRate, rpm.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    // coolant.
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // One group that keeps its order: per pin (pin 1 first) the ring, then
    // the ticks east, north, west and south; at Z 0 with a laser, else at
    // the end depth (−0.2 without one).
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // The power (60 when unset) while the tool is a laser; else none.
    std::optional<int32_t> laser_power() const override;

    PinCheckKeys state() const { return settings_.state(); }
    // The stored message when it is not blank, else the default.
    std::string stop_message() const;

  private:
    // The marks go no deeper than an end depth set on purpose: without one a
    // router marks at its shallow default, never through the stock.
    PinCheckOperation(Uuid id, std::string name)
        : core_(id, std::move(name), true), settings_(core_.events()) {}

    bool has_laser() const;

    mutable OperationCore core_;
    mutable PinCheckSettings settings_;
};

}  // namespace rid_uri::operation
