#pragma once
// Number texts of dimensions in program output and messages.

#include <string>

namespace rid_uri {

// `value` with exactly `decimals` fraction digits, rounded half up on its
// shortest round-trip digits (1.005 gives "1.01" to two decimals), the minus
// sign kept for negative zero; "NaN", "Infinity" and "-Infinity" otherwise.
std::string format_decimal(double value, int decimals);

}  // namespace rid_uri
