#pragma once
// One library event applied to a private copy of the library: the entry of
// the payload replaces the first entry of its id in place or joins the end
// of its list; a deletion removes every entry of its id. The caller
// publishes the copy only when this succeeds.

#include <string_view>

#include "velloran_client/library/snapshot.hpp"
#include "velloran_client/records/field.hpp"

namespace velloran_client::library {

// `kind` is one of kKinds; `action` the rest of the event type after the
// kind. Every action but exactly "deleted" reads the payload member named
// by the kind (null when missing) and applies it like an update; a
// deletion takes the id from "<kind>_id" and never fails. A record that
// does not read is InvalidState "malformed library <kind>: <fault>" with
// the snapshot untouched.
[[nodiscard]] rest::ClientResult<ObservedLibraryEvent> apply_library_event(
    LibrarySnapshot& snapshot, std::string_view kind, std::string_view action,
    const records::JsonValue& data);

}  // namespace velloran_client::library
