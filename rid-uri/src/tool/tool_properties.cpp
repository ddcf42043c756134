// Tools seen as named properties: the descriptor lists of the eight kinds,
// reads by key, and writes, of which only the bookkeeping keys succeed.

#include <limits>

#include <fmt/format.h>

#include "rid_uri/tool/tool.hpp"

namespace rid_uri::tool {
namespace {

using property::PropertyValue;
using V = property::PropertyValue;

// Parameters follow the descriptor's constructor, with the default before the description. Rows
// are not nullable unless the last argument says so, the reverse of the preset helper.
property::PropertyDescriptor row(std::string_view key, std::string_view type,
                                 std::optional<std::string_view> unit,
                                 std::optional<property::PropertyValue> def, std::string_view doc,
                                 bool nullable = false) {
    property::PropertyDescriptor d(key, type, unit, std::move(def), doc);
    d.nullable = nullable;
    return d;
}

// The small row builders keep key, unit and wording the same for each kind that lists them,
// whatever order that kind uses.
property::PropertyDescriptor name_row() {
    return row("name", "string", std::nullopt, std::nullopt, "Display name for this tool");
}
property::PropertyDescriptor diameter_row() {
    return row("diameter", "double", "mm", std::nullopt, "Tool cutting diameter (mm)");
}
property::PropertyDescriptor height_row() {
    return row("height", "double", "mm", std::nullopt, "Cutting height / flute length (mm)");
}
property::PropertyDescriptor shank_row() {
    return row("shankWidth", "double", "mm", std::nullopt, "Shank diameter (mm)");
}
property::PropertyDescriptor flutes_row() {
    return row("flutes", "int", std::nullopt, std::nullopt, "Number of cutting flutes");
}

// name, diameter, height, shankWidth, flutes.
std::vector<property::PropertyDescriptor> endmill_first_list() {
    return {name_row(), diameter_row(), height_row(), shank_row(), flutes_row()};
}

// The rows shared by spindle tools, laser and engraver, and the keys set_property can write.
// Manufacturer and part number are nullable and may be cleared; tool number and manual change are
// not, and carry defaults of 0 and false instead.
std::vector<property::PropertyDescriptor> bookkeeping_rows() {
    return {
        row("manufacturer", "string", std::nullopt, std::nullopt, "Tool manufacturer", true),
        row("partNumber", "string", std::nullopt, std::nullopt, "Manufacturer's part number", true),
        row("toolNumber", "int", std::nullopt, V::of_int(0),
            "T-code for tool changes (0 = unassigned)"),
        row("manualToolChange", "bool", std::nullopt, V::of_bool(false),
            "Force an operator stop on change even with ATC"),
    };
}

// The bookkeeping rows plus the overall height. That last one is geometry: it is listed here but
// refused on write like the other dimensions.
std::vector<property::PropertyDescriptor> spindle_second_list() {
    auto out = bookkeeping_rows();
    out.push_back(row("overallHeight", "double", "mm", std::nullopt,
                      "Overall tool reach including shank; defaults to cutting height when unset"));
    return out;
}

// Builds the invalid_state error for a key that exists but is fixed at construction. Section names
// the group of fields and kind the tool to construct anew.
CamError immutable(std::string_view section, std::string_view key, std::string_view kind) {
    return CamError::invalid_state(fmt::format(
        "{} field '{}' is immutable; construct a new {} to change it", section, key, kind));
}

// Wraps a plain double as a present property value, so the getters below can return it directly.
property::OptionalValue dbl(double v) {
    return V::of_double(v);
}

// Must name the same keys as get_endmill_property. A key readable there but absent here would be
// refused on write as unknown instead of immutable.
bool is_endmill_key(std::string_view key) {
    return key == "height" || key == "flutes" || key == "diameter" || key == "shankWidth" ||
           key == "overallHeight";
}

}  // namespace

// ---- reading and writing by key ----

CamResult<property::OptionalValue> Tool::get_property(std::string_view key) const {
    // The kind is asked first, then the shared keys. The result has two layers: an empty outer
    // optional means the key does not belong to the kind, while an empty inner one means it does
    // but has no value.
    if (auto own = get_kind_property(key)) {
        // Only the outer layer is removed, so a known key without a value is returned as a success
        // holding null and does not fall through to the unknown-key error.
        return std::move(*own);
    }
    if (key == "name") {
        return property::OptionalValue(V::of_text(name()));
    }
    if (key == "partNumber") {
        auto v = part_number();
        // An unset part number is a successful null, not an error. Both arms are spelled as
        // OptionalValue so that the conditional has a single type.
        return v ? property::OptionalValue(V::of_text(std::move(*v))) : property::OptionalValue();
    }
    if (key == "toolNumber") {
        return property::OptionalValue(V::of_int(tool_number()));
    }
    if (key == "manufacturer") {
        auto v = manufacturer();
        return v ? property::OptionalValue(V::of_text(std::move(*v))) : property::OptionalValue();
    }
    if (key == "manualToolChange") {
        return property::OptionalValue(V::of_bool(manual_tool_change()));
    }
    // Reached when neither the kind nor the shared keys know the name, for example "flutes" on a
    // laser.
    return std::unexpected(CamError::invalid_argument(fmt::format("Unknown property '{}'", key)));
}

CamResult<void> Tool::set_property(std::string_view key, const property::OptionalValue& value) {
    // Runs first so that geometry keys get the immutable error whatever value is passed; the
    // value's type is not even looked at. An empty answer means the kind has no objection, not
    // that the key exists.
    if (auto refused = refuse_kind_write(key)) {
        return std::unexpected(std::move(*refused));
    }
    if (key == "name") {
        return std::unexpected(CamError::invalid_state(
            "Property 'name' is immutable; construct a new tool to change it"));
    }
    if (key == "manufacturer" || key == "partNumber") {
        // Null passes this test on purpose, as it clears the field; only a present value that is
        // not text is refused.
        if (value && value->if_text() == nullptr) {
            return std::unexpected(CamError::invalid_argument(fmt::format(
                "Property '{}' requires a string, got: {}", key, property::debug_string(*value))));
        }
        // Stays empty for a null value, and handing the empty optional to the setter is what
        // clears the field.
        std::optional<std::string> text;
        if (value) {
            text = *value->if_text();
        }
        if (key == "manufacturer") {
            set_manufacturer(std::move(text));
        } else {
            set_part_number(std::move(text));
        }
        return {};
    }
    if (key == "toolNumber") {
        // Null and a value of the wrong kind both end as a null pointer, so one test refuses both.
        // Unlike the manufacturer, a tool number cannot be cleared; 0 is what marks it unassigned.
        const int64_t* number = value ? value->if_int() : nullptr;
        if (number == nullptr) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("Property 'toolNumber' requires an integer, got: {}",
                            property::debug_string(value))));
        }
        // Checked before narrowing to 32 bits: 2147483648 is one past the upper limit and is
        // refused, where a bare cast would have stored a different number.
        if (*number < std::numeric_limits<int32_t>::min() ||
            *number > std::numeric_limits<int32_t>::max()) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("Property 'toolNumber' out of range: {}", *number)));
        }
        set_tool_number(static_cast<int32_t>(*number));
        return {};
    }
    if (key == "manualToolChange") {
        // As with the tool number, null is refused along with other kinds. To turn the flag off,
        // pass false.
        const bool* flag = value ? value->if_bool() : nullptr;
        if (flag == nullptr) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("Property 'manualToolChange' requires a boolean, got: {}",
                            property::debug_string(value))));
        }
        set_manual_tool_change(*flag);
        return {};
    }
    // By now the kind's fixed keys and the shared keys have all been handled, so the key is
    // unknown to this tool.
    return std::unexpected(CamError::invalid_argument(fmt::format("Unknown property '{}'", key)));
}

