/*
 * Turns one JSON value into a typed property value, guided by the type tag of the property's
 * descriptor. Each tag has its own branch that checks the JSON kind, then the limits where there
 * are any, and returns either the value or a message for the client. It touches no node, so
 * storing the value is up to the caller.
 */
#include "velloran_server/http/operations/property_typing.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/operations/request_fields.hpp"
#include "velloran_server/http/support/value_limits.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;
using rid_uri::property::PropertyValue;

namespace {

// The text follows the name directly and must bring its own leading space, as in "p must be a
// boolean".
std::unexpected<std::string> fails(const rid_uri::property::PropertyDescriptor& descriptor,
                                   std::string_view text) {
    return std::unexpected(descriptor.name + std::string(text));
}

}  // namespace

// Null matches none of the JSON kinds "bool", "string" and "enum:" ask for, so callers deal with
// clearing a property first.
std::expected<PropertyValue, std::string> property_value_from_json(
    const rid_uri::property::PropertyDescriptor& descriptor, const Json& value) {
    const std::string_view tag = descriptor.type;
    if (tag == "int") {
        if (const auto n = fields::int32_toward_zero(value)) {
            // A speed in rpm, like any number, within the range of its units.
            if (auto out = support::property_number_out_of_range(descriptor, *n))
                return std::unexpected(std::move(*out));
            return PropertyValue::of_int(*n);
        }
        return fails(descriptor, " must be an integer");
    }
    if (tag == "bool") {
        if (value.is_boolean())
            return PropertyValue::of_bool(value.get<bool>());
        return fails(descriptor, " must be a boolean");
    }
    if (tag == "double") {
        if (const auto number = fields::number_value(value)) {
            // The limits are tested on the converted number, the same one that is returned.
            if (auto out = support::property_number_out_of_range(descriptor, *number))
                return std::unexpected(std::move(*out));
            return PropertyValue::of_double(*number);
        }
        return fails(descriptor, " must be a number");
    }
    if (tag == "string") {
        if (value.is_string()) {
            if (auto out = support::property_text_too_long(descriptor,
                                                           value.get_ref<const std::string&>()))
                return std::unexpected(std::move(*out));
            return PropertyValue::of_text(value.get<std::string>());
        }
        return fails(descriptor, " must be a string");
    }
    // Only the JSON kind is checked here; whether the name belongs to the enumeration is not
    // tested.
    if (tag.starts_with("enum:")) {
        if (value.is_string())
            return PropertyValue::of_enum(value.get<std::string>());
        return fails(descriptor, " must be an enum name string");
    }
    // A new type tag ends here until it gets a branch above and a place in replayable_type.
    return std::unexpected(descriptor.name + " has unsupported type tag: " + descriptor.type);
}

}  // namespace velloran_server::http::operations
