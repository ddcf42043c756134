/*
 * Carries a machine definition through an editable form and back. One step writes the definition
 * into a map of texts, the next builds the form rows from that map, and the last parses the map
 * into a new definition or returns the first error. The map is all that the steps share, and its
 * keys are plain strings, so a key changed in one step has to change in the others. Pockets and
 * pins go through the same map with helpers of their own.
 */
#include "velloran_ui_app/controllers/library/machine_editor.hpp"

#include <fmt/format.h>

#include "lib_base/unicode.hpp"
#include "velloran_client/checks/work_area.hpp"
#include "velloran_ui_app/controllers/library/machine_pockets.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;
using lib_base::unicode::trim_white_space;

// Has to write exactly "true", the one text that form_flag reads as on.
std::string flag_text(bool flag) {
    return flag ? "true" : "false";
}

// Replaces the text when the key is already present, so the last write wins.
void put(FormValues& texts, std::string_view key, std::string text) {
    texts.insert_or_assign(std::string(key), std::move(text));
}

FormField heading(std::string_view text) {
    return form_field_new({}, FieldKind::Heading, text, {});
}

// The row shows the text from the map and not the parsed number, so half-typed input survives a
// rebuild of the form.
FormField line(std::string_view key, std::string_view label, const FormValues& texts,
               std::string_view tooltip = {}) {
    FormField row = form_field_new(key, FieldKind::Text, label, form_text(texts, key));
    row.tooltip = std::string(tooltip);
    return row;
}

FormField check(std::string_view key, std::string_view label, const FormValues& texts,
                std::string_view tooltip = {}) {
    // A check box carries its state in checked; its text stays empty.
    FormField row = form_field_new(key, FieldKind::CheckBox, label, {});
    row.checked = is_checked(texts, key);
    row.tooltip = std::string(tooltip);
    return row;
}

// The current text is passed on as it stands, without a test that it is one of the options.
FormField choice(std::string_view key, std::string_view label, std::vector<std::string> options,
                 const FormValues& texts, std::string_view tooltip = {}) {
    FormField row = choice_field(key, label, std::move(options), form_text(texts, key));
    row.tooltip = std::string(tooltip);
    return row;
}

// A whole number whose blank text is 0.
FormResult<int32_t> whole_or_zero(const FormValues& texts, std::string_view key) {
    auto value = parse_optional_whole_number(form_text(texts, key));
    if (!value)
        return std::unexpected(std::move(value.error()));
    // There are two layers here: the outer one was the parse error handled above, the inner one is
    // empty for a blank field.
    return value->value_or(0);
}

}  // namespace

// A key that is missing from the map reads as unticked.
bool is_checked(const FormValues& texts, std::string_view key) {
    return form_flag(form_text(texts, key));
}

// Clearing a number field therefore saves 0 and is not an error. Text that is not a number still
// is one.
FormResult<double> parse_number_or_zero(const FormValues& texts, std::string_view key) {
    auto value = parse_optional_number(form_text(texts, key));
    if (!value)
        return std::unexpected(std::move(value.error()));
    return value->value_or(0.0);
}

