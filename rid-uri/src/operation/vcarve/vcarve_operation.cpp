#include "rid_uri/operation/vcarve/vcarve_operation.hpp"

#include <cassert>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::operation::vcarve {
namespace {

using check::Severity;
using check::ValidationIssue;

[[maybe_unused]] const bool kTypeNameRegistered = [] {
    register_operation_type_name(typeid(VCarveOperation),
                                 [](const OperationNode&) -> std::optional<std::string_view> {
                                     return to_string(OperationKind::VCarve);
                                 });
    return true;
}();

std::string optional_number(const std::optional<double>& value) {
    return value ? fmt::format("Some({})", lib_base::format_short(*value)) : std::string("None");
}

std::string path_text(const path::PathPtr& p) {
    return p ? fmt::format("Some({})", p->id().to_string()) : std::string("None");
}

std::string state_text(const VCarveSettings& settings) {
    const VCarveKeys s = settings.state();
    const auto mode =
        s.tolerance_mode
            ? fmt::format("Some({})",
                          tolerance_mode_names()[static_cast<size_t>(*s.tolerance_mode)])
            : std::string("None");
    std::string shape = "None";
    if (const auto layer = settings.layer_shape()) {
        std::vector<std::string> islands;
        for (const path::PathPtr& island : layer->islands) {
            islands.push_back(island ? island->id().to_string() : "None");
        }
        shape = fmt::format("Some(({}, [{}]))", path_text(layer->edge), fmt::join(islands, ", "));
    }
    return fmt::format(
        "Mutex {{ data: VCarveState {{ flat_bottom: {}, tolerance_mode: {}, z_tolerance: {}, "
        "max_z_raise: {}, significance_threshold: {}, floor_stepover: {}, layer_shape: {}, "
        "rough_floor: {} }} }}",
        s.flat_bottom, mode, optional_number(s.z_tolerance), optional_number(s.max_z_raise),
        optional_number(s.significance_threshold), optional_number(s.floor_stepover), shape,
        settings.rough_floor());
}

std::string cache_text(const MedialAxisCache& cache) {
    const Cached c = cache.snapshot();
    return fmt::format(
        "MedialAxisCache {{ cached: Mutex {{ data: Cached {{ result: {}, paths_only: {}, edge: "
        "{}, islands: {}, fill_offset: {} }} }} }}",
        c.result ? fmt::format("Some({} paths)", c.result->paths.size()) : std::string("None"),
        c.paths_only ? fmt::format("Some({} paths)", c.paths_only->size()) : std::string("None"),
        path_text(c.edge), c.islands.size(), lib_base::format_short(c.fill_offset));
}

// "End depth must be a negative Z value (below surface), got " and the depth
// in its shortest plain form; NaN reads "NaN".
std::string end_depth_problem(double z) {
    return "End depth must be a negative Z value (below surface), got " +
           (std::isnan(z) ? std::string("NaN") : lib_base::format_plain(z));
}

}  // namespace

CamResult<VCarveParameters> resolve_vcarve_parameters(const VCarveOperation& op) {
    const auto link = op.project();
    if (!link) {
        return std::unexpected(
            CamError::invalid_argument("Operation must be associated with a project"));
    }
    const tool::SharedToolPreset preset = op.core().effective_tool_preset();
    if (!preset) {
        return std::unexpected(CamError::invalid_argument("Operation must have a tool preset"));
    }
    const tool::SharedTool bit = preset->tool_id() ? link->find_tool(*preset->tool_id()) : nullptr;
    if (!bit) {
        return std::unexpected(CamError::invalid_argument("Tool preset must have a tool"));
    }
    if (!bit->variable_width()) {
        return std::unexpected(
            CamError::invalid_argument("V-carve requires a variable-width tool (use a V-bit)"));
    }
    const std::optional<double> h_feed = op.core().effective_h_feed_rate();
    const std::optional<double> v_feed = op.core().effective_v_feed_rate();
    VCarveParameters params;
    params.tool = bit;
    params.start_depth = op.core().start_depth().value_or(0.0);
    const std::optional<double> depth_of_cut = op.core().effective_depth_of_cut();
    if (const std::optional<double> end = op.end_depth()) {
        // NaN is refused with the depths above the surface: it would carve
        // the bit's whole height.
        if (!(*end < 0.0)) {
            return std::unexpected(CamError::invalid_state(end_depth_problem(*end)));
        }
        params.max_depth = -*end;
        params.depth_of_cut = depth_of_cut;
    } else if (depth_of_cut && *depth_of_cut > 0.0) {
        params.max_depth = *depth_of_cut;
    } else {
        return std::unexpected(CamError::invalid_state("End depth (max depth) must be specified"));
    }
    if (!h_feed) {
        return std::unexpected(CamError::invalid_state("Horizontal feed rate must be specified"));
    }
    if (!v_feed) {
        return std::unexpected(CamError::invalid_state("Vertical feed rate must be specified"));
    }
    params.h_feed_rate = *h_feed;
    return params;
}

