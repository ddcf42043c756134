/*
 * Turns the operation tree into rows of the operation table and its side tables for images,
 * surface sources, islands and tabs. A node's values are first gathered as name and value pairs in
 * one shared column list, which then becomes a single insert statement, so a row names just the
 * columns its kind supplies. Integer row ids come from the id map, and a failed lookup ends the
 * save with its error. The main row is written before its side rows, and a group before its
 * children. Sort order is the position in the parent's list.
 */
#include "rid_uri/project/operation_rows.hpp"

#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "rid_uri/operation/chamfer/chamfer_operation.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/drill/drill_operation.hpp"
#include "rid_uri/operation/laser/image_encode.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/laser/laser_stippling.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/selector/selector_text.hpp"

namespace rid_uri::project {
namespace {

using operation::OperationGroup;
using operation::OperationNode;
using operation::OperationParams;
using persistence::kSqlNull;
using persistence::RowKey;
using persistence::RowKind;
using persistence::sql_value;
using persistence::SqlValue;
using persistence::StatementRunner;
using persistence::UuidMap;

// The type text of a group row.
constexpr std::string_view kGroupType = "group";

// The numbered placeholders of these statements are filled by position from a values array at the
// call, so a change to a column list must be matched in the function that runs it.
constexpr std::string_view kImageInsert =
    "INSERT OR REPLACE INTO operation_image (operation_id, data) VALUES (?1, ?2)";
constexpr std::string_view kSurfaceSourceInsert =
    "INSERT OR REPLACE INTO operation_surface_source (operation_id, format, chord, data)\n"
    "         VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kIslandInsert =
    "INSERT OR REPLACE INTO operation_island (operation_id, path_id, sort_order) VALUES (?1, ?2, "
    "?3)";
constexpr std::string_view kTabInsert =
    "INSERT OR REPLACE INTO operation_tab (operation_id, sort_order, x, y, z) VALUES (?1, ?2, ?3, "
    "?4, ?5)";

// The stored word of an enumeration value, from its kind's table of names.
template <typename E>
std::string_view name_in(std::span<const std::string_view> names, E value) {
    // The value is used directly as an index with no range check, so the table must list its names
    // in enumerator order and cover the values passed in.
    return names[static_cast<size_t>(value)];
}

// A count as a stored INTEGER, saturated to 63 bits.
int64_t stored_count(uint64_t count) {
    // SQLite integers are signed 64-bit, so a plain cast of a larger count would come out
    // negative. A count of 5 stays 5, while 2^63 is stored as 9223372036854775807.
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(count > kMax ? kMax : count);
}

// Appends to a column list owned by the caller, which must outlive the writer. It keeps no state
// besides the reference, so several writers over the same list can be used in turn and their
// columns land in call order.
class ColumnWriter {
  public:
    explicit ColumnWriter(OperationColumns& columns) : columns_(columns) {}

    // Names are not checked for repeats, so the functions that fill one row must not add the same
    // column twice.
    void add(std::string_view name, SqlValue value) {
        columns_.push_back(OperationColumn{name, std::move(value)});
    }
    // Only when set.
    template <typename T>
    void add_set(std::string_view name, const std::optional<T>& value) {
        // An unset value leaves the column out of the statement. As INSERT OR REPLACE deletes a
        // conflicting row and inserts a fresh one, the omitted column then takes its default and
        // does not keep the value from an earlier save.
        if (value) {
            add(name, sql_value(*value));
        }
    }
    // Always, NULL when unset.
    template <typename T>
    void add_or_null(std::string_view name, const std::optional<T>& value) {
        // An unset value still names the column and binds NULL to it, unlike add_set, which drops
        // the column from the statement.
        add(name, value ? sql_value(*value) : kSqlNull);
    }
    // Stores an enumeration as its word from the names table, and leaves the column out when the
    // value is unset.
    template <typename E>
    void add_word(std::string_view name, std::span<const std::string_view> names,
                  const std::optional<E>& value) {
        if (value) {
            add(name, sql_value(name_in(names, *value)));
        }
    }

