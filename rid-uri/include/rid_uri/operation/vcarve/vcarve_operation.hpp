#pragma once
// The V-carve: carves the inside of one closed edge path, less its islands,
// with a V-bit whose flanks touch the walls on both sides. The tool runs
// along the shape's medial axis as deep as the inscribed radius there lets
// it. A shape wider than the bit reaches is cut in depth layers, or, with a
// flat bottom, carved along its walls down to a floor that a pocket clears.
//
// Locks: the settings, the medial cache and the last optimizer each have
// their own. Generation holds the cache lock from the validity test until
// the new medial axis is stored, and takes the settings and project locks
// only before or after it, never inside; edge and island edits, which clear
// the cache, wait for that lock.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/vcarve/medial_cache.hpp"
#include "rid_uri/operation/vcarve/optimizer.hpp"
#include "rid_uri/operation/vcarve/vcarve_settings.hpp"

namespace rid_uri::operation::vcarve {

// What planning and generation both resolve before they carve.
struct VCarveParameters {
    // The effective depth of cut; only when an end depth is known.
    std::optional<double> depth_of_cut;
    // The V-bit of the effective tool preset.
    tool::SharedTool tool;
    // How deep below the start depth the carve may go (mm, positive): minus
    // the end depth, else the effective depth of cut.
    double max_depth = 0.0;
    double h_feed_rate = 0.0;
    // The operation's own start depth, 0 when unset (nothing inherited).
    double start_depth = 0.0;
};

class VCarveOperation;

// The parameters, or the first failure: no project, no preset, no tool, a
// tool of constant width (InvalidArgument); an end depth not below 0 (NaN
// included), no end depth nor depth of cut, no horizontal or vertical feed
// (InvalidState).
[[nodiscard]] CamResult<VCarveParameters> resolve_vcarve_parameters(const VCarveOperation& op);

class VCarveOperation final : public Operation {
  public:
    // Every setting at its default, no layer shape, an empty cache and no
    // last optimizer. The end depth is never taken from the stock: a carve
    // without one goes as deep as its depth of cut.
    static std::shared_ptr<VCarveOperation> create(Uuid id, std::string name);
    static constexpr OperationKind kind() { return OperationKind::VCarve; }

    // A new V-carve under a fresh id and `name`: the core's settings and the
    // keys copied; no layer shape, no rough floor, an empty cache.
    std::shared_ptr<VCarveOperation> copy_with_name(std::string name) const;

    VCarveSettings& vcarve() const { return settings_; }
    MedialAxisCache& medial_cache() const { return cache_; }
    // The optimizer of the latest generation that reached the consolidation.
    SharedOptimizer last_optimizer() const { return last_optimizer_.get(); }

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // copy_with_name with " (Copy)" after the name.
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    // A shape too wide for the bit, without a flat bottom, a layer shape or
    // a selector, is cut in layers; otherwise the floor pocket's groups (when
    // there is a floor) come first, then the carve's, all under this id.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan() const override;
    CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // The region tapering down by half the V angle, united with the floor
    // pocket's volume when there is one.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    // "Requires tapered tool (V-bit or tapered endmill)".
    ToolRequirement tool_requirement() const override;
    // The shared checks, a tool of constant width, then (without a
    // selector) a missing or open edge path.
    std::vector<check::ValidationIssue> issues() const override;
    bool works_on_regions() const override { return true; }
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    // endDepth, hFeedRate, vFeedRate, rpm.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // The common descriptors, then the six keys of the kind.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    // The layer shape's when set, else the paths of the edge and island ids.
    path::PathPtr edge() const override;
    std::vector<path::PathPtr> islands() const override;
    // Each changes the core, then clears the medial cache.
    void set_edge(const path::Path* edge) override;
    void add_island(const path::Path& island) override;
    void remove_island(const path::Path& island) override;
    void clear_islands() override;
    // The cutting groups of the carve along the medial axis, level by level.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;

    // The layers plan cuts the shape in, top down, when it is too wide for
    // the bit (each but the last with a rough floor); none when the
    // operation is carved directly: with a flat bottom, a layer shape or a
    // selector, a shape that fits, or parameters that do not resolve.
    // InvalidState when the stepover leaves ridges as tall as the bit,
    // InvalidArgument beyond kMaxVCarveLayers layers.
    [[nodiscard]] CamResult<std::optional<std::vector<std::shared_ptr<VCarveOperation>>>>
    plan_layers() const;

  private:
    VCarveOperation(Uuid id, std::string name)
        : core_(id, std::move(name), true), settings_(core_.events()) {}

    // The framework's plan of this operation, then its floor pocket's first.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan_direct() const;
    mutable OperationCore core_;
    mutable VCarveSettings settings_;
    mutable LastOptimizer last_optimizer_;
    mutable MedialAxisCache cache_;
};

// One layer of a layered carve: a copy under the operation's own name and
// parent group, without a selector, with a flat bottom, the given shape,
// an empty cache, start depth (own start, 0 when unset) − a and end depth
// −b, so that it carves b deep below its own top.
std::shared_ptr<VCarveOperation> layer_operation(const VCarveOperation& op, double a, double b,
                                                 const path::PathPtr& edge,
                                                 std::vector<path::PathPtr> islands);

// More layers than this fail the plan.
inline constexpr size_t kMaxVCarveLayers = 1000;

}  // namespace rid_uri::operation::vcarve