std::shared_ptr<VCarveOperation> VCarveOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<VCarveOperation>(new VCarveOperation(id, std::move(name)));
}

std::shared_ptr<VCarveOperation> VCarveOperation::copy_with_name(std::string name) const {
    auto copy = create(Uuid::new_v4(), std::move(name));
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

SharedNode VCarveOperation::duplicate() const {
    return copy_with_name(name() + " (Copy)");
}

std::shared_ptr<VCarveOperation> layer_operation(const VCarveOperation& op, double a, double b,
                                                 const path::PathPtr& edge,
                                                 std::vector<path::PathPtr> islands) {
    auto layer = op.copy_with_name(op.name());
    layer->core().set_path_selector(std::nullopt);
    // The layer resolves what it inherits through the operation's group,
    // as the operation does, without being one of the group's children.
    layer->core().set_parent(op.core().parent());
    layer->set_project(op.project());
    // A boolean is always a valid flat bottom.
    [[maybe_unused]] const CamResult<void> flat =
        layer->vcarve().set("flatBottom", property::PropertyValue::of_bool(true));
    assert(flat);
    layer->vcarve().set_layer_shape(LayerShape{edge, std::move(islands)});
    layer->medial_cache().clear();
    const double top = op.core().start_depth().value_or(0.0);
    layer->core().set_start_depth(top - a);
    layer->core().set_end_depth(-b);
    return layer;
}

std::string VCarveOperation::fmt() const {
    const SharedOptimizer optimizer = last_optimizer();
    return fmt::format(
        "VCarveOperation {{ core: {}, state: {}, last_optimizer: {}, "
        "medial_cache: {} }}",
        core_.debug_text(), state_text(settings_), optimizer ? "Some(MedialAxisOptimizer)" : "None",
        cache_text(cache_));
}

CamResult<std::optional<lib_polygon::PolygonSet>> VCarveOperation::footprint() const {
    return operation_region(*this);
}

ToolRequirement VCarveOperation::tool_requirement() const {
    return tapered_tool_requirement();
}

std::vector<ValidationIssue> VCarveOperation::issues() const {
    std::vector<ValidationIssue> found = validate_operation_common(*this);
    const std::string source = display_name();
    if (const tool::SharedTool bit = project() ? core_.tool() : nullptr;
        bit && !bit->variable_width()) {
        found.push_back(ValidationIssue::create(Severity::Critical, source,
                                                "V-carve requires a variable-width tool (V-bit)"));
    }
    if (!has_selector()) {
        const path::PathPtr shape = edge();
        if (!shape) {
            found.push_back(ValidationIssue::create(Severity::Critical, source,
                                                    "V-carve operation requires an edge path"));
        } else if (!shape->closed()) {
            found.push_back(ValidationIssue::create(
                Severity::Critical, source, "V-carve operation requires a closed edge path"));
        }
    }
    return found;
}

std::vector<property::PropertyDescriptor> VCarveOperation::property_descriptors() const {
    return property::depth_feed_property_descriptors();
}

std::vector<property::PropertyDescriptor> VCarveOperation::extra_property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = property::common_property_descriptors();
    for (property::PropertyDescriptor& d : VCarveSettings::own_descriptors()) {
        out.push_back(std::move(d));
    }
    return out;
}

path::PathPtr VCarveOperation::edge() const {
    if (auto layer = settings_.layer_shape()) {
        return layer->edge;
    }
    return Operation::edge();
}

std::vector<path::PathPtr> VCarveOperation::islands() const {
    if (auto layer = settings_.layer_shape()) {
        return layer->islands;
    }
    return Operation::islands();
}

void VCarveOperation::set_edge(const path::Path* edge) {
    Operation::set_edge(edge);
    cache_.clear();
}

void VCarveOperation::add_island(const path::Path& island) {
    Operation::add_island(island);
    cache_.clear();
}

void VCarveOperation::remove_island(const path::Path& island) {
    Operation::remove_island(island);
    cache_.clear();
}

void VCarveOperation::clear_islands() {
    Operation::clear_islands();
    cache_.clear();
}

}  // namespace rid_uri::operation::vcarve
