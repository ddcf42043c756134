#pragma once
// Property bags of tool and preset records: the JSON object keyed by the
// names of an entity's property descriptors, converted member by member to
// the engine's typed values by each descriptor's type text, and back. In
// these bags enumerations are written in lower case and read in any ASCII
// case, so a record read back as a write gives the same values. An entry
// strategy is the one object every route reads and writes
// (velloran_wire/entry_strategy.hpp, operations::parse_entry_strategy).
// (The operation records write the engine's own names: see
// records/property_value.hpp.)

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/property/property_descriptor.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace velloran_server::http::tools {

// A converted bag: (key, value or none for a JSON null) in bag order. A
// lookup by key takes the first pair of that key.
using PropertyList = std::vector<std::pair<std::string, rid_uri::property::OptionalValue>>;

// The JSON of one value in a tool or preset bag: the bag form of
// records::property_value_json (enumerations in lower case).
nlohmann::ordered_json tool_property_value_to_json(const rid_uri::property::PropertyValue& value);

// Converts the members of `bag` (an object) in order. A member's descriptor
// is the last of `primary` with its name, else the last of `secondary`;
// with one, null is no value and anything else is read by the descriptor's
// type; without one, by its JSON kind alone. The first member that does not
// fit stops the conversion with its message.
[[nodiscard]] std::expected<PropertyList, std::string> convert_property_bag(
    const nlohmann::ordered_json& bag,
    std::span<const rid_uri::property::PropertyDescriptor> primary,
    std::span<const rid_uri::property::PropertyDescriptor> secondary);

// The record's own descriptor of a preset's display name ("name", "string").
rid_uri::property::PropertyDescriptor preset_name_descriptor();

// A new preset of id `id` from a write request ({tool_id, properties}): the
// tool id and name from the body, every property the bag sets, nothing
// else; or the message of the first refusal ("tool_id is required",
// "properties bag is required", a conversion's message,
// "properties.name is required", the preset setter's message). A member
// `material` is stored as `materials` and wins over it.
[[nodiscard]] std::expected<std::shared_ptr<rid_uri::tool::ToolPreset>, std::string>
tool_preset_from_request(const nlohmann::ordered_json& body, const lib_base::Uuid& id);

}  // namespace velloran_server::http::tools
