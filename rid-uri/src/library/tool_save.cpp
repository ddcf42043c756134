#include "rid_uri/library/tool_save.hpp"

#include <cmath>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/persistence/tool_statements.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::library {
namespace {

using persistence::Database;
using persistence::Statement;
using persistence::Transaction;
using Value = persistence::SqlValue;

Value text_or_null(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value(std::monostate{});
}

Value real_or_null(std::optional<double> value) {
    return value ? Value(*value) : Value(std::monostate{});
}

double degrees_to_radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

struct Row {
    std::string sql;
    std::vector<Value> values;
};

Row laser_row(const tool::LaserTool& laser, const tool::Bookkeeping& book, std::string id) {
    const tool::LaserSpec& spec = laser.spec();
    return Row{
        persistence::tool_upsert_statement(
            "id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, "
            "tip_diameter, ball_radius, taper_angle, spot_size_x, spot_size_y, max_power, "
            "cutting_height, manufacturer, model_name, part_number, tool_number, "
            "manual_tool_change",
            "?1, 'laser', ?2, 0.0, 0.0, ?3, NULL, NULL, NULL, NULL, NULL, NULL, ?4, ?5, ?6, ?7, "
            "?8, ?9, ?10, ?11, ?12"),
        {Value(std::move(id)), Value(laser.meta().name()), Value(spec.overall_height),
         Value(spec.spot_size_x), Value(spec.spot_size_y), Value(int64_t{spec.max_power}),
         Value(spec.cutting_height), text_or_null(book.manufacturer), Value(spec.model_name),
         text_or_null(book.part_number), Value(int64_t{book.tool_number}),
         Value(int64_t{book.manual_tool_change ? 1 : 0})}};
}

Row drag_row(const tool::DragEngraver& drag, const tool::Bookkeeping& book, std::string id) {
    const tool::DragSpec& spec = drag.spec();
    // The cone's width at its cutting height, or the scribe width of a
    // spring-loaded tip.
    double diameter = spec.tip_diameter;
    if (spec.spring_loaded) {
        diameter = spec.nominal_scribe_width;
    } else if (spec.cutting_height > 0.0) {
        diameter = spec.tip_diameter +
                   2.0 * spec.cutting_height * std::tan(degrees_to_radians(spec.angle / 2.0));
    }
    return Row{
        persistence::tool_upsert_statement(
            "id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, "
            "tip_diameter, ball_radius, taper_angle, part_number, tool_number, "
            "manual_tool_change, spring_loaded, nominal_scribe_width, manufacturer",
            "?1, 'drag_engraver', ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, NULL, NULL, ?9, ?10, ?11, ?12, "
            "?13, ?14"),
        {Value(std::move(id)), Value(drag.meta().name()), Value(diameter),
         Value(spec.cutting_height), Value(spec.overall_height), Value(spec.shank_width),
         Value(spec.angle), Value(spec.tip_diameter), text_or_null(book.part_number),
         Value(int64_t{book.tool_number}), Value(int64_t{book.manual_tool_change ? 1 : 0}),
         Value(int64_t{spec.spring_loaded ? 1 : 0}),
         spec.spring_loaded ? Value(spec.nominal_scribe_width) : Value(std::monostate{}),
         text_or_null(book.manufacturer)}};
}

CamResult<Row> endmill_row(const tool::Tool& tool, const tool::Bookkeeping& book, std::string id) {
    auto type = persistence::tool_type_discriminator(tool.kind_name());
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    const double height = tool.cutting_height();
    double diameter = tool.diameter_at(height);
    if (const auto* flat = tool.as<tool::FlatEndmill>()) {
        diameter = flat->dims().diameter;
    }
    std::optional<double> v_angle;
    std::optional<double> tip;
    std::optional<double> ball;
    std::optional<double> taper;
    if (const auto* vbit = tool.as<tool::VBit>()) {
        v_angle = vbit->v_angle();
        tip = vbit->tip_diameter();
    } else if (const auto* drill = tool.as<tool::TwistDrill>()) {
        v_angle = drill->point_angle();
    } else if (const auto* tapered = tool.as<tool::TaperedBallEndmill>()) {
        tip = tapered->tip_diameter();
        ball = tapered->ball_radius();
        taper = tapered->taper_angle();
    } else if (const auto* ball_mill = tool.as<tool::BallEndmill>()) {
        ball = ball_mill->ball_radius();
    }
    return Row{
        persistence::tool_upsert_statement(
            "id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, "
            "tip_diameter, ball_radius, taper_angle, part_number, tool_number, "
            "manual_tool_change, manufacturer",
            "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16"),
        {Value(std::move(id)), Value(std::move(*type)), Value(tool.meta().name()), Value(diameter),
         Value(height), Value(tool.overall_height()), Value(tool.shank_width()),
         Value(int64_t{tool.flutes()}), real_or_null(v_angle), real_or_null(tip),
         real_or_null(ball), real_or_null(taper), text_or_null(book.part_number),
         Value(int64_t{book.tool_number}), Value(int64_t{book.manual_tool_change ? 1 : 0}),
         text_or_null(book.manufacturer)}};
}

CamResult<void> run(Database& db, const Row& row) {
    auto stmt = db.prepare(row.sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    for (size_t i = 0; i < row.values.size(); ++i) {
        if (auto bound = stmt->bind_value(static_cast<int>(i) + 1, row.values[i]); !bound) {
            return bound;
        }
    }
    auto done = stmt->step();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

}  // namespace

CamResult<void> replace_tool_links(Database& db, std::string_view table, std::string_view column,
                                   std::string_view tool_id,
                                   const std::vector<lib_base::Uuid>& ids) {
    // Only the two link tables of a tool, never outside text.
    const bool known = (table == "tool_origin_id" && column == "origin_id") ||
                       (table == "tool_machine" && column == "machine_id");
    if (!known) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("Not a tool link table: {}.{}", table, column)));
    }
    if (auto removed = run(db, Row{fmt::format("DELETE FROM {} WHERE tool_id = ?1", table),
                                   {Value(std::string(tool_id))}});
        !removed) {
        return removed;
    }
    const std::string insert =
        fmt::format("INSERT OR IGNORE INTO {} (tool_id, {}) VALUES (?1, ?2)", table, column);
    for (const lib_base::Uuid& id : ids) {
        if (auto added = run(db, Row{insert, {Value(std::string(tool_id)), Value(uuid_text(id))}});
            !added) {
            return added;
        }
    }
    return {};
}

