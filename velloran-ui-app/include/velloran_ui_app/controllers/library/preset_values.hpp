#pragma once
// A tool preset at the two ends of its form: the texts the form starts from,
// read straight from the library preset with the defaults the form shows
// for missing values, and the body of a preset write built from a record.

#include "velloran_client/records/library.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"

namespace velloran_ui_app::controllers::library {

// {tool_id, properties}, as the preset write requests send it.
using ToolPresetWrite = velloran_client::rest::ToolPresetWrite;

// Never fails; the horizontal feed shows under both `h_feed` and
// `laser_feed`.
FormValues preset_form_values(const velloran_client::records::ToolPresetDto& preset);

// `name`, then each present member in the body's order; no default filled
// in, a number that is not finite as null.
ToolPresetWrite preset_write_body(const PresetRecord& preset);

}  // namespace velloran_ui_app::controllers::library
