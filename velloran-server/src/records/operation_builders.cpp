/*
 * Builds the records of operations and groups from the engine's tree. An operation's record
 * gathers its core fields, two property maps (explicit and resolved), path references, tabs,
 * selector matches and critical issues. Path ids become part and path pairs through ProjectPaths,
 * which several lookups can share. Groups also get a GroupDto of their own, and collect_groups
 * flattens their tree into one list.
 */
#include "velloran_server/records/operation_builders.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "velloran_server/records/property_value.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_server::records {

namespace op = rid_uri::operation;
namespace prop = rid_uri::property;

namespace {

// Descriptor types of values that have fields of their own in the record.
constexpr std::string_view kComplexTypePrefix = "complex:";

// Walks the node's own descriptors, then the extra ones, and asks `read` for each name. The
// caller's `read` alone decides which value is meant, so the explicit and resolved maps of a node
// hold the same keys in the same order. A group gives an empty object.
template <class Read>
nlohmann::ordered_json property_map(const op::OperationNode& node, Read read) {
    auto map = nlohmann::ordered_json::object();
    if (node.as_group() != nullptr)
        return map;
    auto add = [&](const std::vector<prop::PropertyDescriptor>& descriptors) {
        for (const prop::PropertyDescriptor& descriptor : descriptors) {
            if (descriptor.type.starts_with(kComplexTypePrefix))
                continue;
            const prop::OptionalValue value = read(descriptor.name);
            // An unset property keeps its key with null, so a reader can tell it from a property
            // the operation does not have.
            map[descriptor.name] = value ? property_value_to_json(*value) : nullptr;
        }
    };
    add(node.property_descriptors());
    add(node.extra_property_descriptors());
    return map;
}

std::optional<std::string> uuid_text(const std::optional<lib_base::Uuid>& id) {
    if (!id)
        return std::nullopt;
    return id->to_string();
}

// Whether a surface kind has a surface with its source attached.
bool surface_attached(const op::OperationNode& node) {
    const op::OperationSettings* settings = node.settings();
    if (settings == nullptr)
        return false;
    // Finish and roughing settings are tried one after the other, as each has its own surface
    // accessor; settings of any other type count as not attached.
    if (const auto* finish = dynamic_cast<const op::SurfaceFinishSettings*>(settings))
        return finish->surface().snapshot().source != nullptr;
    if (const auto* roughing = dynamic_cast<const op::SurfaceRoughingSettings*>(settings))
        return roughing->surface().snapshot().source != nullptr;
    return false;
}

// The record's enumerations carry the engine's names.
template <class Wire, class Engine>
std::optional<Wire> wire_enum(const std::optional<Engine>& value) {
    if (!value)
        return std::nullopt;
    // The value crosses over by its word, not by its number, so the two enumerations may order
    // their members differently. A word the wire side does not know comes out empty, just as an
    // unset value does.
    return records::parse_wire<Wire>(prop::to_string(*value));
}

}  // namespace

nlohmann::ordered_json property_value_to_json(const prop::PropertyValue& value) {
    return records::property_value_json(value, records::PropertyForm::Operation);
}

// Ramp, Slot and Helix keep their angle. None, Plunge and Laser all become Plunge without one, so
// the record cannot tell these three apart: a Ramp with angle 3 gives Ramp and 3, a Plunge with
// angle 3 gives Plunge and no angle.
EntryStrategyDto entry_strategy_dto(const prop::EntryStrategy& entry) {
    using Kind = prop::EntryStrategy::Kind;
    switch (entry.kind) {
        case Kind::Ramp:
            return {EntryType::Ramp, entry.angle};
        case Kind::Slot:
            return {EntryType::Slot, entry.angle};
        case Kind::Helix:
            return {EntryType::Helix, entry.angle};
        case Kind::None:
        case Kind::Plunge:
        case Kind::Laser:
            break;
    }
    return {EntryType::Plunge, std::nullopt};
}

nlohmann::ordered_json explicit_property_values(const op::OperationNode& node) {
    return property_map(node, [&](std::string_view key) { return node.get_property(key); });
}

nlohmann::ordered_json resolved_property_values(const op::OperationNode& node) {
    return property_map(node, [&](std::string_view key) { return node.resolved_property(key); });
}

