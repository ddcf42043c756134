/*
 * Turns the edge and islands of an engrave operation into laser cuts that follow the paths
 * themselves, with one cutting group per pass. generate() gathers the paths, puts them in burning
 * order, makes them resolvable for the beam radius and lays the same set down again at each depth.
 * Project and preset are checked before a path is read, and failures travel back as CamError
 * values. end_depth() reads the same effective pass count and step as generate(), so a change to
 * the depth rule has to be made in both.
 */
#include "rid_uri/operation/laser/laser_engrave.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "rid_uri/operation/laser/endpoint_order.hpp"
#include "rid_uri/operation/laser/resolvable.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

// Initialising this constant is what runs the registration; its value is not read here, hence the
// maybe_unused.
[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<LaserEngraveOperation, OperationKind::LaserEngrave>();

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

CamError invalid_state(const char* message) {
    return CamError::invalid_state(message);
}

// The paths in burning order: one as drawn; several nearest end first, each
// reversed where its end is the nearer one; paths without segments leave.
std::vector<path::PathPtr> burning_order(const std::vector<path::PathPtr>& paths) {
    // A lone path is passed on even when it has no segments; generate() drops it later.
    if (paths.size() == 1) {
        return paths;
    }
    std::vector<PathEnds> ends;
    // ends leaves out paths without segments, so its indices drift from those of paths, and owner
    // leads back. With A, an empty path and B, owner is {0, 2}, and a step with index 1 means
    // paths[2].
    std::vector<size_t> owner;
    for (size_t i = 0; i < paths.size(); ++i) {
        const path::SharedSegments segments = paths[i]->segments();
        if (segments->empty()) {
            continue;
        }
        ends.push_back({segments->front().start, segments->back().end});
        owner.push_back(i);
    }
    std::vector<path::PathPtr> out;
    for (const OrderStep& step : order_by_nearest_endpoint(ends)) {
        const path::PathPtr& p = paths[owner[step.index]];
        // Reversing builds a new path, so the drawn one, which others may share, keeps its
        // direction.
        out.push_back(step.reversed ? std::make_shared<path::BasePath>(p->reversed()) : p);
    }
    return out;
}

}  // namespace

// The edge comes first, then the islands. A missing edge is skipped, so islands alone are still
// engraved, and an empty result means there is nothing to engrave.
std::vector<path::PathPtr> engrave_paths(const Operation& op) {
    std::vector<path::PathPtr> out;
    if (path::PathPtr edge = op.edge()) {
        out.push_back(std::move(edge));
    }
    for (path::PathPtr& island : op.islands()) {
        out.push_back(std::move(island));
    }
    return out;
}

// Counterpart of path::cut_from_path_at_depth for paths that are not closed. A path without
// segments has no start or end to make a line from, so it is refused first.
CamResult<toolpath::plan::CuttingLine> open_cut_at_depth(const path::Path& path, double z) {
    if (path.segments()->empty()) {
        return std::unexpected(CamError::invalid_argument("path has no segments"));
    }
    return path::line_from_path_at_depth(path, z);
}

std::shared_ptr<LaserEngraveOperation> LaserEngraveOperation::create(Uuid id, std::string name,
                                                                     const path::Path* edge) {
    auto op =
        std::shared_ptr<LaserEngraveOperation>(new LaserEngraveOperation(id, std::move(name)));
    // The edge is optional, and what is stored is its id, not the pointer.
    if (edge) {
        op->core_.set_edge_id(edge->id());
    }
    return op;
}

std::string LaserEngraveOperation::fmt() const {
    const LineSettings s = line().settings();
    return fmt::format(
        "LaserEngraveOperation {{ id: {}, name: {}, laser: LineSettings {{ power: {}, z_step: {}, "
        "num_passes: {}, overscan_distance: {}, speed: {} }} }}",
        id().to_string(), debug_quoted(name()), s.power ? std::to_string(*s.power) : "None",
        s.z_step ? fmt::format("{}", *s.z_step) : "None",
        s.num_passes ? std::to_string(*s.num_passes) : "None", s.overscan_distance,
        laser_speed_names()[static_cast<size_t>(s.speed)]);
}

// The copy gets an id of its own, and core and settings are copied separately, so state added
// outside those two has to be copied here as well.
SharedNode LaserEngraveOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

std::vector<check::ValidationIssue> LaserEngraveOperation::issues() const {
    std::vector<check::ValidationIssue> out;
    // The feed is looked at once the tool checks have passed, so a missing preset is not followed
    // by a second complaint about the feed.
    if (check_laser_tool(*this, out)) {
        check_laser_feed(*this, out);
    }
    return out;
}

