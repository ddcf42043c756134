#include "rid_uri/project/row_writers.hpp"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rid_uri/persistence/column_readers.hpp"

namespace rid_uri::project {
namespace {

using persistence::kSqlNull;
using persistence::sql_value;
using persistence::SqlValue;
using persistence::StatementRunner;

template <typename E>
SqlValue enum_value(const std::optional<E>& value) {
    return value ? sql_value(to_string(*value)) : kSqlNull;
}

SqlValue coolant_command(const std::optional<CoolantConfig>& channel, bool on) {
    if (!channel) {
        return kSqlNull;
    }
    return sql_value(on ? channel->on_command : channel->off_command);
}

constexpr std::array<std::string_view, 35> kMachineColumns = {
    "id",
    "name",
    "min_rpm",
    "max_rpm",
    "max_feed_rate",
    "max_cutting_rate",
    "work_area_x",
    "work_area_y",
    "work_area_z",
    "spindle_control",
    "spin_up_time",
    "mist_coolant_on_command",
    "mist_coolant_off_command",
    "air_coolant_on_command",
    "air_coolant_off_command",
    "supports_tool_change",
    "supports_spindle",
    "supports_laser",
    "x_acceleration",
    "y_acceleration",
    "z_acceleration",
    "gcode_dialect",
    "laser_scan_offset_mm",
    "emit_laser_mode_setting",
    "accuracy_mm",
    "manufacturer",
    "pin_holes",
    "pin_row_y",
    "pin_edge",
    "pin_d",
    "pin_fit",
    "pin_depth",
    "pin_overcut",
    "laser_power_limit",
    "gcode_units",
};

// "INSERT OR REPLACE INTO machine (id, name, ...) VALUES (?1, ?2, ...)".
const std::string& machine_insert() {
    static const std::string sql = [] {
        std::vector<std::string> placeholders;
        for (size_t i = 1; i <= kMachineColumns.size(); ++i)
            placeholders.push_back(fmt::format("?{}", i));
        return fmt::format("INSERT OR REPLACE INTO machine ({}) VALUES ({})",
                           fmt::join(kMachineColumns, ", "), fmt::join(placeholders, ", "));
    }();
    return sql;
}

constexpr std::string_view kProjectInsert =
    "INSERT OR REPLACE INTO project (id, name, material, machine_id, stock_x, stock_y, stock_z, "
    "safe_z, clearance, entry_strategy, entry_strategy_ramp_angle, opt_collinear_tolerance, "
    "opt_arc_fit_xy_tolerance, opt_arc_fit_z_tolerance, opt_arc_fit_min_arc_length, "
    "opt_arc_fit_min_arc_angle, opt_voxel_resolution, notes, opt_cross_operation_ordering, "
    "opt_auto_voxel_resolution, z_datum) VALUES ('project', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
    "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";

[[nodiscard]] CamResult<void> run(StatementRunner& runner, std::string_view sql,
                                  const std::vector<SqlValue>& values) {
    return runner.run(sql, values);
}

}  // namespace

std::span<const std::string_view> machine_row_columns() {
    return kMachineColumns;
}

std::vector<SqlValue> machine_row_values(const Machine& m, SqlValue id) {
    const MachinePinRow& pins = m.pin_row;
    return {
        std::move(id),
        sql_value(m.name),
        sql_value(m.min_rpm),
        sql_value(m.max_rpm),
        sql_value(m.max_feed_rate),
        sql_value(m.max_cutting_rate),
        sql_value(m.work_area.x),
        sql_value(m.work_area.y),
        sql_value(m.work_area.z),
        sql_value(m.spindle_control),
        sql_value(m.spin_up_time),
        coolant_command(m.mist_coolant, true),
        coolant_command(m.mist_coolant, false),
        coolant_command(m.air_coolant, true),
        coolant_command(m.air_coolant, false),
        sql_value(m.supports_tool_change),
        sql_value(m.supports_spindle),
        sql_value(m.supports_laser),
        sql_value(m.x_acceleration),
        sql_value(m.y_acceleration),
        sql_value(m.z_acceleration),
        enum_value(m.gcode_dialect),
        sql_value(m.laser_scan_offset_mm),
        sql_value(m.emit_laser_mode_setting),
        sql_value(m.accuracy_mm),
        m.manufacturer.empty() ? kSqlNull : sql_value(m.manufacturer),
        sql_value(pin_holes_text(pins.holes)),
        sql_value(pins.row_y),
        sql_value(pins.edge),
        sql_value(pins.diameter),
        sql_value(pins.fit),
        sql_value(pins.depth),
        sql_value(pins.overcut),
        sql_value(m.laser_power_limit),
        sql_value(to_string(m.gcode_units)),
    };
}

std::vector<SqlValue> machine_equipment_values(const Machine& m) {
    return {
        m.tool_table ? sql_value(m.tool_table->pockets) : kSqlNull,
        m.tool_table ? sql_value(tool_table_text(m.tool_table)) : kSqlNull,
        sql_value(to_string(m.cutter_comp)),
        sql_value(m.program_number),
        m.collet ? sql_value(m.collet->diameter) : kSqlNull,
        m.collet ? sql_value(m.collet->wall_angle) : kSqlNull,
        m.output_decimals ? sql_value(int64_t{*m.output_decimals}) : kSqlNull,
    };
}

CamResult<void> write_machine_row(const persistence::UuidMap& map, const Machine& m,
                                  StatementRunner& runner) {
    auto id = map.int_id_of(m.id);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    if (auto written = run(runner, machine_insert(), machine_row_values(m, sql_value(*id)));
        !written) {
        return written;
    }

    // The INSERT OR REPLACE reset every later column: write them all again.
    std::vector<SqlValue> equipment = machine_equipment_values(m);
    auto again = map.int_id_of(m.id);
    if (!again) {
        return std::unexpected(std::move(again.error()));
    }
    equipment.push_back(sql_value(*again));
    if (auto written = run(runner, kMachineEquipmentUpdate, equipment); !written) {
        return written;
    }

    std::vector<SqlValue> envelope(6, kSqlNull);
    if (m.envelope) {
        envelope = {sql_value(m.envelope->min.x), sql_value(m.envelope->min.y),
                    sql_value(m.envelope->min.z), sql_value(m.envelope->max.x),
                    sql_value(m.envelope->max.y), sql_value(m.envelope->max.z)};
    }
    SqlValue fixtures = kSqlNull;
    if (!m.fixtures.empty()) {
        auto text = write_fixtures_toml(m.fixtures);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        fixtures = sql_value(std::move(*text));
    }
    auto last = map.int_id_of(m.id);
    if (!last) {
        return std::unexpected(std::move(last.error()));
    }
    envelope.push_back(std::move(fixtures));
    envelope.push_back(sql_value(*last));
    return run(runner,
               "UPDATE machine SET envelope_min_x = ?1, envelope_min_y = ?2, envelope_min_z = ?3, "
               "envelope_max_x = ?4, envelope_max_y = ?5, envelope_max_z = ?6, fixtures = ?7 "
               "WHERE id = ?8",
               envelope);
}

CamResult<void> write_project_row(const persistence::UuidMap& map, const Project& project,
                                  const Machine& machine, StatementRunner& runner) {
    const Vec3 stock = project.stock();
    const property::EntryStrategy entry =
        project.entry_strategy().value_or(property::EntryStrategy::plunge());
    const bool has_optimization = project.has_optimization();
    const OptimizationConfig opt = has_optimization ? project.optimization() : OptimizationConfig{};
    std::string name = project.name();
    std::string material = project.material();
    auto machine_id = map.int_id_of(machine.id);
    if (!machine_id) {
        return std::unexpected(std::move(machine_id.error()));
    }
    const double safe_z = project.safe_z();
    const double clearance = project.clearance();
    const std::optional<std::string> notes = project.notes();
    const ZDatum z_datum = project.z_datum();

    const persistence::StoredEntryStrategy stored = persistence::stored_entry_strategy(entry);
    // Without settings of its own the project stores the defaults, with
    // ordering on and automatic voxel resolution off.
    const std::vector<SqlValue> row = {
        sql_value(std::move(name)),
        sql_value(std::move(material)),
        sql_value(*machine_id),
        sql_value(stock.x),
        sql_value(stock.y),
        sql_value(stock.z),
        sql_value(safe_z),
        sql_value(clearance),
        sql_value(stored.kind),
        sql_value(stored.angle),
        sql_value(opt.collinear_tolerance),
        sql_value(opt.arc_fit_xy_tolerance),
        sql_value(opt.arc_fit_z_tolerance),
        sql_value(opt.arc_fit_min_arc_length),
        sql_value(opt.arc_fit_min_arc_angle),
        sql_value(opt.voxel_resolution),
        sql_value(notes),
        sql_value(has_optimization ? opt.cross_operation_ordering_enabled : true),
        sql_value(has_optimization ? opt.auto_voxel_resolution : false),
        sql_value(to_string(z_datum)),
    };
    if (auto written = run(runner, kProjectInsert, row); !written) {
        return written;
    }
    // The INSERT OR REPLACE reset every column it does not list.
    if (auto written = run(runner, "UPDATE project SET opt_skim_lifts = ?1 WHERE id = 'project'",
                           {sql_value(project.skim_lifts())});
        !written) {
        return written;
    }
    if (auto written =
            run(runner,
                "UPDATE project SET work_offset = ?1, back_work_offset = ?2 WHERE id = "
                "'project'",
                {enum_value(project.work_offset()), enum_value(project.back_work_offset())});
        !written) {
        return written;
    }
    const Xy zero = project.xy_zero();
    if (auto written =
            run(runner, "UPDATE project SET xy_zero_x = ?1, xy_zero_y = ?2 WHERE id = 'project'",
                {sql_value(zero.x), sql_value(zero.y)});
        !written) {
        return written;
    }
    const std::optional<Xy> front = project.machine_position();
    const std::optional<Xy> back = project.back_machine_position();
    if (auto written =
            run(runner,
                "UPDATE project SET machine_x = ?1, machine_y = ?2, back_machine_x = ?3, "
                "back_machine_y = ?4 WHERE id = 'project'",
                {front ? sql_value(front->x) : kSqlNull, front ? sql_value(front->y) : kSqlNull,
                 back ? sql_value(back->x) : kSqlNull, back ? sql_value(back->y) : kSqlNull});
        !written) {
        return written;
    }
    if (auto written = write_two_sided_columns(project.two_sided(), runner); !written) {
        return written;
    }
    if (auto written = write_waste_area_rows(map, project, runner); !written) {
        return written;
    }
    if (auto written = write_keep_out_rows(map, project, runner); !written) {
        return written;
    }
    return write_fixture_columns(project, runner);
}

CamResult<void> write_two_sided_columns(const std::optional<TwoSided>& two_sided,
                                        StatementRunner& runner) {
    std::vector<SqlValue> values(7, kSqlNull);
    if (two_sided) {
        values = {sql_value(to_string(two_sided->turn)),
                  sql_value(two_sided->pins[0].x),
                  sql_value(two_sided->pins[0].y),
                  sql_value(two_sided->pins[1].x),
                  sql_value(two_sided->pins[1].y),
                  sql_value(two_sided->hole_diameter),
                  sql_value(two_sided->pitch)};
    }
    return run(runner,
               "UPDATE project SET two_sided_turn = ?1, pin1_x = ?2, pin1_y = ?3, pin2_x = ?4, "
               "pin2_y = ?5, pin_hole_diameter = ?6, pin_pitch = ?7 WHERE id = 'project'",
               values);
}

CamResult<void> write_waste_area_rows(const persistence::UuidMap& map, const Project& project,
                                      StatementRunner& runner) {
    const std::vector<WasteArea> areas = project.waste_areas();
    for (size_t i = 0; i < areas.size(); ++i) {
        const WasteArea& area = areas[i];
        const auto order = static_cast<int64_t>(i);
        if (auto written =
                run(runner,
                    "INSERT OR REPLACE INTO waste_area (project_id, area_order, "
                    "end_depth, side) VALUES ('project', ?1, ?2, ?3)",
                    {sql_value(order), sql_value(area.end_depth), sql_value(to_string(area.side))});
            !written) {
            return written;
        }
        for (size_t j = 0; j < area.path_ids.size(); ++j) {
            auto path = map.int_id_of(area.path_ids[j]);
            if (!path) {
                return std::unexpected(std::move(path.error()));
            }
            if (auto written =
                    run(runner,
                        "INSERT OR REPLACE INTO waste_area_path (project_id, area_order, "
                        "path_id, sort_order) VALUES ('project', ?1, ?2, ?3)",
                        {sql_value(order), sql_value(*path), sql_value(static_cast<int64_t>(j))});
                !written) {
                return written;
            }
        }
    }
    return {};
}

CamResult<void> write_keep_out_rows(const persistence::UuidMap& map, const Project& project,
                                    StatementRunner& runner) {
    const std::vector<KeepOut> keep_outs = project.keep_outs();
    for (size_t i = 0; i < keep_outs.size(); ++i) {
        const KeepOut& k = keep_outs[i];
        std::array<SqlValue, 6> shape_values = {kSqlNull, kSqlNull, kSqlNull,
                                                kSqlNull, kSqlNull, kSqlNull};
        const std::string_view shape = to_string(shape_kind(k.shape));
        if (const auto* rect = std::get_if<KeepOutRectangle>(&k.shape)) {
            shape_values = {sql_value(rect->x0),
                            sql_value(rect->y0),
                            sql_value(rect->x1),
                            sql_value(rect->y1),
                            kSqlNull,
                            kSqlNull};
        } else if (const auto* circle = std::get_if<KeepOutCircle>(&k.shape)) {
            shape_values = {sql_value(circle->x0),
                            sql_value(circle->y0),
                            kSqlNull,
                            kSqlNull,
                            sql_value(circle->radius),
                            kSqlNull};
        } else {
            auto path = map.int_id_of(std::get<KeepOutPath>(k.shape).path_id);
            if (!path) {
                return std::unexpected(std::move(path.error()));
            }
            shape_values[5] = sql_value(*path);
        }
        std::vector<SqlValue> values = {sql_value(static_cast<int64_t>(i)),
                                        sql_value(k.id.to_string()), sql_value(k.name),
                                        sql_value(shape)};
        values.insert(values.end(), shape_values.begin(), shape_values.end());
        values.push_back(sql_value(k.bottom));
        values.push_back(sql_value(k.top));
        values.push_back(sql_value(k.margin));
        values.push_back(sql_value(to_string(k.frame)));
        if (auto written = run(runner,
                               "INSERT OR REPLACE INTO keep_out (project_id, keep_out_order, "
                               "keep_out_id, name, shape, x0, y0, x1, y1, radius, path_id, bottom, "
                               "top, margin, frame) VALUES ('project', ?1, ?2, ?3, ?4, ?5, ?6, "
                               "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                               values);
            !written) {
            return written;
        }
    }
    return {};
}

CamResult<void> write_fixture_columns(const Project& project, StatementRunner& runner) {
    const std::vector<Fixture> fixtures = project.fixtures();
    SqlValue text = kSqlNull;
    if (!fixtures.empty()) {
        auto written = write_fixtures_toml(fixtures);
        if (!written) {
            return std::unexpected(std::move(written.error()));
        }
        text = sql_value(std::move(*written));
    }
    const std::optional<Uuid> located_by = project.located_by();
    return run(runner, "UPDATE project SET fixtures = ?1, located_by = ?2 WHERE id = 'project'",
               {std::move(text), located_by ? sql_value(located_by->to_string()) : kSqlNull});
}

}  // namespace rid_uri::project