// Each text written here has to be readable by machine_definition_from_texts, so that saving an
// untouched form gives the same settings back.
FormValues machine_editor_texts(const MachineDefinition& machine,
                                std::span<const records::ToolDto> tools) {
    FormValues texts;
    put(texts, "name", machine.name);
    put(texts, "manufacturer", machine.manufacturer);
    put(texts, "work_x", format_field_number(machine.work_area.x));
    put(texts, "work_y", format_field_number(machine.work_area.y));
    put(texts, "work_z", format_field_number(machine.work_area.z));
    put(texts, "max_feed", format_field_number(machine.max_feed_rate));
    put(texts, "max_cutting", format_field_number(machine.max_cutting_rate));
    put(texts, "spindle_control", flag_text(machine.spindle_control));
    // Whole numbers are written without a decimal point, because parse_optional_whole_number
    // refuses one.
    put(texts, "min_rpm", std::to_string(machine.min_rpm));
    put(texts, "max_rpm", std::to_string(machine.max_rpm));
    put(texts, "spin_up", format_field_number(machine.spin_up_time));
    put(texts, "supports_spindle", flag_text(machine.supports_spindle));
    put(texts, "supports_laser", flag_text(machine.supports_laser));
    put(texts, "mist", flag_text(machine.mist));
    put(texts, "air", flag_text(machine.air));
    put(texts, "dialect", machine.gcode_dialect);
    put(texts, "gcode_units", machine.gcode_units);
    // An absent value becomes a blank text and reads back as absent. Zero decimals is a real
    // setting and shows as "0".
    put(texts, "output_decimals",
        machine.output_decimals ? std::to_string(*machine.output_decimals) : std::string());
    put(texts, "program_number",
        machine.program_number ? std::to_string(*machine.program_number) : std::string());
    put(texts, "cutter_comp", machine.cutter_comp);
    put(texts, "emit_laser_mode", flag_text(machine.emit_laser_mode_setting));
    put(texts, "x_accel", format_field_number(machine.x_acceleration));
    put(texts, "y_accel", format_field_number(machine.y_acceleration));
    put(texts, "z_accel", format_field_number(machine.z_acceleration));
    put(texts, "accuracy", format_field_number(machine.accuracy_mm));
    put(texts, "scan_offset", format_field_number(machine.laser_scan_offset_mm));
    put(texts, "laser_power_limit", flag_text(machine.laser_power_limit));
    // Without a collet both texts are blank. On the way back, the blank diameter alone stands for
    // no collet.
    put(texts, "collet_diameter",
        machine.collet ? format_field_number(machine.collet->diameter) : std::string());
    put(texts, "collet_angle",
        machine.collet ? format_field_number(machine.collet->wall_angle) : std::string());
    fill_pocket_and_pin_texts(texts, machine.tool_table, machine.pin_row, tools);
    return texts;
}

