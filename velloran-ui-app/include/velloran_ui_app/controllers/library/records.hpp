#pragma once
// The editors' typed copies of a library tool and a tool preset. A library
// item's properties are an open object; the editors read it into one of
// these, change and check the record, and build write bodies from it. A
// property that is missing or of another JSON type leaves its field
// absent (a text empty, a yes/no false). Plain values: copied freely.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_client/records/preset.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"

namespace velloran_ui_app::controllers::library {

namespace records = velloran_client::records;

struct ToolFormTexts;
struct PresetFormTexts;

// What only a laser carries; present exactly when the kind is laser.
struct LaserBlock {
    std::optional<std::string> model_name;  // "modelName"
    std::optional<double> spot_size_x;      // "spotSizeX"
    std::optional<double> spot_size_y;      // "spotSizeY"
    std::optional<int32_t> max_power;       // "maxPower"
    std::optional<double> cutting_height;   // "cuttingHeight"
    friend bool operator==(const LaserBlock&, const LaserBlock&) = default;
};

struct ToolRecord {
    ToolKind kind = ToolKind::FlatEndmill;
    std::string name;
    std::optional<std::string> manufacturer;
    std::optional<std::string> part_number;
    std::optional<int32_t> tool_number;
    bool manual_tool_change = false;
    // Read from a library item always present, possibly empty.
    std::optional<std::vector<std::string>> origin_ids;
    std::optional<double> diameter;
    // A drag engraver's cutting height ("cuttingHeight"); "height" for the
    // others.
    std::optional<double> height;
    std::optional<double> shank_width;
    std::optional<int32_t> flutes;
    std::optional<double> angle;
    std::optional<double> tip_diameter;
    std::optional<double> taper_angle;
    std::optional<double> overall_height;
    std::optional<LaserBlock> laser;
    // Drag engravers only.
    std::optional<bool> spring_loaded;
    std::optional<double> nominal_scribe_width;

    friend bool operator==(const ToolRecord&, const ToolRecord&) = default;

    // Never fails.
    static ToolRecord from_library(const records::ToolDto& tool);

    // The record a save writes: the texts of the tool form read and
    // checked, the kind, model name, origins (and, for a laser or a drag
    // engraver, the flutes) kept from the stored tool. The first failing
    // check's message. Defined with the tool checks.
    [[nodiscard]] static FormResult<ToolRecord> from_form(const records::ToolDto& stored,
                                                          const ToolFormTexts& texts);
};

struct PresetRecord {
    std::string tool_id;
    std::string name;
    // As stored: names separated by commas.
    std::optional<std::string> materials;
    std::optional<double> h_feed_rate;  // mm/min
    std::optional<double> v_feed_rate;  // mm/min
    std::optional<int32_t> rpm;
    std::optional<double> depth_of_cut;  // mm
    std::optional<double> stepover;
    std::optional<std::string> direction;
    std::optional<records::PresetEntryStrategy> entry_strategy;
    std::optional<double> finish_pass;
    std::optional<bool> spring_pass;
    std::optional<bool> clear_shoulders;
    std::optional<std::string> coolant;
    std::optional<std::string> laser_mode;
    // The laser's S value.
    std::optional<int32_t> power;
    std::optional<int32_t> num_passes;
    std::optional<double> z_step;              // mm
    std::optional<double> cut_depth_per_pass;  // mm
    std::optional<double> chipload;
    std::optional<bool> use_chipload_feed;
    std::optional<double> min_bridge_x;   // mm
    std::optional<double> min_bridge_y;   // mm
    std::optional<double> min_bridge_xy;  // mm
    std::optional<std::string> lead_type;
    std::optional<double> lead_radius;   // mm
    std::optional<double> lead_length;   // mm
    std::optional<double> lead_overlap;  // mm

    friend bool operator==(const PresetRecord&, const PresetRecord&) = default;

    // Never fails; the preset's own id is not part of the record.
    static PresetRecord from_library(const records::ToolPresetDto& preset);
    // These three set, nothing else.
    static PresetRecord empty(std::string tool_id, std::string name,
                              std::optional<std::string> materials);
    // `empty` with the cutting speed and the four laser values (the mode
    // always present, even empty).
    static PresetRecord laser(std::string tool_id, std::string name,
                              std::optional<std::string> materials,
                              std::optional<double> h_feed_rate, std::optional<int32_t> power,
                              std::optional<int32_t> num_passes, std::string laser_mode,
                              std::optional<double> z_step);

    // The preset a save writes: the name trimmed and not blank, then the
    // numbers of the texts' kind (laser or cutting) read in the form's
    // order; the first message that a reading gives. Reads nothing but the
    // texts. Defined with the preset editor.
    [[nodiscard]] static FormResult<PresetRecord> from_form(const PresetFormTexts& texts);
};

}  // namespace velloran_ui_app::controllers::library
