/*
 * Plans a chamfer as one pass of an angled tool beside an edge, at the chamfer depth below Z 0.
 * chamfer_width turns the depth into the tool's cutting width; generate moves the edge sideways by
 * half of it, and footprint marks a band of the full width. Both read depth and side from the
 * operation's state through the same helpers, so unset values mean the same thing in each. The
 * footprint stays quiet when something is missing, while generate returns an error that names it.
 */
#include "rid_uri/operation/chamfer/chamfer_operation.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/contour/contour_generation.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::operation {
namespace {

using toolpath::plan::CuttingGroup;

// Runs during static initialization; the variable serves only to make that happen.
[[maybe_unused]] const bool kTypeNameRegistered = [] {
    register_operation_type_name(typeid(ChamferOperation),
                                 [](const OperationNode&) -> std::optional<std::string_view> {
                                     return to_string(OperationKind::Chamfer);
                                 });
    return true;
}();

// The chamfer depth when unset (mm).
constexpr double kDefaultDepth = 1.0;
// How much wider than the chamfer its footprint band is (mm).
constexpr double kFootprintMargin = 0.1;

// The depth is a positive distance downwards. Code that needs a Z height negates it.
double chamfer_depth(const ChamferState& s) {
    return s.depth.value_or(kDefaultDepth);
}

// An unset side compares unequal to Inside, so it counts as outside.
bool inside(const ChamferState& s) {
    return s.side == ChamferSide::Inside;
}

std::string optional_text(const std::optional<double>& v) {
    return v ? fmt::format("Some({})", lib_base::format_short(*v)) : std::string("None");
}

}  // namespace

// Gives the width of the cut at Z 0, taken as the tool's diameter at the chamfer depth. It fails
// without a tool or with a depth that is not finite, so callers must check the result before using
// it.
CamResult<double> chamfer_width(const ChamferOperation& op) {
    const tool::SharedTool cutter = op.core().tool();
    if (!cutter) {
        return std::unexpected(
            CamError::invalid_state("Cannot calculate chamfer width - no tool preset assigned"));
    }
    const double depth = chamfer_depth(op.state());
    // A depth that is not a finite number would give a cut nowhere.
    if (!std::isfinite(depth)) {
        return std::unexpected(CamError::invalid_state(
            "Chamfer depth must be a finite number, got " + lib_base::format_short(depth)));
    }
    return cutter->diameter_at(depth);
}

std::shared_ptr<ChamferOperation> ChamferOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<ChamferOperation>(new ChamferOperation(id, std::move(name)));
}

std::string ChamferOperation::fmt() const {
    // Taken once, so that depth and side in the text come from the same copy of the state.
    const ChamferState s = state();
    // The enum value is the index into the name list, so the names must follow the order of the
    // enum.
    const std::string side =
        s.side ? fmt::format("Some({})", chamfer_side_names()[static_cast<size_t>(*s.side)])
               : std::string("None");
    return fmt::format(
        "ChamferOperation {{ core: {}, state: Mutex {{ data: ChamferState {{ depth: {}, side: "
        "{} }} }} }}",
        core_.debug_text(), optional_text(s.depth), side);
}

SharedNode ChamferOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), name() + " (Copy)");
    copy->core_.copy_from(core_);
    // Depth and side are not part of the core, so the settings have to be copied separately.
    copy->settings_.copy_from(settings_);
    return copy;
}

// Without an edge, a usable width or an outline, the result is an empty optional and not an error,
// so a half-configured operation can still be asked for its footprint.
CamResult<std::optional<lib_polygon::PolygonSet>> ChamferOperation::footprint() const {
    if (has_selector()) {
        return operation_region(*this);
    }
    const path::PathPtr shape = edge();
    if (!shape) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    const CamResult<double> width = chamfer_width(*this);
    if (!width) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    const std::optional<lib_polygon::PolygonSet> outline = contour_edge_outline(*shape);
    if (!outline) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    const auto link = project();
    // A project is optional here, unlike in generate; without one the band is computed serially.
    const lib_polygon::Execution execution =
        link ? link->execution() : lib_polygon::Execution::serial();
    const double x = *width + kFootprintMargin;
    const bool in = inside(state());
    // The band lies wholly on the chamfered side of the edge. With a width of 2 mm it runs from
    // the edge to 2.1 mm outside it, or from 2.1 mm inside it to the edge. That covers the cut,
    // whose centre line is 1 mm from the edge and which reaches 1 mm to either side.
    std::optional<lib_polygon::PolygonSet> band =
        outline_band(*outline, in ? 0.0 : x, in ? -x : 0.0, execution);
    // An empty band is reported as no footprint, so callers have one case to handle instead of
    // two.
    if (!band || band->polygons().empty()) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    return band;
}

