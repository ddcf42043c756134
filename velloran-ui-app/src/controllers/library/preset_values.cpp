#include "velloran_ui_app/controllers/library/preset_values.hpp"

#include <string>

#include "property_json.hpp"
#include "velloran_client/records/preset.hpp"
#include "velloran_ui_app/controllers/library/preset_readers.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace json = property_json;
using records::JsonValue;

std::string number_text(const JsonValue& p, std::string_view key) {
    const auto value = json::number(p, key);
    return value ? format_field_number(*value) : std::string();
}

std::string whole_number_text(const JsonValue& p, std::string_view key, std::string fallback) {
    const auto value = json::whole_number(p, key);
    return value ? std::to_string(*value) : fallback;
}

std::string text_or(const JsonValue& p, std::string_view key, std::string fallback) {
    return json::text(p, key).value_or(std::move(fallback));
}

std::string flag_text(const JsonValue& p, std::string_view key) {
    return json::flag(p, key).value_or(false) ? "true" : "false";
}

}  // namespace

FormValues preset_form_values(const records::ToolPresetDto& preset) {
    const JsonValue& p = preset.properties;
    const auto entry = records::preset_entry_strategy(p);
    FormValues v;
    v["name"] = text_or(p, "name", "");
    v["materials"] = join_material_list(preset_materials(preset));
    v["h_feed"] = number_text(p, "hFeedRate");
    v["v_feed"] = number_text(p, "vFeedRate");
    v["rpm"] = whole_number_text(p, "rpm", "18000");
    v["depth_of_cut"] = number_text(p, "depthOfCut");
    v["stepover"] = number_text(p, "stepover");
    v["chipload"] = number_text(p, "chipload");
    v["use_chipload_feed"] = flag_text(p, "useChiploadFeed");
    v["direction"] = text_or(p, "direction", "climb");
    v["entry"] = entry ? entry->type : "plunge";
    v["ramp_angle"] =
        entry && entry->ramp_angle ? format_field_number(*entry->ramp_angle) : std::string();
    v["finish_pass"] = number_text(p, "finishPass");
    v["spring_pass"] = flag_text(p, "springPass");
    v["clear_shoulders"] = flag_text(p, "clearShoulders");
    v["coolant"] = text_or(p, "coolant", "off");
    v["laser_mode"] = text_or(p, "laserMode", "cut");
    v["laser_feed"] = number_text(p, "hFeedRate");
    v["laser_power"] = whole_number_text(p, "power", "");
    v["passes"] = whole_number_text(p, "numPasses", "1");
    v["z_step"] = number_text(p, "zStep");
    v["cut_depth"] = number_text(p, "cutDepthPerPass");
    v["bridge_x"] = number_text(p, "minBridgeX");
    v["bridge_y"] = number_text(p, "minBridgeY");
    v["bridge_xy"] = number_text(p, "minBridgeXY");
    v["lead_type"] = text_or(p, "leadType", "none");
    v["lead_radius"] = number_text(p, "leadRadius");
    v["lead_length"] = number_text(p, "leadLength");
    v["lead_overlap"] = number_text(p, "leadOverlap");
    return v;
}

ToolPresetWrite preset_write_body(const PresetRecord& r) {
    ToolPresetWrite write;
    write.tool_id = r.tool_id;
    JsonValue& p = write.properties;
    p["name"] = r.name;
    json::put_text(p, "materials", r.materials);
    json::put_number(p, "hFeedRate", r.h_feed_rate);
    json::put_number(p, "vFeedRate", r.v_feed_rate);
    json::put_whole_number(p, "rpm", r.rpm);
    json::put_number(p, "depthOfCut", r.depth_of_cut);
    json::put_number(p, "stepover", r.stepover);
    json::put_number(p, "chipload", r.chipload);
    json::put_flag(p, "useChiploadFeed", r.use_chipload_feed);
    json::put_text(p, "direction", r.direction);
    if (r.entry_strategy) {
        JsonValue entry = JsonValue::object();
        entry["type"] = r.entry_strategy->type;
        json::put_number(entry, "ramp_angle", r.entry_strategy->ramp_angle);
        p["entryStrategy"] = std::move(entry);
    }
    json::put_number(p, "finishPass", r.finish_pass);
    json::put_flag(p, "springPass", r.spring_pass);
    json::put_flag(p, "clearShoulders", r.clear_shoulders);
    json::put_text(p, "coolant", r.coolant);
    json::put_text(p, "laserMode", r.laser_mode);
    json::put_whole_number(p, "power", r.power);
    json::put_whole_number(p, "numPasses", r.num_passes);
    json::put_number(p, "zStep", r.z_step);
    json::put_number(p, "cutDepthPerPass", r.cut_depth_per_pass);
    json::put_number(p, "minBridgeX", r.min_bridge_x);
    json::put_number(p, "minBridgeY", r.min_bridge_y);
    json::put_number(p, "minBridgeXY", r.min_bridge_xy);
    json::put_text(p, "leadType", r.lead_type);
    json::put_number(p, "leadRadius", r.lead_radius);
    json::put_number(p, "leadLength", r.lead_length);
    json::put_number(p, "leadOverlap", r.lead_overlap);
    return write;
}

}  // namespace velloran_ui_app::controllers::library
