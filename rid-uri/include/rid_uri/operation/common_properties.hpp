#pragma once
// The seventeen properties every node of the operation tree has (its core's
// parameters), and the dispatch of every other key to the node's kind.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::operation {

class OperationNode;

// The common keys in their order.
std::span<const std::string_view> common_property_keys();

// The node's settings view when the key is one of its kind's keys.
OperationSettings* settings_for_key(const OperationNode& node, std::string_view key);

// The stored value of a key; none when unset or unknown.
property::OptionalValue get_common_property(const OperationNode& node, const OperationCore& core,
                                            std::string_view key);
// Converts and stores; a failure ("… must be …", "… cannot be cleared",
// "set… does not accept enum value …", "unknown property: …") changes
// nothing and fires nothing.
[[nodiscard]] CamResult<void> set_common_property(const OperationNode& node, OperationCore& core,
                                                  std::string_view key,
                                                  property::OptionalValue value);
// Whether the key may be cleared.
bool is_nullable_property(const OperationNode& node, std::string_view key);
// The enum names a key accepts; none for keys that are not enumerations.
std::optional<std::vector<std::string>> common_property_values(const OperationNode& node,
                                                               std::string_view key);

}  // namespace rid_uri::operation
