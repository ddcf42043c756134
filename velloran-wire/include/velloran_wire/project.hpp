#pragma once
// The project summary on the wire, declared once: an element of GET
// /projects and of the "projects" channel's events, and the first keys of
// the project record (setup.hpp declares the rest). As field.hpp describes,
// the table is a template of the struct.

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

}  // namespace velloran_wire
