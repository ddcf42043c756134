#pragma once
// How the editors read a library item's property object and write a write
// body's: a property of the wrong JSON type reads as absent; a number that
// is not finite is written as null, since JSON has no text for it.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_client/records/read_error.hpp"

namespace velloran_ui_app::controllers::library::property_json {

using JsonValue = velloran_client::records::JsonValue;

inline const JsonValue* find(const JsonValue& properties, std::string_view key) {
    if (!properties.is_object()) {
        return nullptr;
    }
    const auto it = properties.find(key);
    return it == properties.end() ? nullptr : &*it;
}

// Any JSON number, an integer turned into a double.
inline std::optional<double> number(const JsonValue& properties, std::string_view key) {
    const JsonValue* value = find(properties, key);
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

// A JSON integer within 32 signed bits; a number written with a point (even
// 3.0) is not one.
inline std::optional<int32_t> whole_number(const JsonValue& properties, std::string_view key) {
    const JsonValue* value = find(properties, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto n = value->get<uint64_t>();
        return n <= static_cast<uint64_t>(INT32_MAX)
                   ? std::optional<int32_t>(static_cast<int32_t>(n))
                   : std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto n = value->get<int64_t>();
        return n >= INT32_MIN && n <= INT32_MAX ? std::optional<int32_t>(static_cast<int32_t>(n))
                                                : std::nullopt;
    }
    return std::nullopt;
}

inline std::optional<std::string> text(const JsonValue& properties, std::string_view key) {
    const JsonValue* value = find(properties, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

inline std::optional<bool> flag(const JsonValue& properties, std::string_view key) {
    const JsonValue* value = find(properties, key);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

inline JsonValue number_value(double value) {
    return std::isfinite(value) ? JsonValue(value) : JsonValue(nullptr);
}

// Members written only when present.
inline void put_number(JsonValue& out, std::string_view key, const std::optional<double>& value) {
    if (value) {
        out[std::string(key)] = number_value(*value);
    }
}
inline void put_whole_number(JsonValue& out, std::string_view key,
                             const std::optional<int32_t>& value) {
    if (value) {
        out[std::string(key)] = *value;
    }
}
inline void put_text(JsonValue& out, std::string_view key,
                     const std::optional<std::string>& value) {
    if (value) {
        out[std::string(key)] = *value;
    }
}
inline void put_flag(JsonValue& out, std::string_view key, const std::optional<bool>& value) {
    if (value) {
        out[std::string(key)] = *value;
    }
}

}  // namespace velloran_ui_app::controllers::library::property_json
