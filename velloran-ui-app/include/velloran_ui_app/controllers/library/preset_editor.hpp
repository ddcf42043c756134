#pragma once
// A tool preset's form read back for a save: the texts of the preset form
// taken once (preset_form_texts), then checked into the record the write
// body is made from (PresetRecord::from_form, declared with the record).
// Whether the preset is a laser's is the caller's decision: the tool library
// takes it from the preset's tool, the project presets page by its own
// rule. Pure: no library, lock or window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"

namespace velloran_ui_app::controllers::library {

// The texts of one preset form; a key the form lacks is the empty text. No
// other key is read.
struct PresetFormTexts {
    std::string tool_id;
    bool laser = false;
    std::string name;
    // The names between commas, trimmed, blanks and repeats dropped, joined
    // again with ", ".
    std::string materials;
    std::string laser_feed;
    std::string laser_mode;
    std::string laser_power;
    // Read when the texts are taken, for either kind.
    std::optional<int32_t> passes;
    std::string z_step;
    std::string cut_depth;
    std::string h_feed;
    std::string v_feed;
    // Read when the texts are taken, for either kind.
    std::optional<int32_t> rpm;
    std::string depth_of_cut;
    std::string stepover;
    std::string direction;
    std::string entry;
    std::string finish_pass;
    bool spring_pass = false;
    bool clear_shoulders = false;
    std::string coolant;
    std::string ramp_angle;
    std::string chipload;
    bool use_chipload_feed = false;
    std::string bridge_x;
    std::string bridge_y;
    std::string bridge_xy;
    std::string lead_type;
    std::string lead_radius;
    std::string lead_length;
    std::string lead_overlap;
};

// Fails only when the passes text, then the rpm text, is not a whole
// number ("Invalid number format: ...").
[[nodiscard]] FormResult<PresetFormTexts> preset_form_texts(std::string_view tool_id, bool laser,
                                                            const FormValues& values);

}  // namespace velloran_ui_app::controllers::library
