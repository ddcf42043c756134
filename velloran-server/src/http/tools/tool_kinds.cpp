/*
 * Turns a list of key and value pairs into a finished tool, or into the text of the first problem
 * met. Each builder reads its keys through the same typed readers, returns at the first one that
 * fails, and hands the gathered values to a create function of the tool's class. The order of the
 * reads therefore decides which message a caller sees when several properties are wrong. Nothing
 * is kept between calls; the lookup at the end finds the table row for a kind's word.
 */
#include "velloran_server/http/tools/tool_kinds.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "lib_base/ascii.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"

namespace velloran_server::http::tools {

namespace {

namespace prop = rid_uri::property;
namespace tool = rid_uri::tool;
using prop::OptionalValue;
using prop::PropertyValue;

// A drag engraver's defaults for what the list leaves out.
constexpr double kDragCuttingHeight = 20.0;
constexpr double kDragAngle = 60.0;

// The value of the first pair of that key; null when the key is missing.
const OptionalValue* first_pair(const PropertyList& properties, std::string_view key) {
    // The first match wins, so a list with angle 30 and then angle 60 yields 30. If the first pair
    // is empty, a later filled pair of the same key is not looked at. The pointer returned leads
    // into the caller's list and must not outlive it.
    for (const auto& [name, value] : properties) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// Whether the key is missing or its first pair holds no value.
bool absent(const PropertyList& properties, std::string_view key) {
    const OptionalValue* value = first_pair(properties, key);
    return value == nullptr || !*value;
}

std::string is_required(std::string_view key) {
    return fmt::format("property '{}' is required", key);
}

std::string requires_a(std::string_view key, std::string_view what, const PropertyValue& value) {
    return fmt::format("property '{}' requires {}, got: {}", key, what, property_value_text(value));
}

// The upper-case engine name in the diagnostic spelling: CLIMB -> Climb.
std::string diagnostic_name(std::string_view name) {
    std::string out(name);
    // Starts at 1 to keep the first letter as it is; an empty name skips the loop and comes back
    // empty.
    for (size_t i = 1; i < out.size(); ++i)
        out[i] = lib_base::ascii::to_lower(out[i]);
    return out;
}

std::expected<double, std::string> optional_number(const PropertyList& properties,
                                                   std::string_view key, double fallback) {
    // The fallback covers only a missing or empty value. One of the wrong type still goes to the
    // strict reader and fails, so a mistyped property is reported instead of being silently
    // replaced.
    if (absent(properties, key))
        return fallback;
    return required_number(properties, key);
}

std::expected<int32_t, std::string> optional_integer(const PropertyList& properties,
                                                     std::string_view key, int32_t fallback) {
    if (absent(properties, key))
        return fallback;
    return required_integer(properties, key);
}

// Brings a create function's result to the common result type: the engine's error becomes plain
// text, and the pointer to the concrete tool class becomes a SharedTool.
template <class T>
ToolBuildResult shared(rid_uri::CamResult<std::shared_ptr<T>> made) {
    if (!made)
        return std::unexpected(made.error().to_string());
    return tool::SharedTool(std::move(*made));
}

// Flat, ball and burr end mills: name, diameter, the dimensions.
template <class Create>
ToolBuildResult build_straight_endmill(const lib_base::Uuid& id, const PropertyList& properties,
                                       Create create) {
    // With both name and diameter missing, the answer is about the name, since it is read first.
    auto name = required_name(properties);
    if (!name)
        return std::unexpected(std::move(name.error()));
    const auto diameter = required_number(properties, "diameter");
    if (!diameter)
        return std::unexpected(diameter.error());
    const auto dims = read_endmill_dims(properties, *diameter);
    if (!dims)
        return std::unexpected(dims.error());
    return shared(create(id, std::move(*name), *dims));
}

}  // namespace

// Gives the value as it appears at the end of the "got:" messages. Directions, coolants, laser
// modes and entries are wrapped in their type's name, so a climb direction reads Direction(Climb),
// while text and enum values appear bare, without quotes.
std::string property_value_text(const PropertyValue& value) {
    using Type = PropertyValue::Type;
    switch (value.type()) {
        case Type::Bool:
            return *value.if_bool() ? "true" : "false";
        case Type::Int:
            return std::to_string(*value.if_int());
        case Type::Double:
            return lib_base::format_short(*value.if_double());
        case Type::Text:
            return *value.if_text();
        case Type::Enum:
            return *value.if_enum();
        case Type::Direction:
            return "Direction(" + diagnostic_name(prop::to_string(*value.if_direction())) + ")";
        case Type::Coolant:
            return "Coolant(" + diagnostic_name(prop::to_string(*value.if_coolant())) + ")";
        case Type::LaserMode:
            return "LaserMode(" + diagnostic_name(prop::to_string(*value.if_laser_mode())) + ")";
        case Type::Entry:
            return "Entry(" + prop::debug_string(*value.if_entry()) + ")";
    }
    // Reached only if the type is none of the listed ones. The switch has no default, which lets a
    // compiler warn when a new type is added without a case.
    return {};
}

std::expected<std::string, std::string> required_name(const PropertyList& properties) {
    const OptionalValue* value = first_pair(properties, "name");
    if (value == nullptr || !*value)
        return std::unexpected(is_required("name"));
    // Only the type is checked here: an empty string is returned like any other name.
    if (const std::string* text = (*value)->if_text())
        return *text;
    return std::unexpected(requires_a("name", "a string", **value));
}

std::expected<double, std::string> required_number(const PropertyList& properties,
                                                   std::string_view key) {
    const OptionalValue* value = first_pair(properties, key);
    if (value == nullptr || !*value)
        return std::unexpected(is_required(key));
    // Integers are accepted wherever a number is wanted, so 6 and 6.0 read the same. No range is
    // checked: zero and negative values pass through to whatever the caller does with them.
    if (const int64_t* i = (*value)->if_int())
        return static_cast<double>(*i);
    if (const double* d = (*value)->if_double())
        return *d;
    return std::unexpected(requires_a(key, "a number", **value));
}

std::expected<int32_t, std::string> required_integer(const PropertyList& properties,
                                                     std::string_view key) {
    const OptionalValue* value = first_pair(properties, key);
    if (value == nullptr || !*value)
        return std::unexpected(is_required(key));
    // Both number types meet in a double. Fractions are cut toward zero, so 2.9 gives 2 and -2.9
    // gives -2, and are not refused.
    double number = 0.0;
    if (const int64_t* i = (*value)->if_int())
        number = static_cast<double>(*i);
    else if (const double* d = (*value)->if_double())
        number = std::trunc(*d);
    else
        return std::unexpected(requires_a(key, "an integer", **value));
    // A plain cast of a double outside the int32_t range would be undefined behaviour in C++, so
    // the narrowing must go through this helper.
    return lib_base::saturating_cast<int32_t>(number);
}

// The diameter comes from the caller and is not read here, because not every kind has a diameter
// property: some pass the shank width instead.
std::expected<tool::EndmillDims, std::string> read_endmill_dims(const PropertyList& properties,
                                                                double diameter) {
    const auto height = required_number(properties, "height");
    if (!height)
        return std::unexpected(height.error());
    // Needs the height read above as its fallback: a height of 25 with no overallHeight gives an
    // overall height of 25.
    const auto overall = optional_number(properties, "overallHeight", *height);
    if (!overall)
        return std::unexpected(overall.error());
    const auto shank = required_number(properties, "shankWidth");
    if (!shank)
        return std::unexpected(shank.error());
    const auto flutes = required_integer(properties, "flutes");
    if (!flutes)
        return std::unexpected(flutes.error());
    // The readers above check only presence and type; whether the five values fit together is left
    // to this call, whose error is passed on as text.
    auto dims = tool::EndmillDims::create(diameter, *height, *overall, *shank, *flutes);
    if (!dims)
        return std::unexpected(dims.error().to_string());
    return *dims;
}

ToolBuildResult build_flat_endmill(const lib_base::Uuid& id, const PropertyList& properties) {
    return build_straight_endmill(id, properties, tool::FlatEndmill::create);
}

ToolBuildResult build_ball_endmill(const lib_base::Uuid& id, const PropertyList& properties) {
    return build_straight_endmill(id, properties, tool::BallEndmill::create);
}

// A burr is made by a second factory of the flat end mill's class and reads the same properties as
// a flat one.
ToolBuildResult build_burr_endmill(const lib_base::Uuid& id, const PropertyList& properties) {
    return build_straight_endmill(id, properties, tool::FlatEndmill::create_burr);
}

// The V-bit's and the tapered ball end mill's dimensions are first checked
// with the shank width in the diameter's place; their create functions
// derive the cutting diameter and check again.
ToolBuildResult build_vbit(const lib_base::Uuid& id, const PropertyList& properties) {
    const auto angle = required_number(properties, "angle");
    if (!angle)
        return std::unexpected(angle.error());
    const auto tip = required_number(properties, "tipDiameter");
    if (!tip)
        return std::unexpected(tip.error());
    auto name = required_name(properties);
    if (!name)
        return std::unexpected(std::move(name.error()));
    // Read here because the dimensions need it as their diameter, and read again inside
    // read_endmill_dims from the same list. It also means a missing shank width is reported before
    // a missing height, the reverse of the flat end mill's order.
    const auto shank = required_number(properties, "shankWidth");
    if (!shank)
        return std::unexpected(shank.error());
    const auto dims = read_endmill_dims(properties, *shank);
    if (!dims)
        return std::unexpected(dims.error());
    return shared(tool::VBit::create(id, std::move(*name), *dims, *angle, *tip));
}

ToolBuildResult build_tapered_ball_endmill(const lib_base::Uuid& id,
                                           const PropertyList& properties) {
    const auto tip = required_number(properties, "tipDiameter");
    if (!tip)
        return std::unexpected(tip.error());
    const auto taper = required_number(properties, "taperAngle");
    if (!taper)
        return std::unexpected(taper.error());
    auto name = required_name(properties);
    if (!name)
        return std::unexpected(std::move(name.error()));
    const auto shank = required_number(properties, "shankWidth");
    if (!shank)
        return std::unexpected(shank.error());
    const auto dims = read_endmill_dims(properties, *shank);
    if (!dims)
        return std::unexpected(dims.error());
    // The tip and taper come before the dimensions here, while the V-bit's create takes its angle
    // and tip after them. Tip and taper are both doubles, so swapping them would still compile.
    return shared(tool::TaperedBallEndmill::create(id, std::move(*name), *tip, *taper, *dims));
}

ToolBuildResult build_drill(const lib_base::Uuid& id, const PropertyList& properties) {
    const auto angle = required_number(properties, "angle");
    if (!angle)
        return std::unexpected(angle.error());
    auto name = required_name(properties);
    if (!name)
        return std::unexpected(std::move(name.error()));
    const auto diameter = required_number(properties, "diameter");
    if (!diameter)
        return std::unexpected(diameter.error());
    // Unlike the V-bit, a drill has a diameter property of its own, so the dimensions are checked
    // with the real cutting diameter.
    const auto dims = read_endmill_dims(properties, *diameter);
    if (!dims)
        return std::unexpected(dims.error());
    return shared(tool::TwistDrill::create(id, std::move(*name), *dims, *angle));
}

ToolBuildResult build_laser(const lib_base::Uuid& id, const PropertyList& properties) {
    tool::LaserSpec spec;
    // A missing or empty model name leaves the spec's own initial value in place, but a value that
    // is not text is an error.
    if (const OptionalValue* model = first_pair(properties, "modelName"); model && *model) {
        const std::string* text = (*model)->if_text();
        if (text == nullptr)
            return std::unexpected(requires_a("modelName", "a string", **model));
        spec.model_name = *text;
    }
    const auto spot_x = optional_number(properties, "spotSizeX", 0.0);
    if (!spot_x)
        return std::unexpected(spot_x.error());
    const auto spot_y = optional_number(properties, "spotSizeY", 0.0);
    if (!spot_y)
        return std::unexpected(spot_y.error());
    // Read as an integer, so 1500.8 becomes 1500.
    const auto power = optional_integer(properties, "maxPower", 0);
    if (!power)
        return std::unexpected(power.error());
    const auto cutting = optional_number(properties, "cuttingHeight", 0.0);
    if (!cutting)
        return std::unexpected(cutting.error());
    const auto overall = optional_number(properties, "overallHeight", 0.0);
    if (!overall)
        return std::unexpected(overall.error());
    // The name is the one property a laser must have. It is read last, so a mistyped optional
    // value is reported ahead of a missing name.
    auto name = required_name(properties);
    if (!name)
        return std::unexpected(std::move(name.error()));
    spec.spot_size_x = *spot_x;
    spec.spot_size_y = *spot_y;
    spec.max_power = *power;
    spec.cutting_height = *cutting;
    spec.overall_height = *overall;
    // This create's result is converted directly, with no error branch, so the zeros used for
    // omitted sizes go into the tool with no check in this function.
    return tool::SharedTool(tool::LaserTool::create(id, std::move(*name), std::move(spec)));
}

ToolBuildResult build_drag_engraver(const lib_base::Uuid& id, const PropertyList& properties) {
    tool::DragSpec spec;
    // Only the boolean true makes it spring-loaded; anything else is rigid.
    if (const OptionalValue* flag = first_pair(properties, "springLoaded"); flag && *flag) {
        const bool* on = (*flag)->if_bool();
        spec.spring_loaded = on != nullptr && *on;
    }
    const auto cutting = optional_number(properties, "cuttingHeight", kDragCuttingHeight);
    if (!cutting)
        return std::unexpected(cutting.error());
    const auto angle = optional_number(properties, "angle", kDragAngle);
    if (!angle)
        return std::unexpected(angle.error());
    const auto tip = optional_number(properties, "tipDiameter", 0.0);
    if (!tip)
        return std::unexpected(tip.error());
    const auto shank = required_number(properties, "shankWidth");
    if (!shank)
        return std::unexpected(shank.error());
    auto name = required_name(properties);
    if (!name)
        return std::unexpected(std::move(name.error()));
    // The scribe width matters only to a spring-loaded engraver. For a rigid one the property is
    // not even read, so a wrong value there raises no error.
    if (spec.spring_loaded) {
        // Looked up by hand instead of through required_number, so that a missing, non-numeric or
        // non-positive width all end in the one message below.
        std::optional<double> width;
        if (const OptionalValue* given = first_pair(properties, "nominalScribeWidth");
            given && *given) {
            if (const int64_t* i = (*given)->if_int())
                width = static_cast<double>(*i);
            else if (const double* d = (*given)->if_double())
                width = *d;
        }
        // The empty case must be tested before the value is read. Writing the test as not greater
        // than zero also refuses NaN, which a plain "<= 0.0" would let through.
        if (!width || !(*width > 0.0))
            return std::unexpected(std::string(
                "nominal_scribe_width must be positive for a spring-loaded drag engraver"));
        spec.nominal_scribe_width = *width;
    }
    spec.angle = *angle;
    spec.tip_diameter = *tip;
    spec.cutting_height = *cutting;
    // The overall height is always the cutting height: with a cuttingHeight of 12 both are 12, and
    // an overallHeight in the list is ignored.
    spec.overall_height = *cutting;
    spec.shank_width = *shank;
    // The cutting height, shank width and angle checks are the engine's.
    return shared(tool::DragEngraver::create(id, std::move(*name), spec));
}

// Compares the word exactly as given, with no case folding. The result points at the table's own
// row, or is null for an unknown word, which the caller has to test before use.
const ToolKindEntry* find_tool_kind(std::string_view word) {
    for (const ToolKindEntry& row : TOOL_KINDS) {
        if (row.discriminator() == word)
            return &row;
    }
    return nullptr;
}

}  // namespace velloran_server::http::tools
