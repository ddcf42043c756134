#pragma once
// The chamfer: a tapered tool (V-bit or tapered ball end mill) runs once
// along its edge at the chamfer depth, its centre offset by half the chamfer
// width to the chosen side, so that its cone at the stock top just reaches
// the edge. The chamfer width is the tool's width at the chamfer depth.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/operation/chamfer/chamfer_settings.hpp"
#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {

class ChamferOperation;

// The tool's width at the chamfer depth (1 mm when unset). InvalidState
// "Cannot calculate chamfer width - no tool preset assigned" without the
// tool.
[[nodiscard]] CamResult<double> chamfer_width(const ChamferOperation& op);

class ChamferOperation final : public Operation {
  public:
    static std::shared_ptr<ChamferOperation> create(Uuid id, std::string name);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    ChamferState state() const { return settings_.state(); }
    // With a path selector the selector's region; else the band beside the
    // edge on the chamfer's side, 0.1 mm wider than the chamfer; none without
    // an edge, a width or a band.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The band with straight walls from the cut's depth up to Z 0.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    ToolRequirement tool_requirement() const override { return tapered_tool_requirement(); }
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override {
        return capabilities_of(OperationKind::Chamfer);
    }
    // The depth-and-feed descriptors, then chamferDepth and side.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override {
        return property::common_property_descriptors();
    }
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    // One group of one cut: the edge offset by half the chamfer width,
    // clockwise for OUTSIDE with climb (counter-clockwise INSIDE; the
    // conventional direction turns both), started nearest the entry point,
    // at Z minus the chamfer depth.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;

  private:
    ChamferOperation(Uuid id, std::string name)
        : core_(id, std::move(name)), settings_(core_.events()) {}

    mutable OperationCore core_;
    mutable ChamferSettings settings_;
};

}  // namespace rid_uri::operation
