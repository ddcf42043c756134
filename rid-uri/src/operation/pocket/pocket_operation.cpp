#include "rid_uri/operation/pocket/pocket_operation.hpp"

#include <fmt/format.h>

#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/path/path_offset.hpp"

namespace rid_uri::operation::pocket {
namespace {

OperationKind operation_kind(PocketKind kind) {
    switch (kind) {
        case PocketKind::Pocket:
            return OperationKind::Pocket;
        case PocketKind::Facing:
            return OperationKind::Facing;
        case PocketKind::ClearOutside:
            break;
    }
    return OperationKind::ClearOutside;
}

bool same_segments(const path::SharedSegments& a, const path::SharedSegments& b) {
    return a == b || (a && b && *a == *b);
}

}  // namespace

std::string_view to_string(PocketKind kind) {
    return operation::to_string(operation_kind(kind));
}

std::optional<PocketKind> parse_pocket_kind(std::string_view type) {
    for (const PocketKind kind :
         {PocketKind::Pocket, PocketKind::Facing, PocketKind::ClearOutside}) {
        if (to_string(kind) == type) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view debug_name(PocketKind kind) {
    switch (kind) {
        case PocketKind::Pocket:
            return "Pocket";
        case PocketKind::Facing:
            return "Facing";
        case PocketKind::ClearOutside:
            break;
    }
    return "ClearOutside";
}

std::shared_ptr<PocketOperation> PocketOperation::create(
    PocketKind kind, Uuid id, std::string name, const path::PathPtr& edge,
    const std::vector<path::PathPtr>& islands) {
    // The type text follows the node's kind.
    static const bool named = [] {
        register_operation_type_name(
            typeid(PocketOperation),
            [](const OperationNode& node) -> std::optional<std::string_view> {
                return to_string(static_cast<const PocketOperation&>(node).kind());
            });
        return true;
    }();
    (void)named;
    auto op = std::shared_ptr<PocketOperation>(new PocketOperation(kind, id, std::move(name)));
    if (edge) {
        op->core_.set_edge_id(edge->id());
    }
    for (const path::PathPtr& island : islands) {
        if (island) {
            op->core_.add_island(island->id());
        }
    }
    return op;
}

CamResult<path::PathPtr> PocketOperation::stock_bounds_edge() const {
    const auto link = project();
    if (!link) {
        return std::unexpected(
            CamError::invalid_state("Facing operation requires a project for stock bounds"));
    }
    const StockFrame stock = link->stock_frame();
    const double zx = stock.xy_zero.x;
    const double zy = stock.xy_zero.y;
    const Point3D corners[4] = {{-zx, -zy, 0.0},
                                {stock.size.x - zx, -zy, 0.0},
                                {stock.size.x - zx, stock.size.y - zy, 0.0},
                                {-zx, stock.size.y - zy, 0.0}};
    path::SegmentList segments;
    segments.reserve(4);
    for (size_t i = 0; i < 4; ++i) {
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
    }
    return std::make_shared<path::BasePath>(
        path::BasePath::create("stock-bounds", std::move(segments), true));
}

std::string PocketOperation::fmt() const {
    return fmt::format("PocketOperation {{ core: {}, kind: {}, state: {} }}", core_.debug_text(),
                       debug_name(kind_), settings_.debug_text());
}

SharedNode PocketOperation::duplicate() const {
    auto copy = create(kind_, Uuid::new_v4(), name() + " (Copy)", nullptr, {});
    copy->core_.copy_from(core_);
    copy->settings_.copy_settings_from(settings_);
    return copy;
}

CamResult<std::optional<lib_polygon::PolygonSet>> PocketOperation::footprint() const {
    return operation_region(*this);
}

CamResult<std::unique_ptr<lib_voxel::Volume>> PocketOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    auto region = operation_region(*this);
    if (!region) {
        return std::unexpected(std::move(region.error()));
    }
    if (!*region) {
        return std::unique_ptr<lib_voxel::Volume>{};
    }
    const double start = core_.start_depth().value_or(0.0);
    const std::optional<double> end = end_depth();
    if (!end) {
        return std::unique_ptr<lib_voxel::Volume>{};
    }
    // A tool with leaning sides or a ball end leaves its own shape in the
    // walls; a straight one removes what its cuts sweep.
    if (auto shaped = tool_volume(*this, grid, **region, start, *end)) {
        return shaped;
    }
    return operation_cut_volume(*this, grid);
}

OperationCapabilities PocketOperation::capabilities() const {
    return capabilities_of(operation_kind(kind_));
}

std::vector<property::PropertyDescriptor> PocketOperation::property_descriptors() const {
    return property::depth_feed_property_descriptors();
}

std::vector<property::PropertyDescriptor> PocketOperation::extra_property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = property::wall_cut_property_descriptors();
    for (property::PropertyDescriptor& d : PocketSettings::own_descriptors()) {
        out.push_back(std::move(d));
    }
    for (property::PropertyDescriptor& d : property::lead_property_descriptors()) {
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<property::PropertyDescriptor> PocketOperation::extra_common_descriptors() const {
    return settings_.extra_descriptors();
}

path::PathPtr PocketOperation::edge() const {
    if (auto fixed = settings_.fixed_shape()) {
        return fixed->edge;
    }
    if (kind_ == PocketKind::Pocket) {
        return Operation::edge();
    }
    return grown_edge();
}

path::PathPtr PocketOperation::grown_edge() const {
    path::PathPtr base;
    if (kind_ == PocketKind::Facing) {
        base = Operation::edge();
    }
    if (!base) {
        auto stock = stock_bounds_edge();
        if (!stock) {
            return nullptr;
        }
        base = std::move(*stock);
    }
    const tool::SharedTool tool = core_.tool();
    if (!tool) {
        return base;
    }
    const double height = end_depth().transform([](double end) { return -end; }).value_or(0.0);
    const double diameter = tool->diameter_at(height);
    const double distance = kind_ == PocketKind::Facing ? diameter / 2.0 : diameter;
    const path::SharedSegments base_segments = base->segments();
    // The cache answers only for the shape and growth it was made from: a
    // new tool, depth, edge or stock grows the edge again.
    if (auto cached = settings_.cached_expanded_edge();
        cached && cached->distance == distance && same_segments(cached->base, base_segments)) {
        return cached->path;
    }
    auto grown = path::longest_offset_path(*base, distance, path::OffsetJoin::Round);
    if (!grown) {
        return nullptr;
    }
    if (!*grown) {
        return base;
    }
    path::PathPtr grown_path = std::make_shared<path::BasePath>(std::move(**grown));
    settings_.store_expanded_edge(ExpandedEdge{grown_path, base_segments, distance});
    return grown_path;
}

void PocketOperation::set_edge(const path::Path* edge) {
    settings_.store_expanded_edge(std::nullopt);
    Operation::set_edge(edge);
}

std::vector<path::PathPtr> PocketOperation::islands() const {
    if (auto fixed = settings_.fixed_shape()) {
        return fixed->islands;
    }
    const auto link = project();
    if (!link) {
        return {};
    }
    const std::optional<Uuid> leading =
        kind_ == PocketKind::ClearOutside ? core_.edge_id() : std::nullopt;
    return find_paths_by_id(*link, leading, core_.island_ids());
}

double PocketOperation::micro_retract() const {
    return settings_.micro_retract().value_or(0.5);
}

}  // namespace rid_uri::operation::pocket
