#pragma once
// How the reading errors name what they found ("integer `5`", "string
// \"a\"", "sequence") and the texts they quote.

#include <string>
#include <string_view>

#include "lib_base/quoted_text.hpp"
#include "velloran_client/records/escape.hpp"
#include "velloran_client/records/read_error.hpp"
#include "velloran_client/records/text_reader.hpp"

namespace velloran_client::records {

// "integer `N`" or "floating point `F`" (a float always with a decimal point
// or an exponent: 3 is "3.0").
std::string describe_number(const Number& number);
std::string describe_found(const JsonValue& value);

}  // namespace velloran_client::records