CamResult<std::unique_ptr<lib_voxel::Volume>> ChamferOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    // The volume follows the cut, which runs from Z 0 whatever the start
    // depth: a volume from the start depth down would leave the groove the
    // cut makes at Z 0 unmarked.
    return footprint_volume(*this, grid, -chamfer_depth(state()), 0.0);
}

std::vector<check::ValidationIssue> ChamferOperation::issues() const {
    return validate_operation_common(*this);
}

std::vector<property::PropertyDescriptor> ChamferOperation::property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = property::depth_feed_property_descriptors();
    for (property::PropertyDescriptor& d : ChamferSettings::own_descriptors()) {
        out.push_back(std::move(d));
    }
    return out;
}

// Checks the edge, project, preset and tool before any geometry is made, and the first problem
// found decides the error. On success there is exactly one group holding one cut.
CamResult<std::vector<CuttingGroup>> ChamferOperation::generate() const {
    const path::PathPtr shape = edge();
    if (!shape) {
        return std::unexpected(
            CamError::invalid_argument("Chamfer operation requires an edge path"));
    }
    const auto link = project();
    if (!link) {
        return std::unexpected(
            CamError::invalid_argument("Operation must be associated with a project"));
    }
    const tool::SharedToolPreset preset = core_.effective_tool_preset();
    if (!preset) {
        return std::unexpected(CamError::invalid_argument("Operation must have a tool preset"));
    }
    const tool::SharedTool cutter =
        preset->tool_id() ? link->find_tool(*preset->tool_id()) : nullptr;
    if (!cutter) {
        return std::unexpected(CamError::invalid_argument("Tool preset must have a tool"));
    }
    // The sloping side of the tool forms the chamfer, so a tool without an angle cannot cut one.
    // The negated test also refuses NaN.
    if (!(cutter->angle() > 0.0)) {
        return std::unexpected(
            CamError::invalid_state("Chamfer operation requires a V-bit or angled tool. Tool '" +
                                    cutter->name() + "' has no angle defined."));
    }
    const CamResult<double> width = chamfer_width(*this);
    if (!width) {
        return std::unexpected(width.error());
    }
    const ChamferState s = state();
    // Positive moves outwards and negative inwards. With a width of 2 mm the tool centre runs 1 mm
    // from the edge, so at Z 0 the side of the cut just meets the edge.
    auto offset = shape->offset(inside(s) ? -*width / 2.0 : *width / 2.0);
    if (!offset) {
        return std::unexpected(std::move(offset.error()));
    }
    // The call can succeed and still yield no path, for instance when an inside offset is larger
    // than the shape has room for. This has to be tested before the double dereference below.
    if (!*offset) {
        return std::unexpected(CamError::invalid_state(
            "Path offset resulted in empty path - offset may be too large"));
    }
    // Counter-clockwise for INSIDE with climb and OUTSIDE with conventional.
    const bool conventional = core_.effective_direction() == property::CutDirection::Conventional;
    // The flag asks for counter-clockwise, so the other two pairings, inside with conventional and
    // outside with climb, run clockwise.
    auto oriented = orient_loop(**offset, inside(s) != conventional, core_.entry_point());
    if (!oriented) {
        return std::unexpected(std::move(oriented.error()));
    }
    // The feed rates are only required to be present; their values do not enter the geometry built
    // here.
    if (!core_.effective_h_feed_rate()) {
        return std::unexpected(CamError::invalid_state("Horizontal feed rate must be specified"));
    }
    if (!core_.effective_v_feed_rate()) {
        return std::unexpected(CamError::invalid_state("Vertical feed rate must be specified"));
    }
    // The whole depth is cut in one pass: a depth of 1 mm puts the path at Z -1. The start depth
    // plays no part.
    auto cut = path::cut_from_path_at_depth(*oriented, -chamfer_depth(s));
    if (!cut) {
        return std::unexpected(std::move(cut.error()));
    }
    auto group = CuttingGroup::create({std::move(*cut)});
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    std::vector<CuttingGroup> groups;
    groups.push_back(std::move(*group));
    return groups;
}

}  // namespace rid_uri::operation