  private:
    OperationColumns& columns_;
};

// Steps h_feed_rate to clear_shoulders of the common parameters.
void add_common_params(ColumnWriter& out, const OperationParams& p) {
    out.add_set("h_feed_rate", p.h_feed_rate);
    out.add_set("v_feed_rate", p.v_feed_rate);
    out.add_set("depth_of_cut", p.depth_of_cut);
    out.add_set("stepover", p.stepover);
    out.add_set("rpm", p.rpm);
    // Enumerations without a names table here go through their own to_string, so the row holds
    // words and does not depend on enumerator numbers.
    if (p.direction) {
        out.add("direction", sql_value(property::to_string(*p.direction)));
    }
    if (p.entry_strategy) {
        // One strategy becomes two columns: its kind as a word, and an angle that is written just
        // when the stored form carries one.
        const persistence::StoredEntryStrategy entry =
            persistence::stored_entry_strategy(*p.entry_strategy);
        out.add("op_entry_strategy", sql_value(entry.kind));
        out.add_set("op_entry_strategy_ramp_angle", entry.angle);
    }
    out.add_set("finish_pass", p.finish_pass);
    out.add_set("spring_pass", p.spring_pass);
    if (p.coolant) {
        out.add("coolant", sql_value(property::to_string(*p.coolant)));
    }
    out.add_set("clear_shoulders", p.clear_shoulders);
}

// Kept apart from the common parameters because an operation row puts entries_in_waste between the
// two sets and append_lead_columns needs the lead values alone, while a group row writes both sets
// back to back.
void add_lead_params(ColumnWriter& out, const OperationParams& p) {
    if (p.lead_type) {
        out.add("lead_type", sql_value(property::to_string(*p.lead_type)));
    }
    out.add_set("lead_radius", p.lead_radius);
    out.add_set("lead_length", p.lead_length);
    out.add_set("lead_overlap", p.lead_overlap);
}

// The laser line columns the contour, engrave, pin kinds share: power and
// passes, each when set.
void add_power_and_passes(ColumnWriter& out, const std::optional<int32_t>& power,
                          const std::optional<int32_t>& passes) {
    out.add_set("laser_power", power);
    out.add_set("laser_num_passes", passes);
}

// The speed is not optional, so the kinds that call this have a laser_speed column in their row
// whatever else is unset.
void add_laser_speed(ColumnWriter& out, operation::LaserSpeed speed) {
    out.add("laser_speed", sql_value(operation::to_string(speed)));
}

// Reads the height shift from a snapshot of the surface record, for the roughing and finish kinds
// alike. It is written even when it is zero.
void add_surface_translate_z(ColumnWriter& out, const operation::SurfaceOperation& surface) {
    out.add("surface_translate_z", sql_value(surface.surface_record().snapshot().translate_z));
}

// The kind's own columns; at most one kind applies, tested in this order.
// Bore and engrave have none.
void add_kind_columns(OperationColumns& columns, const OperationNode& node) {
    using namespace operation;
    // The writer and write_contour_columns both append to this one list. That works because the
    // writer refers to the list itself and not to its elements, which may move as it grows.
    ColumnWriter out(columns);
    if (const auto* contour = dynamic_cast<const ContourOperation*>(&node)) {
        const ContourState state = contour->state();
        // Side, offset and tabs use the same columns for the milled and the laser contour, so both
        // branches share one function and cannot drift apart.
        write_contour_columns(columns, state.side, state.offset, state.tabs);
        out.add_word("contour_descent", contour_descent_names(), state.descent);
    } else if (const auto* laser_contour = dynamic_cast<const LaserContourOperation*>(&node)) {
        const LaserContourState state = laser_contour->state();
        write_contour_columns(columns, state.side, state.offset, state.tabs);
        const LineSettings line = laser_contour->line().settings();
        add_power_and_passes(out, line.power, line.num_passes);
        out.add_set("laser_z_step", line.z_step);
        out.add_set("laser_cut_depth_per_pass", state.cut_depth_per_pass);
        out.add_set("laser_extra_passes", state.extra_passes);
        add_laser_speed(out, line.speed);
    } else if (const auto* engrave = dynamic_cast<const LaserEngraveOperation*>(&node)) {
        const LineSettings line = engrave->line().settings();
        add_power_and_passes(out, line.power, line.num_passes);
        out.add_set("laser_z_step", line.z_step);
        add_laser_speed(out, line.speed);
    } else if (const auto* pocket = dynamic_cast<const pocket::PocketOperation*>(&node)) {
        const pocket::PocketSettings& clearing = pocket->clearing();
        // Only the word of the strategy's pattern goes into this column. The angle is read from
        // the clearing settings and has a column of its own.
        if (const auto strategy = clearing.clearing_strategy()) {
            out.add("clearing_strategy",
                    sql_value(pocket::clearing_strategy_word(pocket::pattern_of(*strategy))));
        }
        out.add_set("clearing_angle", clearing.angle());
        const std::optional<pocket::ClearingOrder> order = clearing.order();
        // The same order value feeds two columns, this flag and the clearing_order word below, so
        // both are present or both are absent. InsideOut gives true here, and another order gives
        // false.
        if (order) {
            out.add("inside_out", sql_value(*order == pocket::ClearingOrder::InsideOut));
        }
        out.add_set("micro_retract", clearing.micro_retract());
        if (order) {
            out.add("clearing_order", sql_value(toolpath::plan::to_string(*order)));
        }
        out.add_set("wall_last", clearing.wall_last());
        out.add_set("clear_by_level", clearing.clear_by_level());
    } else if (const auto* chamfer = dynamic_cast<const ChamferOperation*>(&node)) {
        const ChamferState state = chamfer->state();
        out.add_set("chamfer_depth", state.depth);
        out.add_word("chamfer_side", chamfer_side_names(), state.side);
    } else if (const auto* vcarve = dynamic_cast<const vcarve::VCarveOperation*>(&node)) {
        const VCarveKeys keys = vcarve->vcarve().state();
        out.add_word("tolerance_mode", tolerance_mode_names(), keys.tolerance_mode);
        out.add_set("z_tolerance", keys.z_tolerance);
        out.add_set("max_z_raise", keys.max_z_raise);
        out.add_set("significance_threshold", keys.significance_threshold);
        // This flag is written whether true or false, while the other V-carve values appear just
        // when set.
        out.add("flat_bottom", sql_value(keys.flat_bottom));
        out.add_set("vcarve_floor_stepover", keys.floor_stepover);
    } else if (const auto* drill = dynamic_cast<const DrillOperation*>(&node)) {
        out.add_set("drill_peck_depth", drill->drill().peck_depth());
    } else if (const auto* roughing = dynamic_cast<const SurfaceRoughingOperation*>(&node)) {
        const RoughingState state = roughing->roughing_state();
        // Roughing stores its slice step in the column where the finish kind stores its sample
        // step, so the value can be read correctly only together with the row's type.
        out.add("surface_sample_step", sql_value(state.slice_step));
        add_surface_translate_z(out, *roughing);
        out.add("surface_finish_allowance", sql_value(state.finish_allowance));
    } else if (const auto* pause = dynamic_cast<const PauseOperation*>(&node)) {
        out.add_set("pause_message", pause->message());
    } else if (const auto* holes = dynamic_cast<const PinHolesOperation*>(&node)) {
        const PinHolesKeys keys = holes->state();
        out.add_set("pin_overcut", keys.overcut);
        add_power_and_passes(out, keys.power, keys.passes);
    } else if (const auto* check = dynamic_cast<const PinCheckOperation*>(&node)) {
        const PinCheckKeys keys = check->state();
        // The pin check shares laser_power with the laser kinds and pause_message with the pause,
        // but writes no pass count.
        out.add_set("laser_power", keys.power);
        out.add_set("pause_message", keys.message);
    } else if (const auto* finish = dynamic_cast<const SurfaceFinishOperation*>(&node)) {
        const FinishState state = finish->finish_state();
        out.add("surface_scan_along_x", sql_value(state.scan_along_x));
        out.add("surface_sample_step", sql_value(state.sample_step));
        add_surface_translate_z(out, *finish);
        out.add("surface_steep_angle", sql_value(state.steep_angle_threshold));
        out.add("surface_scallop", sql_value(state.scallop_height));
    }
}

// The laser fill's and the picture kinds' columns: every one listed, NULL
// where a value is unset. Answers the picture of a picture kind.
operation::SharedEngravingImage add_laser_area_columns(OperationColumns& columns,
                                                       const OperationNode& node) {
    using namespace operation;
    // These rows bind NULL for unset values, where add_kind_columns would leave the column out.
    // Both functions run on each operation and append to the same list, so a kind handled in both
    // must not repeat a column.
    ColumnWriter out(columns);
    if (const auto* fill = dynamic_cast<const LaserFillOperation*>(&node)) {
        const LineSettings line = fill->line().settings();
        const FillSettings settings = fill->fill_settings();
        out.add_or_null("laser_power", line.power);
        out.add_or_null("laser_num_passes", line.num_passes);
        out.add_or_null("laser_z_step", line.z_step);
        out.add("laser_hatch_angle", sql_value(settings.hatch_angle));
        out.add("laser_overscan_distance", sql_value(line.overscan_distance));
        out.add_or_null("laser_line_spacing", settings.line_spacing);
        add_laser_speed(out, line.speed);
        out.add("laser_fill_pattern",
                sql_value(name_in(laser_fill_pattern_names(), settings.pattern)));
        out.add("laser_concentric_below", sql_value(settings.concentric_below));
        out.add_or_null("laser_pulse_ms", settings.pulse_ms);
    } else if (const auto* halftone = dynamic_cast<const LaserHalftoneOperation*>(&node)) {
        const HalftoneSettings s = halftone->halftone_settings();
        out.add("laser_power", sql_value(s.power));
        out.add("laser_dpmm", sql_value(s.dpmm));
        out.add("laser_dither_method", sql_value(name_in(dither_method_names(), s.dither_method)));
        out.add("laser_bidirectional", sql_value(s.bidirectional));
        return s.image;
    } else if (const auto* raster = dynamic_cast<const LaserRasterOperation*>(&node)) {
        const RasterSettings s = raster->raster_settings();
        out.add("laser_dpmm", sql_value(s.dpmm));
        out.add("laser_min_power", sql_value(s.min_power));
        out.add("laser_max_power", sql_value(s.max_power));
        out.add("laser_bidirectional", sql_value(s.bidirectional));
        return s.image;
    } else if (const auto* stippling = dynamic_cast<const LaserStipplingOperation*>(&node)) {
        const StipplingSettings s = stippling->stippling_settings();
        out.add("laser_power", sql_value(s.power));
        out.add("laser_dpmm", sql_value(s.dpmm));
        out.add("laser_relaxation_iterations", sql_value(s.relaxation_iterations));
        // The 64-bit seed as the signed integer of the same bits.
        out.add("laser_seed", sql_value(static_cast<int64_t>(s.seed)));
        out.add("laser_min_pulse_ms", sql_value(s.min_pulse_ms));
        out.add("laser_max_pulse_ms", sql_value(s.max_pulse_ms));
        return s.image;
    }
    // Reached by the laser fill, which has columns here but no picture, and by kinds that match no
    // branch. The null tells write_image_row that there is nothing to store.
    return nullptr;
}

// id, type, name, tool_preset_id, then the column of `edge` for an
// operation, enabled and sort_order: the columns both kinds of row open
// with.
CamResult<void> add_id_columns(ColumnWriter& out, const UuidMap& map, const OperationNode& node,
                               std::string_view type) {
    // Both ids are looked up before a column is added, so a failed lookup leaves the list as it
    // was and the caller can return the error at once. Neither lookup touches the database runner.
    auto id = map.int_id_of(node.id());
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    auto preset = map.int_id_of(node.tool_preset_id());
    if (!preset) {
        return std::unexpected(std::move(preset.error()));
    }
    out.add("id", sql_value(*id));
    out.add("type", sql_value(type));
    out.add("name", sql_value(node.name()));
    // The looked-up preset is itself optional, and an empty one leaves tool_preset_id out of the
    // row.
    out.add_set("tool_preset_id", *preset);
    return {};
}

// Adds the row id of the enclosing group. Two layers are involved: a failed lookup is returned as
// an error, while a successful lookup with no id just leaves parent_id out.
CamResult<void> add_parent_column(ColumnWriter& out, const UuidMap& map,
                                  const std::optional<lib_base::Uuid>& parent) {
    auto parent_row = map.int_id_of(parent);
    if (!parent_row) {
        return std::unexpected(std::move(parent_row.error()));
    }
    out.add_set("parent_id", *parent_row);
    return {};
}

CamResult<void> write_image_row(StatementRunner& runner, const UuidMap& map,
                                const OperationNode& node,
                                const operation::SharedEngravingImage& image) {
    // No picture is a normal case and counts as success, so the caller can pass on whatever
    // add_laser_area_columns returned.
    if (!image) {
        return {};
    }
    auto id = map.int_id_of(node.id());
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    // The picture is encoded before the statement runs, so an encoding failure returns its error
    // without an image row being written by this call.
    auto bytes = operation::encode_operation_image(*image);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    const SqlValue values[] = {sql_value(*id), SqlValue(std::move(*bytes))};
    return runner.run(kImageInsert, values);
}

}  // namespace

// Gives the lead columns alone, from the core's own parameters, to callers that hold a column list
// but no ColumnWriter, a type private to this source file.
void append_lead_columns(OperationColumns& columns, const operation::OperationCore& core) {
    ColumnWriter out(columns);
    add_lead_params(out, core.params());
}

// Adds an operation's common parameters, then entries_in_waste, then the lead values. A group row
// does not go through here, since it must not carry entries_in_waste. The start and end depth are
// added separately by save_operation_rows.
void write_operation_param_columns(OperationColumns& columns, const OperationNode& node) {
    ColumnWriter out(columns);
    const OperationParams params = node.core().params();
    add_common_params(out, params);
    out.add_set("entries_in_waste", params.entries_in_waste);
    append_lead_columns(columns, node.core());
}

// Adds side and offset when set, then the tab columns. Tabs that are unset or switched off write
// no tab column, so the two cases look the same in the row and the width and height of
// switched-off tabs are not kept.
void write_contour_columns(OperationColumns& columns,
                           const std::optional<operation::ContourSide>& side,
                           const std::optional<double>& offset,
                           const std::optional<operation::Tabs>& tabs) {
    ColumnWriter out(columns);
    out.add_word("contour_side", operation::contour_side_names(), side);
    out.add_set("contour_offset", offset);
    if (!tabs || tabs->mode == operation::TabMode::Off) {
        return;
    }
    out.add("tab_mode", sql_value(operation::to_string(tabs->mode)));
    // In manual mode the count column holds the number of placed tabs, not auto_count. Three
    // manual positions with an auto_count of 8 store 3, and the positions themselves go to
    // operation_tab through write_tab_rows.
    const uint64_t count =
        tabs->mode == operation::TabMode::Manual ? tabs->manual_positions.size() : tabs->auto_count;
    out.add("tab_auto_count", sql_value(stored_count(count)));
    out.add("tab_width", sql_value(tabs->width));
    out.add("tab_height", sql_value(tabs->height));
    // Written only when true, so an absent value stands for false.
    if (tabs->split_faces) {
        out.add("tab_split_faces", sql_value(true));
    }
}

// Builds one insert from the gathered columns. For id and name the text is "INSERT OR REPLACE INTO
// operation (id, name) VALUES (?1, ?2)", with the values bound in the same order. The list must
// not be empty, since empty parentheses are not valid SQL; both row writers here add the id first.
// The list is taken by value so that its values can be moved out.
CamResult<void> execute_operation_upsert(OperationColumns columns, StatementRunner& runner) {
    std::string names;
    std::string placeholders;
    std::vector<SqlValue> values;
    values.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        // The separator goes before each entry but the first, which keeps both lists free of a
        // trailing comma.
        if (i > 0) {
            names += ", ";
            placeholders += ", ";
        }
        // Only the writers' own column names, never outside text.
        names += columns[i].name;
        // SQLite numbers its parameters from 1, so the column at index 0 is bound to ?1.
        placeholders += "?" + std::to_string(i + 1);
        values.push_back(std::move(columns[i].value));
    }
    const std::string sql =
        "INSERT OR REPLACE INTO operation (" + names + ") VALUES (" + placeholders + ")";
    return runner.run(sql, values);
}

