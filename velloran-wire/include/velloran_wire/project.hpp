#pragma once
// The project summary on the wire, declared once: an element of GET
// /projects and of the "projects" channel's events, and the first keys of
// the project record (setup.hpp declares the rest); and what the whole
// project at one revision adds to the project record: its parts (each a
// part with its paths, part.hpp), groups and operations. As field.hpp
// describes, each table is a template of the struct.

#include <tuple>

#include "velloran_wire/field.hpp"

namespace velloran_wire {

template <class S>
constexpr auto project_summary_fields() {
    using enum Kind;
    return std::tuple{
        field(&S::id, {"id", String}),
        field(&S::name, {"name", String}),
        field(&S::path, {"path", String, true}),
        field(&S::revision, {"revision", Integer}),
        field(&S::dirty, {"dirty", Boolean}),
        field(&S::clients, {"clients", Integer}),
        field(&S::subscribers, {"subscribers", Integer}),
    };
}

// The declaration of the summary member `Member` holds:
// summary_field<&ProjectSummaryDto::name>().name is "name".
template <auto Member>
consteval FieldInfo summary_field() {
    using R = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(project_summary_fields<R>());
}

// The members the project's whole state (getProject's answer) adds after
// the project record's keys. A part's items are a part record with its
// paths (part_state_fields), described in place.
template <class S>
constexpr auto project_state_fields() {
    using enum Kind;
    return std::tuple{
        field(&S::parts, {"parts", Array, false, {.items = Object}}),
        field(&S::groups, {"groups", Array, false, {.schema = "Group", .items = Object}}),
        field(&S::operations,
              {"operations", Array, false, {.schema = "Operation", .items = Object}}),
    };
}

}  // namespace velloran_wire
