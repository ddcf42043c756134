/*
 * Turns tools and presets into SQL statements with bound values and runs them through a
 * StatementRunner. write_tool_rows and write_tool_preset_row are the two functions that run
 * anything: they resolve each Uuid to its integer id through the UuidMap, have a row builder make
 * the statement, then pass it to the runner. The row builders only assemble text and values. In
 * each statement the value list must keep the order of the numbered placeholders, since nothing
 * else ties a value to its column. Errors travel back as CamResult, and the first one ends the
 * write.
 */
#include "rid_uri/tool/tool_row_writers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/persistence/tool_statements.hpp"

namespace rid_uri::tool {
namespace {

using persistence::kSqlNull;
using persistence::sql_value;
using persistence::SqlStatement;
using persistence::SqlValue;

// Stores an enum as its property::to_string word and an empty optional as SQL NULL, so an unset
// choice stays distinct from a named one. The preset readers parse these words again and fail on
// one they do not know, so the two directions must change together.
template <typename E>
SqlValue enum_value(const std::optional<E>& value) {
    return value ? SqlValue(std::string(property::to_string(*value))) : kSqlNull;
}

// The type word and the columns a laser has no value for are literals in the SQL, so twelve values
// fill twenty-one columns. diameter and height get 0.0; the laser's own height goes to
// cutting_height, the column read_laser_tool_columns loads it from.
SqlStatement laser_row(const LaserTool& laser, const Bookkeeping& book, SqlValue id) {
    const LaserSpec& spec = laser.spec();
    return SqlStatement{
        persistence::tool_upsert_statement(
            "id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, "
            "tip_diameter, ball_radius, taper_angle, spot_size_x, spot_size_y, max_power, "
            "cutting_height, manufacturer, model_name, part_number, tool_number, "
            "manual_tool_change",
            "?1, 'laser', ?2, 0.0, 0.0, ?3, NULL, NULL, NULL, NULL, NULL, NULL, ?4, ?5, ?6, ?7, "
            "?8, ?9, ?10, ?11, ?12"),
        {std::move(id), sql_value(laser.name()), sql_value(spec.overall_height),
         sql_value(spec.spot_size_x), sql_value(spec.spot_size_y), sql_value(spec.max_power),
         sql_value(spec.cutting_height), sql_value(book.manufacturer), sql_value(spec.model_name),
         sql_value(book.part_number), sql_value(book.tool_number),
         sql_value(book.manual_tool_change)}};
}

// Unlike a laser, a drag engraver keeps its cutting height in the height column, where
// read_tool_height_columns looks for it. The diameter is worked out again on each save, and that
// reader does not load it back.
SqlStatement drag_row(const DragEngraver& drag, const Bookkeeping& book, SqlValue id) {
    const DragSpec& spec = drag.spec();
    // The cone's width at its cutting height, or the scribe width of a
    // spring-loaded tip.
    double diameter = spec.tip_diameter;
    // The spring-loaded case comes first, so its scribe width wins even when a cutting height is
    // set. Otherwise a tip of 0.2, a cutting height of 0.5 and a half_tan of 1 give 0.2 + 2 * 0.5
    // * 1 = 1.2, while a height of 0 leaves the bare tip width of 0.2.
    if (spec.spring_loaded) {
        diameter = spec.nominal_scribe_width;
    } else if (spec.cutting_height > 0.0) {
        diameter = spec.tip_diameter + 2.0 * spec.cutting_height * half_tan(spec.angle);
    }
    // The scribe width is written only for a spring-loaded tip and is NULL otherwise. The reader
    // asks for that column only when the flag is set, so a width left in the spec of a fixed tip
    // does not survive a save and reload.
    return SqlStatement{
        persistence::tool_upsert_statement(
            "id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, "
            "tip_diameter, ball_radius, taper_angle, part_number, tool_number, "
            "manual_tool_change, spring_loaded, nominal_scribe_width, manufacturer",
            "?1, 'drag_engraver', ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, NULL, NULL, ?9, ?10, ?11, ?12, "
            "?13, ?14"),
        {std::move(id), sql_value(drag.name()), sql_value(diameter), sql_value(spec.cutting_height),
         sql_value(spec.overall_height), sql_value(spec.shank_width), sql_value(spec.angle),
         sql_value(spec.tip_diameter), sql_value(book.part_number), sql_value(book.tool_number),
         sql_value(book.manual_tool_change), sql_value(spec.spring_loaded),
         spec.spring_loaded ? sql_value(spec.nominal_scribe_width) : kSqlNull,
         sql_value(book.manufacturer)}};
}

// The type word is looked up from the kind name here instead of being a literal, which makes this
// the one row builder that can fail.
[[nodiscard]] CamResult<SqlStatement> cutter_row(const Tool& tool, const Bookkeeping& book,
                                                 SqlValue id) {
    auto type = persistence::tool_type_discriminator(tool.kind_name());
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    const double height = tool.cutting_height();
    // The stored diameter is the width at the cutting height, except for a flat endmill, which
    // stores the diameter held in its dims.
    double diameter = tool.diameter_at(height);
    if (const auto* flat = tool.as<FlatEndmill>()) {
        diameter = flat->dims().diameter;
    }
    std::optional<double> v_angle;
    std::optional<double> tip;
    std::optional<double> ball;
    std::optional<double> taper;
    // The first matching kind fills its columns and the rest stay empty. v_angle is shared: it
    // holds the included angle of a V-bit but the point angle of a twist drill, so it can only be
    // read together with the type column.
    if (const auto* vbit = tool.as<VBit>()) {
        v_angle = vbit->v_angle();
        tip = vbit->tip_diameter();
    } else if (const auto* drill = tool.as<TwistDrill>()) {
        v_angle = drill->point_angle();
    } else if (const auto* tapered = tool.as<TaperedBallEndmill>()) {
        tip = tapered->tip_diameter();
        ball = tapered->ball_radius();
        taper = tapered->taper_angle();
    } else if (const auto* ball_mill = tool.as<BallEndmill>()) {
        ball = ball_mill->ball_radius();
    }
    return SqlStatement{
        persistence::tool_upsert_statement(
            "id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, "
            "tip_diameter, ball_radius, taper_angle, part_number, tool_number, "
            "manual_tool_change, manufacturer",
            "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16"),
        {std::move(id), sql_value(std::move(*type)), sql_value(tool.name()), sql_value(diameter),
         sql_value(height), sql_value(tool.overall_height()), sql_value(tool.shank_width()),
         sql_value(tool.flutes()), sql_value(v_angle), sql_value(tip), sql_value(ball),
         sql_value(taper), sql_value(book.part_number), sql_value(book.tool_number),
         sql_value(book.manual_tool_change), sql_value(book.manufacturer)}};
}

}  // namespace

// Picks the builder by the tool's kind. Lasers and drag engravers must be taken out first, because
// cutter_row has no columns for their specs. The id is moved into exactly one builder, as each
// branch returns.
CamResult<SqlStatement> tool_row_statement(const Tool& tool, SqlValue id) {
    const Bookkeeping book = tool.bookkeeping();
    if (const auto* laser = tool.as<LaserTool>()) {
        return laser_row(*laser, book, std::move(id));
    }
    if (const auto* drag = tool.as<DragEngraver>()) {
        return drag_row(*drag, book, std::move(id));
    }
    return cutter_row(tool, book, std::move(id));
}

// Expects ids that are already resolved and cannot fail itself. Because the statement is INSERT OR
// REPLACE, an existing row with the same id is removed and written anew, so a column left out of
// this list would lose its old value on each save.
SqlStatement tool_preset_row_statement(const ToolPreset& preset, SqlValue id, SqlValue tool_id) {
    const PresetFields f = preset.fields();
    std::optional<std::string> material;
    std::optional<std::string> also_materials;
    // The list is split over two columns: oak, pine, ash becomes material 'oak' and also_materials
    // 'pine,ash'. With a single material also_materials stays empty, and with none both do.
    // read_tool_preset_columns puts the list back together in the same order.
    if (!f.materials.empty()) {
        material = f.materials.front();
    }
    if (f.materials.size() >= 2) {
        also_materials =
            fmt::format("{}", fmt::join(f.materials.begin() + 1, f.materials.end(), ","));
    }
    std::optional<std::string> entry;
    std::optional<double> entry_angle;
    // Kind and angle come from one stored form, so the two columns are set together or left empty
    // together.
    if (f.entry_strategy) {
        const persistence::StoredEntryStrategy stored =
            persistence::stored_entry_strategy(*f.entry_strategy);
        entry = std::string(stored.kind);
        entry_angle = stored.angle;
    }
    return SqlStatement{
        "INSERT OR REPLACE INTO tool_preset (id, name, tool_id, material, h_feed_rate, "
        "v_feed_rate, depth_of_cut, stepover, chipload, use_chipload_feed, rpm, entry_strategy, "
        "entry_strategy_ramp_angle, direction, finish_pass, spring_pass, coolant, laser_mode, "
        "power, num_passes, z_step, clear_shoulders, cut_depth_per_pass, min_bridge_x, "
        "min_bridge_y, min_bridge_xy, also_materials, lead_type, lead_radius, lead_length, "
        "lead_overlap) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
        "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31)",
        {std::move(id),
         sql_value(preset.name()),
         std::move(tool_id),
         sql_value(material),
         sql_value(f.h_feed_rate),
         sql_value(f.v_feed_rate),
         sql_value(f.depth_of_cut),
         sql_value(f.stepover),
         sql_value(f.chipload),
         sql_value(f.use_chipload_feed),
         sql_value(f.rpm),
         sql_value(entry),
         sql_value(entry_angle),
         enum_value(f.direction),
         sql_value(f.finish_pass),
         sql_value(f.spring_pass),
         enum_value(f.coolant),
         enum_value(f.laser_mode),
         sql_value(f.power),
         sql_value(f.num_passes),
         sql_value(f.z_step),
         sql_value(f.clear_shoulders),
         sql_value(f.cut_depth_per_pass),
         sql_value(f.min_bridge_x),
         sql_value(f.min_bridge_y),
         sql_value(f.min_bridge_xy),
         sql_value(also_materials),
         enum_value(f.lead_type),
         sql_value(f.lead_radius),
         sql_value(f.lead_length),
         sql_value(f.lead_overlap)}};
}

// Both ids are resolved before the statement is built, so a preset or tool that the map cannot
// resolve ends the call with nothing run.
CamResult<void> write_tool_preset_row(const persistence::UuidMap& map, const ToolPreset& preset,
                                      persistence::StatementRunner& runner) {
    auto id = map.int_id_of(preset.id());
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    // The file's rows need a tool: refuse here, naming the preset, rather
    // than fail every later save on the column's NOT NULL rule.
    if (!preset.tool_id()) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Cannot save preset '{}': it belongs to no tool", preset.name())));
    }
    auto tool_id = map.int_id_of(*preset.tool_id());
    if (!tool_id) {
        return std::unexpected(std::move(tool_id.error()));
    }
    return runner.run(tool_preset_row_statement(preset, sql_value(*id), sql_value(*tool_id)));
}