// Which rows are enabled depends on the spindle tick and the dialect in the texts, so the rows
// have to be built again when either of them changes.
std::vector<FormField> build_machine_editor(const FormValues& texts,
                                            std::span<const records::ToolDto> tools) {
    const bool variable_speed = is_checked(texts, "spindle_control");
    const std::string dialect = form_text(texts, "dialect");

    std::vector<FormField> rows;
    rows.push_back(line("name", "Name:", texts));
    rows.push_back(line("manufacturer", "Manufacturer:", texts));

    rows.push_back(heading("Work Area"));
    rows.push_back(line("work_x", "X (mm):", texts));
    rows.push_back(line("work_y", "Y (mm):", texts));
    rows.push_back(line("work_z", "Z (mm):", texts));
    rows.push_back(line("max_feed", "Max Feed Rate (mm/min):", texts));
    rows.push_back(line("max_cutting", "Max Cutting Rate (mm/min):", texts));

    rows.push_back(heading("Spindle"));
    rows.push_back(check("spindle_control", "Variable speed spindle", texts,
                         "Enable if the spindle speed can be controlled via G-code (S command)"));
    // Off rows are still read and saved.
    for (auto [key, label] : {std::pair{"min_rpm", "Min RPM:"}, std::pair{"max_rpm", "Max RPM:"},
                              std::pair{"spin_up", "Spin-up Time (s):"}}) {
        FormField row = line(key, label, texts);
        // Only the row is switched off. Its text is still parsed, so an unreadable speed in a
        // disabled row stops the save as well.
        row.enabled = variable_speed;
        rows.push_back(std::move(row));
    }
    rows.push_back(check("supports_spindle", "Supports spindle", texts));
    rows.push_back(check("supports_laser", "Supports laser", texts));

    rows.push_back(heading("Coolant"));
    rows.push_back(check("mist", "Mist coolant (M7)", texts));
    rows.push_back(check("air", "Air blast (M8)", texts));

    rows.push_back(heading("G-code"));
    rows.push_back(choice("dialect", "Dialect:", {"grbl", "grblhal", "linuxcnc", "haas"}, texts));
    rows.push_back(choice(
        "gcode_units", "Units:", {"MM", "INCH"}, texts,
        "MM writes G21 programs in millimetres; INCH writes G20 programs with lengths and feeds "
        "in inches. Set it to the units the control expects. Projects are always drawn in "
        "millimetres."));
    rows.push_back(line("output_decimals", "Decimals:", texts,
                        "How many decimals programs write, in their units, trailing zeros left "
                        "off. Match the machine's resolution: 3 is a micron in millimetres. "
                        "Blank writes 4."));
    FormField program =
        line("program_number", "Program number (O):", texts,
             "The first program of an export is O this number and each further file the next, so a "
             "job's files sit in the control's memory together. Blank uses the Haas default. The "
             "classic Haas control takes four digits at most.");
    // Disabling leaves the text in place: a number typed for "haas" is still checked and saved
    // after a switch to another dialect.
    program.enabled = dialect == "haas";
    rows.push_back(std::move(program));
    FormField compensation = choice(
        "cutter_comp", "Cutter compensation:", {"off", "control", "wear"}, texts,
        "Contours and pocket walls written with G41/G42 D (D = tool number). Control: the "
        "program follows the part edge and the machine adds each tool's radius from the "
        "diameter in its D offset, so a reground cutter cuts the same part. Wear: the program "
        "is the tool centre path and D holds only the wear. GRBL cannot compensate.");
    // Each dialect on offer except "grbl" enables the row. As with the program number, the chosen
    // text is kept while the row is off.
    compensation.enabled = dialect == "grblhal" || dialect == "linuxcnc" || dialect == "haas";
    rows.push_back(std::move(compensation));
    rows.push_back(check("emit_laser_mode", "Set GRBL laser mode ($32)", texts,
                         "Write $32 at the start of each program. Leave off if your sender "
                         "(e.g. gSender) manages laser/router mode itself."));

    rows.push_back(heading("Acceleration"));
    rows.push_back(line("x_accel", "X accel (mm/s\u00b2):", texts));
    rows.push_back(line("y_accel", "Y accel (mm/s\u00b2):", texts));
    rows.push_back(line("z_accel", "Z accel (mm/s\u00b2):", texts));

    rows.push_back(heading("Accuracy"));
    rows.push_back(line("accuracy", "Accuracy (mm, claimed or estimated; 0 = unknown):", texts));

    rows.push_back(heading("Laser"));
    rows.push_back(line("scan_offset", "Scan offset (mm):", texts));
    rows.push_back(check("laser_power_limit", "Limit laser average power to 80%", texts,
                         "Off-time between cuts earns headroom, so work that is on 80% of the "
                         "time or less keeps full power; a cut that never lets up slows to 80% "
                         "after about a minute."));

    rows.push_back(heading("Collet"));
    rows.push_back(line("collet_diameter", "Collet diameter (mm):", texts,
                        "Across the collet nut where it is narrowest, just above the bit. "
                        "Planning flags any cut that brings material inside the cone above the "
                        "flutes. Blank checks only that the bit's shank stays out of the "
                        "material."));
    rows.push_back(line("collet_angle", "Collet wall angle (\u00b0):", texts,
                        "How far the nut's side leans out from vertical going up; 0 is a "
                        "straight cylinder."));

    // The returned rows are a temporary that lives as long as the loop, so each one can be moved
    // out.
    for (FormField& row : pocket_and_pin_rows(texts, tools))
        rows.push_back(std::move(row));

    // The save button stands apart from the sections.
    FormField save = form_field_with_button(form_field_new({}, FieldKind::Note, {}, {}), kSaveKey,
                                            "Save Changes", true);
    save.below_tabs = true;
    rows.push_back(std::move(save));
    return rows;
}

