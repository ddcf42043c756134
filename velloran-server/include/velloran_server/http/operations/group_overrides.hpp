#pragma once
// The settings a group passes down to the operations below it, as request
// bodies carry them: eighteen keys (feeds, depth of cut, stepover, speed,
// direction, coolant, passes, entry strategy, leads, the tool preset and the
// group's expanded and auto-optimize flags), each read and checked on its
// own, kept exactly as sent, applied through the group's setters and
// captured back from the group's record for an undo.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/property/property_value.hpp"
#include "velloran_server/core/events.hpp"

namespace velloran_server::http::operations {

// Keys and values in body order; a null value clears its override.
using GroupOverrides = std::vector<std::pair<std::string, nlohmann::ordered_json>>;

// The key of a group's tool preset among the overrides.
inline constexpr std::string_view kGroupToolPresetKey = "tool_preset_id";

// One body member checked: the key and the value as sent, or the first
// refusal of "unknown group override: " and the key, "<key> must be an
// integer|a number|a boolean|a string", "<key> has invalid value: " and the
// text, "tool_preset_id must be a UUID string", or the entry strategy's
// refusal. Null passes every key.
[[nodiscard]] std::expected<GroupOverrides::value_type, std::string> read_group_override(
    std::string_view key, const nlohmann::ordered_json& value);

// Every member of the object in body order; the first refusal ends it.
[[nodiscard]] std::expected<GroupOverrides, std::string> parse_group_overrides(
    const nlohmann::ordered_json& object);

// A spindle speed: a number whose value cut toward zero fits a signed
// 32-bit integer; none for anything else.
std::optional<int32_t> coerce_rpm(const nlohmann::ordered_json& value);

// An object {type, ramp_angle}: "entry_strategy must be an object {type,
// ramp_angle}" for any other value, "entry_strategy invalid: " and the
// reader's message for an object that does not read.
[[nodiscard]] std::expected<rid_uri::property::EntryStrategy, std::string>
read_entry_strategy_override(const nlohmann::ordered_json& value);

// Writes each entry through the group's setter, in list order; a value the
// key cannot take clears the override (a flag becomes false). Unknown keys
// are skipped.
void apply_group_overrides(rid_uri::operation::OperationGroup& group,
                           const GroupOverrides& overrides);

// The same keys in the same order, each with the value the group's record
// shows now (null when unset).
GroupOverrides capture_group_overrides(const rid_uri::operation::OperationGroup& group,
                                       const GroupOverrides& overrides);

// The resolved values of every operation below the node (the node itself
// when it is one), depth first in child order, keyed by id; groups get no
// member.
nlohmann::ordered_json collect_resolved_values(const rid_uri::operation::OperationNode& node);

// group.properties.changed: the group's id, the entries as held and the
// resolved values below the group as they are now.
core::events::GroupPropertiesChanged group_properties_changed_event(
    const rid_uri::operation::OperationGroup& group, const GroupOverrides& overrides);

// The tool preset id an entry list sets (a string that reads as a UUID),
// when the list names the key at all: nullopt without the key, a holder
// of none when the key clears it.
std::optional<std::optional<lib_base::Uuid>> group_tool_preset_entry(
    const GroupOverrides& overrides);

}  // namespace velloran_server::http::operations
