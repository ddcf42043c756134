#pragma once
// The pocket family: one operation type behind pocket (the inside of a
// closed edge around its islands), facing (the stock top, or an edge path,
// grown by the tool radius) and clear outside (the stock grown by the tool
// diameter around a kept outline and its islands). Beside its core it keeps
// its clearing settings behind a lock of its own; no call holds that lock
// while it reaches the core, the project or a tool, except duplicate, which
// holds the source's and then the fresh copy's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/pocket/pocket_settings.hpp"

namespace rid_uri::operation::pocket {

enum class PocketKind : uint8_t { Pocket = 0, Facing = 1, ClearOutside = 2 };
// The operation type strings: "pocket", "facing", "clear_outside".
std::string_view to_string(PocketKind kind);
std::optional<PocketKind> parse_pocket_kind(std::string_view type);
// "Pocket", "Facing", "ClearOutside".
std::string_view debug_name(PocketKind kind);

class PocketOperation final : public Operation {
  public:
    // Every clearing setting unset; the edge's id and each island's id (in
    // order, without repeats) set on the core.
    static std::shared_ptr<PocketOperation> create(PocketKind kind, Uuid id, std::string name,
                                                   const path::PathPtr& edge,
                                                   const std::vector<path::PathPtr>& islands);

    PocketKind kind() const { return kind_; }
    PocketSettings& clearing() const { return settings_; }

    // The stock rectangle as a closed counter-clockwise path named
    // "stock-bounds" under a fresh id, in work coordinates. InvalidState
    // "Facing operation requires a project for stock bounds" without one.
    [[nodiscard]] CamResult<path::PathPtr> stock_bounds_edge() const;

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // Named with " (Copy)" under a fresh id: the core's settings and the
    // clearing settings, without the grown edge or a fixed shape.
    SharedNode duplicate() const override;
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // Over the footprint from the start depth (0 when unset) down to the end
    // depth: the tool's own shape for a leaning or ball-ended tool, else what
    // the cuts sweep; none without an end depth.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    ToolRequirement tool_requirement() const override { return not_twist_drill_requirement(); }
    std::vector<check::ValidationIssue> issues() const override;
    bool works_on_regions() const override { return true; }
    OperationCapabilities capabilities() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override;
    OperationSettings* settings() const override { return &settings_; }
    bool spring_pass_by_default() const override { return true; }
    // The display name followed by " cuts inward with its spring pass off;
    // the wall may come out inaccurate" for an OUTSIDE_IN order whose spring
    // pass resolves off (on when set nowhere).
    std::optional<std::string> advisory() const override;

    // The fixed shape's edge when one is stored; else for a pocket the path
    // of the edge id; for facing the edge path (or the stock rectangle)
    // grown by half the tool's diameter at the end depth, for clear outside
    // the stock rectangle grown by the whole diameter, kept until the shape,
    // the tool, the depth or the stock change. Without a tool the ungrown
    // shape; none without a project (facing, clear outside) or on an offset
    // failure.
    path::PathPtr edge() const override;
    // Drops the grown edge, then sets the core's edge id ("edgeId").
    void set_edge(const path::Path* edge) override;
    // The fixed shape's islands when one is stored; else, with a project,
    // for clear outside the edge path first (the kept outline), then the
    // paths of the island ids; ids without a path are skipped.
    std::vector<path::PathPtr> islands() const override;

    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // The stored micro retract, 0.5 mm when unset.
    double micro_retract() const override;
    // The framework's answer, with a 3° helix for a stored spiral before the
    // project's default.
    [[nodiscard]] CamResult<property::EntryStrategy> require_entry_strategy() const override;

  private:
    PocketOperation(PocketKind kind, Uuid id, std::string name)
        : core_(id, std::move(name)), kind_(kind), settings_(core_) {}

    path::PathPtr grown_edge() const;

    mutable OperationCore core_;
    const PocketKind kind_;
    mutable PocketSettings settings_;
};

}  // namespace rid_uri::operation::pocket
