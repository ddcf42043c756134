#pragma once
// A programmed stop in the operation tree: the program halts so the operator
// can do something by hand, and shows the pause's message. A node only, not
// a machining operation: no tool, geometry, depths or feeds.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/volume.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/operation/pins/pin_settings.hpp"

namespace rid_uri::operation {

class PauseOperation final : public OperationNode {
  public:
    // The message unset, core defaults.
    static std::shared_ptr<PauseOperation> create(Uuid id, std::string name);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // A fresh id, the stored name with " (Copy)", the core and the message.
    SharedNode duplicate() const override;
    // One group without cuts: the message (the empty text when unset) as its
    // pause message, the stored name as its label and the pause's id. Never
    // fails; nothing fills feeds, tool or entry into it.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan() const override;
    CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid&) const override {
        return std::unique_ptr<lib_voxel::Volume>{};
    }
    bool uses_tool_preset() const override { return false; }
    // A warning when the message is unset or blank.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override { return {}; }
    // The message descriptor.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    OperationSettings* settings() const override { return &settings_; }

    std::optional<std::string> message() const { return settings_.message(); }

  private:
    PauseOperation(Uuid id, std::string name)
        : core_(id, std::move(name)), settings_(core_.events()) {}

    mutable OperationCore core_;
    mutable PauseSettings settings_;
};

}  // namespace rid_uri::operation
