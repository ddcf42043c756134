#pragma once
// A validation issue on the wire, declared once: what the validate route,
// the export answers and the operation records carry for each problem a
// check finds. As field.hpp describes, the table is a template of the
// struct (the server writes the engine's issue itself).

#include <array>
#include <string_view>
#include <tuple>

#include "velloran_wire/field.hpp"

namespace velloran_wire {

inline constexpr std::array<std::string_view, 3> kSeverityWords{"critical", "warning", "info"};

// Its severity, its source (an operation's name, "Stock", "Safe Z"), its
// message, and a suggestion (null when it has none).
template <class I>
constexpr auto validation_issue_fields() {
    using enum Kind;
    return std::tuple{
        field(&I::severity, {"severity", String, false, {.words = kSeverityWords}}),
        field(&I::source, {"source", String}),
        field(&I::message, {"message", String}),
        field(&I::suggestion, {"suggestion", String, true}),
    };
}

}  // namespace velloran_wire
