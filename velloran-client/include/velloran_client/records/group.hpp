#pragma once
// What is particular to one operation group (its children and cascade
// overrides), how a tool enters the cut, and the reader of the key-to-value
// maps of property events. The texts of fixed value sets (`type`,
// `direction`, `coolant`, `lead_type`, `side`) are kept as they arrived.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records {

// The entry kind as the server writes it ("plunge", "ramp", "slot",
// "helix"), unchecked, and the angle of descent in degrees, read whatever the
// kind.
struct EntryStrategyDto {
    std::string type;
    std::optional<double> ramp_angle;
    friend bool operator==(const EntryStrategyDto&, const EntryStrategyDto&) = default;
};

// A group's own overrides of the cascade (fields 4 to 14 and 17 to 21); none
// means the group sets nothing. Its name, enable flag and parent are on its
// node in the operation list, joined by id.
struct GroupDto {
    std::string id;
    std::string type;
    std::vector<std::string> child_ids;
    std::optional<std::string> tool_preset_id;
    std::optional<double> h_feed_rate;   // mm/min
    std::optional<double> v_feed_rate;   // mm/min
    std::optional<double> depth_of_cut;  // mm
    std::optional<double> stepover;      // fraction
    std::optional<int32_t> rpm;
    std::optional<std::string> direction;
    std::optional<std::string> coolant;
    std::optional<double> finish_pass;  // mm
    std::optional<bool> spring_pass;
    std::optional<bool> clear_shoulders;
    bool expanded = false;
    bool auto_optimize = false;
    std::optional<EntryStrategyDto> entry_strategy;
    std::optional<std::string> lead_type;
    std::optional<double> lead_radius;   // mm
    std::optional<double> lead_length;   // mm
    std::optional<double> lead_overlap;  // mm
    std::optional<std::string> side;     // "TOP" or "BOTTOM" on a two-sided project's side groups
    friend bool operator==(const GroupDto&, const GroupDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<EntryStrategyDto>);
const RecordSpec& record_spec(std::type_identity<GroupDto>);

// One group from a parsed value (an object or the field-order array).
[[nodiscard]] ReadResult<GroupDto> read_group_value(const JsonValue& value);
// A JSON array of groups from answer text, in array order; the reader stands
// at the value (the `groups` of a project state answer).
[[nodiscard]] bool read_group_list(TextReader& in, std::vector<GroupDto>& out);

// One entry strategy from a parsed value; null is an error naming
// "struct EntryStrategyDto" (a caller that allows null tests for it first).
[[nodiscard]] ReadResult<EntryStrategyDto> entry_strategy_from_value(const JsonValue& value);
// An optional entry strategy from answer text: null gives none.
[[nodiscard]] bool read_entry_strategy(TextReader& in, std::optional<EntryStrategyDto>& out);

// A member of an event payload (`member` null when absent) as a map from key
// to raw JSON value in the object's order. Anything but an object, null and
// an absent member included, fails with "malformed event payload for " +
// name + ": " + the reader's message.
[[nodiscard]] std::expected<JsonValue, std::string> read_payload_map(const JsonValue* member,
                                                                     std::string_view name);

}  // namespace velloran_client::records