// The common reader for the kinds built on end mill dimensions. Kinds with extra geometry test
// their own keys first and then call this.
std::optional<property::OptionalValue> EndmillTool::get_endmill_property(
    std::string_view key) const {
    if (key == "diameter") {
        return dbl(dims_.diameter);
    }
    if (key == "height") {
        return dbl(dims_.height);
    }
    if (key == "flutes") {
        return property::OptionalValue(V::of_int(dims_.flutes));
    }
    if (key == "shankWidth") {
        return dbl(dims_.shank_width);
    }
    if (key == "overallHeight") {
        return dbl(dims_.overall_height);
    }
    // Empty outer layer: lets Tool::get_property go on to the shared keys such as "name".
    return std::nullopt;
}

// The section text comes from the calling kind, so a drill and an end mill word the refusal
// differently for the same key, while kind_name() supplies the tool to construct.
std::optional<CamError> EndmillTool::refuse_endmill_write(std::string_view key,
                                                          std::string_view section) const {
    if (is_endmill_key(key)) {
        return immutable(section, key, kind_name());
    }
    // Also the path taken by the bookkeeping keys, which must not be refused here or they could
    // never be written.
    return std::nullopt;
}

// ---- flat (and burr) and ball end mills ----

std::vector<property::PropertyDescriptor> FlatEndmill::property_descriptors() const {
    return endmill_first_list();
}
std::vector<property::PropertyDescriptor> FlatEndmill::extra_property_descriptors() const {
    return spindle_second_list();
}
std::optional<property::OptionalValue> FlatEndmill::get_kind_property(std::string_view key) const {
    return get_endmill_property(key);
}
std::optional<CamError> FlatEndmill::refuse_kind_write(std::string_view key) const {
    return refuse_endmill_write(key, "Endmill geometry");
}

