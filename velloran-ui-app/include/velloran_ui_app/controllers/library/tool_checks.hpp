#pragma once
// The texts of the tool form read and checked into the record a save
// writes (ToolRecord::from_form): the first failing check's message is
// what the user sees, and nothing is written.

#include <cstdint>
#include <optional>
#include <string>

#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"

namespace velloran_ui_app::controllers::library {

// The raw texts of one tool form; a key the form lacks is the empty text.
struct ToolFormTexts {
    std::string name;
    std::string diameter;
    std::string height;
    std::string shank_width;
    std::string v_angle;
    std::string tip_diameter;
    std::string taper_angle;
    std::string tool_number;
    std::string overall_height;
    std::string manufacturer;
    std::string part_number;
    std::string max_power;
    std::string spot_x;
    std::string spot_y;
    std::string cutting_height;
    std::string scribe;
    // Exactly "true".
    bool manual = false;
    bool spring = false;
    // Already read; absent for a laser and a drag engraver, which keep their
    // stored flutes.
    std::optional<int32_t> flutes;
};

// Fails only on a flutes text that is not a whole number, and only for
// the kinds that take flutes from the form.
[[nodiscard]] FormResult<ToolFormTexts> tool_form_texts(ToolKind kind, const FormValues& values);

}  // namespace velloran_ui_app::controllers::library
