#pragma once
// The records of a project's operation tree on the wire, declared once: the
// operation record (every node of the tree), the group record (what is
// particular to a group), and the records nested in them (a path reference,
// a point, holding tabs, a path selector; the entry strategy has its own
// header); and the plane's point, which the setup's records also hold. As field.hpp describes, each
// table is a template of the struct.
//
// A member the struct holds as optional is written as null when it is empty
// if its field is nullable, and left out when it is not (a group's `side`).

#include <array>
#include <string_view>
#include <tuple>

#include "velloran_wire/entry_strategy.hpp"
#include "velloran_wire/field.hpp"

namespace velloran_wire {

inline constexpr std::array<std::string_view, 3> kTabsModeWords{"off", "auto", "manual"};
inline constexpr std::array<std::string_view, 2> kCutDirectionWords{"CLIMB", "CONVENTIONAL"};
inline constexpr std::array<std::string_view, 4> kCoolantWords{"OFF", "STREAM", "MIST", "AIR"};
inline constexpr std::array<std::string_view, 4> kLeadTypeWords{"NONE", "ARC", "TANGENT",
                                                                "PERPENDICULAR"};
inline constexpr std::array<std::string_view, 2> kGroupSideWords{"TOP", "BOTTOM"};
inline constexpr std::array<std::string_view, 1> kGroupTypeWords{"group"};
// The type a group's record carries, where an operation's is its kind's.
inline constexpr std::string_view kGroupType = kGroupTypeWords[0];

template <class R>
constexpr auto path_ref_fields() {
    using enum Kind;
    return std::tuple{
        field(&R::part_id, {"part_id", String}),
        field(&R::path_id, {"path_id", String}),
    };
}

// A point in the plane in millimetres (a pin, X/Y zero).
template <class V>
constexpr auto vec2_fields() {
    using enum Kind;
    return std::tuple{
        field(&V::x, {"x", Number}),
        field(&V::y, {"y", Number}),
    };
}

// A point in millimetres.
template <class V>
constexpr auto vec3_fields() {
    using enum Kind;
    return std::tuple{
        field(&V::x, {"x", Number}),
        field(&V::y, {"y", Number}),
        field(&V::z, {"z", Number}),
    };
}

// Holding tabs. `count`, `width` and `height` are null in the off mode,
// `positions` unless manual; `split_faces` is written only when true.
template <class T>
constexpr auto tabs_fields() {
    using enum Kind;
    return std::tuple{
        field(&T::mode, {"mode", String, false, {.words = kTabsModeWords}}),
        field(&T::count, {"count", Integer, true}),
        field(&T::width, {"width", Number, true}),
        field(&T::height, {"height", Number, true}),
        field(&T::positions, {"positions", Array, true, {.schema = "Vec3", .items = Object}}),
        field(&T::split_faces, {"split_faces", Boolean}),
    };
}

// Which paths an operation cuts: tag maps (null when empty) and name
// patterns.
template <class S>
constexpr auto path_selector_fields() {
    using enum Kind;
    return std::tuple{
        field(&S::include_tags, {"include_tags", Object, true}),
        field(&S::exclude_tags, {"exclude_tags", Object, true}),
        field(&S::name_include, {"name_include", String, true}),
        field(&S::name_exclude, {"name_exclude", String, true}),
        field(&S::part_name_include, {"part_name_include", String, true}),
        field(&S::part_name_exclude, {"part_name_exclude", String, true}),
    };
}

// A node of the operation tree (an element of GET .../operations).
template <class O>
constexpr auto operation_fields() {
    using enum Kind;
    return std::tuple{
        field(&O::id, {"id", String}),
        field(&O::type, {"type", String}),
        field(&O::name, {"name", String}),
        field(&O::enabled, {"enabled", Boolean}),
        field(&O::effective_enabled, {"effective_enabled", Boolean}),
        field(&O::parent_group_id, {"parent_group_id", String, true}),
        field(&O::tool_preset_id, {"tool_preset_id", String, true}),
        field(&O::edge, {"edge", Object, true, {.schema = "PathRef"}}),
        field(&O::islands, {"islands", Array, false, {.schema = "PathRef", .items = Object}}),
        field(&O::properties, {"properties", Object}),
        field(&O::resolved, {"resolved", Object}),
        field(&O::tabs, {"tabs", Object, true, {.schema = "TabsSpec"}}),
        field(&O::selector, {"selector", Object, true, {.schema = "PathSelector"}}),
        field(&O::validation, {"validation", Array, false, {.items = String}}),
        field(&O::entry_point, {"entry_point", Object, true, {.schema = "Vec3"}}),
        field(&O::op_entry_strategy,
              {"op_entry_strategy", Object, true, {.schema = "EntryStrategy"}}),
        field(&O::matched_paths,
              {"matched_paths", Array, true, {.schema = "PathRef", .items = Object}}),
        field(&O::surface_attached, {"surface_attached", Boolean}),
        field(&O::image_attached, {"image_attached", Boolean}),
    };
}

// The body of POST .../operations (each item of :batch too): the kind, then
// what the new operation starts with; every member but `type` may be left
// out. `tabs` is the holding tabs' body (TabsSpec's members, given inline).
template <class C>
constexpr auto operation_create_fields() {
    using enum Kind;
    return std::tuple{
        field(&C::type, {"type", String}),
        field(&C::name, {"name", String}),
        field(&C::parent_group_id, {"parent_group_id", String, true}),
        field(&C::enabled, {"enabled", Boolean}),
        field(&C::tool_preset_id, {"tool_preset_id", String, true}),
        field(&C::edge, {"edge", Object, true, {.schema = "PathRef"}}),
        field(&C::islands, {"islands", Array, false, {.schema = "PathRef", .items = Object}}),
        field(&C::properties, {"properties", Object}),
        field(&C::selector, {"selector", Object, true, {.schema = "PathSelector"}}),
        field(&C::tabs, {"tabs", Object, true}),
    };
}

// A group's own overrides of its children's settings (null: not
// overridden); `side` only on the two side groups of a two-sided project.
template <class G>
constexpr auto group_fields() {
    using enum Kind;
    return std::tuple{
        field(&G::id, {"id", String}),
        field(&G::type, {"type", String, false, {.words = kGroupTypeWords}}),
        field(&G::child_ids, {"child_ids", Array, false, {.items = String}}),
        field(&G::tool_preset_id, {"tool_preset_id", String, true}),
        field(&G::h_feed_rate, {"h_feed_rate", Number, true}),
        field(&G::v_feed_rate, {"v_feed_rate", Number, true}),
        field(&G::depth_of_cut, {"depth_of_cut", Number, true}),
        field(&G::stepover, {"stepover", Number, true}),
        field(&G::rpm, {"rpm", Integer, true}),
        field(&G::direction, {"direction", String, true, {.words = kCutDirectionWords}}),
        field(&G::coolant, {"coolant", String, true, {.words = kCoolantWords}}),
        field(&G::finish_pass, {"finish_pass", Number, true}),
        field(&G::spring_pass, {"spring_pass", Boolean, true}),
        field(&G::clear_shoulders, {"clear_shoulders", Boolean, true}),
        field(&G::expanded, {"expanded", Boolean}),
        field(&G::auto_optimize, {"auto_optimize", Boolean}),
        field(&G::entry_strategy, {"entry_strategy", Object, true, {.schema = "EntryStrategy"}}),
        field(&G::lead_type, {"lead_type", String, true, {.words = kLeadTypeWords}}),
        field(&G::lead_radius, {"lead_radius", Number, true}),
        field(&G::lead_length, {"lead_length", Number, true}),
        field(&G::lead_overlap, {"lead_overlap", Number, true}),
        field(&G::side, {"side", String, false, {.words = kGroupSideWords}}),
    };
}

}  // namespace velloran_wire
