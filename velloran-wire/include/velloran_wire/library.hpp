#pragma once
// The library's records declared once that are not a machine's or a
// tool's: a material, the lists of a property bag's descriptors, and what
// the library routes answer about the open projects that use a library
// entity (one reference, and the body of a delete refused while references
// remain: an error body with the references).
// As field.hpp describes, each table is a template of the struct.

#include <array>
#include <string_view>
#include <tuple>

#include "velloran_wire/field.hpp"

namespace velloran_wire {

// The kinds of use a reference names: a project's machine or material
// (the reference's `id` is the project's again), or an operation's or
// group's own tool preset (`id` is the node's).
inline constexpr std::array<std::string_view, 3> kReferenceKindWords{
    "project_machine", "project_material", "operation_tool_preset"};

template <class R>
constexpr auto reference_fields() {
    using enum Kind;
    return std::tuple{
        field(&R::project_id, {"project_id", String}),
        field(&R::kind, {"kind", String}),
        field(&R::id, {"id", String}),
    };
}

// The 409 of a delete without force: the error body's code and message,
// then the references found.
template <class C>
constexpr auto referential_conflict_fields() {
    using enum Kind;
    return std::tuple{
        field(&C::code, {"code", String}),
        field(&C::message, {"message", String}),
        field(&C::references,
              {"references", Array, false, {.schema = "Reference", .items = Object}}),
    };
}

// The body of a material (POST /materials, PUT /materials/{id}): its name
// and its category, one of six words in any letter case (another word is
// none).
template <class M>
constexpr auto material_body_fields() {
    using enum Kind;
    return std::tuple{
        field(&M::name, {"name", String}),
        field(&M::category, {"category", String, true}),
    };
}

// The material record: its id, the body's members and its library
// metadata.
template <class M>
constexpr auto material_record_fields() {
    return std::tuple_cat(std::tuple{field(&M::id, {"id", Kind::String})},
                          material_body_fields<M>(), std::tuple{field(&M::meta, kLibraryMeta)});
}

template <auto Member>
consteval FieldInfo material_field() {
    using M = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(material_record_fields<M>());
}

// The descriptors of a property bag (PropertyDescriptor records), the
// required ones first: the answer of GET /tool_presets/descriptors, and
// the end of each entry of GET /tools/kinds.
template <class D>
constexpr auto descriptor_list_fields() {
    using enum Kind;
    constexpr Range descriptors{.schema = "PropertyDescriptor", .items = Object};
    return std::tuple{
        field(&D::required_properties, {"required_properties", Array, false, descriptors}),
        field(&D::optional_properties, {"optional_properties", Array, false, descriptors}),
    };
}

}  // namespace velloran_wire
