#include "velloran_server/http/operations/request_values.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "http/operations/request_fields.hpp"
#include "lib_base/ascii.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/quoted_text.hpp"
#include "velloran_server/http/support/client_text.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;

std::string describe_found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<int64_t>());
        case Json::value_t::number_float:
            return "floating point `" + lib_base::format_short(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + lib_base::quoted_text(
                                   support::quote_client_text(value.get_ref<const std::string&>()));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "map";
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

namespace fields {

std::optional<int32_t> int32_toward_zero(const Json& value) {
    constexpr int64_t lo = -2147483648LL;
    constexpr int64_t hi = 2147483647LL;
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        if (n <= static_cast<uint64_t>(hi))
            return static_cast<int32_t>(n);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const int64_t n = value.get<int64_t>();
        if (n >= lo && n <= hi)
            return static_cast<int32_t>(n);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double cut = std::trunc(value.get<double>());
        // Both bounds are exact doubles; NaN fails both comparisons.
        if (cut >= static_cast<double>(lo) && cut <= static_cast<double>(hi))
            return static_cast<int32_t>(cut);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> number_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::number_unsigned:
            return static_cast<double>(value.get<uint64_t>());
        case Json::value_t::number_integer:
            return static_cast<double>(value.get<int64_t>());
        default:
            return std::nullopt;
    }
}

std::expected<double, std::string> read_f64(const Json& value) {
    if (const auto number = number_value(value))
        return *number;
    return std::unexpected(invalid_type(value, "f64"));
}

std::expected<int32_t, std::string> read_i32(const Json& value) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(hi))
            return std::unexpected(invalid_value(value, "i32"));
        return static_cast<int32_t>(n);
    }
    if (value.is_number_integer()) {
        const int64_t n = value.get<int64_t>();
        if (n < lo || n > hi)
            return std::unexpected(invalid_value(value, "i32"));
        return static_cast<int32_t>(n);
    }
    return std::unexpected(invalid_type(value, "i32"));
}

std::expected<std::string, std::string> read_string(const Json& value) {
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get_ref<const std::string&>();
}

std::expected<bool, std::string> read_bool(const Json& value) {
    if (!value.is_boolean())
        return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

std::string lower_ascii(std::string_view text) {
    return lib_base::ascii::to_lower(text);
}

}  // namespace fields

std::expected<records::Vec3, std::string> read_vec3(const Json& value) {
    static constexpr std::array<std::string_view, 3> kCoordinates = {"x", "y", "z"};
    records::Vec3 point;
    const std::array<double*, 3> coordinates = {&point.x, &point.y, &point.z};
    auto refusal = fields::read_record(
        value, kCoordinates, "struct Vec3",
        [&](size_t index, const Json& coordinate) -> std::optional<std::string> {
            auto number = fields::read_f64(coordinate);
            if (!number)
                return std::move(number.error());
            *coordinates[index] = *number;
            return std::nullopt;
        });
    if (refusal)
        return std::unexpected(std::move(*refusal));
    return point;
}

std::expected<std::vector<records::Vec3>, std::string> read_vec3_list(const Json& value) {
    if (!value.is_array())
        return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<records::Vec3> points;
    points.reserve(value.size());
    for (const Json& element : value) {
        auto point = read_vec3(element);
        if (!point)
            return std::unexpected(std::move(point.error()));
        points.push_back(*point);
    }
    return points;
}

std::expected<std::optional<TagMap>, std::string> read_tag_map(const Json& value) {
    if (value.is_null())
        return std::optional<TagMap>();
    if (!value.is_object())
        return std::unexpected(invalid_type(value, "a map"));
    TagMap tags;
    for (const auto& [key, member] : value.items()) {
        auto text = fields::read_string(member);
        if (!text)
            return std::unexpected(std::move(text.error()));
        tags.insert_or_assign(key, std::move(*text));
    }
    return std::optional<TagMap>(std::move(tags));
}

}  // namespace velloran_server::http::operations
