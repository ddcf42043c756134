/*
 * Turns engraving paths into cutting groups, one group for each depth level, with the paths
 * followed as drawn and no sideways offset applied here. The generate method first checks the
 * settings held in core_, then derives the list of levels, then places each path that has segments
 * at each level. Missing or unusable settings come back as errors in the CamResult, not as partial
 * output. The footprint is worked out separately, from a selected region or from the paths widened
 * by the tool.
 */
#include "rid_uri/operation/engrave/engrave_operation.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// Initialising this constant runs the lambda once at program start-up. Only that side effect
// matters, so nothing reads the bool and maybe_unused keeps the compiler quiet.
[[maybe_unused]] const bool kTypeNameRegistered = [] {
    register_operation_type_name(typeid(EngraveOperation),
                                 [](const OperationNode&) -> std::optional<std::string_view> {
                                     return to_string(OperationKind::Engrave);
                                 });
    return true;
}();

CamError failure(const char* message) {
    return CamError::invalid_state(message);
}

// A null tool counts as not drag, so generate still demands a vertical feed rate when no tool is
// set.
bool is_drag(const tool::SharedTool& cutter) {
    return cutter && cutter->tool_class() == tool::ToolClass::Drag;
}

}  // namespace

std::shared_ptr<EngraveOperation> EngraveOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<EngraveOperation>(new EngraveOperation(id, std::move(name)));
}

std::string EngraveOperation::fmt() const {
    return fmt::format("EngraveOperation {{ core: {} }}", core_.debug_text());
}

// The copy is created with a fresh id, so both nodes can live side by side, and only then takes
// over the settings in core_. A node named "Logo" is duplicated as "Logo (Copy)".
SharedNode EngraveOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), name() + " (Copy)");
    copy->core_.copy_from(core_);
    return copy;
}

// A selector takes precedence over paths. Without one, the result is the union of the paths
// widened by half the tool diameter at the cut depth, so a tool 0.4 mm wide there gives 0.2 mm on
// each side. No paths or no tool is a success with an empty optional, not an error.
CamResult<std::optional<lib_polygon::PolygonSet>> EngraveOperation::footprint() const {
    if (has_selector()) {
        return operation_region(*this);
    }
    const std::vector<path::PathPtr> paths = engrave_paths(*this);
    const tool::SharedTool cutter = core_.tool();
    if (paths.empty() || !cutter) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    const auto link = project();
    // An operation outside a project has no execution setting to borrow and falls back to serial
    // work.
    const lib_polygon::Execution execution =
        link ? link->execution() : lib_polygon::Execution::serial();
    return union_item_regions(paths, cutter->diameter_at(cut_depth()) / 2.0, execution);
}

CamResult<std::unique_ptr<lib_voxel::Volume>> EngraveOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    return straight_cut_volume(*this, grid);
}

std::vector<check::ValidationIssue> EngraveOperation::issues() const {
    return validate_operation_common(*this);
}

std::vector<property::PropertyDescriptor> EngraveOperation::property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = property::depth_feed_property_descriptors();
    out.emplace_back("depthOfCut", "double", "mm", std::nullopt,
                     "Maximum depth removed per pass (required for engrave) (mm)");
    return out;
}

// Leaves out depthOfCut because property_descriptors already lists it with a description of its
// own; otherwise both lists would hold the same name.
std::vector<property::PropertyDescriptor> EngraveOperation::extra_property_descriptors() const {
    std::vector<property::PropertyDescriptor> out;
    for (property::PropertyDescriptor& d : property::common_property_descriptors()) {
        if (d.name != "depthOfCut") {
            out.push_back(std::move(d));
        }
    }
    return out;
}

// The checks run in a fixed order, so when several settings are missing the caller learns of the
// first one only.
CamResult<std::vector<CuttingGroup>> EngraveOperation::generate() const {
    const auto link = project();
    if (!link) {
        return std::unexpected(
            CamError::invalid_argument("Operation must be associated with a project"));
    }
    if (!core_.effective_tool_preset()) {
        return std::unexpected(CamError::invalid_argument("Operation must have a tool preset"));
    }
    const std::vector<path::PathPtr> paths = engrave_paths(*this);
    const std::optional<double> end = end_depth();
    if (!end) {
        return std::unexpected(failure("End depth must be specified"));
    }
    if (!core_.effective_h_feed_rate()) {
        return std::unexpected(failure("Horizontal feed rate must be specified"));
    }
    const tool::SharedTool cutter = core_.tool();
    std::optional<double> dpp = core_.effective_depth_of_cut();
    if (const auto* drag = cutter ? cutter->as<tool::DragEngraver>() : nullptr;
        drag && drag->spec().spring_loaded) {
        // A spring-loaded drag engraver gets at least the full end depth per pass, even if no
        // depth of cut is set. With an end depth of -0.5 and a depth of cut of 0.2, dpp becomes
        // 0.5.
        dpp = dpp ? std::fmax(std::fabs(*end), *dpp) : std::fabs(*end);
    }
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (!dpp || !(*dpp > 0.0)) {
        return std::unexpected(failure("Depth of cut must be specified and positive"));
    }
    if (!core_.effective_v_feed_rate() && !is_drag(cutter)) {
        return std::unexpected(failure("Vertical feed rate must be specified"));
    }
    if (paths.empty()) {
        return std::unexpected(failure("Engrave operation has no paths to engrave"));
    }
    // An end depth that is not a finite number would put every cut there.
    if (!std::isfinite(*end)) {
        return std::unexpected(failure("End depth must be below start depth"));
    }
    const double start = core_.start_depth().value_or(0.0);
    auto levels =
        depth_levels_with_finish(start, *end, *dpp, core_.effective_finish_pass().value_or(0.0));
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    // The spring pass repeats the end depth, so the last level is cut a second time as a group of
    // its own.
    if (core_.effective_spring_pass(core_.spring_pass(), false)) {
        levels->push_back(*end);
    }
    std::vector<CuttingGroup> groups;
    for (const double z : *levels) {
        std::vector<CuttingPath> cuts;
        for (const path::PathPtr& p : paths) {
            // A path without segments is skipped rather than failing the whole operation. If that
            // leaves a level with no cuts, no group is made for it, so the result can be an empty
            // list.
            if (p->segments()->empty()) {
                continue;
            }
            if (p->closed()) {
                auto cut = path::cut_from_path_at_depth(*p, z);
                if (!cut) {
                    return std::unexpected(std::move(cut.error()));
                }
                cuts.push_back(std::move(*cut));
            } else {
                auto cut = path::line_from_path_at_depth(*p, z);
                if (!cut) {
                    return std::unexpected(std::move(cut.error()));
                }
                cuts.emplace_back(std::move(*cut));
            }
        }
        if (cuts.empty()) {
            continue;
        }
        auto group = CuttingGroup::create(std::move(cuts));
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        groups.push_back(std::move(*group));
    }
    return groups;
}

}  // namespace rid_uri::operation