std::optional<PathRefDto> path_ref_for_id(const rid_uri::project::Project& project,
                                          const lib_base::Uuid& path_id) {
    // Collects the parts anew for a single lookup; a caller with many ids should hold one
    // ProjectPaths instead.
    return ProjectPaths(project).path_ref(path_id);
}

ProjectPaths::ProjectPaths(const rid_uri::project::Project& project) : parts_(project.parts()) {}

// The first part that holds the id wins, in the order of the project's parts; an id that no part
// holds gives an empty result.
std::optional<PathRefDto> ProjectPaths::path_ref(const lib_base::Uuid& path_id) const {
    // Each part finds a path by its id without copying its map: a record
    // costs what its own references cost, not the size of the drawing.
    for (const auto& part : parts_) {
        if (part->path(path_id))
            return PathRefDto{part->id().to_string(), path_id.to_string()};
    }
    return std::nullopt;
}

// Off returns early, so width, height and the face flag stay at the record's defaults even when
// the engine holds other values. Auto reports the stored count and no positions. Manual derives
// the count from its list: three positions give a count of 3, whatever auto_count says.
records::TabsSpecDto tabs_spec_record(const op::Tabs& tabs) {
    records::TabsSpecDto record;
    switch (tabs.mode) {
        case op::TabMode::Off:
            return record;
        case op::TabMode::Auto:
            record.mode = records::TabsMode::Auto;
            record.count = tabs.auto_count;
            break;
        case op::TabMode::Manual:
            record.mode = records::TabsMode::Manual;
            record.count = static_cast<int64_t>(tabs.manual_positions.size());
            for (const auto& p : tabs.manual_positions)
                record.positions.push_back({p.x, p.y, p.z});
            break;
    }
    record.width = tabs.width;
    record.height = tabs.height;
    record.split_faces = tabs.split_faces;
    return record;
}

records::PathSelectorDto path_selector_record(const rid_uri::selector::PathSelector& selector) {
    return records::PathSelectorDto{
        .include_tags = selector.include_tags,
        .exclude_tags = selector.exclude_tags,
        .name_include = selector.name_include,
        .name_exclude = selector.name_exclude,
        .part_name_include = selector.part_name_include,
        .part_name_exclude = selector.part_name_exclude,
    };
}

OperationDto build_operation_record(const op::OperationNode& node, std::string type,
                                    const op::OperationGroup* parent_group,
                                    const rid_uri::project::Project& project) {
    // The ProjectPaths built here lives until the call ends, long enough for the lookups inside
    // it.
    return build_operation_record(node, std::move(type), parent_group, ProjectPaths(project));
}

// A null parent_group leaves parent_group_id empty, which is how a top-level operation is
// recorded. The type text is taken as given and not checked against the node.
OperationDto build_operation_record(const op::OperationNode& node, std::string type,
                                    const op::OperationGroup* parent_group,
                                    const ProjectPaths& paths) {
    const op::OperationCore& core = node.core();
    OperationDto record;
    record.id = core.id().to_string();
    record.type = std::move(type);
    record.name = core.name();
    record.enabled = core.enabled();
    record.effective_enabled = core.effective_enabled();
    if (parent_group != nullptr)
        record.parent_group_id = parent_group->core().id().to_string();
    record.tool_preset_id = uuid_text(core.tool_preset_id());
    // An edge whose path is in no part leaves the field empty, the same as no edge at all.
    if (const auto edge = core.edge_id())
        record.edge = paths.path_ref(*edge);
    for (const lib_base::Uuid& island : core.island_ids()) {
        // An island that cannot be found is dropped, so the list may be shorter than the engine's:
        // of three ids with one unknown, two are written. Positions in the two lists therefore
        // need not agree.
        if (auto ref = paths.path_ref(island))
            record.islands.push_back(std::move(*ref));
    }
    record.properties = explicit_property_values(node);
    record.resolved = resolved_property_values(node);
    if (const op::ContourLike* contour = node.as_contour_like()) {
        if (const auto tabs = contour->tabs())
            record.tabs = tabs_spec_record(*tabs);
    }
    if (const op::Operation* operation = node.as_operation()) {
        if (const auto selector = operation->path_selector()) {
            record.selector = path_selector_record(*selector);
            // The list is created before the search, so a selector that matches nothing gives an
            // empty list, while an operation without a selector has no list.
            auto& matched = record.matched_paths.emplace();
            for (const auto& match : op::selector_matches(*selector, paths.parts()))
                matched.push_back({match.part->id().to_string(), match.path->id().to_string()});
        }
    }
    for (auto& issue : node.issues()) {
        // Only critical issues reach the record, and of those only the message; lower severities
        // are passed over here.
        if (issue.severity == rid_uri::check::Severity::Critical)
            record.validation.push_back(std::move(issue.message));
    }
    if (const auto point = core.entry_point())
        record.entry_point = records::Vec3{point->x, point->y, point->z};
    if (const auto entry = core.read_param(&op::OperationParams::entry_strategy))
        record.op_entry_strategy = entry_strategy_dto(*entry);
    record.surface_attached = surface_attached(node);
    // Set for image laser operations only, so for other kinds the field keeps its default, unlike
    // surface_attached, which is written for every node.
    if (const op::ImageLaserOperation* image = node.as_image_laser())
        record.image_attached = image->has_image();
    return record;
}

