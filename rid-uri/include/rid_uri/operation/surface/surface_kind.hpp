#pragma once
// What the two surface kinds (finish and roughing) share as operations: the
// core, the surface with the kind's settings, and the answers both give from
// the same bodies (footprint, stock volume, checks, tool requirement and
// descriptors). Each kind adds its debug form, duplicate, capabilities,
// group flag and generate step.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/operation/tool_requirement.hpp"
#include "rid_uri/property/property_descriptor.hpp"

namespace rid_uri::operation {

// The common spindle checks of the operation, then whether its model sits in
// the stock.
std::vector<check::ValidationIssue> surface_kind_issues(const Operation& operation,
                                                        const SurfaceRecord& surface);

// Lock order: the surface lock and the settings lock are taken one at a
// time; only a duplicate holds two, the source's settings lock before the
// copy's.
template <typename Settings>
class SurfaceKind : public Operation, public SurfaceOperation {
  public:
    OperationCore& core() const override { return core_; }
    // The bounds' rectangle; Z shift ignored.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override {
        return bounds_rectangle_region(settings_.surface().snapshot().bounds);
    }
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override {
        const SurfaceState state = settings_.surface().snapshot();
        return surface_stock_volume(state.bounds, state.translate_z, grid);
    }
    ToolRequirement tool_requirement() const override { return not_twist_drill_requirement(); }
    std::vector<check::ValidationIssue> issues() const override {
        return surface_kind_issues(*this, settings_.surface());
    }
    bool works_on_regions() const override { return true; }
    std::vector<property::PropertyDescriptor> property_descriptors() const override {
        return property::depth_feed_property_descriptors();
    }
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override {
        return Settings::own_descriptors();
    }
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return property::common_property_descriptors();
    }
    OperationSettings* settings() const override { return &settings_; }
    SurfaceRecord& surface_record() const override { return settings_.surface(); }

  protected:
    SurfaceKind(lib_base::Uuid id, std::string name) : core_(id, std::move(name)) {}

    mutable OperationCore core_;
    mutable Settings settings_{core_.events()};
};

}  // namespace rid_uri::operation