// Reads the program number, the decimals and the collet in that order and stops at the first
// error. A blank field leaves its member of the result empty.
FormResult<OutputAndCollet> parse_output_and_collet(const FormValues& texts) {
    OutputAndCollet out;
    auto program = parse_optional_whole_number(form_text(texts, "program_number"));
    if (!program)
        return std::unexpected(std::move(program.error()));
    // The first star reaches the optional inside the result, the second the number inside that. A
    // blank field has no number and skips the range test, while "0" fails it.
    if (*program && (**program < 1 || **program > kMaxProgramNumber))
        return std::unexpected(fmt::format("Program number must be 1 to {}", kMaxProgramNumber));
    out.program_number = *program;

    auto decimals = parse_optional_whole_number(form_text(texts, "output_decimals"));
    if (!decimals)
        return std::unexpected(std::move(decimals.error()));
    if (*decimals && (**decimals < 0 || **decimals > kMaxOutputDecimals))
        return std::unexpected(fmt::format("Decimals must be 0 to {}", kMaxOutputDecimals));
    // The range has been tested before the cast to eight bits; without that, 300 would silently
    // become 44.
    if (*decimals)
        out.output_decimals = static_cast<uint8_t>(**decimals);

    // A blank diameter is no collet, whatever the angle says.
    const std::string diameter_text = form_text(texts, "collet_diameter");
    // Returning here means that the angle text is not parsed at all, so unreadable text there
    // raises no error. The program number and decimals already read are kept.
    if (trim_white_space(diameter_text).empty())
        return out;
    // The text is known not to be blank, so a successful parse holds a number. The double star on
    // the diameter below relies on that.
    auto diameter = parse_optional_number(diameter_text);
    if (!diameter)
        return std::unexpected(std::move(diameter.error()));
    auto angle = parse_optional_number(form_text(texts, "collet_angle"));
    if (!angle)
        return std::unexpected(std::move(angle.error()));
    // A blank angle is 0, a straight cylinder.
    const double wall_angle = angle->value_or(0.0);
    // Written so that NaN fails both.
    if (!(**diameter > 0.0))
        return std::unexpected(std::string("The collet diameter must be positive"));
    // Both ends of the range are allowed. For NaN each comparison is false, so the negated test is
    // true and the error is returned.
    if (!(wall_angle >= 0.0 && wall_angle <= kMaxColletWallAngle))
        return std::unexpected(fmt::format("The collet wall angle must be from 0 to {} degrees",
                                           format_field_number(kMaxColletWallAngle)));
    out.collet = records::ColletDto{.diameter = **diameter, .wall_angle = wall_angle};
    return out;
}

