/*
 * Rebuilds a project from its database tables: the machine, the project row that takes that
 * machine, then the tools and their presets. The order matters, since the machine is moved into
 * the new project, tools and presets are adopted into a project that already exists, and each
 * preset's feed is reconciled with the flute count of a tool loaded before it. Stored ids are
 * translated through one UuidMap handed to the loaders, and a row whose id does not map gets a
 * fresh one. Errors travel back as values, and those met while reading a row of a top-level table
 * also name that row.
 */
#include "rid_uri/project/project_load.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "project/project_load_rows.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/project/machine_rows.hpp"
#include "rid_uri/project/project_rows.hpp"
#include "rid_uri/tool/tool_rows.hpp"

namespace rid_uri::project {
namespace {

using persistence::Database;
using persistence::RowReader;
using persistence::Statement;
using persistence::UuidMap;

// Every top-level query also answers the row's own number, so that a failure
// can name a row whose id is unusable.
constexpr std::string_view kRowNumber = "file_rowid";

// " [<table> row <id>]": the stored id, else the row number.
std::string row_context(const Statement& row, std::string_view table) {
    // A failed or NULL id is not reported here, because the caller already has an error to return;
    // it only moves on to the row number. For table "tool" and stored id 7 the result is " [tool
    // row 7]", with a leading space so that it can follow the message.
    if (auto id = persistence::read_stored_id(row, "id"); id && *id) {
        if (const auto* number = std::get_if<int64_t>(&**id)) {
            return fmt::format(" [{} row {}]", table, *number);
        }
        // std::get throws on the wrong alternative, so this relies on a stored id being either an
        // int64_t or a string.
        return fmt::format(" [{} row {}]", table, std::get<std::string>(**id));
    }
    // The two tests ask whether the read succeeded and whether a value is present, not whether it
    // is nonzero: a row number of 0 would still be printed.
    auto number = row.integer(kRowNumber);
    if (number && *number) {
        return fmt::format(" [{} row {}]", table, **number);
    }
    return fmt::format(" [{} row]", table);
}

// The error, of its own kind, with the row it met appended.
CamError in_row(const CamError& error, const Statement& row, std::string_view table) {
    return load_rows::with_context(error, row_context(row, table));
}

// Both text arguments are pasted into the SQL unchanged, so callers pass fixed literals, and
// `rest` must be empty or bring its own leading space. For "machine" and " LIMIT 1" the statement
// is "SELECT *, rowid AS file_rowid FROM machine LIMIT 1".
[[nodiscard]] CamResult<Statement> query(Database& db, std::string_view table,
                                         std::string_view rest) {
    return db.prepare(fmt::format("SELECT *, rowid AS {} FROM {}{}", kRowNumber, table, rest));
}

// Steps every row of the query on `table`, handing each to `read`; a
// failure names the row.
template <typename Read>
[[nodiscard]] CamResult<void> for_each_row(Database& db, std::string_view table,
                                           std::string_view rest, Read read) {
    // An empty table succeeds without calling `read`. The first failure ends the walk and leaves
    // later rows unread.
    auto stmt = query(db, table, rest);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    while (true) {
        auto more = stmt->step();
        if (!more) {
            // A failed step has no current row to name, so its error goes out as it is.
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
        if (auto done = read(*stmt); !done) {
            // The context is read from the statement itself, so it must be built while the
            // statement still stands on the failing row, before another step.
            return std::unexpected(in_row(done.error(), *stmt, table));
        }
    }
}

// The row's id through the map, or a fresh one when it does not map.
[[nodiscard]] CamResult<std::pair<Uuid, bool>> row_identity(const RowReader& row,
                                                            const UuidMap& map) {
    // The flag in the result tells the caller whether the id came from the map. Only a mapped id
    // can be turned back into its stored integer, which read_tool_row needs.
    auto id = persistence::read_uuid_column(row, map, "id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    if (*id) {
        return std::pair{**id, true};
    }
    return std::pair{Uuid::new_v4(), false};
}

// Origin ids live in a table of their own, so one tool takes its own row plus a second query. A
// failure in either fails the whole tool, and for_each_row then names the tool's row, not the
// origin's.
[[nodiscard]] CamResult<tool::SharedTool> read_tool_row(Database& db, const Statement& row,
                                                        const UuidMap& map) {
    auto identity = row_identity(row, map);
    if (!identity) {
        return std::unexpected(std::move(identity.error()));
    }
    auto made = tool::read_tool_columns(row, identity->first);
    // A failed column read leaves by this same return, with its error still inside `made`.
    if (!made || !identity->second) {
        // A fresh id has no stored integer to find origin rows by.
        return made;
    }
    // The map is used backwards here: the id column went from integer to Uuid, and tool_id in the
    // origin table needs the integer again.
    auto stored = map.int_id_of(identity->first);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // This is a separate statement, run while the caller's tool query is still partway through its
    // rows.
    auto origins =
        db.prepare("SELECT origin_id FROM tool_origin_id WHERE tool_id = ?1 ORDER BY sort_order");
    if (!origins) {
        return std::unexpected(std::move(origins.error()));
    }
    if (auto bound = origins->bind_integer(1, *stored); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    while (true) {
        auto more = origins->step();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return made;
        }
        auto origin = persistence::read_uuid_column(*origins, map, "origin_id");
        if (!origin) {
            return std::unexpected(std::move(origin.error()));
        }
        // A NULL or unmapped origin is skipped, and the tool still loads with its remaining
        // origins.
        if (*origin) {
            (*made)->add_origin_id(**origin);
        }
    }
}

[[nodiscard]] CamResult<tool::SharedToolPreset> read_preset_row(const Statement& row,
                                                                const UuidMap& map) {
    // The mapped flag goes unused for presets, since no further rows are looked up by the preset's
    // id.
    auto identity = row_identity(row, map);
    if (!identity) {
        return std::unexpected(std::move(identity.error()));
    }
    // A NULL or unmapped tool reads as none.
    auto tool_id = persistence::read_uuid_column(row, map, "tool_id");
    if (!tool_id) {
        return std::unexpected(std::move(tool_id.error()));
    }
    return tool::read_tool_preset_columns(row, identity->first, *tool_id);
}

}  // namespace

// A missing project row is an error, whereas a missing machine row falls back to a default
// machine.
CamError no_project_row_error() {
    return CamError::storage("No project row found");
}

Machine default_project_machine() {
    return Machine::create("Default");
}

CamResult<Machine> load_project_machine(Database& db, const UuidMap& map) {
    auto stmt = query(db, "machine", " LIMIT 1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        // The default stands in only for an empty table. A machine row that exists but cannot be
        // read is a failure, so bad data is not replaced by a default.
        return default_project_machine();
    }
    auto identity = row_identity(*stmt, map);
    if (!identity) {
        return std::unexpected(in_row(identity.error(), *stmt, "machine"));
    }
    // The same reading as a library machine, output decimals capped at 6.
    auto machine = read_machine_columns(*stmt, identity->first);
    if (!machine) {
        return std::unexpected(in_row(machine.error(), *stmt, "machine"));
    }
    return machine;
}

// The collinear tolerance doubles as the presence marker. When it is NULL the result is an empty
// optional and the other optimization columns are not even looked at.
CamResult<std::optional<OptimizationConfig>> read_project_optimization_columns(
    const RowReader& row) {
    auto collinear = row.real("opt_collinear_tolerance");
    if (!collinear) {
        return std::unexpected(std::move(collinear.error()));
    }
    if (!*collinear) {
        return std::optional<OptimizationConfig>();
    }
    OptimizationConfig config;
    config.collinear_tolerance = **collinear;
    // Each column name is paired with a pointer to the member it fills, so the loop can read and
    // assign them alike. The reader yields a plain double, which leaves the handling of NULL to
    // it.
    const std::pair<std::string_view, double OptimizationConfig::*> reals[] = {
        {"opt_arc_fit_xy_tolerance", &OptimizationConfig::arc_fit_xy_tolerance},
        {"opt_arc_fit_z_tolerance", &OptimizationConfig::arc_fit_z_tolerance},
        {"opt_arc_fit_min_arc_length", &OptimizationConfig::arc_fit_min_arc_length},
        {"opt_arc_fit_min_arc_angle", &OptimizationConfig::arc_fit_min_arc_angle},
        {"opt_voxel_resolution", &OptimizationConfig::voxel_resolution},
    };
    for (const auto& [column, field] : reals) {
        auto value = persistence::read_opt_f64_column(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        config.*field = *value;
    }
    const std::pair<std::string_view, bool OptimizationConfig::*> flags[] = {
        {"opt_cross_operation_ordering", &OptimizationConfig::cross_operation_ordering_enabled},
        {"opt_auto_voxel_resolution", &OptimizationConfig::auto_voxel_resolution},
    };
    for (const auto& [column, field] : flags) {
        auto value = persistence::read_opt_bool_column(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // A NULL flag becomes false explicitly, whatever default the struct itself carries.
        config.*field = value->value_or(false);
    }
    return std::optional<OptimizationConfig>(config);
}

// Values are set on the project as they are read, so a failure halfway leaves the earlier ones
// applied. load_project_row then returns the error and lets go of the project.
CamResult<void> read_project_setup_columns(const RowReader& row, Project& project) {
    auto notes = row.text("notes");
    if (!notes) {
        return std::unexpected(std::move(notes.error()));
    }
    project.set_notes(std::move(*notes));
    auto skim = row.integer("opt_skim_lifts");
    if (!skim) {
        return std::unexpected(std::move(skim.error()));
    }
    // NULL counts as on: NULL gives true, 0 gives false, and any other integer, such as 2, gives
    // true.
    project.set_skim_lifts(!*skim || **skim != 0);
    auto datum = row.text("z_datum");
    if (!datum) {
        return std::unexpected(std::move(datum.error()));
    }
    // Any text but the two names, lower case included, is the stock top.
    project.set_z_datum(*datum ? parse_z_datum(**datum).value_or(ZDatum::StockTop)
                               : ZDatum::StockTop);
    auto zero = read_xy_columns(row, "xy_zero_x", "xy_zero_y");
    if (!zero) {
        return std::unexpected(std::move(zero.error()));
    }
    // A missing pair turns into a default Xy, so "not stored" cannot be told apart from that value
    // afterwards.
    const Xy xy = zero->value_or(Xy{});
    project.set_xy_zero(xy.x, xy.y);
    auto front_offset = read_work_offset_column(row, "work_offset");
    if (!front_offset) {
        return std::unexpected(std::move(front_offset.error()));
    }
    project.set_work_offset(*front_offset);
    auto back_offset = read_work_offset_column(row, "back_work_offset");
    if (!back_offset) {
        return std::unexpected(std::move(back_offset.error()));
    }
    project.set_back_work_offset(*back_offset);
    // Unlike the XY zero, the front and back machine positions are passed on as optionals, so an
    // absent pair stays absent.
    auto front = read_xy_columns(row, "machine_x", "machine_y");
    if (!front) {
        return std::unexpected(std::move(front.error()));
    }
    project.set_machine_position(*front);
    auto back = read_xy_columns(row, "back_machine_x", "back_machine_y");
    if (!back) {
        return std::unexpected(std::move(back.error()));
    }
    project.set_back_machine_position(*back);
    auto two_sided = read_two_sided_columns(row);
    if (!two_sided) {
        return std::unexpected(std::move(two_sided.error()));
    }
    project.set_two_sided(*two_sided);
    return read_fixture_columns(row, project);
}

CamResult<std::shared_ptr<Project>> load_project_row(Database& db, Machine machine) {
    auto stmt = query(db, "project", " LIMIT 1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::unexpected(no_project_row_error());
    }
    // The lambda refers to `stmt`, which is stepped only once and so stays on the project row.
    // Errors before this point have no row to name and skip it.
    const auto fail = [&](const CamError& error) {
        return std::unexpected(in_row(error, *stmt, "project"));
    };
    // The stock size, name and material are read first because Project::create needs them; the
    // remaining columns go through setters.
    Vec3 stock;
    const std::pair<std::string_view, double Vec3::*> sizes[] = {
        {"stock_x", &Vec3::x}, {"stock_y", &Vec3::y}, {"stock_z", &Vec3::z}};
    for (const auto& [column, field] : sizes) {
        auto value = persistence::read_opt_f64_column(*stmt, column);
        if (!value) {
            return fail(value.error());
        }
        stock.*field = *value;
    }
    auto name = persistence::read_required_text_column(*stmt, "name");
    if (!name) {
        return fail(name.error());
    }
    auto material = stmt->text("material");
    if (!material) {
        return fail(material.error());
    }
    // The name is required, but a NULL material is accepted and becomes an empty string.
    auto project =
        Project::create(std::move(*name), material->value_or(""), stock, std::move(machine));
    auto safe_z = persistence::read_opt_f64_column(*stmt, "safe_z");
    if (!safe_z) {
        return fail(safe_z.error());
    }
    project->set_safe_z(*safe_z);
    auto clearance = persistence::read_opt_f64_column(*stmt, "clearance");
    if (!clearance) {
        return fail(clearance.error());
    }
    project->set_clearance(*clearance);
    auto entry = persistence::read_entry_strategy_columns(*stmt, "entry_strategy",
                                                          "entry_strategy_ramp_angle");
    if (!entry) {
        return fail(entry.error());
    }
    // When the columns yield no strategy, a helix entry built with 3.0 is used.
    project->set_entry_strategy(entry->value_or(property::EntryStrategy::helix(3.0)));
    auto optimization = read_project_optimization_columns(*stmt);
    if (!optimization) {
        return fail(optimization.error());
    }
    // With no stored optimization the setter is not called, and the project keeps what it was
    // created with.
    if (*optimization) {
        project->set_optimization(**optimization);
    }
    if (auto setup = read_project_setup_columns(*stmt, *project); !setup) {
        return fail(setup.error());
    }
    return project;
}

// Must run before load_project_tool_presets, which looks up the tools held by the project. A row
// error leaves before adoption, so no partial list is handed over.
CamResult<void> load_project_tools(Database& db, const UuidMap& map, Project& project) {
    std::vector<tool::SharedTool> tools;
    auto read = for_each_row(db, "tool", " ORDER BY id", [&](const Statement& row) {
        auto made = read_tool_row(db, row, map);
        if (!made) {
            // Both returns spell out CamResult<void>, because a lambda without a declared return
            // type needs the same type from each.
            return CamResult<void>(std::unexpected(std::move(made.error())));
        }
        tools.push_back(std::move(*made));
        return CamResult<void>();
    });
    if (!read) {
        return read;
    }
    // Adopted in list order once the tool statement is finished.
    if (auto adopted = Project::adopt_tools(project.downgrade(), std::move(tools)); !adopted) {
        return std::unexpected(std::move(adopted.error()));
    }
    return {};
}

CamResult<void> load_project_tool_presets(Database& db, const UuidMap& map, Project& project) {
    std::vector<tool::SharedToolPreset> presets;
    auto read = for_each_row(db, "tool_preset", "", [&](const Statement& row) {
        auto preset = read_preset_row(row, map);
        if (!preset) {
            return CamResult<void>(std::unexpected(std::move(preset.error())));
        }
        presets.push_back(std::move(*preset));
        return CamResult<void>();
    });
    if (!read) {
        return read;
    }
    // Adoption comes before reconciling, since the loop below walks the presets held by the
    // project.
    if (auto adopted = Project::adopt_tool_presets(project.downgrade(), std::move(presets));
        !adopted) {
        return std::unexpected(std::move(adopted.error()));
    }
    // find_tool's rule (own id, then the first tool listing the id among its
    // origins) over one snapshot of the tools.
    const std::vector<tool::SharedTool> tools = project.tools();
    // The maps hold raw pointers, which stay valid because `tools` shares ownership of the tools
    // until the function returns.
    std::unordered_map<Uuid, const tool::Tool*> by_id;
    std::unordered_map<Uuid, const tool::Tool*> by_origin;
    for (const auto& t : tools) {
        by_id.try_emplace(t->id(), t.get());
    }
    for (const auto& t : tools) {
        for (const Uuid& origin : t->origin_ids()) {
            // try_emplace keeps the first entry, which carries out the "first tool" part of the
            // rule: if tools A and B, in that order, both list origin X, then X leads to A.
            by_origin.try_emplace(origin, t.get());
        }
    }
    for (const tool::SharedToolPreset& preset : project.tool_preset_snapshot()) {
        // A preset without a tool has no flute count to work from, so its feed stays as read.
        if (!preset->tool_id()) {
            continue;
        }
        auto found = by_id.find(*preset->tool_id());
        if (found == by_id.end()) {
            // Origins are tried only after the search by own id fails, so a tool's own id wins
            // even if an earlier tool lists the same id as an origin.
            found = by_origin.find(*preset->tool_id());
            if (found == by_origin.end()) {
                // An id that matches no tool is not an error; the preset stays in the project
                // unreconciled.
                continue;
            }
        }
        preset->reconcile_feed_with_chipload(found->second->flutes());
    }
    return {};
}

}  // namespace rid_uri::project
