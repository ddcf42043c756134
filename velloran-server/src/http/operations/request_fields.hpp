#pragma once
// The field readers the record readers of operations requests share, each
// refusing a value of the wrong shape in the common wording
// (velloran_server/http/operations/request_values.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velloran_server/http/operations/request_values.hpp"

namespace velloran_server::http::operations::fields {

// The value of any JSON number as a double (integers converted to the
// nearest one); none for every other value.
std::optional<double> number_value(const nlohmann::ordered_json& value);

// The integer a JSON number stands for when it lies in the signed 32-bit
// range: integers as they are, fractions cut toward zero (NaN fails); none
// for every other value.
std::optional<int32_t> int32_toward_zero(const nlohmann::ordered_json& value);

// Any number, as number_value ("f64").
[[nodiscard]] std::expected<double, std::string> read_f64(const nlohmann::ordered_json& value);
// An integer within the signed 32-bit range ("i32"): a fraction is of the
// wrong type, a larger integer of the wrong value.
[[nodiscard]] std::expected<int32_t, std::string> read_i32(const nlohmann::ordered_json& value);
// A string, copied ("a string").
[[nodiscard]] std::expected<std::string, std::string> read_string(
    const nlohmann::ordered_json& value);
// true or false ("a boolean").
[[nodiscard]] std::expected<bool, std::string> read_bool(const nlohmann::ordered_json& value);

// The text with its ASCII letters in lower case. The kind names that
// requests spell in any letter case (entry strategies, tab modes) are ASCII
// without a "k", the one ASCII letter that a non-ASCII character (the Kelvin
// sign) lower-cases to, so this compares with them as full Unicode
// lower-casing would.
std::string lower_ascii(std::string_view text);

// Reads a record given as an object (each member named exactly as one of
// `fields` read by `read_field(index, value)`, others skipped without a
// look) or as an array (element i as field i; the elements are read before
// the length is judged, so a long array with a bad field names the field).
// `read_field` answers a refusal's message or none. Any other value is
// refused as not `record`.
template <class ReadField>
std::optional<std::string> read_record(const nlohmann::ordered_json& value,
                                       std::span<const std::string_view> fields,
                                       std::string_view record, ReadField read_field) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (key != fields[i])
                    continue;
                if (auto refusal = read_field(i, member))
                    return refusal;
                break;
            }
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (size_t i = 0; i < fields.size() && i < value.size(); ++i) {
            if (auto refusal = read_field(i, value[i]))
                return refusal;
        }
        if (value.size() > fields.size())
            return invalid_length(value.size(), kFewerElements);
        return std::nullopt;
    }
    return invalid_type(value, record);
}

}  // namespace velloran_server::http::operations::fields
