#pragma once
// The engrave: cuts along its edge and island paths with the tool's centre
// on the line, closed paths as loops and open ones as lines, level by level
// down to the end depth (a finishing allowance in passes of its own, the
// final depth optionally cut twice). Drag engravers are served: a
// spring-loaded one takes the whole depth in one pass, none needs a
// vertical feed. Every setting is a common property of the core.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {

class EngraveOperation final : public Operation {
  public:
    static std::shared_ptr<EngraveOperation> create(Uuid id, std::string name);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    SharedNode duplicate() const override;
    // With a path selector the selector's region; else the band of half the
    // tool's width at the cut depth round every engraved path; none without
    // paths or a tool.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The footprint with straight walls between the start and end depth.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    ToolRequirement tool_requirement() const override { return not_twist_drill_requirement(); }
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override {
        return capabilities_of(OperationKind::Engrave);
    }
    // The depth-and-feed descriptors, then depthOfCut.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // The common descriptors without depthOfCut.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    bool accepts_drag_tool() const override { return true; }
    // One group per depth level holding a cut of every engraved path with
    // segments, in path order (edge first).
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;

  private:
    EngraveOperation(Uuid id, std::string name) : core_(id, std::move(name)) {}

    mutable OperationCore core_;
};

}  // namespace rid_uri::operation
