#pragma once
// The JSON forms of the records the client sends, built as ordered values
// that the compact writer of every write turns into text: keys in the
// record's order, an absent optional as null unless the record leaves its
// key out, a non-finite number as null.

#include <optional>
#include <string_view>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::rest {

// null for none, else the value itself.
template <class T>
records::JsonValue optional_value(const std::optional<T>& value) {
    return value ? records::JsonValue(*value) : records::JsonValue(nullptr);
}

// An object of one member, the shape of most small write bodies.
records::JsonValue object_with(std::string_view key, records::JsonValue value);

// {"x", "y", "z"}.
records::JsonValue vec3_value(const records::Vec3& point);
// {"part_id", "path_id"}.
records::JsonValue path_ref_value(const records::PathRefDto& ref);

// The members "edge" and "islands" of an operation body: null or the
// reference; null or the array of references ([] when empty).
void write_target_edge_field(records::JsonValue& object,
                             const std::optional<records::PathRefDto>& edge);
void write_target_islands_field(records::JsonValue& object,
                                const std::optional<std::vector<records::PathRefDto>>& islands);

// A tag map member ("include_tags", "exclude_tags"): null, or an object in
// ascending byte order of its keys.
void write_tags_field(records::JsonValue& object, const char* key,
                      const std::optional<records::StringMap>& tags);
// All six keys of a selector, always.
records::JsonValue write_path_selector(const records::PathSelectorDto& selector);
// "mode", "count", "width", "height", "positions" always; "split_faces"
// last and only when set.
records::JsonValue write_tabs_spec(const records::TabsSpecDto& tabs);
// {"type", "ramp_angle"}: both keys always, the angle null when absent.
records::JsonValue entry_strategy_value(const records::EntryStrategyDto& strategy);

}  // namespace velloran_client::rest
