#pragma once
// A JSON object of operation properties written onto one operation, key by
// key in body order.

#include <expected>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/property/property_descriptor.hpp"

namespace velloran_server::http::operations {

using DescriptorIndex = std::map<std::string, rid_uri::property::PropertyDescriptor, std::less<>>;

// Every key the node describes, from its three descriptor lists (the
// kind's, the further and the bulk ones); a key two lists report keeps the
// first list's descriptor. Empty for a group.
DescriptorIndex collect_property_descriptors(const rid_uri::operation::OperationNode& node);

// Applies each member of `properties` (a JSON object) through the node's
// property setter, which fires the change event named by the key. A key
// must be one the node describes (its kind's descriptors, further and bulk
// descriptors; compared byte for byte). "opEntryStrategy" goes to
// apply_op_entry_strategy; null clears a key the node lets a client clear;
// every other value is typed by the key's descriptor first. The first
// member that fails ends the application with its message, members before
// it staying applied:
//   "unknown property: " + key
//   key + " cannot be cleared"
//   "failed to clear " + key + ": " + the setter's error text
//   the typing's message (property_value_from_json) or the entry
//   strategy's (apply_op_entry_strategy)
//   the setter's error text ("cancelled" for a cancelled setter)
// The caller chooses the answer.
[[nodiscard]] std::expected<void, std::string> apply_properties_object(
    rid_uri::operation::OperationNode& node, const nlohmann::ordered_json& properties);

}  // namespace velloran_server::http::operations