// Shows the first of the settings' own descriptors; extra_property_descriptors() lists the rest
// from index 1. Reordering own_descriptors() therefore moves properties between the two lists.
std::vector<property::PropertyDescriptor> LaserEngraveOperation::property_descriptors() const {
    return {property::PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                                         "Cutting feed rate (mm/min)"),
            LaserEngraveSettings::own_descriptors().front()};
}

std::vector<property::PropertyDescriptor> LaserEngraveOperation::extra_property_descriptors()
    const {
    std::vector<property::PropertyDescriptor> out = {property::PropertyDescriptor(
        "startDepth", "double", "mm", property::PropertyValue::of_double(0.0), "Top of cut (mm)")};
    const auto own = LaserEngraveSettings::own_descriptors();
    out.insert(out.end(), own.begin() + 1, own.end());
    return out;
}

// Depth of the last pass, zero or below for a step that is not negative. The first pass burns at
// 0, so 3 passes with a step of 0.5 end at 0.5 * (1 - 3) = -1.0, the z of k = 2 in generate(). An
// unset or non-positive count gives 0, matching the single pass burnt then.
std::optional<double> LaserEngraveOperation::end_depth() const {
    const std::optional<int32_t> passes = effective_engrave_num_passes(core_, line());
    if (!passes || *passes <= 0) {
        return 0.0;
    }
    return effective_laser_z_step(core_, line()) * (1.0 - static_cast<double>(*passes));
}

// No preset, no project and no paths all give nullopt, which LaserPathOperation::footprint() turns
// into an empty footprint, not an error.
std::optional<std::vector<path::PathPtr>> LaserEngraveOperation::laser_paths() const {
    if (!core_.effective_tool_preset() || !project()) {
        return std::nullopt;
    }
    std::vector<path::PathPtr> paths = engrave_paths(*this);
    if (paths.empty()) {
        return std::nullopt;
    }
    return paths;
}

CamResult<std::vector<CuttingGroup>> LaserEngraveOperation::generate() const {
    if (!project()) {
        return std::unexpected(invalid_state("Operation must be associated with a project"));
    }
    if (!core_.effective_tool_preset()) {
        return std::unexpected(invalid_state("Operation must have a tool preset"));
    }
    const std::vector<path::PathPtr> paths = engrave_paths(*this);
    if (paths.empty()) {
        return std::unexpected(invalid_state("Laser engrave operation has no paths to engrave"));
    }
    const std::vector<path::PathPtr> ordered = burning_order(paths);
    if (!project()) {
        return std::unexpected(invalid_state("Operation must be associated with a project"));
    }
    const tool::SharedTool beam = core_.tool();
    if (!core_.effective_tool_preset() || !beam) {
        return std::unexpected(invalid_state("Tool preset must have a tool"));
    }
    // Only the refusal of a negative power matters here; the converted value is not used.
    if (auto power = laser_group_power(this->power()); !power) {
        return std::unexpected(std::move(power.error()));
    }
    const double radius = beam->diameter_at(0.0) * 0.5;
    // The filter catches the lone path without segments that burning_order() lets through. If
    // nothing remains, the passes below make no groups and the result is an empty list.
    std::vector<path::BasePath> resolved;
    for (const path::PathPtr& p : ordered) {
        if (!p->segments()->empty()) {
            resolved.push_back(resolvable_path(*p, radius));
        }
    }
    const double step = effective_laser_z_step(core_, line());
    // An infinite or NaN step would spread into the depths: even the first pass, 0 times infinity,
    // would be NaN.
    if (!std::isfinite(step)) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("zStep must be a finite number, got {}", step)));
    }
    const std::optional<int32_t> set_passes = effective_engrave_num_passes(core_, line());
    // Unset, zero and negative counts all burn once.
    const int64_t passes = set_passes && *set_passes > 0 ? *set_passes : 1;
    if (passes > kMaxLaserPasses) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("numPasses of {} is more than the limit of {} passes; lower numPasses",
                        passes, kMaxLaserPasses)));
    }

    std::vector<CuttingGroup> groups;
    // Passes go downwards from the surface: a step of 0.5 and 3 passes give z at 0, -0.5 and -1.0.
    // Every pass burns the same paths in the same order.
    for (int64_t k = 0; k < passes; ++k) {
        const double z = -static_cast<double>(k) * step;
        std::vector<CuttingPath> cuts;
        cuts.reserve(resolved.size());
        for (const path::BasePath& p : resolved) {
            // Closed and open paths need different builders, and the open one yields a line that
            // is wrapped as a cutting path.
            if (p.closed()) {
                auto cut = path::cut_from_path_at_depth(p, z);
                if (!cut) {
                    return std::unexpected(std::move(cut.error()));
                }
                cuts.push_back(std::move(*cut));
            } else {
                auto cut = open_cut_at_depth(p, z);
                if (!cut) {
                    return std::unexpected(std::move(cut.error()));
                }
                cuts.emplace_back(*cut);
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
