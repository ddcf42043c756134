#pragma once
// Readers of typed values inside the JSON body of an operations request (a
// point, a list of points, a tag map) and the wording every record reader
// of these routes gives a value of the wrong shape, so that clients see the
// same texts whichever route refused:
//
//   "invalid type: "   found ", expected " what   (wrong JSON kind)
//   "invalid length "  count ", expected " what   (array too long)
//   "invalid value: "  found ", expected " what   (right kind, out of range)
//
// where found names the value met: null, boolean `true`, integer `5`,
// floating point `2.5` (a whole number keeps ".0"), string "a\"b" (quotes,
// backslashes and control characters escaped), sequence, map.
//
// The readers only read; they never throw and never change anything.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::http::operations {

// Member name to value, ordered by name byte-wise.
using TagMap = std::map<std::string, std::string>;

// How the wording names the value met.
std::string describe_found(const nlohmann::ordered_json& value);
std::string invalid_type(const nlohmann::ordered_json& found, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string invalid_value(const nlohmann::ordered_json& found, std::string_view expected);

// The expected description of an array longer than the record it fills.
inline constexpr std::string_view kFewerElements = "fewer elements in array";

// An object whose members "x", "y" and "z" (exactly so) are numbers, other
// members skipped; or an array of at most three numbers in that order.
// Coordinates not given are 0. Anything else is refused ("struct Vec3",
// "f64" for a coordinate, the invalid-length text for four elements or more).
[[nodiscard]] std::expected<records::Vec3, std::string> read_vec3(
    const nlohmann::ordered_json& value);

// An array of points, each read by read_vec3; the first point refused ends
// the reading with its message. Anything but an array: "a sequence".
[[nodiscard]] std::expected<std::vector<records::Vec3>, std::string> read_vec3_list(
    const nlohmann::ordered_json& value);

// Null gives none; an object whose every member value is a string gives
// the map ("a string" otherwise); anything else is refused ("a map").
[[nodiscard]] std::expected<std::optional<TagMap>, std::string> read_tag_map(
    const nlohmann::ordered_json& value);

}  // namespace velloran_server::http::operations
