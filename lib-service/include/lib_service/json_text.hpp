#pragma once
// JSON text as this system writes it, server and client alike: compact,
// strings escaped as RFC 8259 requires and no further, numbers in lib-base's
// short form (3.0, 1e16, 1e-5) and non-finite numbers as null. A record
// written from a value and the same record written straight to text are the
// same bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lib_service::json {

// Appends `text` as a JSON string with its quotation marks: a backslash
// before '"' and '\', the short escapes \b \f \n \r \t, \u00xx (lower-case
// hexadecimal) for every other control character below U+0020; the solidus,
// DEL and non-ASCII characters unescaped; ill-formed UTF-8 written as U+FFFD
// (each maximal ill-formed subpart), so the output is always valid JSON.
void append_string(std::string& out, std::string_view text);

// Appends a finite number in the short form; NaN and the infinities as null.
void append_number(std::string& out, double value);

void append_integer(std::string& out, int64_t value);
void append_unsigned(std::string& out, uint64_t value);

// Appends a JSON value in compact form with the rules above; object members
// in the value's own order.
void append_value(std::string& out, const nlohmann::ordered_json& value);

// The compact text of a value.
std::string to_text(const nlohmann::ordered_json& value);

// The text with every ill-formed UTF-8 sequence (each maximal subpart)
// replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace lib_service::json