std::vector<property::PropertyDescriptor> BallEndmill::property_descriptors() const {
    return endmill_first_list();
}
std::vector<property::PropertyDescriptor> BallEndmill::extra_property_descriptors() const {
    return spindle_second_list();
}
std::optional<property::OptionalValue> BallEndmill::get_kind_property(std::string_view key) const {
    return get_endmill_property(key);
}
std::optional<CamError> BallEndmill::refuse_kind_write(std::string_view key) const {
    return refuse_endmill_write(key, "Endmill geometry");
}

// ---- V-bit ----

std::vector<property::PropertyDescriptor> VBit::property_descriptors() const {
    // The list has no diameter row, but the fallback to the end mill reader still answers that
    // key.
    return {name_row(),
            height_row(),
            shank_row(),
            flutes_row(),
            row("angle", "double", "deg", std::nullopt, "Included V angle (degrees)"),
            row("tipDiameter", "double", "mm", V::of_double(0.0), "Flat at the tip (0 = pointed)")};
}
std::vector<property::PropertyDescriptor> VBit::extra_property_descriptors() const {
    return spindle_second_list();
}
std::optional<property::OptionalValue> VBit::get_kind_property(std::string_view key) const {
    if (key == "angle") {
        return dbl(v_angle_);
    }
    if (key == "tipDiameter") {
        return dbl(tip_diameter_);
    }
    // Keys that are not the V-bit's own go to the common dimensions, which return an empty result
    // if they do not know them either.
    return get_endmill_property(key);
}
std::optional<CamError> VBit::refuse_kind_write(std::string_view key) const {
    // Keep this test in step with the getter's two keys. They are unknown to the end mill check
    // below, so without it a write would be reported as an unknown property.
    if (key == "angle" || key == "tipDiameter") {
        return immutable("VBit geometry", key, kind_name());
    }
    return refuse_endmill_write(key, "Endmill geometry");
}

// ---- tapered ball end mill ----

