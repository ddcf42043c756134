#pragma once
// The entry strategy on the wire, declared once: how a tool enters the
// material, {"type", "ramp_angle"}. Operations (`op_entry_strategy`),
// groups (`entry_strategy`), the project's default and the property bags of
// tools and presets (`entryStrategy`) all carry this one object, read and
// written through this table. As field.hpp describes, the table is a
// template of the struct.

#include <array>
#include <string_view>
#include <tuple>

#include "velloran_wire/field.hpp"

namespace velloran_wire {

// The kinds, in the order of the server's enumeration. A request may spell
// them in any ASCII letter case; a record writes them as here.
inline constexpr std::array<std::string_view, 4> kEntryTypeWords{"plunge", "ramp", "slot", "helix"};

// The angle of descent in degrees, positive; a ramp, slot or helix sent
// without one descends at this angle. A plunge has none: its record writes
// null, and a request's angle beside a plunge is not read.
inline constexpr double kDefaultRampAngle = 3.0;

template <class E>
constexpr auto entry_strategy_fields() {
    using enum Kind;
    return std::tuple{
        field(&E::type, {"type", String, false, {.words = kEntryTypeWords}}),
        field(&E::ramp_angle, {"ramp_angle", Number, true}),
    };
}

// The declaration of the field a member of an entry strategy struct holds.
template <auto Member>
consteval FieldInfo entry_strategy_field() {
    using R = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(entry_strategy_fields<R>());
}

}  // namespace velloran_wire