// Writes the tool row first and then one row for each origin id. It stops at the first error and
// does not undo statements that have already run, so a caller that needs all or nothing has to
// provide that around the call.
CamResult<void> write_tool_rows(const persistence::UuidMap& map, const Tool& tool,
                                persistence::StatementRunner& runner) {
    // The kind first: an unknown kind writes nothing.
    auto type = tool.as<LaserTool>() || tool.as<DragEngraver>()
                    ? CamResult<std::string>("")
                    : persistence::tool_type_discriminator(tool.kind_name());
    // Lasers and drag engravers skip the lookup because their builders carry the type word as a
    // literal. For other tools only success matters at this point; cutter_row looks the word up
    // again for the row.
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    auto id = map.int_id_of(tool.id());
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    auto row = tool_row_statement(tool, sql_value(*id));
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (auto written = runner.run(*row); !written) {
        return written;
    }
    const std::vector<Uuid> origins = tool.origin_ids();
    // The position in the list becomes sort_order, so the first origin gets 0 and the second 1,
    // and the order can be restored on reading. A tool without origins writes only its own row.
    for (size_t i = 0; i < origins.size(); ++i) {
        auto tool_int = map.int_id_of(tool.id());
        if (!tool_int) {
            return std::unexpected(std::move(tool_int.error()));
        }
        auto origin_int = map.int_id_of(origins[i]);
        if (!origin_int) {
            return std::unexpected(std::move(origin_int.error()));
        }
        const SqlValue values[] = {sql_value(*tool_int), sql_value(*origin_int),
                                   sql_value(static_cast<int64_t>(i))};
        if (auto written = runner.run(
                "INSERT OR REPLACE INTO tool_origin_id (tool_id, origin_id, sort_order) VALUES "
                "(?1, ?2, ?3)",
                values);
            !written) {
            return written;
        }
    }
    return {};
}

}  // namespace rid_uri::tool
