#pragma once
// A tool record as the texts of the tool form and as the body of a tool
// write, and the text of a number in any editor field. No unit conversion:
// millimetres and degrees as stored and as entered.

#include <string>

#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"

namespace velloran_ui_app::controllers::library {

// {kind, properties, origin_ids}, as the tool write requests send it.
using ToolWrite = velloran_client::rest::ToolWriteDto;

// Whole values with no decimals ("6", "-0"), others the shortest text that
// reads back exactly, never an exponent ("0.0000001"); "inf", "-inf",
// "NaN".
std::string format_field_number(double value);

// All nineteen keys for every kind; absent values as empty texts, the two
// check boxes as "true" or "false", the laser keys empty without a laser
// block. A drag engraver's cutting height shows under `height`.
FormValues tool_form_values(const ToolRecord& tool);

// The common properties, then the kind's own in its order; members only
// when present (but `name`, `manualToolChange` and a drag engraver's
// `springLoaded`), a number that is not finite as null. Values the kind does
// not carry are dropped.
ToolWrite tool_write_body(const ToolRecord& tool);

}  // namespace velloran_ui_app::controllers::library
