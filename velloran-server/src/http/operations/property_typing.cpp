#include "velloran_server/http/operations/property_typing.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/operations/request_fields.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;
using rid_uri::property::PropertyValue;

namespace {

// The integer a JSON number stands for when it lies in the signed 32-bit
// range: integers as they are, floats cut toward zero; NaN fails.
std::optional<int64_t> integer_value(const Json& value) {
    constexpr int64_t lo = -2147483648LL;
    constexpr int64_t hi = 2147483647LL;
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        if (n <= static_cast<uint64_t>(hi))
            return static_cast<int64_t>(n);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const int64_t n = value.get<int64_t>();
        if (n >= lo && n <= hi)
            return n;
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double cut = std::trunc(value.get<double>());
        // Both bounds are exact doubles; NaN fails both comparisons.
        if (cut >= static_cast<double>(lo) && cut <= static_cast<double>(hi))
            return static_cast<int64_t>(cut);
        return std::nullopt;
    }
    return std::nullopt;
}

std::unexpected<std::string> fails(const rid_uri::property::PropertyDescriptor& descriptor,
                                   std::string_view text) {
    return std::unexpected(descriptor.name + std::string(text));
}

}  // namespace

std::expected<PropertyValue, std::string> property_value_from_json(
    const rid_uri::property::PropertyDescriptor& descriptor, const Json& value) {
    const std::string_view tag = descriptor.type;
    if (tag == "int") {
        if (const auto n = integer_value(value))
            return PropertyValue::of_int(*n);
        return fails(descriptor, " must be an integer");
    }
    if (tag == "bool") {
        if (value.is_boolean())
            return PropertyValue::of_bool(value.get<bool>());
        return fails(descriptor, " must be a boolean");
    }
    if (tag == "double") {
        if (const auto number = fields::number_value(value))
            return PropertyValue::of_double(*number);
        return fails(descriptor, " must be a number");
    }
    if (tag == "string") {
        if (value.is_string())
            return PropertyValue::of_text(value.get<std::string>());
        return fails(descriptor, " must be a string");
    }
    if (tag.starts_with("enum:")) {
        if (value.is_string())
            return PropertyValue::of_enum(value.get<std::string>());
        return fails(descriptor, " must be an enum name string");
    }
    return std::unexpected(descriptor.name + " has unsupported type tag: " + descriptor.type);
}

}  // namespace velloran_server::http::operations
