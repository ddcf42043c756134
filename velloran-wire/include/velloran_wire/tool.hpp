#pragma once
// The tool record and the tool preset record on the wire, declared once,
// with the bodies that create and replace them: each field's JSON key, the
// member that holds it, its kind, whether it may be null and its range, in
// the order the record and the body write them. The property bags are
// objects of the descriptors' keys, which the server's descriptors bound;
// the declaration covers the members around them. The server's record
// writers and body readers, the client's record readers and body writers
// and the check against the API document walk these tables, each over its
// own structs.

#include <tuple>

#include "velloran_wire/field.hpp"
#include "velloran_wire/library.hpp"

namespace velloran_wire {

// The members a tool and a preset share, and those of one alone.
inline constexpr FieldInfo kRecordId{"id", Kind::String};
inline constexpr FieldInfo kProperties{"properties", Kind::Object};
inline constexpr FieldInfo kToolKind{"kind", Kind::String};
inline constexpr FieldInfo kOriginIds{"origin_ids", Kind::Array, false, {.items = Kind::String}};
// The preset's tool: a UUID in a body, "" in a record when it names none.
inline constexpr FieldInfo kPresetToolId{"tool_id", Kind::String};

// The body of a tool (POST /tools, PUT /tools/{id}): its kind's wire word,
// its property bag and the library tools it descends from.
template <class T>
constexpr auto tool_body_fields() {
    return std::tuple{field(&T::kind, kToolKind), field(&T::properties, kProperties),
                      field(&T::origin_ids, kOriginIds)};
}

// The tool record (an element of GET /tools, a library event's item): its
// id, kind, properties, library metadata and origins.
template <class T>
constexpr auto tool_record_fields() {
    return std::tuple{field(&T::id, kRecordId), field(&T::kind, kToolKind),
                      field(&T::properties, kProperties), field(&T::meta, kLibraryMeta),
                      field(&T::origin_ids, kOriginIds)};
}

// The body of a preset (POST /tool_presets, PUT /tool_presets/{id}, a
// project's PUT /projects/{project_id}/tool_presets/{preset_id}): its tool
// and its property bag.
template <class P>
constexpr auto tool_preset_body_fields() {
    return std::tuple{field(&P::tool_id, kPresetToolId), field(&P::properties, kProperties)};
}

// The preset record: its id, the body's members and its library metadata.
template <class P>
constexpr auto tool_preset_record_fields() {
    return std::tuple_cat(std::tuple{field(&P::id, kRecordId)}, tool_preset_body_fields<P>(),
                          std::tuple{field(&P::meta, kLibraryMeta)});
}

// One entry of GET /tools/kinds: the kind's wire word, its names, and the
// property descriptors of its bag (PropertyDescriptor records), required
// first.
template <class K>
constexpr auto tool_kind_fields() {
    using enum Kind;
    return std::tuple_cat(std::tuple{field(&K::discriminator, {"discriminator", String}),
                                     field(&K::display_name, {"display_name", String}),
                                     field(&K::category, {"category", String})},
                          descriptor_list_fields<K>());
}

// The body of POST /tools:import-vtdb: the database file on the server's
// machine.
inline constexpr FieldInfo kImportPath{"path", Kind::String};

// Its answer: the names of the tools added, and a line for each cutter
// left out.
template <class I>
constexpr auto tool_import_fields() {
    using enum Kind;
    return std::tuple{
        field(&I::imported, {"imported", Array, false, {.items = String}}),
        field(&I::skipped, {"skipped", Array, false, {.items = String}}),
    };
}

// The members of a tool's property bag that give its kind's geometry, the
// ones a kind is built from: its name, the cutting diameter, the flute
// height, the shank, the flutes, a V-bit's angle, a tip's flat and a taper.
// Each kind takes those of its geometry and ignores the rest.
template <class D>
constexpr auto tool_dimension_fields() {
    using enum Kind;
    return std::tuple{
        field(&D::name, {"name", String}),
        field(&D::diameter, {"diameter", Number}),
        field(&D::height, {"height", Number}),
        field(&D::shank_width, {"shankWidth", Number}),
        field(&D::flutes, {"flutes", Integer}),
        field(&D::angle, {"angle", Number}),
        field(&D::tip_diameter, {"tipDiameter", Number}),
        field(&D::taper_angle, {"taperAngle", Number}),
    };
}

// The declaration of the field a member of a tool or preset struct holds:
// tool_field<&ToolDto::origin_ids>().name is "origin_ids". A member that no
// field declares does not compile.
template <auto Member>
consteval FieldInfo tool_field() {
    using T = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(tool_record_fields<T>());
}

template <auto Member>
consteval FieldInfo tool_preset_field() {
    using P = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(tool_preset_record_fields<P>());
}

}  // namespace velloran_wire
