#pragma once
// One JSON value of an operation property made into the engine's property
// value of the kind its descriptor's type tag asks for, before it reaches
// the operation's setter.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "rid_uri/property/property_descriptor.hpp"
#include "rid_uri/property/property_value.hpp"

namespace velloran_server::http::operations {

// By the descriptor's type tag, compared byte for byte:
//   "int"     a number whose value, cut toward zero, lies in the signed
//             32-bit range (3.99 gives 3, -0.5 gives 0, 2147483648 fails)
//   "bool"    true or false
//   "double"  any number (integers converted to the nearest double)
//   "string"  a string
//   "enum:…"  a string, kept as the enum name unchecked (the setter
//             decides whether the enum has it)
// Otherwise the message: the descriptor's name followed by " must be an
// integer", " must be a boolean", " must be a number", " must be a string",
// " must be an enum name string", or " has unsupported type tag: " and the
// tag (every other tag, "complex:…" included, whatever the value). The
// caller has already dealt with null and with the entry strategy.
[[nodiscard]] std::expected<rid_uri::property::PropertyValue, std::string> property_value_from_json(
    const rid_uri::property::PropertyDescriptor& descriptor, const nlohmann::ordered_json& value);

}  // namespace velloran_server::http::operations
