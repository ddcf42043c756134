/*
 * Carries a tool record out in two forms: tool_form_values gives the texts of the form fields, and
 * tool_write_body gives the kind, origin ids and JSON properties of a write. The form texts cover
 * the fields of every kind at once, while the write body is narrowed to what the tool's own kind
 * uses. An absent number is an empty text in the form and a missing member in the body.
 */
#include "velloran_ui_app/controllers/library/tool_form.hpp"

#include "lib_base/number_text.hpp"
#include "property_json.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace json = property_json;

// An absent value stays distinct from zero: no value gives an empty field, 0.0 gives "0".
std::string number_text(const std::optional<double>& value) {
    return value ? format_field_number(*value) : std::string();
}

std::string whole_number_text(const std::optional<int32_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

// These texts are read back through form_flag, so the spelling has to be one it understands.
const char* flag_text(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::string format_field_number(double value) {
    // The plain form already writes whole values without a point, keeps the
    // sign of -0 and spells the non-finite values as the fields do.
    return lib_base::format_plain(value);
}

FormValues tool_form_values(const ToolRecord& tool) {
    // An empty block serves the tools that are not lasers, so the laser keys are still present in
    // the result, with empty texts. It is a named local because `laser` may refer to it until the
    // end of the function.
    const LaserBlock no_laser;
    const LaserBlock& laser = tool.laser ? *tool.laser : no_laser;
    FormValues values;
    values["name"] = tool.name;
    values["tool_number"] = whole_number_text(tool.tool_number);
    // A missing manufacturer and an empty one look the same in the form.
    values["manufacturer"] = tool.manufacturer.value_or(std::string());
    values["part_number"] = tool.part_number.value_or(std::string());
    values["manual"] = flag_text(tool.manual_tool_change);
    values["diameter"] = number_text(tool.diameter);
    values["height"] = number_text(tool.height);
    values["shank_width"] = number_text(tool.shank_width);
    values["flutes"] = whole_number_text(tool.flutes);
    values["v_angle"] = number_text(tool.angle);
    values["tip_diameter"] = number_text(tool.tip_diameter);
    values["taper_angle"] = number_text(tool.taper_angle);
    values["overall_height"] = number_text(tool.overall_height);
    values["spring"] = flag_text(tool.spring_loaded.value_or(false));
    values["scribe"] = number_text(tool.nominal_scribe_width);
    values["max_power"] = whole_number_text(laser.max_power);
    values["spot_x"] = number_text(laser.spot_size_x);
    values["spot_y"] = number_text(laser.spot_size_y);
    values["cutting_height"] = number_text(laser.cutting_height);
    return values;
}

// The name and the manual change flag are written for every tool, and the overall height whenever
// it is present; the switch adds the rest by kind. A V-bit record that holds a diameter of 6 and
// an angle of 60, for example, is written with "angle" and without "diameter". The property keys
// must match those ToolRecord::from_library reads, or a value would be lost on the next load.
ToolWrite tool_write_body(const ToolRecord& tool) {
    ToolWrite write;
    write.kind = std::string(tool_kind_id(tool.kind));
    write.origin_ids = tool.origin_ids;
    json::JsonValue& p = write.properties;
    p["name"] = tool.name;
    json::put_text(p, "manufacturer", tool.manufacturer);
    json::put_text(p, "partNumber", tool.part_number);
    json::put_whole_number(p, "toolNumber", tool.tool_number);
    p["manualToolChange"] = tool.manual_tool_change;
    json::put_number(p, "overallHeight", tool.overall_height);
    switch (tool.kind) {
        case ToolKind::FlatEndmill:
        case ToolKind::BallEndmill:
        case ToolKind::BurrEndmill:
            json::put_number(p, "diameter", tool.diameter);
            json::put_number(p, "height", tool.height);
            json::put_number(p, "shankWidth", tool.shank_width);
            json::put_whole_number(p, "flutes", tool.flutes);
            break;
        case ToolKind::VBit:
            json::put_number(p, "angle", tool.angle);
            json::put_number(p, "tipDiameter", tool.tip_diameter);
            json::put_number(p, "height", tool.height);
            json::put_number(p, "shankWidth", tool.shank_width);
            json::put_whole_number(p, "flutes", tool.flutes);
            break;
        case ToolKind::TaperedBallEndmill:
            json::put_number(p, "tipDiameter", tool.tip_diameter);
            json::put_number(p, "taperAngle", tool.taper_angle);
            json::put_number(p, "height", tool.height);
            json::put_number(p, "shankWidth", tool.shank_width);
            json::put_whole_number(p, "flutes", tool.flutes);
            break;
        case ToolKind::Drill:
            json::put_number(p, "diameter", tool.diameter);
            json::put_number(p, "angle", tool.angle);
            json::put_number(p, "height", tool.height);
            json::put_number(p, "shankWidth", tool.shank_width);
            json::put_whole_number(p, "flutes", tool.flutes);
            break;
        case ToolKind::Laser:
            // A laser record without a block is still written, with the common members alone.
            if (tool.laser) {
                json::put_text(p, "modelName", tool.laser->model_name);
                json::put_number(p, "spotSizeX", tool.laser->spot_size_x);
                json::put_number(p, "spotSizeY", tool.laser->spot_size_y);
                json::put_whole_number(p, "maxPower", tool.laser->max_power);
                json::put_number(p, "cuttingHeight", tool.laser->cutting_height);
            }
            break;
        case ToolKind::DragEngraver: {
            const bool spring = tool.spring_loaded.value_or(false);
            json::put_number(p, "angle", tool.angle);
            json::put_number(p, "tipDiameter", tool.tip_diameter);
            // The record keeps this in `height`, but the property is "cuttingHeight", the reverse
            // of the choice made in ToolRecord::from_library.
            json::put_number(p, "cuttingHeight", tool.height);
            json::put_number(p, "shankWidth", tool.shank_width);
            // Written even when false, also for a record where the flag was absent. The scribe
            // width follows only for a spring-loaded tool, so clearing the flag leaves the width
            // out of the body.
            p["springLoaded"] = spring;
            if (spring) {
                json::put_number(p, "nominalScribeWidth", tool.nominal_scribe_width);
            }
            break;
        }
    }
    return write;
}

}  // namespace velloran_ui_app::controllers::library
