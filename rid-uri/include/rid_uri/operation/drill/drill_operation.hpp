#pragma once
// The drill: one straight hole at one point, in pecks that climb back to
// the top of the hole between them. The point is the centroid of a closed
// edge (of its segment starts) or the start of an open one. A drill file's
// slot (an open path tagged role = slot) is refused: one hole at its start
// would leave the slot uncut.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/operation/drill/drill_settings.hpp"
#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {

// Pecks one drill line makes at most.
inline constexpr std::size_t kMaxDrillPecks = 100'000;

// The start of an open edge's first segment; for a closed edge the area
// centroid of the polygon of its segment starts, or the centre of their box
// when that polygon has (almost) no area. None without an edge or segments.
std::optional<lib_polygon::Vec2> drill_point(const Operation& op);
// False only for a closed edge whose drill point lies outside its region (or
// has no point, or no region).
bool drill_point_inside(const Operation& op);

class DrillOperation final : public Operation {
  public:
    static std::shared_ptr<DrillOperation> create(Uuid id, std::string name);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    DrillSettings& drill() const { return settings_; }
    // With a path selector the selector's region; else the hole's circle at
    // the top (the tool's width at the hole's depth, no tip allowance).
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    ToolRequirement tool_requirement() const override { return spindle_tool_requirement(); }
    // The shared checks, then the peck depth, the edge and its drill point
    // (or the slots among the selector's paths), and the depth against the
    // tool's cutting height; all critical.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override {
        return capabilities_of(OperationKind::Drill);
    }
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // One group of one open line: start, z1, start, z2, …, bottom.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // Always Plunge: a drill only goes straight down.
    [[nodiscard]] CamResult<property::EntryStrategy> require_entry_strategy() const override {
        return property::EntryStrategy::plunge();
    }

    // How much deeper than the end depth a twist drill goes so that its full
    // diameter breaks through the stock's bottom; 0 for other tools or a
    // hole that stops inside the stock.
    double tip_allowance(const tool::Tool& cutter, double end) const;
    // The peck depth when above 0; else for a V-bit 0.3 × cutting height ×
    // cos²(angle / 2); else the smaller of the tool's width and the depth.
    double peck_step(const tool::Tool& cutter, double depth) const;

  private:
    DrillOperation(Uuid id, std::string name)
        : core_(id, std::move(name)), settings_(core_.events()) {}

    mutable OperationCore core_;
    mutable DrillSettings settings_;
};

}  // namespace rid_uri::operation
