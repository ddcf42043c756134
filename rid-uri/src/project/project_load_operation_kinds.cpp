// The columns of an operation row that belong to its kind, its holding tabs
// and the laser kinds' settings, each stored through the kind's setter in
// the order of the kind's column table.

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "operation/settings_support.hpp"
#include "project/operation_columns.hpp"
#include "project/project_load_rows.hpp"
#include "rid_uri/operation/chamfer/chamfer_operation.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/drill/drill_operation.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/laser/laser_speed.hpp"
#include "rid_uri/operation/laser/laser_stippling.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "rid_uri/project/project_load_operations.hpp"

namespace rid_uri::project {
namespace {

using lib_base::Uuid;
using operation::OperationNode;
using operation::OperationSettings;
using operation::TabMode;
using operation::Tabs;
using operation_rows::Columns;
using persistence::Database;
using persistence::RowReader;
using persistence::UuidMap;
namespace settings = operation::settings;

// Writes through a kind's settings by property key; nothing more once a
// column or a setter has failed.
struct KindWriter {
    // Both members are references, so a writer must not outlive the row's columns or the
    // operation. The failure state lives in the columns object, which is why several writers or
    // helpers on the same row stop together.
    Columns& c;
    OperationSettings& s;

    // An empty value is written too and clears the setting, so a NULL column does not keep the
    // kind's default here. A refusal by the setter is recorded in the columns and reaches the
    // caller through c.result().
    void put(std::string_view key, property::OptionalValue value) {
        if (!c.failed()) {
            c.check(s.set(key, std::move(value)));
        }
    }
    // A value only when the column held one.
    void put_set(std::string_view key, property::OptionalValue value) {
        // With a NULL column the setting keeps what the new operation came with. Choosing between
        // put and put_set is therefore choosing what NULL means for that column.
        if (value) {
            put(key, std::move(value));
        }
    }
    // An enum column: its index as the stored name; a NULL column gives
    // `fallback` (none: the setting is left alone).
    void put_choice(std::string_view key, std::string_view column,
                    std::span<const std::string_view> names, std::string_view label,
                    std::optional<size_t> fallback = std::nullopt) {
        // An empty index can mean a NULL column or a failed one, so it does not yet say whether
        // the fallback applies.
        auto index = c.choice(column, names, label);
        // The failure test keeps the fallback for NULL alone; without it a name that is not in the
        // list would be treated as if the column were empty.
        if (!index && !c.failed()) {
            index = fallback;
        }
        if (index) {
            // The setter takes the name and not the index, so the index is turned back into its
            // name. The cast to eight bits holds only for lists of at most 256 names.
            put(key, settings::name_of(static_cast<uint8_t>(*index), names));
        }
    }
};

// power (when set), numPasses and zStep (always), as laser contour, engrave
// and fill read them.
void read_line_columns(KindWriter& w) {
    // A NULL laser_power leaves the power as it was, while a NULL laser_num_passes or laser_z_step
    // clears its setting.
    w.put_set("power", settings::integer(w.c.strict_i32("laser_power")));
    w.put("numPasses", settings::integer(w.c.strict_i32("laser_num_passes")));
    w.put("zStep", settings::number(w.c.real("laser_z_step")));
}

// A NULL column is written as AsSet, so after a successful read the setting has an explicit value.
// Contour, engrave and fill share this reading.
void read_laser_speed(KindWriter& w) {
    w.put_choice("laserSpeed", "laser_speed", operation::laser_speed_names(), "laser speed",
                 static_cast<size_t>(operation::LaserSpeed::AsSet));
}

// The side, written under the kind's lock with its side change, and the
// offset, each when set.
void read_side_offset(KindWriter& w) {
    // No fallback is given, so a NULL side leaves the operation's side alone, and the offset is
    // likewise written only when it is there.
    w.put_choice("side", "contour_side", operation::contour_side_names(), "contour side");
    w.put_set("offset", settings::number(w.c.real("contour_offset")));
}

void read_tabs(Columns& c, Database& db, const UuidMap& map, const OperationNode& node,
               operation::ContourLike& contour) {
    // The tabs may need a query of their own, which is pointless once the row has failed.
    if (c.failed()) {
        return;
    }
    // Two checks, because an empty inner value means that tab_mode is NULL and the contour keeps
    // its tabs. A mode of Off arrives as a default Tabs value instead and is stored.
    if (auto tabs = c.take(read_tab_columns(db, map, c.row(), node.id())); tabs && *tabs) {
        contour.set_tabs(std::move(*tabs));
    }
}

// The settings are written by key, but the tabs are set through the ContourLike interface that cut
// contours and laser contours share.
void read_contour(Columns& c, Database& db, const UuidMap& map, operation::ContourOperation& op) {
    KindWriter w{c, *op.settings()};
    read_side_offset(w);
    // Always: NULL leaves the new contour's descent unset.
    w.put_choice("descent", "contour_descent", operation::contour_descent_names(),
                 "contour descent");
    read_tabs(c, db, map, op, *op.as_contour_like());
}

// Differs from the cut contour by the line columns, the depth per pass, the extra passes and the
// speed. The depth per pass and the extra passes are cleared by NULL.
void read_laser_contour(Columns& c, Database& db, const UuidMap& map,
                        operation::LaserContourOperation& op) {
    KindWriter w{c, *op.settings()};
    read_side_offset(w);
    read_line_columns(w);
    w.put("cutDepthPerPass", settings::number(c.real("laser_cut_depth_per_pass")));
    w.put("extraPasses", settings::integer(c.strict_i32("laser_extra_passes")));
    read_laser_speed(w);
    read_tabs(c, db, map, op, *op.as_contour_like());
}

void read_laser_engrave(Columns& c, operation::LaserEngraveOperation& op) {
    KindWriter w{c, *op.settings()};
    read_line_columns(w);
    read_laser_speed(w);
}

// Writes to the clearing settings directly and not through a KindWriter, so the setters still run
// after a column has failed. The failure stays in the columns, and the caller then gives up the
// whole node.
void read_pocket(Columns& c, operation::pocket::PocketOperation& op) {
    operation::pocket::PocketSettings& s = op.clearing();
    // Unknown strategy and order texts are left alone without an error.
    if (const auto text = c.text("clearing_strategy")) {
        // The stored word only selects the pattern; the strategy set here is a fresh one for that
        // pattern.
        if (const auto pattern = operation::pocket::parse_clearing_strategy_word(*text)) {
            s.set_clearing_strategy(operation::pocket::fresh_strategy(*pattern));
        }
    }
    if (const auto angle = c.real("clearing_angle")) {
        s.set_angle(angle);
    }
    // The order text wins over the inside_out flag, which is looked at only when there is no text.
    // With no text, a flag of 1 gives InsideOut and 0 gives OutsideIn; if both are NULL the order
    // is left alone.
    if (const auto order = c.text("clearing_order")) {
        if (const auto parsed = toolpath::plan::parse_clearing_order(*order)) {
            s.set_order(parsed);
        }
    } else if (const auto inside_out = c.flag("inside_out")) {
        s.set_order(*inside_out ? toolpath::plan::ClearingOrder::InsideOut
                                : toolpath::plan::ClearingOrder::OutsideIn);
    }
    // These three are stored even when NULL, which unsets them, unlike the strategy, angle and
    // order above.
    s.set_micro_retract(c.real("micro_retract"));
    s.set_wall_last(c.flag("wall_last"));
    s.set_clear_by_level(c.flag("clear_by_level"));
}

// Both columns are optional: NULL in either leaves the new chamfer's own value in place.
void read_chamfer(Columns& c, operation::ChamferOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put_set("chamferDepth", settings::number(c.real("chamfer_depth")));
    w.put_choice("side", "chamfer_side", operation::chamfer_side_names(), "chamfer side");
}

void read_vcarve(Columns& c, operation::vcarve::VCarveOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put_choice("toleranceMode", "tolerance_mode", operation::tolerance_mode_names(),
                 "tolerance mode");
    // NULL clears the two Z limits, the threshold and the floor stepover, whereas a NULL
    // tolerance_mode or flat_bottom leaves its setting alone.
    w.put("zTolerance", settings::number(c.real("z_tolerance")));
    w.put("maxZRaise", settings::number(c.real("max_z_raise")));
    w.put("significanceThreshold", settings::number(c.real("significance_threshold")));
    w.put_set("flatBottom", settings::flag(c.flag("flat_bottom")));
    w.put("floorStepover", settings::number(c.real("vcarve_floor_stepover")));
}

// Shares the columns laser_power and laser_num_passes with the laser kinds, but the pass count
// goes to the key passes here, not numPasses, and a NULL power clears the setting.
void read_pin_holes(Columns& c, operation::PinHolesOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put("overcut", settings::number(c.real("pin_overcut")));
    w.put("power", settings::integer(c.lenient_i32("laser_power")));
    w.put("passes", settings::integer(c.lenient_i32("laser_num_passes")));
}

// The message comes from pause_message, the same column a pause operation uses, so renaming that
// column affects both kinds.
void read_pin_check(Columns& c, operation::PinCheckOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put("power", settings::integer(c.lenient_i32("laser_power")));
    w.put("message", settings::text(c.text("pause_message")));
}

void read_surface_roughing(Columns& c, operation::SurfaceRoughingOperation& op) {
    KindWriter w{c, *op.settings()};
    // The column surface_sample_step is the slice step for roughing and the sample step for
    // finishing; the node's kind decides which setting it reaches.
    w.put_set("sliceStep", settings::number(c.real("surface_sample_step")));
    // The Z translation is not written by key but through the operation's own setter, and only
    // when the column holds a value.
    if (const auto z = c.real("surface_translate_z")) {
        op.set_translate_z(*z);
    }
    w.put_set("finishAllowance", settings::number(c.real("surface_finish_allowance")));
}

// Every column here is optional, so a row with only NULLs leaves the finish operation as it was
// created.
void read_surface_finish(Columns& c, operation::SurfaceFinishOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put_set("scanAlongX", settings::flag(c.flag("surface_scan_along_x")));
    w.put_set("sampleStep", settings::number(c.real("surface_sample_step")));
    if (const auto z = c.real("surface_translate_z")) {
        op.set_translate_z(*z);
    }
    w.put_set("steepAngleThreshold", settings::number(c.real("surface_steep_angle")));
    w.put_set("scallopHeight", settings::number(c.real("surface_scallop")));
}

// Starts with the line columns it shares with laser contour and engrave, then mixes optional
// columns with ones that NULL clears: the line spacing and the pulse time.
void read_laser_fill(Columns& c, operation::LaserFillOperation& op) {
    KindWriter w{c, *op.settings()};
    read_line_columns(w);
    w.put_set("hatchAngle", settings::number(c.real("laser_hatch_angle")));
    w.put_set("overscanDistance", settings::number(c.real("laser_overscan_distance")));
    w.put("lineSpacing", settings::number(c.real("laser_line_spacing")));
    read_laser_speed(w);
    // A NULL pattern is stored as Raster; a name that is not in the list is an error and does not
    // become Raster.
    w.put_choice("fillPattern", "laser_fill_pattern", operation::laser_fill_pattern_names(),
                 "laser fill pattern", static_cast<size_t>(operation::LaserFillPattern::Raster));
    w.put_set("concentricBelow", settings::number(c.real("laser_concentric_below")));
    w.put("pulseMs", settings::integer(c.strict_i32("laser_pulse_ms")));
}

// The raster and halftone flag: an INTEGER, non-zero on.
property::OptionalValue bidirectional(Columns& c) {
    // Read as a number so that 1, 2 and -1 all mean on and 0 means off. NULL gives no value, and
    // the callers' put_set then leaves the setting alone.
    const auto value = c.integer("laser_bidirectional");
    return value ? settings::flag(*value != 0) : std::nullopt;
}

// Every setting here is optional, and the picture is read separately by read_image after this
// returns.
void read_halftone(Columns& c, operation::LaserHalftoneOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put_set("power", settings::integer(c.strict_i32("laser_power")));
    w.put_set("dpmm", settings::number(c.real("laser_dpmm")));
    w.put_choice("ditherMethod", "laser_dither_method", operation::dither_method_names(),
                 "dither method");
    w.put_set("bidirectional", bidirectional(c));
}

void read_raster(Columns& c, operation::LaserRasterOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put_set("dpmm", settings::number(c.real("laser_dpmm")));
    // Raster has a lower and an upper power in columns of its own and does not read laser_power,
    // which halftone and stippling use.
    w.put_set("minPower", settings::integer(c.strict_i32("laser_min_power")));
    w.put_set("maxPower", settings::integer(c.strict_i32("laser_max_power")));
    w.put_set("bidirectional", bidirectional(c));
}

void read_stippling(Columns& c, operation::LaserStipplingOperation& op) {
    KindWriter w{c, *op.settings()};
    w.put_set("power", settings::integer(c.strict_i32("laser_power")));
    w.put_set("dpmm", settings::number(c.real("laser_dpmm")));
    w.put_set("relaxationIterations",
              settings::integer(c.strict_i32("laser_relaxation_iterations")));
    // The file keeps the 64-bit seed as a signed INTEGER: the bits are the
    // seed's.
    if (const auto seed = c.integer("laser_seed")) {
        // The cast keeps the value modulo 2 to the power 64, so a stored -1 becomes the seed
        // 18446744073709551615 and seeds above the signed range survive. NULL leaves the
        // operation's own seed.
        op.set_seed(static_cast<uint64_t>(*seed));
    }
    w.put_set("minPulseMs", settings::integer(c.strict_i32("laser_min_pulse_ms")));
    w.put_set("maxPulseMs", settings::integer(c.strict_i32("laser_max_pulse_ms")));
}

void read_image(Columns& c, Database& db, const UuidMap& map, operation::LaserImageKind& op,
                operation::PictureStore& pictures) {
    // Stops before the picture is fetched and decoded, which would be wasted work for a row that
    // has already failed.
    if (c.failed()) {
        return;
    }
    // An empty handle means there is no image row: the load goes on and the operation's picture is
    // not touched. A fetch or decoding error is taken into the columns and fails the row.
    if (auto image = c.take(load_shared_operation_image(db, map, op.id(), pictures));
        image && *image) {
        op.set_picture(std::move(*image));
    }
}

// Gives null when the node is not of that kind, which is what the if chains below test. A
// dynamic_cast also accepts derived classes, so a kind derived from another would have to be
// tested before its base.
template <typename Kind>
Kind* as_kind(OperationNode& node) {
    return dynamic_cast<Kind*>(&node);
}

}  // namespace

// Picks the reader by the node's actual class, not by its type text. A node of a kind that is not
// listed here passes with success, as the four kinds handled by read_laser_image_columns do.
CamResult<void> read_kind_columns(Database& db, const UuidMap& map, const RowReader& row,
                                  OperationNode& node) {
    Columns c(row);
    if (auto* op = as_kind<operation::ContourOperation>(node)) {
        read_contour(c, db, map, *op);
    } else if (auto* op = as_kind<operation::LaserContourOperation>(node)) {
        read_laser_contour(c, db, map, *op);
    } else if (auto* op = as_kind<operation::LaserEngraveOperation>(node)) {
        read_laser_engrave(c, *op);
    } else if (auto* op = as_kind<operation::pocket::PocketOperation>(node)) {
        read_pocket(c, *op);
    } else if (auto* op = as_kind<operation::ChamferOperation>(node)) {
        read_chamfer(c, *op);
    } else if (auto* op = as_kind<operation::vcarve::VCarveOperation>(node)) {
        read_vcarve(c, *op);
    } else if (auto* op = as_kind<operation::DrillOperation>(node)) {
        KindWriter w{c, *op->settings()};
        // Drill and pause have one column each and are read in place. NULL clears the setting, so
        // a drill row without a peck depth ends with none.
        w.put("peckDepth", settings::number(c.real("drill_peck_depth")));
    } else if (auto* op = as_kind<operation::PauseOperation>(node)) {
        KindWriter w{c, *op->settings()};
        w.put("message", settings::text(c.text("pause_message")));
    } else if (auto* op = as_kind<operation::PinHolesOperation>(node)) {
        read_pin_holes(c, *op);
    } else if (auto* op = as_kind<operation::PinCheckOperation>(node)) {
        read_pin_check(c, *op);
    } else if (auto* op = as_kind<operation::SurfaceRoughingOperation>(node)) {
        read_surface_roughing(c, *op);
    } else if (auto* op = as_kind<operation::SurfaceFinishOperation>(node)) {
        read_surface_finish(c, *op);
    }
    // The readers above return nothing; whatever failed in a column or a setter comes out here.
    // Dropping this result would hide those errors.
    return c.result();
}

// The counterpart of read_kind_columns for fill, halftone, raster and stippling. The loader calls
// both for each operation that is not a group, and a node outside these four kinds passes
// unchanged.
CamResult<void> read_laser_image_columns(Database& db, const UuidMap& map, const RowReader& row,
                                         OperationNode& node, operation::PictureStore& pictures) {
    Columns c(row);
    if (auto* op = as_kind<operation::LaserFillOperation>(node)) {
        read_laser_fill(c, *op);
    } else if (auto* op = as_kind<operation::LaserHalftoneOperation>(node)) {
        read_halftone(c, *op);
        // The picture comes after the settings, so a bad settings column prevents the picture from
        // being loaded at all.
        read_image(c, db, map, *op, pictures);
    } else if (auto* op = as_kind<operation::LaserRasterOperation>(node)) {
        read_raster(c, *op);
        read_image(c, db, map, *op, pictures);
    } else if (auto* op = as_kind<operation::LaserStipplingOperation>(node)) {
        read_stippling(c, *op);
        read_image(c, db, map, *op, pictures);
    }
    return c.result();
}

// An empty optional means the row says nothing about tabs, and a default Tabs value means they are
// switched off. Callers have to keep the two apart, as read_tabs does.
CamResult<std::optional<Tabs>> read_tab_columns(Database& db, const UuidMap& map,
                                                const RowReader& row, const Uuid& operation_id) {
    Columns c(row);
    const auto mode = c.text("tab_mode");
    // No text can mean NULL or a failed read, and only c.result() tells which.
    if (!mode) {
        if (auto done = c.result(); !done) {
            return std::unexpected(std::move(done.error()));
        }
        return std::optional<Tabs>();
    }
    const auto parsed = operation::parse_tab_mode(*mode);
    if (!parsed) {
        return std::unexpected(CamError::storage("Unknown tab mode: " + *mode));
    }
    // Returns before the count, width and height are read, so leftover values in those columns
    // have no effect when tabs are off.
    if (*parsed == TabMode::Off) {
        return std::optional<Tabs>(Tabs{});
    }
    const auto stored_count = c.integer("tab_auto_count");
    // NULL, zero and negative counts all become 0. The sign has to be tested before the cast,
    // since -3 would otherwise turn into 18446744073709551613.
    const uint64_t count =
        stored_count && *stored_count > 0 ? static_cast<uint64_t>(*stored_count) : 0;
    const double width = c.real_or_zero("tab_width");
    const double height = c.real_or_zero("tab_height");
    const auto split = c.integer("tab_split_faces");
    const bool split_faces = split && *split != 0;
    // One check covers the four columns above, and it comes before their values are used or the
    // positions are queried.
    if (auto done = c.result(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // Filled as automatic tabs first, because this value is also the result for a manual mode that
    // has no positions.
    Tabs tabs;
    tabs.mode = TabMode::Auto;
    tabs.auto_count = count;
    tabs.width = width;
    tabs.height = height;
    tabs.split_faces = split_faces;
    if (*parsed == TabMode::Manual) {
        auto positions = read_manual_tab_positions(db, map, operation_id);
        if (!positions) {
            return std::unexpected(std::move(positions.error()));
        }
        if (!positions->empty()) {
            // The factory may refuse the positions or the sizes, and that error fails the row. It
            // takes no split flag, so the flag is added to its result afterwards.
            auto manual = Tabs::manual(std::move(*positions), width, height);
            if (!manual) {
                return std::unexpected(std::move(manual.error()));
            }
            return std::optional<Tabs>(manual->with_split_faces(split_faces));
        }
        // MANUAL without positions: AUTO tabs, at least one.
        tabs.auto_count = std::max<uint64_t>(count, 1);
    }
    return std::optional<Tabs>(std::move(tabs));
}

// Returns the points in their stored order. An operation without rows gives an empty list and no
// error, which read_tab_columns relies on for its automatic fallback.
CamResult<std::vector<rid_uri::Point3D>> read_manual_tab_positions(Database& db, const UuidMap& map,
                                                                   const Uuid& operation_id) {
    auto operation = map.int_id_of(operation_id);
    if (!operation) {
        return std::unexpected(std::move(operation.error()));
    }
    auto stmt =
        db.prepare("SELECT x, y, z FROM operation_tab WHERE operation_id = ?1 ORDER BY sort_order");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_integer(1, *operation); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    std::vector<rid_uri::Point3D> positions;
    auto read = load_rows::for_each_row(*stmt, [&](const RowReader& row) -> CamResult<void> {
        // A fresh columns object for each row starts with no failure. A NULL coordinate counts as
        // 0, so a row holding only x = 5 gives the point (5, 0, 0).
        Columns c(row);
        const rid_uri::Point3D point{c.real_or_zero("x"), c.real_or_zero("y"), c.real_or_zero("z")};
        if (auto done = c.result(); !done) {
            return done;
        }
        positions.push_back(point);
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return positions;
}

}  // namespace rid_uri::project