// Writes the single row of a group, without its children; save_operation_node handles those. The
// id and parent lookups come before the insert, so a missing id means no row is written.
CamResult<void> write_group_row(StatementRunner& runner, const UuidMap& map,
                                const OperationGroup& group, int64_t sort_order,
                                const std::optional<lib_base::Uuid>& parent) {
    OperationColumns columns;
    ColumnWriter out(columns);
    if (auto opened = add_id_columns(out, map, group, kGroupType); !opened) {
        return opened;
    }
    out.add("enabled", sql_value(group.enabled()));
    out.add("sort_order", sql_value(sort_order));
    if (auto parented = add_parent_column(out, map, parent); !parented) {
        return parented;
    }
    const operation::GroupFlags flags = group.flags();
    out.add("expanded", sql_value(flags.expanded));
    out.add("auto_optimize", sql_value(flags.auto_optimize));
    // The side column appears just when the group has one set.
    if (flags.side) {
        out.add("side", sql_value(operation::to_string(*flags.side)));
    }
    // A group's own parameters without its start and end depth or its
    // entries in waste.
    const OperationParams params = group.core().params();
    add_common_params(out, params);
    add_lead_params(out, params);
    return execute_operation_upsert(std::move(columns), runner);
}

// Writes one operation that is not a group: its main row, then its image, surface source, island
// and manual tab rows. Each side writer decides for itself whether the node has something to store
// and succeeds without writing if not, so the calls need no test of the kind here. The first error
// stops the sequence.
CamResult<void> save_operation_rows(StatementRunner& runner, const UuidMap& map,
                                    const OperationNode& node, int64_t sort_order,
                                    const std::optional<lib_base::Uuid>& parent) {
    const std::optional<std::string_view> type = operation::operation_type_name(node);
    // A node whose class has no registered type name is refused before a statement runs, since its
    // row would lack the text that says which kind it is.
    if (!type) {
        return std::unexpected(
            CamError::storage("No discriminator registered for operation: " + node.name()));
    }
    OperationColumns columns;
    ColumnWriter out(columns);
    if (auto opened = add_id_columns(out, map, node, *type); !opened) {
        return opened;
    }
    const operation::OperationCore& core = node.core();
    // The lookup may succeed with no id, and then edge_id is left out. Only a failed lookup ends
    // the save.
    auto edge = map.int_id_of(core.edge_id());
    if (!edge) {
        return std::unexpected(std::move(edge.error()));
    }
    out.add_set("edge_id", *edge);
    out.add("enabled", sql_value(node.enabled()));
    out.add("sort_order", sql_value(sort_order));
    // The two coordinates are written together or not at all, and z is not stored.
    if (const std::optional<Point3D> entry = core.entry_point()) {
        out.add("entry_point_x", sql_value(entry->x));
        out.add("entry_point_y", sql_value(entry->y));
    }
    if (auto parented = add_parent_column(out, map, parent); !parented) {
        return parented;
    }
    write_operation_param_columns(columns, node);
    // The depths are read one at a time through a member pointer. They are added here and not with
    // the shared parameters because group rows leave them out.
    out.add_set("start_depth", core.read_param(&OperationParams::start_depth));
    out.add_set("end_depth", core.read_param(&OperationParams::end_depth));
    // The selector is stored as its text form in one column.
    if (const std::optional<selector::PathSelector> selector = core.path_selector()) {
        out.add("selector_predicate", sql_value(selector::path_selector_text(*selector)));
    }
    add_kind_columns(columns, node);
    // The picture is picked up while the columns are gathered but must wait for its own table,
    // because its row carries the operation's id.
    const operation::SharedEngravingImage image = add_laser_area_columns(columns, node);
    // The column list is moved away here, so a column has to be added above this line. The side
    // rows below belong to this operation by id and follow its main row.
    if (auto upserted = execute_operation_upsert(std::move(columns), runner); !upserted) {
        return upserted;
    }
    if (auto pictured = write_image_row(runner, map, node, image); !pictured) {
        return pictured;
    }
    if (auto sourced = write_surface_source_row(runner, map, node); !sourced) {
        return sourced;
    }
    if (auto islands = write_island_rows(runner, map, node); !islands) {
        return islands;
    }
    return write_tab_rows(runner, map, node);
}

