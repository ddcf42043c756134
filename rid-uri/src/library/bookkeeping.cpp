#include "rid_uri/library/bookkeeping.hpp"

#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <lib_base/unicode.hpp>

#include "rid_uri/check/missing_values.hpp"
#include "rid_uri/library/library_db.hpp"

namespace rid_uri::library {
namespace {

using persistence::Statement;
using persistence::Transaction;

constexpr std::string_view kDefaultMachineKey = "default_machine";

// Steps a statement that answers no rows.
CamResult<void> run(Statement& stmt) {
    auto done = stmt.step();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

CamResult<void> run_with_entity(Database& db, std::string_view sql, std::string_view entity_type,
                                const Uuid& id) {
    auto stmt = db.prepare(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    CamResult<void> bound = stmt->bind_text(1, entity_type);
    if (bound)
        bound = bind_uuid(*stmt, 2, id);
    if (!bound) {
        return bound;
    }
    return run(*stmt);
}

template <typename T>
CamResult<void> bind_optional(Statement& stmt, int index, const std::optional<T>& value) {
    if (!value) {
        return stmt.bind_null(index);
    }
    if constexpr (std::is_same_v<T, double>) {
        return stmt.bind_real(index, *value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return stmt.bind_integer(index, *value ? 1 : 0);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return stmt.bind_integer(index, *value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return stmt.bind_text(index, *value);
    } else {
        return stmt.bind_text(index, property::to_string(*value));
    }
}

std::string joined_issue_messages(const std::vector<check::ValidationIssue>& issues) {
    std::string out;
    for (const check::ValidationIssue& issue : issues) {
        if (issue.severity != check::Severity::Critical) {
            continue;
        }
        if (!out.empty()) {
            out += "; ";
        }
        out += issue.message;
    }
    return out;
}

CamResult<void> write_preset_row(Database& db, const tool::ToolPreset& preset) {
    auto stmt = db.prepare(
        "INSERT OR REPLACE INTO tool_preset (id, name, "
        "tool_id, material, h_feed_rate, "
        "v_feed_rate, depth_of_cut, stepover, chipload, "
        "use_chipload_feed, rpm, entry_strategy, "
        "entry_strategy_ramp_angle, direction, finish_pass, "
        "spring_pass, coolant, laser_mode, "
        "power, num_passes, z_step, clear_shoulders, "
        "cut_depth_per_pass, min_bridge_x, "
        "min_bridge_y, min_bridge_xy, also_materials, "
        "lead_type, lead_radius, lead_length, "
        "lead_overlap) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?10, ?11, ?12, ?13, ?14, "
        "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, "
        "?25, ?26, ?27, ?28, ?29, ?30, ?31)");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    const tool::PresetFields f = preset.fields();

    std::optional<std::string> material;
    std::optional<std::string> also_materials;
    if (!f.materials.empty()) {
        material = f.materials.front();
    }
    if (f.materials.size() >= 2) {
        also_materials =
            fmt::format("{}", fmt::join(f.materials.begin() + 1, f.materials.end(), ","));
    }

    std::optional<std::string> entry;
    std::optional<double> entry_angle;
    if (f.entry_strategy) {
        using Kind = property::EntryStrategy::Kind;
        switch (f.entry_strategy->kind) {
            case Kind::Ramp:
                entry = "ramp";
                entry_angle = f.entry_strategy->angle;
                break;
            case Kind::Slot:
                entry = "slot";
                entry_angle = f.entry_strategy->angle;
                break;
            case Kind::Helix:
                entry = "helix";
                entry_angle = f.entry_strategy->angle;
                break;
            default:
                entry = "plunge";
                break;
        }
    }

    Statement& s = *stmt;
    CamResult<void> b = bind_uuid(s, 1, preset.id());
    if (b)
        b = s.bind_text(2, preset.name());
    if (b)
        b = bind_uuid(s, 3, preset.tool_id());
    if (b)
        b = bind_optional(s, 4, material);
    if (b)
        b = bind_optional(s, 5, f.h_feed_rate);
    if (b)
        b = bind_optional(s, 6, f.v_feed_rate);
    if (b)
        b = bind_optional(s, 7, f.depth_of_cut);
    if (b)
        b = bind_optional(s, 8, f.stepover);
    if (b)
        b = bind_optional(s, 9, f.chipload);
    if (b)
        b = bind_optional(s, 10, f.use_chipload_feed);
    if (b)
        b = bind_optional(s, 11, f.rpm);
    if (b)
        b = bind_optional(s, 12, entry);
    if (b)
        b = bind_optional(s, 13, entry_angle);
    if (b)
        b = bind_optional(s, 14, f.direction);
    if (b)
        b = bind_optional(s, 15, f.finish_pass);
    if (b)
        b = bind_optional(s, 16, f.spring_pass);
    if (b)
        b = bind_optional(s, 17, f.coolant);
    if (b)
        b = bind_optional(s, 18, f.laser_mode);
    if (b)
        b = bind_optional(s, 19, f.power);
    if (b)
        b = bind_optional(s, 20, f.num_passes);
    if (b)
        b = bind_optional(s, 21, f.z_step);
    if (b)
        b = bind_optional(s, 22, f.clear_shoulders);
    if (b)
        b = bind_optional(s, 23, f.cut_depth_per_pass);
    if (b)
        b = bind_optional(s, 24, f.min_bridge_x);
    if (b)
        b = bind_optional(s, 25, f.min_bridge_y);
    if (b)
        b = bind_optional(s, 26, f.min_bridge_xy);
    if (b)
        b = bind_optional(s, 27, also_materials);
    if (b)
        b = bind_optional(s, 28, f.lead_type);
    if (b)
        b = bind_optional(s, 29, f.lead_radius);
    if (b)
        b = bind_optional(s, 30, f.lead_length);
    if (b)
        b = bind_optional(s, 31, f.lead_overlap);
    if (!b) {
        return b;
    }
    return run(s);
}

}  // namespace

CamResult<std::optional<std::string>> library_item_origin(Database& db,
                                                          std::string_view entity_type,
                                                          const Uuid& id) {
    auto stmt = db.prepare(
        "SELECT origin FROM library_metadata WHERE "
        "entity_type = ?1 AND entity_id = ?2");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    CamResult<void> bound = stmt->bind_text(1, entity_type);
    if (bound)
        bound = bind_uuid(*stmt, 2, id);
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::optional<std::string>();
    }
    return stmt->text("origin");
}

CamResult<void> mark_library_item_modified(Database& db, std::string_view entity_type,
                                           const Uuid& id) {
    auto origin = library_item_origin(db, entity_type, id);
    if (!origin) {
        return std::unexpected(std::move(origin.error()));
    }
    if (!origin->has_value()) {
        return run_with_entity(db,
                               "INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, "
                               "origin, user_modified) VALUES (?1, ?2, 'user', 0)",
                               entity_type, id);
    }
    if (**origin == "default") {
        return run_with_entity(db,
                               "UPDATE library_metadata SET user_modified = 1 "
                               "WHERE entity_type = ?1 AND entity_id = ?2",
                               entity_type, id);
    }
    return {};
}

CamResult<void> delete_library_metadata(Database& db, std::string_view entity_type,
                                        const Uuid& id) {
    return run_with_entity(db,
                           "DELETE FROM library_metadata WHERE entity_type = ?1 AND entity_id = ?2",
                           entity_type, id);
}

CamResult<std::optional<Uuid>> get_default_machine(Database& db) {
    auto stmt = db.prepare("SELECT value FROM library_version WHERE key = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_text(1, kDefaultMachineKey); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::optional<Uuid>();
    }
    auto value = stmt->text("value");
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    const std::string text = value->value_or("");
    auto id = Uuid::parse(lib_base::unicode::trim_white_space(text));
    if (!id) {
        return std::optional<Uuid>();
    }
    return std::optional<Uuid>(*id);
}

CamResult<void> set_default_machine(Database& db, const std::optional<Uuid>& id) {
    if (!id) {
        auto stmt = db.prepare("DELETE FROM library_version WHERE key = ?1");
        if (!stmt) {
            return std::unexpected(std::move(stmt.error()));
        }
        if (auto bound = stmt->bind_text(1, kDefaultMachineKey); !bound) {
            return bound;
        }
        return run(*stmt);
    }
    auto enabled = machine_is_enabled(db, *id);
    if (!enabled) {
        return std::unexpected(std::move(enabled.error()));
    }
    if (!*enabled) {
        return std::unexpected(CamError::invalid_argument("the default machine must be enabled"));
    }
    auto stmt = db.prepare("INSERT OR REPLACE INTO library_version (key, value) VALUES (?1, ?2)");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    CamResult<void> bound = stmt->bind_text(1, kDefaultMachineKey);
    if (bound)
        bound = bind_uuid(*stmt, 2, id);
    if (!bound) {
        return bound;
    }
    return run(*stmt);
}

CamResult<bool> machine_is_enabled(Database& db, const Uuid& machine_id) {
    auto stmt = db.prepare("SELECT 1 FROM machine_enabled WHERE machine_id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = bind_uuid(*stmt, 1, machine_id); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return stmt->step();
}

CamResult<void> set_machine_enabled(Database& db, const Uuid& machine_id, bool on) {
    auto stmt = db.prepare(on ? "INSERT OR IGNORE INTO machine_enabled (machine_id) VALUES (?1)"
                              : "DELETE FROM machine_enabled WHERE machine_id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = bind_uuid(*stmt, 1, machine_id); !bound) {
        return bound;
    }
    if (auto done = run(*stmt); !done || on) {
        return done;
    }
    // A machine that is off cannot stay the default.
    auto current = get_default_machine(db);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    if (*current == machine_id) {
        return set_default_machine(db, std::nullopt);
    }
    return {};
}

CamResult<void> save_library_preset(Database& db, const tool::ToolPreset& preset) {
    const auto issues = check::missing_values(preset, nullptr);
    if (const std::string messages = joined_issue_messages(issues); !messages.empty()) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Cannot save preset '{}': {}", preset.name(), messages)));
    }
    // The row and its record together: a failed record leaves no row behind.
    auto savepoint = Transaction::savepoint(db, "save_library_preset");
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    if (auto written = write_preset_row(db, preset); !written) {
        return written;
    }
    if (auto marked = mark_library_item_modified(db, "preset", preset.id()); !marked) {
        return marked;
    }
    return savepoint->commit();
}

}  // namespace rid_uri::library
