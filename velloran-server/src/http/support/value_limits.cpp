/*
 * Checks client values against fixed limits and words the refusal. Each public check returns
 * nothing when the value fits and otherwise a message naming the member, which the caller can put
 * into an error answer. The property checks at the end pick one of the general checks from the
 * descriptor's units or name.
 */
#include "velloran_server/http/support/value_limits.hpp"

#include <cmath>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_server::http::support {

namespace {

// Counts code points, not bytes: a two-byte "é" counts one. A byte that does not decode counts as
// one character and moves on by one, so malformed text still ends the loop.
size_t char_count(std::string_view text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count) {
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        pos += decoded ? decoded->length : 1;
    }
    return count;
}

}  // namespace

// Both ends are allowed. NaN and infinities are refused by the isfinite test, whatever the bounds.
std::optional<std::string> number_out_of_range(std::string_view member, double value, double low,
                                               double high) {
    if (std::isfinite(value) && value >= low && value <= high)
        return std::nullopt;
    return std::string(member) + " must be a finite number between " +
           lib_base::format_number_text(low) + " and " + lib_base::format_number_text(high) +
           ", got " + lib_base::format_number_text(value);
}

// Differs from number_out_of_range in its lower end: zero itself is refused.
std::optional<std::string> above_zero_out_of_range(std::string_view member, double value,
                                                   double high) {
    if (std::isfinite(value) && value > 0.0 && value <= high)
        return std::nullopt;
    return std::string(member) + " must be a finite number above 0 and at most " +
           lib_base::format_number_text(high) + ", got " + lib_base::format_number_text(value);
}

std::optional<std::string> count_out_of_range(std::string_view member, int64_t value, int64_t low,
                                              int64_t high) {
    if (value >= low && value <= high)
        return std::nullopt;
    return std::string(member) + " must be a whole number between " + std::to_string(low) +
           " and " + std::to_string(high) + ", got " + std::to_string(value);
}

// A signed coordinate or offset may lie either side of zero; distance_out_of_range is the form
// that refuses negatives.
std::optional<std::string> length_out_of_range(std::string_view member, double value) {
    return number_out_of_range(member, value, -kMaxLength, kMaxLength);
}

std::optional<std::string> distance_out_of_range(std::string_view member, double value) {
    return number_out_of_range(member, value, 0.0, kMaxLength);
}

std::optional<std::string> name_too_long(std::string_view member, std::string_view text) {
    const size_t chars = char_count(text);
    if (chars <= kMaxNameChars)
        return std::nullopt;
    return std::string(member) + " is " + std::to_string(chars) +
           " characters long, more than the limit of " + std::to_string(kMaxNameChars);
}

std::optional<std::string> project_name_too_long(std::string_view name) {
    if (char_count(name) <= kMaxProjectNameChars)
        return std::nullopt;
    return "name is too long (max " + std::to_string(kMaxProjectNameChars) + " characters)";
}

// Measured in UTF-8 bytes, unlike the name checks, so "é" takes two from the limit here.
std::optional<std::string> text_too_long(std::string_view member, std::string_view text) {
    return bytes_too_long(member, text.size());
}

std::optional<std::string> bytes_too_long(std::string_view member, size_t bytes) {
    if (bytes <= kMaxTextBytes)
        return std::nullopt;
    return std::string(member) + " is " + std::to_string(bytes) +
           " bytes long, more than the limit of " + std::to_string(kMaxTextBytes);
}

std::optional<std::string> property_number_out_of_range(
    const rid_uri::property::PropertyDescriptor& descriptor, double value) {
    // A descriptor without units gets an empty string, matches no unit below and ends at the
    // plain-number limit.
    const std::string_view units = descriptor.units ? std::string_view(*descriptor.units) : "";
    const std::string_view name = descriptor.name;
    if (units == "mm/min" || units == "rpm")
        return number_out_of_range(name, value, 0.0, kMaxRate);
    if (units == "deg")
        return number_out_of_range(name, value, -kMaxAngle, kMaxAngle);
    // The first letter is left off so that both "Diameter" and "diameter" match. This test must
    // come before the general "mm" one, which would let negative diameters and depths through.
    if (units == "mm" && (name.find("iameter") != std::string_view::npos ||
                          name.find("epthOfCut") != std::string_view::npos))
        return distance_out_of_range(name, value);
    if (units == "mm")
        return length_out_of_range(name, value);
    return number_out_of_range(name, value, -kMaxPlainNumber, kMaxPlainNumber);
}

std::optional<std::string> property_text_too_long(
    const rid_uri::property::PropertyDescriptor& descriptor, std::string_view text) {
    // Just the property called exactly "name" gets the character limit; other text gets the byte
    // limit.
    if (descriptor.name == "name")
        return name_too_long(descriptor.name, text);
    return text_too_long(descriptor.name, text);
}

}  // namespace velloran_server::http::support