CamResult<void> save_library_tool(Database& db, const tool::Tool& tool) {
    const tool::Bookkeeping book = tool.bookkeeping();
    const std::string id = uuid_text(tool.meta().id());
    CamResult<Row> row = std::unexpected(CamError::storage("no row"));
    if (const auto* laser = tool.as<tool::LaserTool>()) {
        row = laser_row(*laser, book, id);
    } else if (const auto* drag = tool.as<tool::DragEngraver>()) {
        row = drag_row(*drag, book, id);
    } else {
        row = endmill_row(tool, book, id);
    }
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    auto savepoint = Transaction::savepoint(db, "save_library_tool");
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    if (auto written = run(db, *row); !written) {
        return written;
    }
    if (auto links = replace_tool_links(db, "tool_origin_id", "origin_id", id, book.origin_ids);
        !links) {
        return links;
    }
    if (auto links = replace_tool_links(db, "tool_machine", "machine_id", id, book.machine_ids);
        !links) {
        return links;
    }
    for (const auto& preset : tool.presets()) {
        if (auto saved = save_library_preset(db, *preset); !saved) {
            return saved;
        }
    }
    if (auto marked = mark_library_item_modified(db, "tool", tool.meta().id()); !marked) {
        return marked;
    }
    return savepoint->commit();
}

}  // namespace rid_uri::library
