#pragma once
// The toolpath job on the wire, declared once: an element of GET
// .../toolpaths/jobs, the answer of GET .../toolpaths/jobs/{id} and the
// `job` member of the toolpath job events, with its progress and error
// objects. As field.hpp describes, each table is a template of the struct.

#include <array>
#include <string_view>
#include <tuple>

#include "velloran_wire/field.hpp"

namespace velloran_wire {

// The generation stages in lower case, in the order of the server's
// enumeration.
inline constexpr std::array<std::string_view, 10> kJobStateWords{"idle",
                                                                 "collecting_operations",
                                                                 "creating_stock_volume",
                                                                 "marking_volumes",
                                                                 "preparing_paths",
                                                                 "planning_toolpath",
                                                                 "computing_stats",
                                                                 "complete",
                                                                 "cancelled",
                                                                 "failed"};

template <class P>
constexpr auto job_progress_fields() {
    using enum Kind;
    return std::tuple{
        field(&P::current_operation_name, {"current_operation_name", String, true}),
        field(&P::current, {"current", Integer}),
        field(&P::total, {"total", Integer}),
        field(&P::overall_percent, {"overall_percent", Integer}),
    };
}

template <class E>
constexpr auto job_error_fields() {
    using enum Kind;
    return std::tuple{
        field(&E::kind, {"kind", String}),
        field(&E::message, {"message", String}),
    };
}

// `created_at` and `completed_at` are RFC 3339 texts; the progress and the
// error are objects the document describes in place (no schema of their
// own), as the two tables above declare them.
template <class J>
constexpr auto job_fields() {
    using enum Kind;
    return std::tuple{
        field(&J::id, {"id", String}),
        field(&J::project_id, {"project_id", String}),
        field(&J::state, {"state", String, false, {.words = kJobStateWords}}),
        field(&J::progress, {"progress", Object, true}),
        field(&J::error, {"error", Object, true}),
        field(&J::created_at, {"created_at", String}),
        field(&J::completed_at, {"completed_at", String, true}),
        field(&J::revision_at_start, {"revision_at_start", Integer}),
    };
}

}  // namespace velloran_wire