std::string operation_record_type(const op::OperationNode& node) {
    // Groups are answered first with the wire's own word, since the engine's type name is asked
    // only for operations; a node without such a name gets an empty text.
    if (node.as_group() != nullptr)
        return std::string(velloran_wire::kGroupType);
    return std::string(op::operation_type_name(node).value_or(""));
}

OperationDto operation_record_for_node(const op::OperationNode& node,
                                       const op::OperationNode& parent,
                                       const rid_uri::project::Project& project) {
    const op::OperationGroup* parent_group = nullptr;
    // The project's root group is not reported as a parent, so its direct children come out as top
    // level. The test compares ids, not addresses.
    if (parent.id() != project.root_group()->id())
        parent_group = parent.as_group();
    return build_operation_record(node, operation_record_type(node), parent_group, project);
}

GroupDto build_group_dto(const op::OperationGroup& group) {
    const op::OperationCore& core = group.core();
    GroupDto record;
    record.id = core.id().to_string();
    // Direct children only, in the group's order, with operations and subgroups mixed; deeper
    // nodes are found through the subgroups' own records.
    for (const auto& child : group.children())
        record.child_ids.push_back(child->id().to_string());
    record.tool_preset_id = uuid_text(core.tool_preset_id());
    record.h_feed_rate = core.h_feed_rate();
    record.v_feed_rate = core.v_feed_rate();
    record.depth_of_cut = core.depth_of_cut();
    record.stepover = core.stepover();
    record.rpm = core.rpm();
    record.direction = wire_enum<records::CutDirection>(core.direction());
    record.coolant = wire_enum<records::Coolant>(core.coolant());
    record.finish_pass = core.finish_pass();
    record.spring_pass = core.spring_pass();
    record.clear_shoulders = core.clear_shoulders();
    const op::GroupFlags flags = group.flags();
    record.expanded = flags.expanded;
    record.auto_optimize = flags.auto_optimize;
    if (const auto entry = core.read_param(&op::OperationParams::entry_strategy))
        record.entry_strategy = entry_strategy_dto(*entry);
    record.lead_type = wire_enum<records::LeadType>(core.lead_type());
    record.lead_radius = core.lead_radius();
    record.lead_length = core.lead_length();
    record.lead_overlap = core.lead_overlap();
    // A group without a side leaves the field empty instead of falling back to one of the two.
    if (flags.side) {
        record.side =
            *flags.side == op::Side::Top ? records::GroupSide::Top : records::GroupSide::Bottom;
    }
    return record;
}

// Appends each subgroup before its own subgroups, depth first: a group holding A and C, where A
// holds B, gives A, B, C. The group passed in is not added itself, and `out` is not cleared, so
// entries already there stay in front.
void collect_groups(const op::OperationGroup& group, std::vector<GroupDto>& out) {
    for (const auto& child : group.children()) {
        if (const op::OperationGroup* sub = child->as_group()) {
            out.push_back(build_group_dto(*sub));
            collect_groups(*sub, out);
        }
    }
}

}  // namespace velloran_server::records
