#pragma once
// Wire names of the enumerations the server's records carry: one table per
// enumeration (in the source beside its writer), read through `to_string`
// and `parse_wire`.

#include <optional>
#include <string_view>

namespace velloran_server::records {

// The enumeration value whose wire name is `text` (compared exactly), or
// nothing. Defined for every enumeration that has a `to_string` here.
template <class Enum>
std::optional<Enum> parse_wire(std::string_view text);

}  // namespace velloran_server::records