std::vector<property::PropertyDescriptor> TaperedBallEndmill::property_descriptors() const {
    // Here the tip diameter has no default, unlike the V-bit's, where 0 means a pointed tip. The
    // taper is given as the included angle, not the angle per side.
    return {name_row(),
            height_row(),
            shank_row(),
            flutes_row(),
            row("tipDiameter", "double", "mm", std::nullopt,
                "Ball tip diameter (mm; ball radius = \u00bd\u00b7)"),
            row("taperAngle", "double", "deg", std::nullopt,
                "Included taper angle above the ball (deg)")};
}
std::vector<property::PropertyDescriptor> TaperedBallEndmill::extra_property_descriptors() const {
    return spindle_second_list();
}
std::optional<property::OptionalValue> TaperedBallEndmill::get_kind_property(
    std::string_view key) const {
    if (key == "tipDiameter") {
        return dbl(tip_diameter_);
    }
    if (key == "taperAngle") {
        return dbl(taper_angle_);
    }
    return get_endmill_property(key);
}
std::optional<CamError> TaperedBallEndmill::refuse_kind_write(std::string_view key) const {
    // The two own keys are named as tapered ball geometry in the message; height, flutes and the
    // other dimensions go on to the common refusal with the end mill wording.
    if (key == "taperAngle" || key == "tipDiameter") {
        return immutable("TaperedBallEndmill geometry", key, kind_name());
    }
    return refuse_endmill_write(key, "Endmill geometry");
}

// ---- twist drill ----

std::vector<property::PropertyDescriptor> TwistDrill::property_descriptors() const {
    // Starts from the common five rows and appends the point angle, so the diameter is listed for
    // a drill. The 118 degrees is the default a client is shown; the getter returns the stored
    // angle.
    auto out = endmill_first_list();
    out.push_back(row("angle", "double", "deg", V::of_double(118.0),
                      "Included angle of the point (degrees)"));
    return out;
}
std::vector<property::PropertyDescriptor> TwistDrill::extra_property_descriptors() const {
    return spindle_second_list();
}
std::optional<property::OptionalValue> TwistDrill::get_kind_property(std::string_view key) const {
    if (key == "angle") {
        return dbl(point_angle_);
    }
    return get_endmill_property(key);
}
std::optional<CamError> TwistDrill::refuse_kind_write(std::string_view key) const {
    if (key == "angle") {
        return immutable("Drill geometry", key, kind_name());
    }
    // Both calls pass the drill wording, so the point angle and the shared dimensions are refused
    // with the same section name.
    return refuse_endmill_write(key, "Drill geometry");
}

// ---- laser ----

std::vector<property::PropertyDescriptor> LaserTool::property_descriptors() const {
    // A laser lists no flutes, shank or diameter; the spot size in X and Y takes the place of a
    // cutting diameter. Only the maximum power has a default, 255.
    return {name_row(), row("spotSizeX", "double", "mm", std::nullopt, "Spot size along X (mm)"),
            row("spotSizeY", "double", "mm", std::nullopt, "Spot size along Y (mm)"),
            row("maxPower", "int", std::nullopt, V::of_int(255),
                "Controller S-word range (an 8-bit controller takes 0 to its maximum)")};
}
std::vector<property::PropertyDescriptor> LaserTool::extra_property_descriptors() const {
    // Built from the bookkeeping rows directly and not from spindle_second_list, because the laser
    // describes its overall height differently and gives it a default of 0.
    auto out = bookkeeping_rows();
    out.push_back(
        row("modelName", "string", std::nullopt, V::of_text(""), "Laser model name", true));
    out.push_back(
        row("cuttingHeight", "double", "mm", V::of_double(0.0), "Focal / working distance (mm)"));
    out.push_back(
        row("overallHeight", "double", "mm", V::of_double(0.0), "Maximum working distance (mm)"));
    return out;
}
std::optional<property::OptionalValue> LaserTool::get_kind_property(std::string_view key) const {
    // Reads from the laser's own specification with no end mill fallback, so a key such as
    // "shankWidth" ends as an unknown property.
    if (key == "spotSizeX") {
        return dbl(spec_.spot_size_x);
    }
    if (key == "spotSizeY") {
        return dbl(spec_.spot_size_y);
    }
    if (key == "cuttingHeight") {
        return dbl(spec_.cutting_height);
    }
    if (key == "overallHeight") {
        return dbl(spec_.overall_height);
    }
    if (key == "maxPower") {
        return property::OptionalValue(V::of_int(spec_.max_power));
    }
    if (key == "modelName") {
        return property::OptionalValue(V::of_text(spec_.model_name));
    }
    // Not a laser key; the shared keys are tried next by the caller.
    return std::nullopt;
}
std::optional<CamError> LaserTool::refuse_kind_write(std::string_view key) const {
    // Has to cover all six keys the getter answers. A key added to one list and not the other
    // could be read but would be called unknown on write.
    if (key == "maxPower" || key == "cuttingHeight" || key == "overallHeight" ||
        key == "spotSizeX" || key == "spotSizeY" || key == "modelName") {
        return CamError::invalid_state(fmt::format(
            "LaserTool field '{}' is immutable; construct a new LaserTool to change it", key));
    }
    return std::nullopt;
}

