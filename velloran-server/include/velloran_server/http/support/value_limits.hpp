#pragma once
// The bounds of what the routes store: every number a project keeps lies
// within a range for its kind, and every text within a length, so that no
// value makes a record unwritable (a bounding box of 1e308 overflows to
// infinity and is written null) and no request makes the server hold
// gigabytes. A refusal names the member and its range; the API document
// states the same bounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rid_uri/property/property_descriptor.hpp"
#include "velloran_wire/machine.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_server::http::support {

// A length, size, position or offset in millimetres: within ±kMaxLength (a
// kilometre, far beyond any machine's travel).
inline constexpr double kMaxLength = velloran_wire::kMaxLength;
// A feed rate in mm/min or a spindle speed in rpm: at most this.
inline constexpr double kMaxRate = velloran_wire::kMaxRate;
// A scale factor: above 0 and at most kMaxScale.
inline constexpr double kMaxScale = 1e4;
// A number without units: within ±2^53, where a double holds every integer.
inline constexpr double kMaxPlainNumber = 9007199254740992.0;
// An angle in degrees: within ±kMaxAngle.
inline constexpr double kMaxAngle = velloran_wire::kMaxAngle;
// A name (of a project, operation, group, path group, tool, preset,
// material or machine), in characters.
inline constexpr size_t kMaxNameChars = 256;
// A project's name, in characters (one fewer than other names: it becomes
// a file name).
inline constexpr size_t kMaxProjectNameChars = 255;
// A free text (notes, a description, a pattern, a tag), in bytes.
inline constexpr size_t kMaxTextBytes = 64 * 1024;

// "<member> must be a finite number between <low> and <high>, got <value>"
// when `value` lies outside [low, high] or is not finite; none otherwise.
std::optional<std::string> number_out_of_range(std::string_view member, double value, double low,
                                               double high);
// "<member> must be a finite number above 0 and at most <high>, got
// <value>" when `value` is not finite, not above zero or above `high`.
std::optional<std::string> above_zero_out_of_range(std::string_view member, double value,
                                                   double high);
// "<member> must be a whole number between <low> and <high>, got <value>"
// when the integer `value` lies outside [low, high].
std::optional<std::string> count_out_of_range(std::string_view member, int64_t value, int64_t low,
                                              int64_t high);
// A length: within ±kMaxLength.
std::optional<std::string> length_out_of_range(std::string_view member, double value);
// A size or distance that cannot be negative: within [0, kMaxLength].
std::optional<std::string> distance_out_of_range(std::string_view member, double value);
// "<member> is N characters long, more than the limit of kMaxNameChars".
std::optional<std::string> name_too_long(std::string_view member, std::string_view text);
// "name is too long (max 255 characters)" for a project's name longer than
// kMaxProjectNameChars.
std::optional<std::string> project_name_too_long(std::string_view name);
// "<member> is N bytes long, more than the limit of kMaxTextBytes".
std::optional<std::string> text_too_long(std::string_view member, std::string_view text);
// The same for a member of several texts that together take `bytes`.
std::optional<std::string> bytes_too_long(std::string_view member, size_t bytes);

// The range of a described property's number by its units: a length in mm
// within ±kMaxLength (a diameter or a depth of cut within [0, kMaxLength]),
// a feed in mm/min or a speed in rpm within [0, kMaxRate], an angle in deg
// within ±kMaxAngle, any other length within ±kMaxLength, a number without
// units within ±kMaxPlainNumber.
std::optional<std::string> property_number_out_of_range(
    const rid_uri::property::PropertyDescriptor& descriptor, double value);
// A described property's text: a name (the key "name") as name_too_long,
// any other text as text_too_long.
std::optional<std::string> property_text_too_long(
    const rid_uri::property::PropertyDescriptor& descriptor, std::string_view text);

}  // namespace velloran_server::http::support
