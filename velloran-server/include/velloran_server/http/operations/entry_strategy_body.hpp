#pragma once
// The entry strategy as request bodies carry it, {"type", "ramp_angle"}:
// read into the engine's value, and applied as an operation's own entry
// strategy (the "opEntryStrategy" key of a properties object).

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/property/property_value.hpp"

namespace velloran_server::http::operations {

// The property key of an operation's own entry strategy.
inline constexpr std::string_view kOpEntryStrategyKey = "opEntryStrategy";

// Reads an object's `type` ("plunge", "ramp", "slot" or "helix" in any
// letter case) and `ramp_angle` (degrees, 3 when absent or null); other
// members are ignored, and a value that is no object reads as one with no
// members. The first failure is the message, in this order: "type must be a
// string", "ramp_angle must be a number", "Ramp angle must be positive, got:
// " and the angle (for ramp, slot and helix), "entry strategy type must be
// plunge | ramp | slot | helix, got: " and the type as sent or "null".
// Callers add their own prefix.
[[nodiscard]] std::expected<rid_uri::property::EntryStrategy, std::string> parse_entry_strategy(
    const nlohmann::ordered_json& object);

// Null clears the operation's own entry strategy (it then inherits one);
// an object read by parse_entry_strategy replaces it. Refused, with nothing
// changed: an object that does not read ("invalid opEntryStrategy: " and the
// reader's message) and every other value ("opEntryStrategy must be an
// EntryStrategy object or null").
[[nodiscard]] std::expected<void, std::string> apply_op_entry_strategy(
    rid_uri::operation::OperationNode& node, const nlohmann::ordered_json& value);

}  // namespace velloran_server::http::operations