// Saves a node and, for a group, everything beneath it, parents first. Children get the group's id
// as parent and their index as sort order, so numbering restarts at 0 in each group: the second
// child of the third top-level group has sort order 1. The first error ends the walk and later
// siblings are not written.
CamResult<void> save_operation_node(persistence::SaveContext& context, const UuidMap& map,
                                    const operation::SharedNode& node, int64_t sort_order,
                                    const std::optional<lib_base::Uuid>& parent) {
    auto id = map.int_id_of(node->id());
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    const OperationGroup* group = node->as_group();
    // The row writer is passed as a callback under a key made of the row id and the operation
    // kind. Groups and operations share that kind because both live in the operation table. The
    // callback captures by reference, so it must not be kept beyond this call.
    auto written = persistence::write_keyed_row_group(
        context, RowKey{*id, RowKind::Operation}, [&](StatementRunner& runner) {
            return group != nullptr ? write_group_row(runner, map, *group, sort_order, parent)
                                    : save_operation_rows(runner, map, *node, sort_order, parent);
        });
    // This single test covers both a failed write and an operation that has no children to visit.
    if (!written || group == nullptr) {
        return written;
    }
    // The children are saved outside the callback above, so each gets a key of its own and is not
    // part of the group's keyed write.
    const std::vector<operation::SharedNode> children = group->children();
    for (size_t i = 0; i < children.size(); ++i) {
        if (auto child =
                save_operation_node(context, map, children[i], static_cast<int64_t>(i), node->id());
            !child) {
            return child;
        }
    }
    return {};
}

