#pragma once
// Texts from the answer quoted in a reading error, so that the error stays
// one line: the program's one rule for outside text in a message.

#include "lib_base/quoted_text.hpp"

namespace velloran_client::records {

// The text with only its control characters escaped ("\n", "\r", "\t",
// "\u{1b}").
using lib_base::escape_controls;

}  // namespace velloran_client::records
