#pragma once
// Texts from the answer quoted in a reading error, so that the error stays
// one line.

#include <string>
#include <string_view>

namespace velloran_client::records {

// The text with only its control characters escaped ("\n", "\r", "\t",
// "\u{1b}").
std::string escape_controls(std::string_view text);

}  // namespace velloran_client::records
