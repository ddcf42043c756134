/*
 * Turns a stored machine into its MachineDto and writes that record as JSON. build_machine_dto
 * copies the machine's values and asks the library for what the machine itself doesn't hold:
 * whether it is enabled, whether it is the default, and its metadata. The single and list texts,
 * the JSON value and the event all go through write_machine, so they share one set of fields in
 * one order. The nested records are written by the write_field_value overloads below.
 */
#include "velloran_server/http/library/machine_record.hpp"

#include <concepts>
#include <tuple>

#include "http/operations/request_fields.hpp"
#include "records/tool_write.hpp"
#include "records/write.hpp"
#include "rid_uri/library/bookkeeping.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_wire/machine.hpp"

namespace velloran_server::http::library {

namespace project = rid_uri::project;
using operations::fields::lower_ascii;

// The machine's nested records, written from their declarations where the
// shared field writer finds them: in the namespace of their types.
namespace wire = velloran_wire;

// These overloads are templates over the emitter, so they serve both the text and the JSON value.
// They have to stay outside the unnamed namespace that follows: argument-dependent lookup from the
// shared writer doesn't see into it.
template <class E>
void write_field_value(E& e, const CoolantConfigDto& channel) {
    records::write_fields_object(e, channel, wire::coolant_config_fields<CoolantConfigDto>());
}

template <class E>
void write_field_value(E& e, const PinRowDto& row) {
    records::write_fields_object(e, row, wire::pin_row_fields<PinRowDto>());
}

template <class E>
void write_field_value(E& e, const ToolPocketDto& pocket) {
    records::write_fields_object(e, pocket, wire::tool_pocket_fields<ToolPocketDto>());
}

template <class E>
void write_field_value(E& e, const ToolTableDto& table) {
    records::write_fields_object(e, table, wire::tool_table_fields<ToolTableDto>());
}

template <class E>
void write_field_value(E& e, const ColletDto& collet) {
    records::write_fields_object(e, collet, wire::collet_fields<ColletDto>());
}

namespace {

// Every field of the record, in the declared order.
template <class E>
void write_machine(E& e, const MachineDto& r) {
    records::write_fields_object(e, r, wire::machine_record_fields<MachineDto>());
}

// A channel whose commands are both empty is still a channel and stays distinct from none.
std::optional<CoolantConfigDto> coolant_dto(const std::optional<project::CoolantConfig>& channel) {
    if (!channel)
        return std::nullopt;
    return CoolantConfigDto{channel->on_command, channel->off_command};
}

}  // namespace

// Queries the library for each machine it converts, so the enabled and default marks are those at
// the time of the call, not those at the time `machine` was read.
MachineDto build_machine_dto(LibraryService& library, const project::Machine& machine) {
    MachineDto r;
    const auto enabled = library.with_connection([&](rid_uri::persistence::Database& db) {
        return rid_uri::library::machine_is_enabled(db, machine.id);
    });
    // A failed lookup counts as not enabled; the record is built all the same.
    r.enabled = enabled && *enabled;
    const auto default_id = library_get_default_machine_id(library);
    // True only if the read succeeded, a default is set and it is this machine. A failed read
    // gives false, like a library without a default.
    r.is_default_machine = default_id && *default_id && **default_id == machine.id;
    r.id = machine.id.to_string();
    r.name = machine.name;
    r.manufacturer = machine.manufacturer;
    r.min_rpm = machine.min_rpm;
    r.max_rpm = machine.max_rpm;
    r.max_feed_rate = machine.max_feed_rate;
    r.max_cutting_rate = machine.max_cutting_rate;
    r.work_area = {machine.work_area.x, machine.work_area.y, machine.work_area.z};
    r.spindle_control = machine.spindle_control;
    r.spin_up_time = machine.spin_up_time;
    r.mist_coolant = coolant_dto(machine.mist_coolant);
    r.air_coolant = coolant_dto(machine.air_coolant);
    r.supports_tool_change = machine.supports_tool_change;
    r.supports_spindle = machine.supports_spindle;
    r.supports_laser = machine.supports_laser;
    r.x_acceleration = machine.x_acceleration;
    r.y_acceleration = machine.y_acceleration;
    r.z_acceleration = machine.z_acceleration;
    r.laser_scan_offset_mm = machine.laser_scan_offset_mm;
    r.accuracy_mm = machine.accuracy_mm;
    r.emit_laser_mode_setting = machine.emit_laser_mode_setting;
    r.laser_power_limit = machine.laser_power_limit;
    // A stored machine may have no dialect; the record then keeps its initial value. Lower case
    // can be sent back unchanged in a write, as read_enum upper-cases what it gets.
    if (machine.gcode_dialect)
        r.gcode_dialect = lower_ascii(project::to_string(*machine.gcode_dialect));
    const project::MachinePinRow& pins = machine.pin_row;
    // Filled by position, so the order must follow the members of PinRowDto; two values of the
    // same type put the wrong way round would still compile.
    r.pin_row = {pins.holes, pins.row_y, pins.edge,   pins.diameter,
                 pins.fit,   pins.depth, pins.overcut};
    if (machine.tool_table) {
        // Starts with the pocket count and no tools; the loop adds only the pockets that hold one,
        // so `tools` can be shorter than the count.
        ToolTableDto table{machine.tool_table->pockets, {}};
        // The map is ordered by pocket number.
        for (const auto& [pocket, tool] : machine.tool_table->tools)
            table.tools.push_back({pocket, tool.to_string()});
        r.tool_table = std::move(table);
    }
    r.cutter_comp = lower_ascii(project::to_string(machine.cutter_comp));
    // Written in the case to_string gives, unlike the dialect and the compensation. A write
    // accepts either case.
    r.gcode_units = std::string(project::to_string(machine.gcode_units));
    r.program_number = machine.program_number;
    r.output_decimals = machine.output_decimals;
    if (machine.collet)
        r.collet = ColletDto{machine.collet->diameter, machine.collet->wall_angle};
    r.meta = library_meta_for(library, "machine", machine.id);
    return r;
}

void write_machine_json(std::string& out, const MachineDto& record) {
    // write_machine is a template and can't be passed as a function itself; the generic lambda
    // lets the JSON helper choose the emitter type.
    json::to_text(out, record, [](auto& e, const MachineDto& r) { write_machine(e, r); });
}

void write_machine_list_json(std::string& out, const std::vector<MachineDto>& records) {
    json::TextEmitter e(out);
    // Opened and closed outside the loop, so an empty list still gives an array.
    e.begin_array();
    for (const MachineDto& record : records)
        write_machine(e, record);
    e.end_array();
}

nlohmann::ordered_json machine_dto_to_value(const MachineDto& record) {
    return json::to_value(record, [](auto& e, const MachineDto& r) { write_machine(e, r); });
}

void broadcast_machine_event(ws::EventHub* hub, core::LibraryAction action,
                             const MachineDto& record) {
    // Without a hub there is no one to tell, and the JSON value isn't built.
    if (hub == nullptr)
        return;
    ws::broadcast_library_event(
        *hub, core::ProjectEvent(core::events::LibraryItemChanged{
                  core::LibraryEntity::Machine, action, machine_dto_to_value(record)}));
}

}  // namespace velloran_server::http::library
