/*
 * Rebuilds a machine from one stored row. read_machine_columns drives the load: it calls the
 * column readers in a fixed order and returns the first error, so a half-read machine never leaves
 * it. Values that are present but not understood mostly become storage errors, while NULL tends to
 * mean unset or a default. A malformed pin hole list is the exception and is dropped without an
 * error.
 */
#include "rid_uri/project/machine_rows.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/persistence/column_readers.hpp"

namespace rid_uri::project {
namespace {

using persistence::RowReader;

// A decimal 32-bit integer with an optional sign and nothing around it.
std::optional<int32_t> parse_i32(std::string_view text) {
    // std::from_chars takes a leading minus but no plus, so the plus is removed by hand. The
    // second sign test refuses "+-5", which would otherwise read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters, as in "12a", and ec covers text without digits
    // and values beyond 32 bits, such as 3000000000.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The on command decides whether there is a config: NULL there gives unset even if an off command
// is stored, while a NULL off command becomes an empty text. Both columns are read before that
// choice, so an unreadable off column fails the row either way.
[[nodiscard]] CamResult<std::optional<CoolantConfig>> read_coolant(const RowReader& row,
                                                                   std::string_view on,
                                                                   std::string_view off) {
    auto on_command = row.text(on);
    if (!on_command) {
        return std::unexpected(std::move(on_command.error()));
    }
    auto off_command = row.text(off);
    if (!off_command) {
        return std::unexpected(std::move(off_command.error()));
    }
    if (!*on_command) {
        return std::optional<CoolantConfig>();
    }
    return std::optional<CoolantConfig>(
        CoolantConfig{std::move(**on_command), off_command->value_or("")});
}

[[nodiscard]] CamResult<void> read_flag(const RowReader& row, std::string_view column,
                                        bool& field) {
    auto value = row.integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // NULL leaves the field as it was, so the caller's default stands. Any non-zero number, -1
    // included, counts as true.
    if (*value) {
        field = **value != 0;
    }
    return {};
}

[[nodiscard]] CamResult<void> read_real(const RowReader& row, std::string_view column,
                                        double& field) {
    auto value = row.real(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // As with the flags, NULL keeps the value already in the field.
    if (*value) {
        field = **value;
    }
    return {};
}

// Unlike read_real, this passes NULL on as unset instead of keeping an earlier value.
[[nodiscard]] CamResult<std::optional<double>> optional_real(const RowReader& row,
                                                             std::string_view column) {
    return row.real(column);
}

}  // namespace

// Writes straight into the machine as it goes, so after an error some fields are already changed
// and the caller must drop the machine, as read_machine_columns does.
CamResult<void> read_machine_coolant_columns(const RowReader& row, Machine& machine) {
    auto mist = read_coolant(row, "mist_coolant_on_command", "mist_coolant_off_command");
    if (!mist) {
        return std::unexpected(std::move(mist.error()));
    }
    machine.mist_coolant = std::move(*mist);
    auto air = read_coolant(row, "air_coolant_on_command", "air_coolant_off_command");
    if (!air) {
        return std::unexpected(std::move(air.error()));
    }
    machine.air_coolant = std::move(*air);

    auto dialect = row.text("gcode_dialect");
    if (!dialect) {
        return std::unexpected(std::move(dialect.error()));
    }
    // Cleared first so that a NULL column means no dialect, whatever the machine held before. An
    // unknown name fails the row instead of falling back to unset.
    machine.gcode_dialect.reset();
    if (*dialect) {
        machine.gcode_dialect = parse_gcode_dialect(**dialect);
        if (!machine.gcode_dialect) {
            return std::unexpected(
                CamError::storage(fmt::format("Unknown G-code dialect: {}", **dialect)));
        }
    }
    // Each later read runs only while the earlier ones succeeded, so the error returned at the end
    // is that of the first failing column.
    CamResult<void> read = read_flag(row, "supports_tool_change", machine.supports_tool_change);
    if (read)
        read = read_flag(row, "supports_spindle", machine.supports_spindle);
    if (read)
        read = read_flag(row, "supports_laser", machine.supports_laser);
    if (read)
        read = read_real(row, "x_acceleration", machine.x_acceleration);
    if (read)
        read = read_real(row, "y_acceleration", machine.y_acceleration);
    if (read)
        read = read_real(row, "z_acceleration", machine.z_acceleration);
    if (read)
        read = read_real(row, "accuracy_mm", machine.accuracy_mm);
    if (read)
        read = read_real(row, "laser_scan_offset_mm", machine.laser_scan_offset_mm);
    if (read)
        read = read_flag(row, "emit_laser_mode_setting", machine.emit_laser_mode_setting);
    if (read)
        read = read_flag(row, "laser_power_limit", machine.laser_power_limit);
    return read;
}

CamResult<MachinePinRow> read_machine_pin_row_columns(const RowReader& row) {
    MachinePinRow pins;
    auto holes = row.text("pin_holes");
    if (!holes) {
        return std::unexpected(std::move(holes.error()));
    }
    // NULL and blank text both leave the holes unset.
    if (*holes && !lib_base::unicode::trim_white_space(**holes).empty()) {
        std::vector<int32_t> values;
        bool all = true;
        std::string_view rest = **holes;
        // All or nothing: " 3, 5,9" gives 3, 5 and 9, but "3,,9" and "3,5," each contain an empty
        // item, which does not parse, so the whole list stays unset and no error is raised. At the
        // last item the comma is npos, and substr then takes all that remains.
        while (all) {
            const size_t comma = rest.find(',');
            const auto value =
                parse_i32(lib_base::unicode::trim_white_space(rest.substr(0, comma)));
            if (!value) {
                all = false;
                break;
            }
            values.push_back(*value);
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        if (all) {
            pins.holes = std::move(values);
        }
    }
    // Pairs each column with the member it fills, so one loop serves them all and a new pin column
    // needs only a line here.
    const std::pair<std::string_view, std::optional<double> MachinePinRow::*> fields[] = {
        {"pin_row_y", &MachinePinRow::row_y}, {"pin_edge", &MachinePinRow::edge},
        {"pin_d", &MachinePinRow::diameter},  {"pin_fit", &MachinePinRow::fit},
        {"pin_depth", &MachinePinRow::depth}, {"pin_overcut", &MachinePinRow::overcut},
    };
    for (const auto& [column, field] : fields) {
        auto value = optional_real(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        pins.*field = *value;
    }
    return pins;
}

CamResult<GcodeUnits> read_machine_gcode_units(const RowReader& row) {
    auto units = row.text("gcode_units");
    if (!units) {
        return std::unexpected(std::move(units.error()));
    }
    // NULL reads as millimetres. Other texts must match the words of to_string exactly, so "mm" in
    // lower case fails the row.
    if (!*units || **units == "MM") {
        return GcodeUnits::Mm;
    }
    if (**units == "INCH") {
        return GcodeUnits::Inch;
    }
    return std::unexpected(CamError::storage(fmt::format("Unknown G-code units: {}", **units)));
}

CamResult<std::optional<ToolTable>> read_machine_tool_table(const RowReader& row) {
    auto pockets = persistence::read_opt_i32_column(row, "tool_pockets");
    if (!pockets) {
        return std::unexpected(std::move(pockets.error()));
    }
    // The pocket count decides whether there is a table. When it is NULL, the tool_table text is
    // not even read.
    if (!*pockets) {
        return std::optional<ToolTable>();
    }
    auto text = row.text("tool_table");
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    // Errors from building the table are worded as argument errors; this recasts them as storage
    // errors with a common prefix, since here the stored row is at fault.
    const auto invalid = [](std::string_view reason) {
        return std::unexpected(CamError::storage(fmt::format("Invalid tool table: {}", reason)));
    };
    auto created = ToolTable::create(**pockets);
    if (!created) {
        return invalid(created.error().message());
    }
    ToolTable table = std::move(*created);
    // Owns the text for the whole loop, because rest and entry are views into it.
    const std::string entries = text->value_or("");
    std::string_view rest = entries;
    // Walks entries of the form pocket=id separated by semicolons. Blank entries are skipped, so
    // an empty text gives a table without tools and a trailing semicolon does no harm.
    while (true) {
        const size_t semicolon = rest.find(';');
        const std::string_view entry = rest.substr(0, semicolon);
        if (!lib_base::unicode::trim_white_space(entry).empty()) {
            const size_t equals = entry.find('=');
            std::optional<int32_t> pocket;
            std::optional<lib_base::Uuid> tool;
            // An entry without an equals sign leaves both values unset and is refused below
            // together with a bad number or id.
            if (equals != std::string_view::npos) {
                pocket = parse_i32(lib_base::unicode::trim_white_space(entry.substr(0, equals)));
                if (auto id = lib_base::Uuid::parse(
                        lib_base::unicode::trim_white_space(entry.substr(equals + 1)))) {
                    tool = *id;
                }
            }
            if (!pocket || !tool) {
                return invalid(fmt::format("Tool table entry is not pocket=tool id: {}", entry));
            }
            // Going through assign applies the pocket range and the one-pocket-per-tool rule to
            // stored data too. Later entries win: "1=A;2=A" ends with A in pocket 2 only, and
            // "1=A;1=B" ends with B in pocket 1.
            if (auto assigned = table.assign(*pocket, *tool); !assigned) {
                return invalid(assigned.error().message());
            }
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    return std::optional<ToolTable>(std::move(table));
}

CamResult<CutterCompensation> read_machine_cutter_comp(const RowReader& row) {
    auto comp = row.text("cutter_comp");
    if (!comp) {
        return std::unexpected(std::move(comp.error()));
    }
    // NULL means no compensation; a text other than the three known words fails the row.
    if (!*comp || **comp == "OFF") {
        return CutterCompensation::Off;
    }
    if (**comp == "CONTROL") {
        return CutterCompensation::Control;
    }
    if (**comp == "WEAR") {
        return CutterCompensation::Wear;
    }
    return std::unexpected(
        CamError::storage(fmt::format("Unknown cutter compensation: {}", **comp)));
}

CamResult<std::optional<uint8_t>> read_machine_output_decimals(const RowReader& row) {
    auto value = row.integer("output_decimals");
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::optional<uint8_t>();
    }
    // Must come before the cast, which would turn 256 into 0 and -1 into 255.
    if (**value < 0 || **value > 255) {
        return std::unexpected(CamError::storage(
            fmt::format("Integer {} out of range for column output_decimals", **value)));
    }
    return std::optional<uint8_t>(static_cast<uint8_t>(**value));
}

CamResult<std::optional<Collet>> read_machine_collet_columns(const RowReader& row) {
    auto diameter = row.real("collet_diameter");
    if (!diameter) {
        return std::unexpected(std::move(diameter.error()));
    }
    // Without a diameter there is no collet, and a stored wall angle is ignored.
    if (!*diameter) {
        return std::optional<Collet>();
    }
    auto angle = row.real("collet_wall_angle");
    if (!angle) {
        return std::unexpected(std::move(angle.error()));
    }
    // A NULL wall angle counts as 0, a straight wall.
    const Collet collet{**diameter, angle->value_or(0.0)};
    // Written as a negated test so that NaN, for which every comparison is false, is refused as
    // well. The angle check below works the same way.
    if (!(collet.diameter > 0.0)) {
        return std::unexpected(
            CamError::storage("Invalid collet: The collet diameter must be positive"));
    }
    if (!(collet.wall_angle >= 0.0 && collet.wall_angle <= kMaxColletWallAngle)) {
        return std::unexpected(CamError::storage(
            fmt::format("Invalid collet: The collet wall angle must be from 0 to {} degrees",
                        lib_base::format_plain(kMaxColletWallAngle))));
    }
    return std::optional<Collet>(collet);
}

CamResult<std::optional<TravelEnvelope>> read_machine_envelope_columns(const RowReader& row) {
    std::array<std::optional<double>, 6> values;
    // The order matters: the first three become the minimum corner and the last three the maximum
    // corner.
    const std::array<std::string_view, 6> columns = {"envelope_min_x", "envelope_min_y",
                                                     "envelope_min_z", "envelope_max_x",
                                                     "envelope_max_y", "envelope_max_z"};
    for (size_t i = 0; i < columns.size(); ++i) {
        auto value = row.real(columns[i]);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        values[i] = *value;
    }
    // All six values or none: a single NULL means no envelope, even if the other five are set.
    // This runs after the reads, so an unreadable column still fails the row.
    for (const auto& value : values) {
        if (!value) {
            return std::optional<TravelEnvelope>();
        }
    }
    auto envelope = check_travel_envelope(Point3D{*values[0], *values[1], *values[2]},
                                          Point3D{*values[3], *values[4], *values[5]});
    if (!envelope) {
        return std::unexpected(CamError::storage(
            fmt::format("Invalid machine envelope: {}", envelope.error().message())));
    }
    return std::optional<TravelEnvelope>(*envelope);
}

CamResult<std::vector<Fixture>> read_machine_fixtures(const RowReader& row) {
    auto text = row.text("fixtures");
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    // NULL means no fixtures, whereas an empty text still goes through the parser.
    if (!*text) {
        return std::vector<Fixture>();
    }
    auto fixtures = parse_fixtures_toml(**text);
    if (!fixtures) {
        return std::unexpected(
            CamError::storage(fmt::format("Invalid fixtures: {}", fixtures.error().message())));
    }
    // The explicit move is needed because the list sits inside the result object; returning it
    // plainly would copy the vector.
    return std::move(*fixtures);
}

CoolantConfig default_coolant_config(std::string_view on_command) {
    return CoolantConfig{std::string(on_command), "M9"};
}

// The id comes from the caller, not from the row. The machine starts from the type's own member
// defaults, not from Machine::create, so a column that keeps its field on NULL does not pick up
// create's starting values.
CamResult<Machine> read_machine_columns(const persistence::RowReader& row,
                                        const lib_base::Uuid& id) {
    Machine m;
    m.id = id;
    const std::pair<std::string_view, double Vec3::*> area[] = {
        {"work_area_x", &Vec3::x},
        {"work_area_y", &Vec3::y},
        {"work_area_z", &Vec3::z},
    };
    for (const auto& [column, field] : area) {
        auto value = persistence::read_opt_f64_column(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        m.work_area.*field = *value;
    }
    auto name = persistence::read_required_text_column(row, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    m.name = std::move(*name);
    auto min_rpm = persistence::read_opt_i64_column(row, "min_rpm");
    // If min_rpm failed, its error is carried into max_rpm, so the one check below covers both
    // reads and reports the earlier failure. Past that check both hold a value. The feed and
    // cutting rates use the same pattern.
    auto max_rpm = min_rpm ? persistence::read_opt_i64_column(row, "max_rpm") : min_rpm;
    if (!max_rpm) {
        return std::unexpected(std::move(max_rpm.error()));
    }
    m.min_rpm = *min_rpm;
    m.max_rpm = *max_rpm;
    auto feed = persistence::read_opt_f64_column(row, "max_feed_rate");
    auto cut = feed ? persistence::read_opt_f64_column(row, "max_cutting_rate") : feed;
    if (!cut) {
        return std::unexpected(std::move(cut.error()));
    }
    m.max_feed_rate = *feed;
    m.max_cutting_rate = *cut;
    auto spindle_control = persistence::read_opt_bool_column(row, "spindle_control");
    if (!spindle_control) {
        return std::unexpected(std::move(spindle_control.error()));
    }
    // NULL turns spindle control off, although Machine::create starts with it on.
    m.spindle_control = spindle_control->value_or(false);
    auto spin_up = persistence::read_opt_f64_column(row, "spin_up_time");
    if (!spin_up) {
        return std::unexpected(std::move(spin_up.error()));
    }
    m.spin_up_time = *spin_up;
    if (auto read = read_machine_coolant_columns(row, m); !read) {
        return std::unexpected(std::move(read.error()));
    }
    auto manufacturer = row.text("manufacturer");
    if (!manufacturer) {
        return std::unexpected(std::move(manufacturer.error()));
    }
    // Taken through with_manufacturer so that stored text is trimmed like any other, with NULL
    // becoming an empty name. The call returns a copy of the machine, which keeps the fields read
    // so far.
    m = m.with_manufacturer(manufacturer->value_or(""));
    auto pins = read_machine_pin_row_columns(row);
    if (!pins) {
        return std::unexpected(std::move(pins.error()));
    }
    m.pin_row = std::move(*pins);
    auto units = read_machine_gcode_units(row);
    if (!units) {
        return std::unexpected(std::move(units.error()));
    }
    m.gcode_units = *units;
    auto table = read_machine_tool_table(row);
    if (!table) {
        return std::unexpected(std::move(table.error()));
    }
    m = m.with_tool_table(std::move(*table));
    auto comp = read_machine_cutter_comp(row);
    if (!comp) {
        return std::unexpected(std::move(comp.error()));
    }
    m.cutter_comp = *comp;
    auto program = persistence::read_opt_i32_column(row, "program_number");
    if (!program) {
        return std::unexpected(std::move(program.error()));
    }
    m.program_number = *program;
    auto decimals = read_machine_output_decimals(row);
    if (!decimals) {
        return std::unexpected(std::move(decimals.error()));
    }
    if (*decimals) {
        // Capped at 6, so a stored 9 loads as 6, while 300 has already failed the row in the
        // reader. NULL keeps the member's default. The explicit uint8_t is required because the
        // literal is an int and std::min could not deduce one type.
        m.output_decimals = std::min<uint8_t>(**decimals, 6);
    }
    auto collet = read_machine_collet_columns(row);
    if (!collet) {
        return std::unexpected(std::move(collet.error()));
    }
    m.collet = *collet;
    auto envelope = read_machine_envelope_columns(row);
    if (!envelope) {
        return std::unexpected(std::move(envelope.error()));
    }
    m.envelope = *envelope;
    auto fixtures = read_machine_fixtures(row);
    if (!fixtures) {
        return std::unexpected(std::move(fixtures.error()));
    }
    m.fixtures = std::move(*fixtures);
    return m;
}

}  // namespace rid_uri::project