// Stores the surface an operation was made from. Kinds other than roughing and finish, and surface
// operations without a source, succeed without writing a row.
CamResult<void> write_surface_source_row(StatementRunner& runner, const UuidMap& map,
                                         const OperationNode& node) {
    const bool surface_kind = dynamic_cast<const operation::SurfaceRoughingOperation*>(&node) ||
                              dynamic_cast<const operation::SurfaceFinishOperation*>(&node);
    if (!surface_kind) {
        return {};
    }
    // The cast to a reference would throw std::bad_cast on a mismatch. The kind test above rules
    // that out, as both kinds derive from SurfaceOperation.
    const auto& surface = dynamic_cast<const operation::SurfaceOperation&>(node);
    const std::shared_ptr<const operation::SurfaceSource> source = surface.source();
    if (!source) {
        return {};
    }
    auto id = map.int_id_of(node.id());
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    const SqlValue values[] = {sql_value(*id), sql_value(operation::to_string(source->format)),
                               sql_value(source->chord), SqlValue(source->data)};
    return runner.run(kSurfaceSourceInsert, values);
}

// Writes one row per island path, with the list index as sort order so that the order can be
// restored. Paths are named by row id, so each island needs an entry in the map; the first one
// without it ends the loop with an error.
CamResult<void> write_island_rows(StatementRunner& runner, const UuidMap& map,
                                  const OperationNode& node) {
    const std::vector<lib_base::Uuid> islands = node.core().island_ids();
    for (size_t i = 0; i < islands.size(); ++i) {
        // The operation's own id is looked up inside the loop, so an operation without islands
        // needs no lookup at all.
        auto id = map.int_id_of(node.id());
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        auto path = map.int_id_of(islands[i]);
        if (!path) {
            return std::unexpected(std::move(path.error()));
        }
        const SqlValue values[] = {sql_value(*id), sql_value(*path),
                                   sql_value(static_cast<int64_t>(i))};
        if (auto ran = runner.run(kIslandInsert, values); !ran) {
            return ran;
        }
    }
    return {};
}

// Stores hand-placed tab positions for contour-like operations, in list order. Other kinds, unset
// tabs and the other tab modes succeed without a row, since their tabs are fully described by the
// columns of the main row.
CamResult<void> write_tab_rows(StatementRunner& runner, const UuidMap& map,
                               const OperationNode& node) {
    const operation::ContourLike* contour = node.as_contour_like();
    if (contour == nullptr) {
        return {};
    }
    const std::optional<operation::Tabs> tabs = contour->tabs();
    if (!tabs || tabs->mode != operation::TabMode::Manual) {
        return {};
    }
    for (size_t i = 0; i < tabs->manual_positions.size(); ++i) {
        auto id = map.int_id_of(node.id());
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        // All three coordinates are kept here, unlike the entry point of the main row, which drops
        // z.
        const Point3D& at = tabs->manual_positions[i];
        const SqlValue values[] = {sql_value(*id), sql_value(static_cast<int64_t>(i)),
                                   sql_value(at.x), sql_value(at.y), sql_value(at.z)};
        if (auto ran = runner.run(kTabInsert, values); !ran) {
            return ran;
        }
    }
    return {};
}

}  // namespace rid_uri::project
