#pragma once
// The milling contour: cuts along its edge path outside it, on it or inside
// it, down to its end depth in one helix or in level loops, optionally
// leaving holding tabs. "helical_contour" makes the same operation: a
// contour whose descent resolves to HELIX; it reports and saves "contour".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/contour/contour_generation.hpp"
#include "rid_uri/operation/contour/contour_settings.hpp"
#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {

class ContourOperation final : public Operation {
  public:
    // Every contour setting unset, core defaults.
    static std::shared_ptr<ContourOperation> create(Uuid id, std::string name);
    // The factory's answer for "contour" and "helical_contour"; null for any
    // other kind string.
    static std::shared_ptr<ContourOperation> for_kind(std::string_view kind, Uuid id,
                                                      std::string name);
    // Always Contour, whichever kind string made it.
    static constexpr OperationKind kind() { return OperationKind::Contour; }

    std::string fmt() const override;
    OperationCore& core() const override { return core_; }
    // A fresh id, the stored name with " (Copy)", the core and every contour
    // setting copied.
    SharedNode duplicate() const override;
    ContourLike* as_contour_like() const override { return &settings_; }
    OperationSettings* settings() const override { return &settings_; }
    // With a path selector the selector's region; else the region the tool
    // sweeps (contour_swept_region at the cut depth).
    [[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override;
    // With a path selector the copies' volumes. Else the swept region
    // between the start and end depth: tapered walls for a pointed tool
    // with leaning sides, a ball end swept along the tool centre's band for
    // a tool with a ball end, straight walls for any other; none without a
    // region. The tool's profile error is returned.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid& grid) const override;
    // What the opposite face removes when the tabs are split across faces:
    // the same swept region from the start depth down to within the tab
    // height of the far surface, in the coordinates its groups are planned
    // in (per selector copy with one); none otherwise.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> other_face_volume(
        const lib_voxel::VoxelGrid& grid) const;
    // The groups of the opposite face when the tabs are split across faces
    // (finished like the plan's own; per selector copy with one); else none.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan_additional()
        const override;
    ToolRequirement tool_requirement() const override { return not_twist_drill_requirement(); }
    // The shared checks, then the offset range, the tabs, the split of tabs
    // across faces, manual tabs off the contour, inside offsets that leave no
    // toolpath and the spring-pass note, in that order.
    std::vector<check::ValidationIssue> issues() const override;
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    // endDepth, hFeedRate, vFeedRate, rpm, then side.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // The common descriptors (the spring pass on by default), offset,
    // descent, tabs, then the lead descriptors.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    bool spring_pass_by_default() const override { return true; }
    // The spring-pass note's message.
    std::optional<std::string> advisory() const override;
    // Fails with the first manual tab off the contour (InvalidState, the
    // check's "Tab at (" message) or with tabs that cannot be placed.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    // The cutting groups of one face (generate_contour).
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate(
        ContourFace face) const;
    // The tool-centre paths the contour cuts at its full depth, each run in
    // the cut direction from the entry point.
    [[nodiscard]] CamResult<std::vector<path::BasePath>> offset_paths() const;
    // None while the descent is a helix (it enters the material itself);
    // else the framework's rule.
    [[nodiscard]] CamResult<property::EntryStrategy> require_entry_strategy() const override;

    ContourState state() const { return settings_.state(); }
    ContourSide effective_side() const { return settings_.effective_side(); }
    double effective_offset() const { return settings_.effective_offset(); }
    bool is_stepped() const { return settings_.is_stepped(); }
    std::optional<Tabs> tabs() const { return settings_.tabs(); }
    void set_tabs(std::optional<Tabs> tabs) { settings_.set_tabs(std::move(tabs)); }

    // The manual tab points farther from the edge path than the tab width
    // plus the tool's diameter at the cut depth, in stored order.
    std::vector<rid_uri::Point3D> misplaced_manual_tabs() const;
    // Why the tabs cannot be split across the faces; none when they can (or
    // no tabs are set).
    std::optional<std::string> split_tabs_problem() const;
    bool splits_tabs_across_faces() const;
    // The warning for an INSIDE contour (stored side) whose spring pass is
    // off.
    std::optional<check::ValidationIssue> spring_pass_note() const;

  private:
    // The swept region between two depths, shaped as volume() says.
    [[nodiscard]] CamResult<std::unique_ptr<lib_voxel::Volume>> band_volume(
        const lib_voxel::VoxelGrid& grid, double start, double end) const;
    // The stock a ball end removes running along the tool centre's band of
    // the edge; null without an edge or a ball end, or when the band or the
    // volume cannot be made.
    std::unique_ptr<lib_voxel::Volume> ball_band_volume(const lib_voxel::VoxelGrid& grid,
                                                        const tool::Tool& cutter,
                                                        double ball_radius, double half_angle,
                                                        double top, double bottom,
                                                        lib_polygon::Execution execution) const;

    ContourOperation(Uuid id, std::string name) : core_(id, std::move(name)), settings_(core_) {}

    mutable OperationCore core_;
    mutable ContourSettings settings_;
};

// Where the tool centre (or the middle of a laser's kerf) runs from the
// edge, negative towards the inside of a closed path: radius + offset
// outside, the offset on the line, offset − radius inside.
double tool_centre_distance(ContourSide side, double offset, double radius);

// "Offset must be between -100 and 100 mm" for a stored offset beyond
// ±100 mm or not a number; none otherwise.
std::optional<std::string> contour_offset_problem(std::optional<double> offset);

}  // namespace rid_uri::operation