// ---- drag engraver ----

std::vector<property::PropertyDescriptor> DragEngraver::property_descriptors() const {
    // nominalScribeWidth is listed for a rigid bit too (reading no value), so
    // that the list of one engraver tells a client every key of the kind.
    std::vector<property::PropertyDescriptor> out = {
        name_row(),
        row("springLoaded", "bool", std::nullopt, V::of_bool(false),
            "True for a spring-loaded bit, false rigid"),
        row("nominalScribeWidth", "double", "mm", std::nullopt,
            "Constant scratch width (spring-loaded only, mm)")};
    out.push_back(row("angle", "double", "deg", std::nullopt, "Included cone angle (deg)"));
    out.push_back(
        row("tipDiameter", "double", "mm", V::of_double(0.0), "Tip diameter (0 = pointed, mm)"));
    out.push_back(row("cuttingHeight", "double", "mm", std::nullopt,
                      "Usable cutting height / flute length (mm)"));
    out.push_back(row("shankWidth", "double", "mm", std::nullopt, "Shank diameter (mm)"));
    return out;
}
std::vector<property::PropertyDescriptor> DragEngraver::extra_property_descriptors() const {
    // Overall height is described here against the cutting height, so this list adds its own row
    // instead of using the spindle one.
    auto out = bookkeeping_rows();
    out.push_back(row("overallHeight", "double", "mm", std::nullopt,
                      "Overall reach; defaults to cuttingHeight when unset"));
    return out;
}
std::optional<property::OptionalValue> DragEngraver::get_kind_property(std::string_view key) const {
    if (key == "springLoaded") {
        return property::OptionalValue(V::of_bool(spec_.spring_loaded));
    }
    if (key == "nominalScribeWidth") {
        // A rigid bit returns a present outer layer around an empty value, so the key reads as
        // null. Returning std::nullopt here would instead mean the key is foreign to the kind and
        // produce an unknown-property error.
        return spec_.spring_loaded ? dbl(spec_.nominal_scribe_width) : property::OptionalValue();
    }
    if (key == "angle") {
        return dbl(spec_.angle);
    }
    if (key == "tipDiameter") {
        return dbl(spec_.tip_diameter);
    }
    if (key == "cuttingHeight") {
        return dbl(spec_.cutting_height);
    }
    if (key == "overallHeight") {
        return dbl(spec_.overall_height);
    }
    if (key == "shankWidth") {
        return dbl(spec_.shank_width);
    }
    return std::nullopt;
}
std::optional<CamError> DragEngraver::refuse_kind_write(std::string_view key) const {
    // Covers the seven keys the getter answers. The scribe width is refused for rigid bits too, so
    // the answer to a write does not depend on whether the bit is spring-loaded.
    if (key == "angle" || key == "shankWidth" || key == "tipDiameter" || key == "springLoaded" ||
        key == "cuttingHeight" || key == "overallHeight" || key == "nominalScribeWidth") {
        return CamError::invalid_state(fmt::format(
            "DragEngraver field '{}' is immutable; construct a new DragEngraver to change it",
            key));
    }
    return std::nullopt;
}

}  // namespace rid_uri::tool
