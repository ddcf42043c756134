#pragma once
// The records of a project's geometry on the wire, declared once: a part
// with its source, modifier layer (and its pivot), bounding box and path
// groups; a path with its dogbone layer; a part with its paths, as the
// project's whole state lists it; and the undo state. As field.hpp
// describes, each table is a template of the struct.
//
// A member the struct holds as optional is written as null when it is empty
// if its field is nullable, and left out when it is not (a modifier layer's
// translate_x, pivot, axis: only the keys the layer carries).

#include <array>
#include <string_view>
#include <tuple>

#include "velloran_wire/field.hpp"

namespace velloran_wire {

inline constexpr std::array<std::string_view, 2> kPartModifierTypeWords{"transform", "flip"};
inline constexpr std::array<std::string_view, 5> kPivotAnchorWords{
    "TOP_LEFT", "TOP_RIGHT", "BOTTOM_LEFT", "BOTTOM_RIGHT", "CENTER"};
inline constexpr std::array<std::string_view, 2> kFlipAxisWords{"X", "Y"};
inline constexpr std::array<std::string_view, 5> kDogboneStyleWords{
    "CORNER", "HORIZONTAL", "VERTICAL", "LONG_WALL", "SHORT_WALL"};
inline constexpr std::array<std::string_view, 2> kCutSideWords{"INSIDE", "OUTSIDE"};
inline constexpr std::array<std::string_view, 2> kPathDirectionWords{"CW", "CCW"};

// A modifier layer's pivot: a named anchor, or (anchor null) a custom
// point in the layer's input space.
template <class P>
constexpr auto pivot_fields() {
    using enum Kind;
    return std::tuple{
        field(&P::anchor, {"anchor", String, true, {.words = kPivotAnchorWords}}),
        field(&P::x, {"x", Number, true}),
        field(&P::y, {"y", Number, true}),
    };
}

// One layer of a part's modifier stack: `type`, `label`, `enabled`, then
// only the keys the layer carries.
template <class M>
constexpr auto part_modifier_fields() {
    using enum Kind;
    return std::tuple{
        field(&M::type, {"type", String, false, {.words = kPartModifierTypeWords}}),
        field(&M::label, {"label", String}),
        field(&M::enabled, {"enabled", Boolean}),
        field(&M::translate_x, {"translate_x", Number}),
        field(&M::translate_y, {"translate_y", Number}),
        field(&M::scale, {"scale", Number}),
        field(&M::rotation, {"rotation", Number}),
        field(&M::pivot, {"pivot", Object, false, {.schema = "Pivot"}}),
        field(&M::axis, {"axis", String, false, {.words = kFlipAxisWords}}),
    };
}

template <class B>
constexpr auto bounding_box_fields() {
    using enum Kind;
    return std::tuple{
        field(&B::min_x, {"min_x", Number}),
        field(&B::min_y, {"min_y", Number}),
        field(&B::max_x, {"max_x", Number}),
        field(&B::max_y, {"max_y", Number}),
    };
}

// Where a part came from: the import's kind and the file it read.
template <class S>
constexpr auto part_source_fields() {
    using enum Kind;
    return std::tuple{
        field(&S::kind, {"kind", String}),
        field(&S::origin_path, {"origin_path", String, true}),
    };
}

template <class G>
constexpr auto path_group_fields() {
    using enum Kind;
    return std::tuple{
        field(&G::id, {"id", String}),
        field(&G::name, {"name", String}),
        field(&G::path_ids, {"path_ids", Array, false, {.items = String}}),
        field(&G::children, {"children", Array, false, {.schema = "PathGroup", .items = Object}}),
    };
}

// A part; a modifier layer and the part it wraps share one id, and `base`
// (null without a modifier) nests down to the bare part.
template <class P>
constexpr auto part_fields() {
    using enum Kind;
    return std::tuple{
        field(&P::id, {"id", String}),
        field(&P::name, {"name", String}),
        field(&P::source, {"source", Object, true}),
        field(&P::modifier, {"modifier", Object, true, {.schema = "PartModifier"}}),
        field(&P::base, {"base", Object, true, {.schema = "Part"}}),
        field(&P::path_ids, {"path_ids", Array, false, {.items = String}}),
        field(&P::path_groups,
              {"path_groups", Array, false, {.schema = "PathGroup", .items = Object}}),
        field(&P::bbox, {"bbox", Object, true, {.schema = "BoundingBox"}}),
        field(&P::width, {"width", Number}),
        field(&P::height, {"height", Number}),
    };
}

// A path's dogbone layer; `corner_markers` is empty when every corner is
// relieved.
template <class M>
constexpr auto path_modifier_fields() {
    using enum Kind;
    return std::tuple{
        field(&M::style, {"style", String, false, {.words = kDogboneStyleWords}}),
        field(&M::diameter, {"diameter", Number}),
        field(&M::cut_side, {"cut_side", String, false, {.words = kCutSideWords}}),
        field(&M::fillet_ratio, {"fillet_ratio", Number}),
        field(&M::corner_markers,
              {"corner_markers", Array, false, {.schema = "Vec3", .items = Object}}),
    };
}

// A path: `attributes` an object of texts (keys in ascending byte order),
// `direction` null for an open path, `base` null without a modifier.
template <class P>
constexpr auto path_fields() {
    using enum Kind;
    return std::tuple{
        field(&P::id, {"id", String}),
        field(&P::name, {"name", String, true}),
        field(&P::closed, {"closed", Boolean}),
        field(&P::attributes, {"attributes", Object}),
        field(&P::modifier, {"modifier", Object, true, {.schema = "PathModifier"}}),
        field(&P::base, {"base", Object, true, {.schema = "Path"}}),
        field(&P::direction, {"direction", String, true, {.words = kPathDirectionWords}}),
        field(&P::length, {"length", Number}),
    };
}

// One part of a project's whole state: the part record's keys, then its
// paths.
template <class S>
constexpr auto part_state_fields() {
    using enum Kind;
    return std::tuple{
        field(&S::paths, {"paths", Array, false, {.schema = "Path", .items = Object}}),
    };
}

// What undo and redo would do next.
template <class U>
constexpr auto undo_state_fields() {
    using enum Kind;
    return std::tuple{
        field(&U::can_undo, {"can_undo", Boolean}),
        field(&U::can_redo, {"can_redo", Boolean}),
        field(&U::next_undo_description, {"next_undo_description", String, true}),
        field(&U::next_redo_description, {"next_redo_description", String, true}),
    };
}

}  // namespace velloran_wire
