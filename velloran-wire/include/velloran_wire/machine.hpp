#pragma once
// The machine record on the wire, declared once: each field's JSON key, the
// member that holds it, its kind, whether it may be null and the values it
// takes, in the order the record and the body write them. The server's
// record writer and body reader, the client's record reader and body
// writer, and the check against the API document walk these tables, each
// over its own structs: a table is a template of the struct, whose members
// carry the keys' names, so one declaration serves every side.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "velloran_wire/field.hpp"

namespace velloran_wire {

// A speed in rpm, a feed in mm/min or an acceleration in mm/s²: at most
// this. A length or time: within ±kMaxLength (a kilometre).
inline constexpr double kMaxRate = 1e6;
inline constexpr double kMaxLength = 1e6;

inline constexpr std::string_view kDialectWords[] = {"grbl", "grblhal", "linuxcnc", "haas"};
inline constexpr std::string_view kCutterCompWords[] = {"off", "control", "wear"};
inline constexpr std::string_view kUnitsWords[] = {"MM", "INCH"};
// The range of a program number and of the decimals a program writes.
inline constexpr int64_t kMaxProgramNumber = 99999;
inline constexpr int64_t kMaxOutputDecimals = 6;

// A machine's travel in millimetres: along X and Y from kMinTravelXY to
// kMaxTravelXY, along Z from 0 to kMaxTravelZ. Nothing on the machine (a
// pin hole's position, a dowel, the collet) is larger than the longest
// travel, nor deeper than the Z travel.
inline constexpr double kMinTravelXY = 10;
inline constexpr double kMaxTravelXY = 5000;
inline constexpr double kMaxTravelZ = 2000;
// The travel of a work area's X and Y, and of its Z: the ranges of
// work_area's x, y and z in a machine body.
inline constexpr Range kTravelXY{kMinTravelXY, kMaxTravelXY};
inline constexpr Range kTravelZ{0.0, kMaxTravelZ};
// A tool changer has 1 to this many pockets.
inline constexpr int64_t kMaxToolPockets = 400;
// A collet's wall lies from 0 to this many degrees from vertical.
inline constexpr double kMaxColletWallAngle = 89;

// A coolant channel: the G-code lines that switch it on and off.
template <class C>
constexpr auto coolant_config_fields() {
    using enum Kind;
    return std::tuple{
        field(&C::on_command, {"on_command", String}),
        field(&C::off_command, {"off_command", String}),
    };
}

// The spoilboard's alignment pin row: the holes' X positions and the row's
// sizes in millimetres, each null while unset (the engine's defaults
// apply). Positions and sizes lie within the machine's travel, the
// dowel's diameter above 0.
template <class P>
constexpr auto pin_row_fields() {
    using enum Kind;
    constexpr Range along{0.0, kMaxTravelXY};
    constexpr Range down{0.0, kMaxTravelZ};
    return std::tuple{
        field(&P::holes,
              {"holes", Array, true, {.min = 0.0, .max = kMaxTravelXY, .items = Integer}}),
        field(&P::row_y, {"row_y", Number, true, along}),
        field(&P::edge, {"edge", Number, true, along}),
        field(&P::diameter,
              {"diameter", Number, true, {.min = 0.0, .max = kMaxTravelXY, .min_exclusive = true}}),
        field(&P::fit, {"fit", Number, true, along}),
        field(&P::depth, {"depth", Number, true, down}),
        field(&P::overcut, {"overcut", Number, true, down}),
    };
}

// One loaded pocket of a tool changer: its number (at most the table's
// pockets) and the library tool.
template <class P>
constexpr auto tool_pocket_fields() {
    using enum Kind;
    return std::tuple{
        field(&P::pocket, {"pocket", Integer, false, {1.0, double(kMaxToolPockets)}}),
        field(&P::tool_id, {"tool_id", String}),
    };
}

// A tool changer's table: how many pockets it has and the loaded ones (the
// items are tool_pocket_fields' records), in ascending pocket order.
template <class T>
constexpr auto tool_table_fields() {
    using enum Kind;
    return std::tuple{
        field(&T::pockets, {"pockets", Integer, false, {1.0, double(kMaxToolPockets)}}),
        field(&T::tools, {"tools", Array, false, {.items = Object}}),
    };
}

// The collet cone above a router's bits: the narrow end's diameter (mm,
// above 0) and the wall's angle from vertical (degrees).
template <class C>
constexpr auto collet_fields() {
    using enum Kind;
    return std::tuple{
        field(
            &C::diameter,
            {"diameter", Number, false, {.min = 0.0, .max = kMaxTravelXY, .min_exclusive = true}}),
        field(&C::wall_angle, {"wall_angle", Number, false, {0.0, kMaxColletWallAngle}}),
    };
}

// The members of a machine body (POST /machines, PUT /machines/{id}), which
// the record carries too, between its id and its library state.
template <class M>
constexpr auto machine_body_fields() {
    using enum Kind;
    constexpr Range rate{0.0, kMaxRate};
    constexpr Range time{0.0, kMaxLength};
    return std::tuple{
        field(&M::name, {"name", String}),
        field(&M::manufacturer, {"manufacturer", String}),
        field(&M::min_rpm, {"min_rpm", Integer, false, rate}),
        field(&M::max_rpm, {"max_rpm", Integer, false, rate}),
        field(&M::max_feed_rate, {"max_feed_rate", Number, false, rate}),
        field(&M::max_cutting_rate, {"max_cutting_rate", Number, false, rate}),
        field(&M::work_area, {"work_area", Object, false, {.schema = "Vec3"}}),
        field(&M::spindle_control, {"spindle_control", Boolean}),
        field(&M::spin_up_time, {"spin_up_time", Number, false, time}),
        field(&M::mist_coolant, {"mist_coolant", Object, true, {.schema = "CoolantConfig"}}),
        field(&M::air_coolant, {"air_coolant", Object, true, {.schema = "CoolantConfig"}}),
        field(&M::supports_tool_change, {"supports_tool_change", Boolean}),
        field(&M::supports_spindle, {"supports_spindle", Boolean}),
        field(&M::supports_laser, {"supports_laser", Boolean}),
        field(&M::x_acceleration, {"x_acceleration", Number, false, rate}),
        field(&M::y_acceleration, {"y_acceleration", Number, false, rate}),
        field(&M::z_acceleration, {"z_acceleration", Number, false, rate}),
        field(&M::laser_scan_offset_mm,
              {"laser_scan_offset_mm", Number, false, {-kMaxLength, kMaxLength}}),
        field(&M::accuracy_mm, {"accuracy_mm", Number, false, time}),
        field(&M::emit_laser_mode_setting, {"emit_laser_mode_setting", Boolean}),
        field(&M::laser_power_limit, {"laser_power_limit", Boolean}),
        field(&M::gcode_dialect, {"gcode_dialect", String, true, {.words = kDialectWords}}),
        field(&M::pin_row, {"pin_row", Object, false, {.schema = "PinRow"}}),
        field(&M::tool_table, {"tool_table", Object, true, {.schema = "ToolTable"}}),
        field(&M::cutter_comp, {"cutter_comp", String, false, {.words = kCutterCompWords}}),
        field(&M::gcode_units, {"gcode_units", String, false, {.words = kUnitsWords}}),
        field(&M::program_number,
              {"program_number", Integer, true, {1.0, double(kMaxProgramNumber)}}),
        field(&M::output_decimals,
              {"output_decimals", Integer, true, {0.0, double(kMaxOutputDecimals)}}),
        field(&M::collet, {"collet", Object, true, {.schema = "Collet"}}),
    };
}

// The machine record (an element of GET /machines, a library event's item):
// its id, the body's members, whether it is enabled and the default, and
// its library metadata.
template <class M>
constexpr auto machine_record_fields() {
    using enum Kind;
    return std::tuple_cat(std::tuple{field(&M::id, {"id", String})}, machine_body_fields<M>(),
                          std::tuple{field(&M::enabled, {"enabled", Boolean}),
                                     field(&M::is_default_machine, {"is_default_machine", Boolean}),
                                     field(&M::meta, kLibraryMeta)});
}

// The declaration of the record field a member of a machine struct holds:
// machine_field<&MachineDto::spin_up_time>().name is "spin_up_time". A
// member that no field declares does not compile.
template <auto Member>
consteval FieldInfo machine_field() {
    using R = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(machine_record_fields<R>());
}

}  // namespace velloran_wire
