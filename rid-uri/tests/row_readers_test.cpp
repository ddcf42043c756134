/*
 * Checks how database rows turn into typed values, from single columns up through machines,
 * materials, presets and tools to a whole library load. Most tests build an in-memory library
 * schema and pass one row at a time through with_row, whose callback runs a reader on it and
 * compares the value or the exact error. The last tests open a seeded library, damage some rows
 * and load all tools, to separate faults that are repaired or reported as warnings from faults
 * that stop the load. Rows are written as SQL text, so values the program itself might not write
 * can be tried.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/persistence/migration.hpp"
#include "rid_uri/project/machine_rows.hpp"
#include "rid_uri/tool/tool_rows.hpp"
#include "temp_dir.hpp"

namespace rid_uri::row_readers_test {
namespace {

namespace fs = std::filesystem;
using lib_base::Uuid;
using persistence::Database;
using persistence::Statement;

// A library schema in memory, without seed data.
Database schema() {
    auto db = Database::open_in_memory().value();
    EXPECT_TRUE(persistence::run_migrations(db, library::library_migrations()).has_value());
    return db;
}

// Inserts one row of `table` with the given columns and hands it to `check`.
void with_row(Database& db, const std::string& table, const std::string& columns,
              const std::string& values, const std::function<void(const Statement&)>& check) {
    // Clearing the table first leaves exactly one row, so a test can call this repeatedly and the
    // first step lands on the new row. Values are pasted in as SQL, so text needs its own quotes.
    // A failed ASSERT returns from this helper alone: check is then not run, but the calling test
    // goes on.
    ASSERT_TRUE(db.execute(fmt::format("DELETE FROM {}; INSERT INTO {} ({}) VALUES ({})", table,
                                       table, columns, values)));
    auto stmt = db.prepare(fmt::format("SELECT * FROM {}", table)).value();
    ASSERT_TRUE(stmt.step().value());
    // The statement is local and stands on the row during this call, so check must copy out what
    // it wants to keep.
    check(stmt);
}

TEST(ColumnReaders, StorageClassesAreChecked) {
    auto db = Database::open_in_memory().value();
    // The columns have no declared type, so SQLite keeps the storage class of each literal.
    // 5000000000 does not fit in 32 bits, which the narrower readers below depend on.
    ASSERT_TRUE(
        db.execute("CREATE TABLE t (a, b, c, d, e); INSERT INTO t VALUES "
                   "('abc', X'01', 5000000000, 2.5, NULL)"));
    auto stmt = db.prepare("SELECT * FROM t").value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.real("a").error(),
              CamError::storage("Invalid column type Text at index: 0, name: a"));
    EXPECT_EQ(stmt.integer("b").error(),
              CamError::storage("Invalid column type Blob at index: 1, name: b"));
    EXPECT_EQ(stmt.text("c").error(),
              CamError::storage("Invalid column type Integer at index: 2, name: c"));
    EXPECT_EQ(stmt.integer("d").error(),
              CamError::storage("Invalid column type Real at index: 3, name: d"));
    // An integer may be read as a real, but the reverse is refused, as column d shows.
    EXPECT_EQ(stmt.real("c").value(), 5000000000.0);
    // This reader gives 0 for 5000000000 as well as for NULL, so its result does not tell the two
    // apart. The 32-bit reader below reports an error for the same column instead.
    EXPECT_EQ(persistence::read_opt_i64_column(stmt, "c").value(), 0);
    EXPECT_EQ(persistence::read_opt_i64_column(stmt, "e").value(), 0);
    EXPECT_EQ(persistence::read_opt_f64_column(stmt, "e").value(), 0.0);
    // A NULL boolean stays empty rather than turning into false, so the caller can choose the
    // default.
    EXPECT_EQ(persistence::read_opt_bool_column(stmt, "e").value(), std::nullopt);
    EXPECT_FALSE(persistence::read_opt_i32_column(stmt, "c").has_value());
    EXPECT_FALSE(stmt.real("missing").has_value());
}

TEST(ColumnReaders, EntryStrategies) {
    auto db = Database::open_in_memory().value();
    ASSERT_TRUE(db.execute("CREATE TABLE t (kind, angle)"));
    struct Case {
        const char* kind;
        const char* angle;
        std::optional<property::EntryStrategy> expected;
        const char* error;
    };
    using property::EntryStrategy;
    // The kind decides first: with a NULL kind the angle 5 is ignored. A ramp without an angle
    // gets 3.0 degrees, while an explicit 0 is an error. Kinds match by exact case, so 'HELIX' is
    // not a helix and falls back to plunge, dropping its angle of 4.
    const Case cases[] = {
        {"NULL", "5", std::nullopt, nullptr},
        {"'ramp'", "NULL", EntryStrategy::ramp(3.0), nullptr},
        {"'slot'", "7.5", EntryStrategy::slot(7.5), nullptr},
        {"'helix'", "0", std::nullopt, "Ramp angle must be positive, got: 0.0"},
        {"'HELIX'", "4", EntryStrategy::plunge(), nullptr},
        {"'plunge'", "NULL", EntryStrategy::plunge(), nullptr},
    };
    for (const Case& c : cases) {
        with_row(db, "t", "kind, angle", fmt::format("{}, {}", c.kind, c.angle),
                 [&](const Statement& row) {
                     auto entry = persistence::read_entry_strategy_columns(row, "kind", "angle");
                     if (c.error != nullptr) {
                         ASSERT_FALSE(entry.has_value()) << c.kind;
                         // The angle is reported as an invalid argument, not as a storage error
                         // like the machine columns further down.
                         EXPECT_EQ(entry.error(), CamError::invalid_argument(c.error));
                     } else {
                         EXPECT_EQ(entry.value(), c.expected) << c.kind;
                     }
                 });
    }
}

TEST(MachineRows, PinHolesToolTablesAndUnits) {
    auto db = schema();
    const Uuid a = Uuid::parse("d0000003-0000-0000-0000-000000000001").value();
    const Uuid b = Uuid::parse("d0000003-0000-0000-0000-000000000002").value();
    // The list is all or nothing: one empty or non-numeric entry, even from a trailing comma,
    // discards every hole. Spaces around numbers and a leading sign are accepted.
    const std::vector<std::pair<const char*, std::optional<std::vector<int32_t>>>> holes = {
        {"'58, 203 ,348'", std::vector<int32_t>{58, 203, 348}},
        {"'1,,2'", std::nullopt},
        {"'1,2,'", std::nullopt},
        {"'1,x'", std::nullopt},
        {"'   '", std::nullopt},
        {"NULL", std::nullopt},
        {"'+4,-2'", std::vector<int32_t>{4, -2}},
    };
    for (const auto& [text, expected] : holes) {
        with_row(db, "machine", "id, name, pin_holes, pin_d", fmt::format("'m', 'M', {}, 6", text),
                 [&](const Statement& row) {
                     // An unusable hole list is not an error, and the diameter from the same row
                     // still comes through. The insert leaves row_y out, so it reads as empty.
                     const auto pins = project::read_machine_pin_row_columns(row).value();
                     EXPECT_EQ(pins.holes, expected) << text;
                     EXPECT_EQ(pins.diameter, 6.0);
                     EXPECT_EQ(pins.row_y, std::nullopt);
                 });
    }

    struct TableCase {
        std::string pockets;
        std::string text;
        std::optional<std::map<int32_t, Uuid>> expected;
        std::string error;
    };
    // Entries are split at semicolons and empty ones are skipped, so the trailing ";;" does no
    // harm. A tool can sit in one pocket: with '1=a;3= a ' the later entry wins and pocket 1
    // disappears. The pocket count is checked even when the text is empty, and a NULL count means
    // no tool changer table, so 'garbage' raises no error.
    const TableCase tables[] = {
        {"8", fmt::format("'1={};2={};;'", a.to_string(), b.to_string()),
         std::map<int32_t, Uuid>{{1, a}, {2, b}}, ""},
        {"8", fmt::format("'1={};3= {} '", a.to_string(), a.to_string()),
         std::map<int32_t, Uuid>{{3, a}}, ""},
        {"8", fmt::format("'9={}'", a.to_string()), std::nullopt,
         "Invalid tool table: Pocket 9 is not on a 8-pocket tool changer"},
        {"0", "''", std::nullopt, "Invalid tool table: A tool table has 1 to 400 pockets, not 0"},
        {"401", "''", std::nullopt,
         "Invalid tool table: A tool table has 1 to 400 pockets, not 401"},
        {"8", "'1: abc'", std::nullopt,
         "Invalid tool table: Tool table entry is not pocket=tool id: 1: abc"},
        {"NULL", "'garbage'", std::nullopt, ""},
    };
    for (const TableCase& c : tables) {
        with_row(db, "machine", "id, name, tool_pockets, tool_table",
                 fmt::format("'m', 'M', {}, {}", c.pockets, c.text), [&](const Statement& row) {
                     auto table = project::read_machine_tool_table(row);
                     if (!c.error.empty()) {
                         ASSERT_FALSE(table.has_value()) << c.text;
                         EXPECT_EQ(table.error(), CamError::storage(c.error));
                         // Leaves the callback only; the loop goes on with the next case.
                         return;
                     }
                     ASSERT_TRUE(table.has_value()) << table.error().message();
                     // An absent table is a success holding an empty optional, so it is checked
                     // apart from the error case above.
                     if (!c.expected) {
                         EXPECT_EQ(*table, std::nullopt);
                     } else {
                         ASSERT_TRUE(table->has_value());
                         EXPECT_EQ((*table)->tools, *c.expected);
                     }
                 });
    }

    // Unknown text in the units column is an error, while a NULL cutter compensation reads as Off.
    with_row(db, "machine", "id, name, gcode_units, cutter_comp", "'m', 'M', 'inch', NULL",
             [&](const Statement& row) {
                 EXPECT_EQ(project::read_machine_gcode_units(row).error(),
                           CamError::storage("Unknown G-code units: inch"));
                 EXPECT_EQ(project::read_machine_cutter_comp(row).value(),
                           project::CutterCompensation::Off);
             });
    // A row inserted without any units reads as millimetres.
    with_row(db, "machine", "id, name", "'m', 'M'", [&](const Statement& row) {
        EXPECT_EQ(project::read_machine_gcode_units(row).value(), project::GcodeUnits::Mm);
    });
}

TEST(MachineRows, ColletsEnvelopesAndCoolant) {
    auto db = schema();
    struct ColletCase {
        const char* values;
        std::optional<project::Collet> expected;
        const char* error;
    };
    // The diameter decides whether there is a collet at all, so a wall angle of 95 without one is
    // ignored rather than rejected. A missing angle counts as 0. The upper limit of 89 is
    // inclusive, which is why 89 passes and 89.5 fails.
    const ColletCase collets[] = {
        {"NULL, 95", std::nullopt, nullptr},
        {"6, NULL", project::Collet{6.0, 0.0}, nullptr},
        {"6, 89", project::Collet{6.0, 89.0}, nullptr},
        {"0, 10", std::nullopt, "Invalid collet: The collet diameter must be positive"},
        {"6, 89.5", std::nullopt,
         "Invalid collet: The collet wall angle must be from 0 to 89 degrees"},
    };
    for (const ColletCase& c : collets) {
        with_row(db, "machine", "id, name, collet_diameter, collet_wall_angle",
                 fmt::format("'m', 'M', {}", c.values), [&](const Statement& row) {
                     auto collet = project::read_machine_collet_columns(row);
                     if (c.error != nullptr) {
                         EXPECT_EQ(collet.error(), CamError::storage(c.error));
                     } else {
                         EXPECT_EQ(collet.value(), c.expected) << c.values;
                     }
                 });
    }
    // Five of the six limits are set and envelope_max_z is left out; a partial envelope reads as
    // none instead of failing.
    with_row(db, "machine",
             "id, name, envelope_min_x, envelope_min_y, envelope_min_z, envelope_max_x, "
             "envelope_max_y",
             "'m', 'M', 0, 0, -100, 800, 600", [&](const Statement& row) {
                 EXPECT_EQ(project::read_machine_envelope_columns(row).value(), std::nullopt);
             });
    // With all six limits present their order is checked: Y would run from 0 to -1, so the maximum
    // lies below the minimum.
    with_row(db, "machine",
             "id, name, envelope_min_x, envelope_min_y, envelope_min_z, envelope_max_x, "
             "envelope_max_y, envelope_max_z",
             "'m', 'M', 0, 0, -100, 800, -1, 0", [&](const Statement& row) {
                 EXPECT_EQ(project::read_machine_envelope_columns(row).error(),
                           CamError::storage("Invalid machine envelope: The machine's Y travel "
                                             "needs a maximum at or above its minimum"));
             });
    with_row(db, "machine",
             "id, name, mist_coolant_on_command, air_coolant_on_command, air_coolant_off_command, "
             "gcode_dialect",
             "'m', 'M', 'M7', NULL, 'M9', 'grbl'", [&](const Statement& row) {
                 // The reader fills the machine passed in and returns an error separately. The
                 // coolant fields are set even though the dialect then fails, so a caller that
                 // sees an error may hold a partly filled machine.
                 project::Machine m;
                 EXPECT_EQ(project::read_machine_coolant_columns(row, m).error(),
                           CamError::storage("Unknown G-code dialect: grbl"));
                 // The on command decides whether a coolant exists: 'M7' alone gives an empty off
                 // command, while an off command without an on command gives no coolant.
                 EXPECT_EQ(m.mist_coolant, (project::CoolantConfig{"M7", ""}));
                 EXPECT_EQ(m.air_coolant, std::nullopt);
             });
}

TEST(LibraryRows, MachineRows) {
    auto db = schema();
    with_row(db, "machine", "id, name, min_rpm, output_decimals, manufacturer",
             "NULL, 'Router', 5000000000, 9, '  Maker Co '", [&](const Statement& row) {
                 // The same row is read twice because a NULL id gets a fresh UUID on each read, so
                 // the two machines must differ.
                 const auto first = library::machine_from_row(row).value();
                 const auto second = library::machine_from_row(row).value();
                 EXPECT_NE(first.id, second.id);
                 // The oversized rpm of 5000000000 reads as 0 and does not fail the machine, and 9
                 // output decimals are capped at 6.
                 EXPECT_EQ(first.min_rpm, 0);
                 EXPECT_EQ(first.output_decimals, std::optional<uint8_t>(6));
                 EXPECT_EQ(first.manufacturer, "Maker Co");
                 // These four flags were not inserted, so they show what a bare machine row reads
                 // as: spindle and laser power limit on, the two others off.
                 EXPECT_TRUE(first.supports_spindle);
                 EXPECT_TRUE(first.laser_power_limit);
                 EXPECT_FALSE(first.emit_laser_mode_setting);
                 EXPECT_FALSE(first.supports_laser);
             });
    // Only a missing id is replaced by a new one; text that is no UUID fails the row, and the
    // message names the column.
    with_row(db, "machine", "id, name", "'not an id', 'Router'", [&](const Statement& row) {
        const auto bad = library::machine_from_row(row);
        ASSERT_FALSE(bad.has_value());
        EXPECT_TRUE(bad.error().message().starts_with("Bad id in id: ")) << bad.error().message();
    });
}

TEST(LibraryRows, MaterialsAndPresets) {
    auto db = schema();
    const std::string id = Uuid::new_v4().to_string();
    struct Case {
        std::string values;
        std::string error;
    };
    // Categories match by exact case, so 'wood' is refused where 'WOOD' is accepted. A name of
    // nothing but spaces counts as blank.
    const Case cases[] = {
        {fmt::format("'{}', 'Oak', 'WOOD'", id), ""},
        {fmt::format("'{}', 'Oak', 'wood'", id), "Unknown material category: wood"},
        {fmt::format("'{}', '   ', NULL", id), "Bad material: name must not be blank"},
    };
    for (const Case& c : cases) {
        with_row(db, "material", "id, name, category", c.values, [&](const Statement& row) {
            auto material = library::material_from_row(row);
            if (c.error.empty()) {
                EXPECT_EQ(material.value().category, library::MaterialCategory::Wood);
            } else {
                EXPECT_EQ(material.error(), CamError::storage(c.error));
            }
        });
    }
    with_row(db, "material", "id, name", "'nope', 'Oak'", [&](const Statement& row) {
        EXPECT_TRUE(
            library::material_from_row(row).error().message().starts_with("Bad material id: "));
    });

    // Both preset rows below point at this tool. with_row clears just the table it is given, so
    // the tool survives between them; its type 'x' does not matter because no tool row is read
    // here.
    ASSERT_TRUE(db.execute("INSERT INTO tool (id, type, name) VALUES ('" + id + "', 'x', 'T')"));
    with_row(
        db, "tool_preset",
        "id, tool_id, name, material, also_materials, rpm, h_feed_rate, direction",
        fmt::format("'{}', '{}', 'P', 'Plywood', ' MDF ,,Plywood', 18000, 1800, 'CLIMB'",
                    Uuid::new_v4().to_string(), id),
        [&](const Statement& row) {
            const auto preset = library::preset_from_row(row).value();
            // The main material comes first, then the trimmed extra ones; the empty entry and the
            // repeated Plywood are dropped.
            EXPECT_EQ(preset->fields().materials, (std::vector<std::string>{"Plywood", "MDF"}));
            preset->reconcile_feed_with_chipload(2);
            // Chipload is feed / (rpm * flutes): 1800 / (18000 * 2) = 0.05. The flute count is
            // passed in as 2 because it belongs to the tool, not to the preset.
            EXPECT_DOUBLE_EQ(preset->fields().chipload.value(), 0.05);
        });
    with_row(db, "tool_preset", "id, tool_id, name, direction",
             fmt::format("'{}', '{}', 'P', 'climb'", Uuid::new_v4().to_string(), id),
             [&](const Statement& row) {
                 EXPECT_EQ(library::preset_from_row(row).error(),
                           CamError::storage("Unknown cut direction: climb"));
             });
}

TEST(ToolRows, KindsFromTheirColumns) {
    auto db = schema();
    const Uuid id = Uuid::new_v4();
    const auto read = [&](const std::string& columns, const std::string& values) {
        // Starts as an error so that, if with_row stops before its callback, the caller gets "not
        // read" instead of an empty success.
        CamResult<std::shared_ptr<tool::Tool>> out = std::unexpected(CamError::storage("not read"));
        with_row(db, "tool", "id, name, " + columns,
                 fmt::format("'{}', 'T', {}", id.to_string(), values),
                 [&](const Statement& row) { out = library::tool_from_row(row); });
        return out;
    };
    auto vbit = read("type, diameter, v_angle, tip_diameter, height, shank_width, flutes",
                     "'vbit', NULL, 90, 0.2, 5, 6, 2");
    ASSERT_TRUE(vbit.has_value()) << vbit.error().message();
    // The NULL diameter is derived from the cone: tip 0.2 plus 2 * height 5 * tan(90 / 2 degrees)
    // = 0.2 + 10 = 10.2.
    EXPECT_NEAR((*vbit)->as<tool::VBit>()->dims().diameter, 10.2, 1e-12);

    auto tapered = read(
        "type, diameter, tip_diameter, ball_radius, taper_angle, height, "
        "shank_width, flutes",
        "'tapered_ball_endmill', NULL, 0, 0.5, 10, 20, 6, 2");
    ASSERT_TRUE(tapered.has_value()) << tapered.error().message();
    // The tip follows from the ball, 2 * 0.5 = 1.0, and the stored tip_diameter of 0 is not used.
    EXPECT_DOUBLE_EQ((*tapered)->tip_diameter(), 1.0);

    // A drill has no default point angle: this row fails as an invalid argument, and the same
    // dimensions with 118 degrees load.
    auto drill_without_angle =
        read("type, diameter, height, shank_width, flutes", "'drill', 6, 40, 6, 2");
    ASSERT_FALSE(drill_without_angle.has_value());
    EXPECT_EQ(drill_without_angle.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_TRUE(
        read("type, diameter, v_angle, height, shank_width, flutes", "'drill', 6, 118, 40, 6, 2")
            .has_value());

    // Tool types match by exact case, and unlike an unknown entry strategy an unknown type has no
    // fallback.
    EXPECT_EQ(
        read("type, diameter, height, shank_width, flutes", "'Flat_Endmill', 6, 20, 6, 2").error(),
        CamError::storage("Unknown tool type: Flat_Endmill"));

    auto laser = read("type", "'laser'");
    ASSERT_TRUE(laser.has_value()) << laser.error().message();
    // A laser row with none of its own columns filled gives the default spec, so no dimensions are
    // required.
    EXPECT_EQ((*laser)->as<tool::LaserTool>()->spec(), tool::LaserSpec{});

    // The spring_loaded flag brings in an extra rule: the scribe width must be positive, and this
    // row supplies none. The test compares the start of the message, leaving out the value printed
    // after it.
    auto spring =
        read("type, height, spring_loaded, shank_width, v_angle", "'drag_engraver', 2, 1, 3, 90");
    ASSERT_FALSE(spring.has_value());
    EXPECT_TRUE(spring.error().message().starts_with(
        "Spring-loaded drag engraver needs a positive nominalScribeWidth, got: "))
        << spring.error().message();
}

using rid_uri::test_support::TempDir;

// The query must return at least one row and name its column n. A NULL becomes -1, which none of
// the expected counts can match. It also serves to read single integer fields, not just counts.
int64_t count(Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql).value();
    EXPECT_TRUE(stmt.step().value());
    return stmt.integer("n").value().value_or(-1);
}

TEST(LibraryToolLoad, RestoresBrokenShippedPresetsAloneAndDropsBrokenUserPresets) {
    TempDir dir;
    const fs::path path = dir.file("library.db");
    const std::string softwood = "d0000004-0000-0000-0000-000000000001";
    const std::string flat = "d0000003-0000-0000-0000-000000000001";
    const std::string mine = Uuid::new_v4().to_string();
    {
        // The inner scope closes this connection before the library is opened again, so the load
        // below works on damage that is already in the file.
        auto db = library::open_library(path).value();
        // Three kinds of change: a shipped preset loses both values its feed could come from, a
        // shipped material is deleted, and a user preset is added without feeds. The metadata row
        // marks the last one as the user's, so there is no shipped copy to restore it from.
        ASSERT_TRUE(db.execute(
            "UPDATE tool_preset SET h_feed_rate = NULL, chipload = NULL WHERE id = '" + softwood +
            "';"
            "DELETE FROM material WHERE name = 'Plywood';"
            "INSERT INTO tool_preset (id, tool_id, name, rpm) VALUES ('" +
            mine + "', '" + flat +
            "', 'Mine', 12000);"
            "INSERT INTO library_metadata (entity_type, entity_id, origin) VALUES ('preset', '" +
            mine + "', 'user');"));
    }
    auto db = library::open_library(path).value();
    // Taken after the damage, so the count includes both the broken shipped preset and 'Mine'.
    const int64_t presets_before = count(db, "SELECT count(*) AS n FROM tool_preset");
    // The load collects its warnings in this object, so they can be read after the tools are
    // returned.
    library::LibraryLoad load{db, {}};
    const auto tools = library::load_library_tools(load).value();
    ASSERT_EQ(tools.size(), 11u);
    const auto flat_tool = std::find_if(tools.begin(), tools.end(),
                                        [&](const auto& t) { return t->id().to_string() == flat; });
    ASSERT_NE(flat_tool, tools.end());
    EXPECT_EQ((*flat_tool)->machine_ids().size(), 12u);
    std::vector<std::string> names;
    for (const auto& preset : (*flat_tool)->presets()) {
        names.push_back(preset->name());
        if (preset->id().to_string() == softwood) {
            // The restored feed is already in the tools returned by this load; no second load is
            // needed.
            EXPECT_EQ(preset->fields().h_feed_rate, 1500.0);
        }
    }
    EXPECT_EQ(names.size(), 7u);
    // Dropped from the loaded tool only: the unchanged row count below shows that loading does not
    // remove the user's row from the table.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Mine"), 0);
    // The broken presets cost a warning each instead of failing the load. The checks below look at
    // the first, for the user's preset.
    ASSERT_EQ(load.warnings.size(), 2u);
    EXPECT_EQ(load.warnings[0].source, "Preset Mine");
    EXPECT_EQ(load.warnings[0].message, "Vertical (plunge) feed rate is required");

    // Only the broken preset came back: nothing the user deleted returns.
    EXPECT_EQ(count(db, "SELECT count(*) AS n FROM tool_preset"), presets_before);
    EXPECT_EQ(count(db, "SELECT count(*) AS n FROM material WHERE name = 'Plywood'"), 0);
    // The repair must leave the preset unmarked as edited by the user.
    EXPECT_EQ(count(db, "SELECT user_modified AS n FROM library_metadata WHERE entity_id = '" +
                            softwood + "'"),
              0);
    // A second connection shows that the repair was written to the file and not just to the loaded
    // objects. The cast is needed because count reads an integer, and the integer reader refuses a
    // value stored as real.
    auto reopened = library::open_library(path).value();
    EXPECT_EQ(
        count(reopened, "SELECT CAST(h_feed_rate AS INTEGER) AS n FROM tool_preset WHERE id = '" +
                            softwood + "'"),
        1500);
}

// In contrast to a broken preset, a machine link whose id is no UUID stops the whole load with an
// error instead of adding a warning.
TEST(LibraryToolLoad, BadLinkIdsFailTheLoad) {
    auto db = library::open_default_library().value();
    ASSERT_TRUE(
        db.execute("INSERT INTO tool_machine (tool_id, machine_id) VALUES "
                   "('d0000003-0000-0000-0000-000000000001', 'router')"));
    library::LibraryLoad load{db, {}};
    const auto failed = library::load_library_tools(load);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message().starts_with("Bad id in machine_id: "))
        << failed.error().message();
}

}  // namespace
}  // namespace rid_uri::row_readers_test
