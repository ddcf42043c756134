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
