#pragma once
// The lenient readers of plain values in event payloads: they convert a
// value of an unexpected kind instead of refusing it, and never fail.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/read_error.hpp"

namespace velloran_client::reducer {

// A string as it is, a number in its JSON text, true and false as "true"
// and "false", null as "null", a list or an object as the empty text.
std::string value_as_text(const records::JsonValue& value);

// A string trimmed of white space and made only of an optional sign and
// decimal digits as its value (0 when empty, a sign alone, anything else or
// beyond 64 bits); a signed integer as itself; an unsigned one above the
// signed range, a floating number, null, a list or an object as 0; true 1,
// false 0.
int64_t value_as_integer(const records::JsonValue& value);

// true and false as they are; a number is true when not 0; a string when,
// trimmed, it reads "true" in any letter case; anything else false.
bool value_as_flag(const records::JsonValue& value);

// A number as a double (integers converted); a string trimmed of white
// space and read as a decimal floating-point number (an optional sign,
// digits with an optional point and exponent, or inf, infinity or nan in any
// letter case), 0 when it does not read; true 1, false 0; anything else 0.
double value_as_number(const records::JsonValue& value);

// A list gives one text per element, each through value_as_text; anything
// else gives the empty list.
std::vector<std::string> read_id_list(const records::JsonValue& value);

// The member `key` of an object payload; null for any other payload or a
// missing member.
const records::JsonValue& payload_member(const records::JsonValue& data, std::string_view key);

}  // namespace velloran_client::reducer
