/*
 * Builds tools and presets from database rows, the reverse of the row writers. read_tool_columns
 * reads the type word, lets the reader for that kind create the tool, and then sets the
 * bookkeeping values shared by all kinds. read_tool_preset_columns creates a preset and passes it
 * through four group readers, each of which copies the preset's fields, fills in its own columns
 * and stores the copy back. A column that cannot be read, or a word that no parser knows, ends the
 * load with an error instead of a half-filled object.
 */
#include "rid_uri/tool/tool_rows.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "rid_uri/persistence/column_readers.hpp"

namespace rid_uri::tool {
namespace {

using persistence::read_opt_f64_column;
using persistence::read_opt_i64_column;
using persistence::RowReader;

// Lets the create functions of the different kinds share one return type: the pointer is moved
// into a shared_ptr<Tool>, and an error is passed on unchanged.
template <typename T>
[[nodiscard]] CamResult<std::shared_ptr<Tool>> shared(CamResult<std::shared_ptr<T>> made) {
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    return std::shared_ptr<Tool>(std::move(*made));
}

[[nodiscard]] CamResult<std::optional<bool>> optional_flag(const RowReader& row,
                                                           std::string_view column) {
    return persistence::read_opt_bool_column(row, column);
}

using RealColumn = std::pair<std::string_view, std::optional<double> PresetFields::*>;

// Reads each named REAL column into its preset field.
[[nodiscard]] CamResult<void> read_real_fields(const RowReader& row,
                                               std::span<const RealColumn> columns,
                                               PresetFields& f) {
    // Each entry pairs a column name with a pointer to a member, so f.*field writes the field that
    // belongs to that column. A NULL arrives as an empty optional and clears the field. On an
    // error the earlier fields of f are already changed, which is why callers pass a working copy.
    for (const auto& [column, field] : columns) {
        auto value = row.real(column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        f.*field = *value;
    }
    return {};
}

}  // namespace

// Reads the cutter kinds, choosing by the type word. Each branch reads its extra columns before
// the dims, so if both are bad the extra column's error is the one reported. A word that matches
// no branch ends in the storage error at the bottom.
CamResult<std::shared_ptr<Tool>> read_endmill_tool_columns(const RowReader& row,
                                                           std::string_view type, const Uuid& id,
                                                           std::string name) {
    auto diameter = read_opt_f64_column(row, "diameter");
    if (!diameter) {
        return std::unexpected(std::move(diameter.error()));
    }
    const auto kind = parse_stored_kind_word(type);
    // Takes the diameter as an argument, so that the derived kinds can pass a raised value while
    // the other dimensions still come from the row.
    const auto dims = [&](double d) { return EndmillDims::from_row(row, d); };
    // The derived kinds compute their diameter; the check must not stop a
    // stored 0 or NULL first.
    constexpr double kSmallest = std::numeric_limits<double>::min();
    if (kind == ToolKind::FlatEndmill) {
        auto d = dims(*diameter);
        if (!d) {
            return std::unexpected(std::move(d.error()));
        }
        return shared(FlatEndmill::create(id, std::move(name), *d));
    }
    if (kind == ToolKind::BallEndmill) {
        auto d = dims(*diameter);
        if (!d) {
            return std::unexpected(std::move(d.error()));
        }
        return shared(BallEndmill::create(id, std::move(name), *d));
    }
    if (kind == ToolKind::BurrEndmill) {
        auto d = dims(*diameter);
        if (!d) {
            return std::unexpected(std::move(d.error()));
        }
        return shared(FlatEndmill::create_burr(id, std::move(name), *d));
    }
    if (kind == ToolKind::TwistDrill) {
        auto angle = read_opt_f64_column(row, "v_angle");
        if (!angle) {
            return std::unexpected(std::move(angle.error()));
        }
        auto d = dims(*diameter);
        if (!d) {
            return std::unexpected(std::move(d.error()));
        }
        // The drill's point angle lives in v_angle, the column cutter_row puts it in.
        return shared(TwistDrill::create(id, std::move(name), *d, *angle));
    }
    if (kind == ToolKind::VBit) {
        auto angle = read_opt_f64_column(row, "v_angle");
        if (!angle) {
            return std::unexpected(std::move(angle.error()));
        }
        auto tip = read_opt_f64_column(row, "tip_diameter");
        if (!tip) {
            return std::unexpected(std::move(tip.error()));
        }
        // The raised diameter serves only to get the other dimensions through the check. It is
        // replaced by the derived width just below.
        auto d = dims(std::max(*diameter, kSmallest));
        if (!d) {
            return std::unexpected(std::move(d.error()));
        }
        // The angle is the full one in degrees, so it is halved and turned into radians. With tip
        // 0.2, height 5 and angle 90, the tangent is 1 and the width is 0.2 + 2 * 5 * 1 = 10.2.
        // The stored diameter does not enter into it, so a stale value in the row cannot disagree
        // with the geometry.
        const double derived =
            *tip + 2.0 * d->height * std::tan(*angle / 2.0 * std::numbers::pi / 180.0);
        // The dims are created a second time so that the derived width passes through the same
        // checks as a stored one.
        auto checked =
            EndmillDims::create(derived, d->height, d->overall_height, d->shank_width, d->flutes);
        if (!checked) {
            return std::unexpected(std::move(checked.error()));
        }
        return shared(VBit::create(id, std::move(name), *checked, *angle, *tip));
    }
    if (kind == ToolKind::TaperedBallEndmill) {
        // Read as an optional, unlike the other geometry here, because a missing tip has a
        // fallback.
        auto stored_tip = row.real("tip_diameter");
        if (!stored_tip) {
            return std::unexpected(std::move(stored_tip.error()));
        }
        double tip = 0.0;
        // A tip that is NULL, zero or negative is replaced by twice the ball radius, so a
        // ball_radius of 1.5 gives a tip of 3.0. The ball_radius column is read only in that case;
        // a positive tip wins over it.
        if (*stored_tip && **stored_tip > 0.0) {
            tip = **stored_tip;
        } else {
            auto ball = read_opt_f64_column(row, "ball_radius");
            if (!ball) {
                return std::unexpected(std::move(ball.error()));
            }
            tip = 2.0 * *ball;
        }
        auto taper = read_opt_f64_column(row, "taper_angle");
        if (!taper) {
            return std::unexpected(std::move(taper.error()));
        }
        // A stored diameter of 0 is raised here as for the V-bit, but the dims go straight to
        // create together with the tip and taper.
        auto d = dims(std::max(*diameter, kSmallest));
        if (!d) {
            return std::unexpected(std::move(d.error()));
        }
        return shared(TaperedBallEndmill::create(id, std::move(name), tip, *taper, *d));
    }
    return std::unexpected(CamError::storage(fmt::format("Unknown tool type: {}", type)));
}

// Fills a LaserSpec column by column and creates the tool only once all of them have been read.
// The row's diameter and height are not looked at, since laser_row writes them as fixed zeros.
CamResult<std::shared_ptr<Tool>> read_laser_tool_columns(const RowReader& row, const Uuid& id,
                                                         std::string name) {
    LaserSpec spec;
    auto model = row.text("model_name");
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    spec.model_name = model->value_or("");
    const std::pair<std::string_view, double LaserSpec::*> reals[] = {
        {"spot_size_x", &LaserSpec::spot_size_x},
        {"spot_size_y", &LaserSpec::spot_size_y},
    };
    // The table of member pointers lets one loop serve several columns; a new REAL column of the
    // spec needs only a new entry.
    for (const auto& [column, field] : reals) {
        auto value = read_opt_f64_column(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        spec.*field = *value;
    }
    auto power = read_opt_i64_column(row, "max_power");
    if (!power) {
        return std::unexpected(std::move(power.error()));
    }
    spec.max_power = *power;
    const std::pair<std::string_view, double LaserSpec::*> heights[] = {
        {"cutting_height", &LaserSpec::cutting_height},
        {"overall_height", &LaserSpec::overall_height},
    };
    for (const auto& [column, field] : heights) {
        auto value = read_opt_f64_column(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        spec.*field = *value;
    }
    // LaserTool::create returns no CamResult, so its pointer is converted directly instead of
    // going through shared.
    return std::shared_ptr<Tool>(LaserTool::create(id, std::move(name), std::move(spec)));
}

// Reads a drag engraver. Its cutting height comes from the height column, not from cutting_height
// as for a laser, and its angle comes from v_angle.
CamResult<std::shared_ptr<Tool>> read_tool_height_columns(const RowReader& row, const Uuid& id,
                                                          std::string name) {
    DragSpec spec;
    auto height = read_opt_f64_column(row, "height");
    if (!height) {
        return std::unexpected(std::move(height.error()));
    }
    spec.cutting_height = *height;
    auto overall = read_opt_f64_column(row, "overall_height");
    if (!overall) {
        return std::unexpected(std::move(overall.error()));
    }
    spec.overall_height = *overall;
    auto spring = row.integer("spring_loaded");
    if (!spring) {
        return std::unexpected(std::move(spring.error()));
    }
    // Any nonzero value that fits in 32 bits counts as true, so 1 and -1 both do. NULL, 0 and a
    // value beyond that range, such as 3000000000, read as a fixed tip.
    spec.spring_loaded = *spring && **spring != 0 &&
                         **spring >= std::numeric_limits<int32_t>::min() &&
                         **spring <= std::numeric_limits<int32_t>::max();
    // For a fixed tip the column is skipped and the spec keeps its default width, which matches
    // the NULL that drag_row writes.
    if (spec.spring_loaded) {
        auto width = read_opt_f64_column(row, "nominal_scribe_width");
        if (!width) {
            return std::unexpected(std::move(width.error()));
        }
        spec.nominal_scribe_width = *width;
    }
    const std::pair<std::string_view, double DragSpec::*> reals[] = {
        {"v_angle", &DragSpec::angle},
        {"tip_diameter", &DragSpec::tip_diameter},
        {"shank_width", &DragSpec::shank_width},
    };
    for (const auto& [column, field] : reals) {
        auto value = read_opt_f64_column(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        spec.*field = *value;
    }
    return shared(DragEngraver::create(id, std::move(name), spec));
}

// Works on a copy of the fields and stores it only at the end, so an error part way leaves the
// preset as it was. Starting from the preset's current fields also keeps what earlier readers have
// set. The other three group readers follow the same pattern.
CamResult<void> read_preset_pass_columns(const RowReader& row, ToolPreset& preset) {
    PresetFields f = preset.fields();
    auto finish = row.real("finish_pass");
    if (!finish) {
        return std::unexpected(std::move(finish.error()));
    }
    f.finish_pass = *finish;
    auto spring = optional_flag(row, "spring_pass");
    if (!spring) {
        return std::unexpected(std::move(spring.error()));
    }
    f.spring_pass = *spring;
    auto shoulders = optional_flag(row, "clear_shoulders");
    if (!shoulders) {
        return std::unexpected(std::move(shoulders.error()));
    }
    f.clear_shoulders = *shoulders;
    auto lead = row.text("lead_type");
    if (!lead) {
        return std::unexpected(std::move(lead.error()));
    }
    // The field is cleared first, so a NULL column means no lead type. Text that does not parse is
    // an error and is not treated as unset, which keeps an unknown word from vanishing on the next
    // save.
    f.lead_type.reset();
    if (*lead) {
        f.lead_type = property::parse_lead_type(**lead);
        if (!f.lead_type) {
            return std::unexpected(CamError::storage(fmt::format("Unknown lead type: {}", **lead)));
        }
    }
    const RealColumn leads[] = {
        {"lead_radius", &PresetFields::lead_radius},
        {"lead_length", &PresetFields::lead_length},
        {"lead_overlap", &PresetFields::lead_overlap},
    };
    if (auto read = read_real_fields(row, leads, f); !read) {
        return std::unexpected(std::move(read.error()));
    }
    preset.set_fields(std::move(f));
    return {};
}

// Reads power and num_passes as 32-bit integers and the two depths as optional reals, where NULL
// means unset.
CamResult<void> read_preset_laser_columns(const RowReader& row, ToolPreset& preset) {
    PresetFields f = preset.fields();
    auto power = persistence::read_opt_i32_column(row, "power");
    if (!power) {
        return std::unexpected(std::move(power.error()));
    }
    f.power = *power;
    auto passes = persistence::read_opt_i32_column(row, "num_passes");
    if (!passes) {
        return std::unexpected(std::move(passes.error()));
    }
    f.num_passes = *passes;
    auto z_step = row.real("z_step");
    if (!z_step) {
        return std::unexpected(std::move(z_step.error()));
    }
    f.z_step = *z_step;
    auto depth = row.real("cut_depth_per_pass");
    if (!depth) {
        return std::unexpected(std::move(depth.error()));
    }
    f.cut_depth_per_pass = *depth;
    preset.set_fields(std::move(f));
    return {};
}

CamResult<void> read_preset_bridge_columns(const RowReader& row, ToolPreset& preset) {
    PresetFields f = preset.fields();
    const RealColumn bridges[] = {
        {"min_bridge_x", &PresetFields::min_bridge_x},
        {"min_bridge_y", &PresetFields::min_bridge_y},
        {"min_bridge_xy", &PresetFields::min_bridge_xy},
    };
    if (auto read = read_real_fields(row, bridges, f); !read) {
        return std::unexpected(std::move(read.error()));
    }
    preset.set_fields(std::move(f));
    return {};
}

// Here a NULL column leaves the field as it was, whereas the pass reader clears its lead type. The
// strategy's word and ramp angle are read by one call because they form a single value.
CamResult<void> read_preset_entry_columns(const RowReader& row, ToolPreset& preset) {
    PresetFields f = preset.fields();
    auto entry = persistence::read_entry_strategy_columns(row, "entry_strategy",
                                                          "entry_strategy_ramp_angle");
    if (!entry) {
        return std::unexpected(std::move(entry.error()));
    }
    if (*entry) {
        f.entry_strategy = **entry;
    }
    auto direction = row.text("direction");
    if (!direction) {
        return std::unexpected(std::move(direction.error()));
    }
    if (*direction) {
        // The parser returns an empty optional for an unknown word. The check follows the
        // assignment, which does no harm because f is a local copy that is dropped on the error
        // return. Coolant is handled the same way.
        f.direction = property::parse_cut_direction(**direction);
        if (!f.direction) {
            return std::unexpected(
                CamError::storage(fmt::format("Unknown cut direction: {}", **direction)));
        }
    }
    auto coolant = row.text("coolant");
    if (!coolant) {
        return std::unexpected(std::move(coolant.error()));
    }
    if (*coolant) {
        f.coolant = property::parse_coolant(**coolant);
        if (!f.coolant) {
            return std::unexpected(
                CamError::storage(fmt::format("Unknown coolant: {}", **coolant)));
        }
    }
    auto mode = row.text("laser_mode");
    if (!mode) {
        return std::unexpected(std::move(mode.error()));
    }
    if (*mode) {
        // This parser returns a result with its own error, so no message is built here.
        auto parsed = parse_stored_laser_mode(**mode);
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        f.laser_mode = *parsed;
    }
    preset.set_fields(std::move(f));
    return {};
}

// Appends the pieces of text to list and returns it. Splitting 'pine,ash' at a comma adds 'pine'
// and 'ash'. Text without a separator is added whole, and empty pieces are kept, so 'a,,b' adds
// three entries and empty text adds one.
std::vector<std::string> extend_with_split(std::vector<std::string> list, std::string_view text,
                                           char separator) {
    while (true) {
        const size_t at = text.find(separator);
        // When no separator is left, at is npos and substr takes the rest, so the last piece is
        // added before the loop returns.
        list.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return list;
        }
        text.remove_prefix(at + 1);
    }
}

// Needs both type and name; the other shared columns may be NULL. Words other than the two named
// below go to the endmill reader, which is also where an unknown type is refused.
CamResult<std::shared_ptr<Tool>> read_tool_columns(const RowReader& row, const Uuid& id) {
    auto type = persistence::read_required_text_column(row, "type");
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    auto name = persistence::read_required_text_column(row, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    // Only the chosen branch is evaluated, so name is moved from once.
    CamResult<std::shared_ptr<Tool>> made =
        *type == "laser"           ? read_laser_tool_columns(row, id, std::move(*name))
        : *type == "drag_engraver" ? read_tool_height_columns(row, id, std::move(*name))
                                   : read_endmill_tool_columns(row, *type, id, std::move(*name));
    if (!made) {
        return made;
    }
    // Refers to the tool that made owns, so the setters below change the object that is returned.
    Tool& t = **made;
    auto manufacturer = row.text("manufacturer");
    if (!manufacturer) {
        return std::unexpected(std::move(manufacturer.error()));
    }
    // An empty manufacturer is treated like NULL and not set, while an empty part number is passed
    // on as it stands.
    if (*manufacturer && !(*manufacturer)->empty()) {
        t.set_manufacturer(std::move(**manufacturer));
    }
    auto part_number = row.text("part_number");
    if (!part_number) {
        return std::unexpected(std::move(part_number.error()));
    }
    if (*part_number) {
        t.set_part_number(std::move(**part_number));
    }
    auto number = read_opt_i64_column(row, "tool_number");
    if (!number) {
        return std::unexpected(std::move(number.error()));
    }
    t.set_tool_number(*number);
    auto manual = persistence::read_opt_bool_column(row, "manual_tool_change");
    if (!manual) {
        return std::unexpected(std::move(manual.error()));
    }
    // A NULL flag means no manual tool change.
    t.set_manual_tool_change(manual->value_or(false));
    return made;
}

// The caller supplies the tool id already resolved, and it may be empty. Such a preset loads, but
// write_tool_preset_row refuses to save it.
CamResult<std::shared_ptr<ToolPreset>> read_tool_preset_columns(
    const RowReader& row, const Uuid& id, const std::optional<Uuid>& tool_id) {
    auto name = persistence::read_required_text_column(row, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto material = row.text("material");
    if (!material) {
        return std::unexpected(std::move(material.error()));
    }
    auto preset = ToolPreset::create(id, std::move(*name), tool_id, nullptr, std::move(*material));

    PresetFields f = preset->fields();
    const RealColumn reals[] = {
        {"h_feed_rate", &PresetFields::h_feed_rate},   {"v_feed_rate", &PresetFields::v_feed_rate},
        {"depth_of_cut", &PresetFields::depth_of_cut}, {"stepover", &PresetFields::stepover},
        {"chipload", &PresetFields::chipload},
    };
    if (auto read = read_real_fields(row, reals, f); !read) {
        return std::unexpected(std::move(read.error()));
    }
    auto chipload_feed = persistence::read_opt_bool_column(row, "use_chipload_feed");
    if (!chipload_feed) {
        return std::unexpected(std::move(chipload_feed.error()));
    }
    f.use_chipload_feed = *chipload_feed;
    auto rpm = persistence::read_opt_i32_column(row, "rpm");
    if (!rpm) {
        return std::unexpected(std::move(rpm.error()));
    }
    f.rpm = *rpm;
    // The fields must be stored before the group readers run, because each of them starts from the
    // preset's own copy and would otherwise overwrite it without these values.
    preset->set_fields(std::move(f));

    // The readers share one signature, so they can be run as a list; the first error ends the
    // load. Each sets different fields, so their order decides only which error is reported first.
    for (auto reader : {read_preset_pass_columns, read_preset_laser_columns,
                        read_preset_bridge_columns, read_preset_entry_columns}) {
        if (auto read = reader(row, *preset); !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    auto also = row.text("also_materials");
    if (!also) {
        return std::unexpected(std::move(also.error()));
    }
    // Adds the remaining materials behind those the preset already holds, undoing the split made
    // in tool_preset_row_statement. NULL leaves the list alone, so a preset with one material is
    // not given an empty second one.
    if (*also) {
        preset->set_materials(extend_with_split(preset->fields().materials, **also, ','));
    }
    return preset;
}

}  // namespace rid_uri::tool
