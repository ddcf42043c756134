/*
 * Builds the records of parts, paths, path groups and their modifiers. A modified path or part is
 * written as a layer: its record holds the modifier's settings and a shared record of the base
 * beneath it, built by the same function again until an unmodified one is reached. The remaining
 * fields describe the object as it stands with that layer applied, not its base.
 */
#include "velloran_server/records/part_builders.hpp"

#include <memory>
#include <utility>

#include "rid_uri/part/part_transform.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace velloran_server::records {

namespace part = rid_uri::part;
namespace path = rid_uri::path;

namespace {

records::PivotDto pivot_dto(const part::Pivot& pivot) {
    // A pivot is written either by coordinates or by anchor, never both. The anchor is read only
    // after the custom case has returned, so a pivot that is not custom must have one.
    if (pivot.is_custom())
        return {std::nullopt, pivot.x, pivot.y};
    return {records::pivot_anchor_from_engine(static_cast<uint8_t>(*pivot.anchor)), std::nullopt,
            std::nullopt};
}

records::PathModifierDto path_modifier_dto(const path::DogbonePath& layer) {
    const path::DogboneSettings settings = layer.settings();
    records::PathModifierDto record;
    // A style word the wire enumeration does not know falls back to Corner, so the record always
    // holds a style.
    record.style = records::parse_wire<records::DogboneStyle>(path::wire_name(settings.style))
                       .value_or(records::DogboneStyle::Corner);
    record.diameter = settings.diameter;
    record.cut_side = settings.cut_side == path::CutSide::Outside ? records::CutSide::Outside
                                                                  : records::CutSide::Inside;
    record.fillet_ratio = settings.fillet_ratio;
    for (const auto& corner : settings.corners)
        record.corner_markers.push_back({corner.x, corner.y, corner.z});
    return record;
}

}  // namespace

PathDto path_dto(const path::Path& source) {
    PathDto record;
    if (const path::DogbonePath* dogbone = source.as_dogbone()) {
        record.modifier = path_modifier_dto(*dogbone);
        // Recursion gives one nested record per layer: two dogbones over a plain path make three
        // records, the plain one innermost and without a base.
        record.base = std::make_shared<const PathDto>(path_dto(*dogbone->base()));
    }
    record.id = source.id().to_string();
    record.name = source.name();
    record.closed = source.closed();
    // An open path has no direction; the field stays empty and the engine is not asked for one.
    if (record.closed)
        record.direction =
            source.is_clockwise() ? records::PathDirection::Cw : records::PathDirection::Ccw;
    if (const auto attributes = source.attributes())
        record.attributes.assign(attributes->begin(), attributes->end());
    record.length = source.length();
    return record;
}

std::vector<PathDto> path_dtos(const part::PathMap& paths) {
    std::vector<PathDto> out;
    out.reserve(paths.size());
    // Follows the map's own order; the key is not needed, since each path carries its id into its
    // record.
    for (const auto& [id, p] : paths)
        out.push_back(path_dto(*p));
    return out;
}

records::PartModifierDto part_modifier_dto(const part::ModifierView& layer) {
    records::PartModifierDto record;
    // A view holds a transform or a flip. When the transform is null the flip is used without a
    // further test, so one of the two must be set.
    if (layer.transform != nullptr) {
        const part::TransformParams params = layer.transform->params();
        record.type = records::PartModifierType::Transform;
        record.label = layer.transform->label();
        record.enabled = layer.transform->enabled();
        record.translate_x = params.translate_x;
        record.translate_y = params.translate_y;
        record.scale = params.scale;
        record.rotation = params.rotation;
        record.pivot = pivot_dto(params.pivot);
        return record;
    }
    const part::FlipParams params = layer.flip->params();
    record.type = records::PartModifierType::Flip;
    record.label = layer.flip->label();
    record.enabled = layer.flip->enabled();
    record.pivot = pivot_dto(params.pivot);
    record.axis = params.axis == part::FlipAxis::X ? records::FlipAxis::X : records::FlipAxis::Y;
    return record;
}

// Nested groups are written inside their parent, unlike operation groups, which are listed flat
// and linked by ids.
records::PathGroupDto path_group_dto(const part::PathGroup& group) {
    records::PathGroupDto record;
    record.id = group.id().to_string();
    record.name = group.name();
    for (const auto& member : group.members())
        record.path_ids.push_back(member.to_string());
    for (const auto& child : group.children())
        record.children.push_back(path_group_dto(*child));
    return record;
}

PartDto part_record(const part::Part& source, std::optional<records::PartSourceDto> origin) {
    PartDto record;
    if (const auto layer = source.as_modifier()) {
        record.modifier = part_modifier_dto(*layer);
        // Both casts give the conditional one common type, through which base() is reached for
        // either kind of layer.
        const part::ModifierPart& modifier =
            layer->transform != nullptr ? static_cast<const part::ModifierPart&>(*layer->transform)
                                        : static_cast<const part::ModifierPart&>(*layer->flip);
        // The origin belongs to the outermost record only; bases are built without one, so a
        // caller looking for the source must read the top layer.
        record.base = std::make_shared<const PartDto>(part_record(*modifier.base(), std::nullopt));
    }
    record.id = source.id().to_string();
    record.name = source.name();
    for (const auto& [id, p] : source.paths())
        record.path_ids.push_back(id.to_string());
    for (const auto& group : source.path_groups())
        record.path_groups.push_back(path_group_dto(*group));
    const part::BoundingBox box = source.bounds();
    record.bbox = records::BoundingBoxDto{box.min_x, box.min_y, box.max_x, box.max_y};
    record.width = source.width();
    record.height = source.height();
    record.source = std::move(origin);
    return record;
}

}  // namespace velloran_server::records
