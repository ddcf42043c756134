#pragma once
// The bore: a round hole cut by a spindle tool narrower than the hole, on
// helices and spirals inside the circle its edge draws. A tool as wide as
// the hole pecks at the centre; one at least half as wide descends in one
// helix on the finishing circle; a narrower one clears level by level (a
// helix near the centre, a spiral out, a full turn on the finishing circle).
// Every setting is a common property of the core.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/operation/bore/bore_settings.hpp"
#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {

// Half turns one bore line makes at most in its helices together, and in
// its spirals out together; pecks of a pecked bore at most.
inline constexpr std::size_t kMaxBoreHalfTurns = 100'000;
inline constexpr std::size_t kMaxBorePecks = 100'000;

// The circle an edge draws (mm).
struct EdgeCircle {
    lib_polygon::Vec2 center;
    double radius = 0.0;
};

// The circle through 32 points evenly spaced along the closed edge: their
// mean as the centre, their mean distance from it as the radius, when every
// distance lies within 2 % of that radius. None without an edge, for an open
// edge or one without length, or one that is not round.
std::optional<EdgeCircle> edge_circle(const Operation& op);

class BoreOperation final : public Operation {
  public:
    static std::shared_ptr<BoreOperation> create(Uuid id, std::string name);

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    // With a path selector the selector's region; else the hole as one
    // circle, none when the edge is not round.
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The footprint with straight walls between the start and end depth.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    ToolRequirement tool_requirement() const override { return spindle_tool_requirement(); }
    // The shared checks, then "A bore needs a round edge: …" (critical) for
    // an edge that draws no circle; none with a selector or without an edge.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override {
        return capabilities_of(OperationKind::Bore);
    }
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // The bore line's group, then with the spring pass (not when pecking) a
    // closed loop on the finishing circle at the floor marked as a spring
    // pass.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // None: the helices are the bore's descent.
    [[nodiscard]] CamResult<property::EntryStrategy> require_entry_strategy() const override {
        return property::EntryStrategy::none();
    }

  private:
    BoreOperation(Uuid id, std::string name) : core_(id, std::move(name)) {}

    mutable OperationCore core_;
    mutable BoreSettings settings_;
};

}  // namespace rid_uri::operation
