/*
 * Turns the loosely typed property objects of stored tools and presets into typed records for the
 * editors. Apart from a preset's entry strategy, each property is read through the property_json
 * helpers, so one that is missing and one of the wrong JSON type both come out as an empty
 * optional instead of an error. Names fall back to an empty string, and a tool's manual change
 * flag to false.
 */
#include "velloran_ui_app/controllers/library/records.hpp"

#include "property_json.hpp"

namespace velloran_ui_app::controllers::library {

namespace json = property_json;

// The kind is settled first because the height, the laser block and the drag engraver members
// below all depend on it. parse_tool_kind turns an unknown kind text into FlatEndmill, so the
// record alone cannot show that the kind was unknown; code that writes the tool back has to check
// the stored text.
ToolRecord ToolRecord::from_library(const records::ToolDto& tool) {
    const records::JsonValue& p = tool.properties;
    ToolRecord r;
    r.kind = parse_tool_kind(tool.kind);
    r.name = json::text(p, "name").value_or(std::string());
    r.manufacturer = json::text(p, "manufacturer");
    r.part_number = json::text(p, "partNumber");
    r.tool_number = json::whole_number(p, "toolNumber");
    r.manual_tool_change = json::flag(p, "manualToolChange").value_or(false);
    r.origin_ids = tool.origin_ids;
    r.diameter = json::number(p, "diameter");
    // A drag engraver's height is its cutting height; a laser keeps
    // "cuttingHeight" in its own block.
    r.height = json::number(p, r.kind == ToolKind::DragEngraver ? "cuttingHeight" : "height");
    r.shank_width = json::number(p, "shankWidth");
    r.flutes = json::whole_number(p, "flutes");
    r.angle = json::number(p, "angle");
    r.tip_diameter = json::number(p, "tipDiameter");
    r.taper_angle = json::number(p, "taperAngle");
    r.overall_height = json::number(p, "overallHeight");
    // A laser gets a block even when all five properties are missing, and no other kind gets one.
    if (r.kind == ToolKind::Laser) {
        r.laser = LaserBlock{json::text(p, "modelName"), json::number(p, "spotSizeX"),
                             json::number(p, "spotSizeY"), json::whole_number(p, "maxPower"),
                             json::number(p, "cuttingHeight")};
    }
    // For other kinds both members stay empty, so an empty spring_loaded is not the same as a
    // stored false.
    if (r.kind == ToolKind::DragEngraver) {
        r.spring_loaded = json::flag(p, "springLoaded");
        r.nominal_scribe_width = json::number(p, "nominalScribeWidth");
    }
    return r;
}

PresetRecord PresetRecord::from_library(const records::ToolPresetDto& preset) {
    const records::JsonValue& p = preset.properties;
    PresetRecord r;
    r.tool_id = preset.tool_id;
    r.name = json::text(p, "name").value_or(std::string());
    r.materials = json::text(p, "materials");
    r.h_feed_rate = json::number(p, "hFeedRate");
    r.v_feed_rate = json::number(p, "vFeedRate");
    r.rpm = json::whole_number(p, "rpm");
    r.depth_of_cut = json::number(p, "depthOfCut");
    r.stepover = json::number(p, "stepover");
    r.direction = json::text(p, "direction");
    // The helper gets the whole property object, not a single key.
    r.entry_strategy = records::preset_entry_strategy(p);
    r.finish_pass = json::number(p, "finishPass");
    r.spring_pass = json::flag(p, "springPass");
    r.clear_shoulders = json::flag(p, "clearShoulders");
    r.coolant = json::text(p, "coolant");
    r.laser_mode = json::text(p, "laserMode");
    r.power = json::whole_number(p, "power");
    r.num_passes = json::whole_number(p, "numPasses");
    r.z_step = json::number(p, "zStep");
    r.cut_depth_per_pass = json::number(p, "cutDepthPerPass");
    r.chipload = json::number(p, "chipload");
    r.use_chipload_feed = json::flag(p, "useChiploadFeed");
    r.min_bridge_x = json::number(p, "minBridgeX");
    r.min_bridge_y = json::number(p, "minBridgeY");
    r.min_bridge_xy = json::number(p, "minBridgeXY");
    r.lead_type = json::text(p, "leadType");
    r.lead_radius = json::number(p, "leadRadius");
    r.lead_length = json::number(p, "leadLength");
    r.lead_overlap = json::number(p, "leadOverlap");
    return r;
}

PresetRecord PresetRecord::empty(std::string tool_id, std::string name,
                                 std::optional<std::string> materials) {
    PresetRecord r;
    r.tool_id = std::move(tool_id);
    r.name = std::move(name);
    r.materials = std::move(materials);
    return r;
}

// Builds on empty(), which takes over the first three arguments by move, so they must not be read
// after that call. An empty optional stays absent in the record, whereas laser_mode is set even
// when its text is empty.
PresetRecord PresetRecord::laser(std::string tool_id, std::string name,
                                 std::optional<std::string> materials,
                                 std::optional<double> h_feed_rate, std::optional<int32_t> power,
                                 std::optional<int32_t> num_passes, std::string laser_mode,
                                 std::optional<double> z_step) {
    PresetRecord r = empty(std::move(tool_id), std::move(name), std::move(materials));
    r.h_feed_rate = h_feed_rate;
    r.power = power;
    r.num_passes = num_passes;
    r.laser_mode = std::move(laser_mode);
    r.z_step = z_step;
    return r;
}

}  // namespace velloran_ui_app::controllers::library