// Builds a complete definition or returns the first error found, so a failure leaves nothing half
// saved. The order of the steps decides which message a user with several mistakes sees: the name,
// the work area, the output settings and collet, the speeds and rates, then the pins and pockets.
// The machine passed in supplies just the few values that have no row.
FormResult<MachineDefinition> machine_definition_from_texts(const FormValues& texts,
                                                            std::span<const records::ToolDto> tools,
                                                            const records::MachineDto& machine) {
    MachineDefinition out;

    // The trimmed view points into the temporary string from form_text, so it has to be copied
    // within this same statement.
    out.name = std::string(trim_white_space(form_text(texts, "name")));
    if (out.name.empty())
        return std::unexpected(std::string("Name cannot be empty"));

    // Each key is paired with a pointer to the axis it fills, so the three axes share one parse
    // and one error path.
    for (auto [key, axis] :
         {std::pair{"work_x", &records::Vec3::x}, std::pair{"work_y", &records::Vec3::y},
          std::pair{"work_z", &records::Vec3::z}}) {
        auto value = parse_number_or_zero(texts, key);
        if (!value)
            return std::unexpected(std::move(value.error()));
        out.work_area.*axis = *value;
    }
    // The check takes all three sizes at once, so it has to wait until the loop has read them. A
    // blank axis arrives here as 0.
    if (auto area = velloran_client::checks::validate_work_area(out.work_area.x, out.work_area.y,
                                                                out.work_area.z);
        !area)
        return std::unexpected(std::move(area.error()));

    auto output = parse_output_and_collet(texts);
    if (!output)
        return std::unexpected(std::move(output.error()));
    out.program_number = output->program_number;
    out.output_decimals = output->output_decimals;
    out.collet = output->collet;

    out.manufacturer = std::string(trim_white_space(form_text(texts, "manufacturer")));
    for (auto [key, field] : {std::pair{"min_rpm", &MachineDefinition::min_rpm},
                              std::pair{"max_rpm", &MachineDefinition::max_rpm}}) {
        // A blank speed reads as 0, while "12000.5" is an error, because the speeds are whole
        // numbers.
        auto value = whole_or_zero(texts, key);
        if (!value)
            return std::unexpected(std::move(value.error()));
        out.*field = *value;
    }

    // The decimal fields, in the order they are checked.
    const auto read = [&](std::string_view key, double MachineDefinition::*field) {
        auto value = parse_number_or_zero(texts, key);
        // On an error the field keeps its default, and each caller returns the error at once, so
        // that default does not get out.
        if (value)
            out.*field = *value;
        // The whole result is returned and not just a flag, because the caller needs the error
        // text from it.
        return value;
    };
    for (auto [key, field] : {std::pair{"max_feed", &MachineDefinition::max_feed_rate},
                              std::pair{"max_cutting", &MachineDefinition::max_cutting_rate}})
        if (auto value = read(key, field); !value)
            return std::unexpected(std::move(value.error()));

    // Reading a tick cannot fail: whatever is not exactly "true" is off. That is why the tick
    // fields have no error path.
    out.spindle_control = is_checked(texts, "spindle_control");
    if (auto value = read("spin_up", &MachineDefinition::spin_up_time); !value)
        return std::unexpected(std::move(value.error()));

    out.mist = is_checked(texts, "mist");
    out.air = is_checked(texts, "air");
    out.supports_spindle = is_checked(texts, "supports_spindle");
    out.supports_laser = is_checked(texts, "supports_laser");
    // Taken as it stands, like the cutter compensation and units below; no test here compares them
    // with the options of the choice rows.
    out.gcode_dialect = form_text(texts, "dialect");

    // Adding a decimal field takes a pair here, a text in machine_editor_texts and a row in
    // build_machine_editor.
    for (auto [key, field] : {std::pair{"x_accel", &MachineDefinition::x_acceleration},
                              std::pair{"y_accel", &MachineDefinition::y_acceleration},
                              std::pair{"z_accel", &MachineDefinition::z_acceleration},
                              std::pair{"scan_offset", &MachineDefinition::laser_scan_offset_mm},
                              std::pair{"accuracy", &MachineDefinition::accuracy_mm}})
        if (auto value = read(key, field); !value)
            return std::unexpected(std::move(value.error()));

    out.emit_laser_mode_setting = is_checked(texts, "emit_laser_mode");
    out.laser_power_limit = is_checked(texts, "laser_power_limit");

    auto pins = parse_pin_row(texts);
    if (!pins)
        return std::unexpected(std::move(pins.error()));
    out.pin_row = std::move(*pins);

    // The pockets are read with the tool list, which the steps that fill the texts and build the
    // rows are given too.
    auto table = parse_tool_pockets(texts, tools);
    if (!table)
        return std::unexpected(std::move(table.error()));
    out.tool_table = std::move(*table);

    out.cutter_comp = form_text(texts, "cutter_comp");
    out.gcode_units = form_text(texts, "gcode_units");

    // What has no row stays as the library holds it.
    out.supports_tool_change = machine.supports_tool_change;
    // Copied even when the channel is unticked. to_write goes by the tick, so an unticked channel
    // is still written as absent, while a ticked one keeps the commands the library holds for it.
    out.mist_commands = machine.mist_coolant;
    out.air_commands = machine.air_coolant;
    return out;
}

}  // namespace velloran_ui_app::controllers::library
