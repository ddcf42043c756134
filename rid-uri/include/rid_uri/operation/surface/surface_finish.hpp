#pragma once
// The surface finish operation: an imported surface finished by a raster
// over its gentle areas and waterline passes round its steep walls.

#include <memory>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"

namespace rid_uri::operation {

// Lock order: the surface lock and the finish settings lock are taken one
// at a time; only a duplicate holds two, the source's settings lock before
// the copy's.
class SurfaceFinishOperation final : public Operation, public SurfaceOperation {
  public:
    // Finish settings at their defaults (0.5, true, 45.0, 0.0), every common
    // parameter unset.
    static std::shared_ptr<SurfaceFinishOperation> create(lib_base::Uuid id, std::string name,
                                                          SurfaceState surface = {});

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // "<name> (Copy)" under a new id: the core's settings, the same surface
    // (the height field shared) and the finish settings.
    SharedNode duplicate() const override;
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    ToolRequirement tool_requirement() const override { return not_twist_drill_requirement(); }
    // The common spindle checks, then whether the model sits in the stock.
    std::vector<check::ValidationIssue> issues() const override;
    bool works_on_regions() const override { return true; }
    bool group_flag() const override { return true; }
    OperationCapabilities capabilities() const override {
        return capabilities_of(OperationKind::SurfaceFinish);
    }
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override;
    OperationSettings* settings() const override { return &settings_; }
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;

    SurfaceRecord& surface_record() const override { return settings_.surface(); }
    FinishState finish_state() const { return settings_.state(); }

  private:
    SurfaceFinishOperation(lib_base::Uuid id, std::string name) : core_(id, std::move(name)) {}

    mutable OperationCore core_;
    mutable SurfaceFinishSettings settings_{core_.events()};
};

}  // namespace rid_uri::operation
