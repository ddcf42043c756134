#pragma once
// The field readers the record readers of operations requests share, each
// refusing a value of the wrong shape in the common wording
// (velloran_server/http/operations/request_values.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velloran_server::http::operations::fields {

// The value of any JSON number as a double (integers converted to the
// nearest one); none for every other value.
std::optional<double> number_value(const nlohmann::ordered_json& value);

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

}  // namespace velloran_server::http::operations::fields
