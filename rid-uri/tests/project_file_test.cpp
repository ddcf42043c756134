/*
 * Checks how a project file is opened and brought to its final layout by the numbered migrations,
 * working against real SQLite files in temporary directories. Most tests open a file, run a prefix
 * of the migration table to reach an older version, insert rows or damage the history table, then
 * run the whole table and read the result back through small query helpers. The history table is
 * the state that links one run to the next: it decides what is applied, what is compared by
 * checksum and what is reported as unknown. Pinned checksums and a full column list hold the
 * released scripts and the final schema in place, so adding a migration means updating the version
 * counts, the pinned map and the schema list together.
 */
#include "rid_uri/persistence/project_file.hpp"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rid_uri/persistence/migration.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "temp_dir.hpp"

namespace rid_uri::persistence::project_file_test {
namespace {

namespace fs = std::filesystem;

using rid_uri::test_support::TempDir;

// Reads the first row of a query whose result column must be aliased v. An error result ends the
// test through the exception from value(), while a query without rows is recorded as a failure
// showing the SQL. SQL NULL comes back as the word NULL, which is also what quote() prints for it.
std::string one_text(Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql).value();
    EXPECT_TRUE(stmt.step().value()) << sql;
    return stmt.text("v").value().value_or("NULL");
}

// Integer counterpart of one_text with the same alias rule. NULL becomes -999, a number that none
// of the queries here expects, so an unexpected NULL shows up as a mismatch instead of passing for
// 0.
int64_t one_integer(Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql).value();
    EXPECT_TRUE(stmt.step().value()) << sql;
    return stmt.integer("v").value().value_or(-999);
}

// Collects column v of all rows in the order the query yields them, so a caller that compares
// against a list of several rows needs an ORDER BY or a set. No rows gives an empty vector and is
// not a failure.
std::vector<std::string> texts(Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql).value();
    std::vector<std::string> out;
    while (stmt.step().value()) {
        out.push_back(stmt.text("v").value().value_or("NULL"));
    }
    return out;
}

// Counts all rows whatever their success flag or version, so rows inserted by hand are included in
// the numbers the tests expect.
int64_t history_rows(Database& db) {
    return one_integer(db, R"(SELECT count(*) AS v FROM "flyway_schema_history")");
}

// Builds a file at an older version by running just the first part of the migration table. Taking
// a prefix by position equals taking versions 1 to n because the table starts at 1 and has no
// gaps. The returned connection is still open, so a caller that wants to reopen the file has to
// let it go out of scope first.
Database migrated_file(const fs::path& path, size_t versions = 95) {
    auto db = open_project_db(path).value();
    const auto table = project_migrations().first(versions);
    EXPECT_TRUE(run_migrations(db, table).has_value());
    return db;
}

// The final layout, column by column, in table order.
const std::map<std::string, std::vector<std::string>>& final_schema() {
    // Static, so the reference handed out stays valid and the map is built once. The order inside
    // each vector matters, because it is compared with the column order SQLite reports; a column
    // added with ALTER TABLE ADD COLUMN therefore belongs at the end of its list.
    static const std::map<std::string, std::vector<std::string>> schema = {
        {"project",
         {"id",
          "name",
          "material",
          "machine_id",
          "stock_x",
          "stock_y",
          "stock_z",
          "safe_z",
          "clearance",
          "entry_strategy",
          "entry_strategy_ramp_angle",
          "opt_collinear_tolerance",
          "opt_arc_fit_xy_tolerance",
          "opt_arc_fit_z_tolerance",
          "opt_arc_fit_min_arc_length",
          "opt_arc_fit_min_arc_angle",
          "opt_voxel_resolution",
          "notes",
          "opt_cross_operation_ordering",
          "opt_auto_voxel_resolution",
          "z_datum",
          "two_sided_turn",
          "pin1_x",
          "pin1_y",
          "pin2_x",
          "pin2_y",
          "pin_hole_diameter",
          "pin_pitch",
          "work_offset",
          "back_work_offset",
          "opt_skim_lifts",
          "machine_x",
          "machine_y",
          "back_machine_x",
          "back_machine_y",
          "fixtures",
          "located_by",
          "xy_zero_x",
          "xy_zero_y"}},
        {"machine",
         {"id",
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
          "tool_pockets",
          "tool_table",
          "cutter_comp",
          "program_number",
          "collet_diameter",
          "collet_wall_angle",
          "output_decimals",
          "envelope_min_x",
          "envelope_min_y",
          "envelope_min_z",
          "envelope_max_x",
          "envelope_max_y",
          "envelope_max_z",
          "fixtures"}},
        {"tool",
         {"id",
          "type",
          "name",
          "diameter",
          "height",
          "overall_height",
          "shank_width",
          "flutes",
          "v_angle",
          "tip_diameter",
          "ball_radius",
          "taper_angle",
          "spot_size_x",
          "spot_size_y",
          "max_power",
          "cutting_height",
          "manufacturer",
          "model_name",
          "part_number",
          "tool_number",
          "manual_tool_change",
          "spring_loaded",
          "nominal_scribe_width"}},
        {"tool_origin_id", {"tool_id", "origin_id", "sort_order"}},
        {"tool_preset",
         {"id",
          "name",
          "tool_id",
          "material",
          "h_feed_rate",
          "v_feed_rate",
          "depth_of_cut",
          "stepover",
          "chipload",
          "use_chipload_feed",
          "rpm",
          "entry_strategy",
          "entry_strategy_ramp_angle",
          "direction",
          "finish_pass",
          "spring_pass",
          "coolant",
          "laser_mode",
          "power",
          "num_passes",
          "z_step",
          "clear_shoulders",
          "cut_depth_per_pass",
          "min_bridge_x",
          "min_bridge_y",
          "min_bridge_xy",
          "also_materials",
          "lead_type",
          "lead_radius",
          "lead_length",
          "lead_overlap"}},
        {"tool_preset_property", {"preset_id", "name", "value_type", "value_text"}},
        {"uuid_map", {"int_id", "uuid"}},
        {"recovery_statement", {"seq", "sql"}},
        {"recovery_param", {"seq", "idx", "value"}},
        {"flyway_schema_history",
         {"installed_rank", "version", "description", "type", "script", "checksum", "installed_by",
          "installed_on", "execution_time", "success"}},
        {"part", {"id", "name", "sort_order"}},
        {"part_modifier",
         {"part_id", "sort_order", "type", "translate_x", "translate_y", "scale", "rotation",
          "pivot_kind", "pivot_x", "pivot_y", "name", "enabled", "flip_axis", "translate_z"}},
        {"path", {"id", "part_id", "name", "closed", "sort_order"}},
        {"path_segment",
         {"path_id", "sort_order", "type", "start_x", "start_y", "end_x", "end_y", "center_x",
          "center_y"}},
        {"path_attribute", {"path_id", "key", "value", "sort_order"}},
        {"path_modifier",
         {"path_id", "sort_order", "style", "diameter", "cut_side", "fillet_ratio"}},
        {"path_modifier_corner", {"path_id", "modifier_order", "sort_order", "x", "y", "z"}},
        {"path_group", {"id", "part_id", "name", "sort_order", "parent_id"}},
        {"path_group_member", {"group_id", "path_id", "sort_order"}},
        {"waste_area", {"project_id", "area_order", "end_depth", "side"}},
        {"waste_area_path", {"project_id", "area_order", "path_id", "sort_order"}},
        {"keep_out",
         {"project_id", "keep_out_order", "keep_out_id", "name", "shape", "x0", "y0", "x1", "y1",
          "radius", "path_id", "bottom", "top", "margin", "frame"}},
        {"operation",
         {"id",
          "type",
          "name",
          "tool_preset_id",
          "edge_id",
          "enabled",
          "sort_order",
          "entry_point_x",
          "entry_point_y",
          "parent_id",
          "expanded",
          "auto_optimize",
          "start_depth",
          "end_depth",
          "h_feed_rate",
          "v_feed_rate",
          "depth_of_cut",
          "stepover",
          "rpm",
          "direction",
          "op_entry_strategy",
          "op_entry_strategy_ramp_angle",
          "finish_pass",
          "spring_pass",
          "coolant",
          "contour_side",
          "contour_offset",
          "tab_mode",
          "tab_auto_count",
          "tab_width",
          "tab_height",
          "clearing_strategy",
          "clearing_angle",
          "inside_out",
          "micro_retract",
          "chamfer_depth",
          "chamfer_side",
          "tolerance_mode",
          "z_tolerance",
          "max_z_raise",
          "significance_threshold",
          "clearing_order",
          "laser_power",
          "laser_num_passes",
          "laser_z_step",
          "laser_cut_depth_per_pass",
          "drill_peck_depth",
          "selector_predicate",
          "laser_dpmm",
          "laser_dither_method",
          "laser_bidirectional",
          "laser_min_power",
          "laser_max_power",
          "laser_relaxation_iterations",
          "laser_seed",
          "laser_hatch_angle",
          "laser_overscan_distance",
          "flat_bottom",
          "clear_shoulders",
          "laser_line_spacing",
          "surface_scan_along_x",
          "surface_sample_step",
          "surface_translate_z",
          "surface_finish_allowance",
          "surface_steep_angle",
          "surface_scallop",
          "wall_last",
          "pause_message",
          "face",
          "pin_overcut",
          "laser_extra_passes",
          "side",
          "lead_type",
          "lead_radius",
          "lead_length",
          "lead_overlap",
          "entries_in_waste",
          "contour_descent",
          "vcarve_floor_stepover",
          "clear_by_level",
          "laser_speed",
          "laser_fill_pattern",
          "laser_concentric_below",
          "laser_pulse_ms",
          "laser_min_pulse_ms",
          "laser_max_pulse_ms",
          "tab_split_faces"}},
        {"operation_island", {"operation_id", "path_id", "sort_order"}},
        {"operation_tab", {"operation_id", "sort_order", "x", "y", "z"}},
        {"operation_surface_source", {"operation_id", "format", "chord", "data"}},
        {"operation_image", {"operation_id", "data"}},
        {"operation_property", {"operation_id", "name", "value_type", "value_text"}},
    };
    return schema;
}

// The expected number 891568578 is 0x352441C2, the CRC-32 of the three bytes "abc". LF, CRLF, a
// lone CR and a trailing break all lead to the same value, which is what lets a script be checked
// out with other line endings without failing the comparison against the history.
TEST(MigrationChecksum, IsTheCrcOfTheLinesWithoutTheirBreaks) {
    EXPECT_EQ(migration_checksum("abc"), 891568578);
    EXPECT_EQ(migration_checksum("a\nbc"), 891568578);
    EXPECT_EQ(migration_checksum("a\r\nbc\n"), 891568578);
    EXPECT_EQ(migration_checksum("a\rbc\r\n"), 891568578);
    // A leading UTF-8 byte order mark does not count towards the checksum. The literal is split in
    // two because a, b and c are hex digits and would otherwise be read as part of the \xBF
    // escape.
    EXPECT_EQ(migration_checksum("\xEF\xBB\xBF"
                                 "abc"),
              891568578);
    // An empty script has checksum 0, which is a real value and differs from the NULL recorded for
    // a code step.
    EXPECT_EQ(migration_checksum(""), 0);
    // A value above 2^31 reads as negative: "hello" has CRC 0x3610A686.
    EXPECT_EQ(migration_checksum("hello"), 0x3610A686);
    EXPECT_EQ(migration_checksum("The quick brown fox jumps over the lazy dog"),
              static_cast<int32_t>(0x414FA339u));
}

TEST(MigrationDescription, FollowsTheName) {
    // The cases fix the rules: a .sql ending is dropped, text up to the last remaining dot is
    // dropped, text up to the double underscore is dropped, and single underscores turn into
    // spaces. So "db.migration.V15__Migrate_laser_state_to_columns" loses "db.migration." and
    // "V15__" before its underscores are replaced. A name without a double underscore is kept
    // whole.
    const std::pair<const char*, const char*> cases[] = {
        {"V78__add_waste_areas.sql", "add waste areas"},
        {"db.migration.V15__Migrate_laser_state_to_columns", "Migrate laser state to columns"},
        {"V1__initial_schema.sql", "initial schema"},
        {"no_separator", "no separator"},
        {"a.b.c", "c"},
    };
    for (const auto& [name, description] : cases) {
        EXPECT_EQ(migration_description(name), description) << name;
    }
}

// Other tests lean on this shape: they take the first n entries to mean versions 1 to n, and use
// index 11 to reach version 12. The size is asserted first, so a changed table stops here and not
// in the loop.
TEST(ProjectMigrations, TableIsVersionsOneToNinetyFiveWithOneCodeStep) {
    const auto table = project_migrations();
    ASSERT_EQ(table.size(), 95u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].version, i + 1);
        // A migration body holds either SQL text or a function. Version 15 is the one function,
        // which is why it has no pinned checksum and is recorded differently in the history.
        const bool is_code = std::holds_alternative<MigrationCode>(table[i].body);
        EXPECT_EQ(is_code, table[i].version == 15) << table[i].name;
    }
}

// Released scripts never change: every file written before records these.
TEST(ProjectMigrations, ScriptChecksumsArePinned) {
    // Keyed by version and holding signed 32-bit values, as the history stores them. A CRC with
    // its top bit set appears negative: version 1 has -381593306, which is 3913373990 when read as
    // unsigned.
    const std::map<uint32_t, int32_t> pinned = {
        {1, -381593306},   {2, 1548889369},   {3, 2073901692},   {4, 1294671616},
        {5, -1788113653},  {6, 244040048},    {7, -1593442220},  {8, 1060645270},
        {9, 921787325},    {10, 1288974234},  {11, -640083626},  {12, 385323877},
        {13, -1924506343}, {14, 1174830560},  {16, -980211990},  {17, 2107520299},
        {18, -1945031691}, {19, -1673916084}, {20, -118163566},  {21, 2035465907},
        {22, 149251350},   {23, 188972450},   {24, -436839199},  {25, 164256501},
        {26, -1563173801}, {27, -47310230},   {28, 515156503},   {29, 846699341},
        {30, -408505446},  {31, -1198700944}, {32, -892070084},  {33, -669117746},
        {34, 1022051856},  {35, -444995955},  {36, 1449912196},  {37, 1105750160},
        {38, 1416952074},  {39, -1033760776}, {40, 1281456968},  {41, -65385720},
        {42, 633325178},   {43, -1123543518}, {44, -569053914},  {45, 603694289},
        {46, 1856325770},  {47, -814749996},  {48, -713555925},  {49, 21570672},
        {50, 1379708027},  {51, -275683564},  {52, 1150523471},  {53, -1769564874},
        {54, -262259574},  {55, -351767181},  {56, -1041370185}, {57, -1887981255},
        {58, -1118986757}, {59, -1977757431}, {60, -1921767141}, {61, -462596410},
        {62, 490025405},   {63, 1594880628},  {64, 1532986399},  {65, -910954120},
        {66, -1074683758}, {67, -239450718},  {68, 747592812},   {69, 83758657},
        {70, -138888627},  {71, -23074934},   {72, -1830600067}, {73, 137475275},
        {74, -74479535},   {75, 1772401509},  {76, 626163523},   {77, -1785395646},
        {78, 788806284},   {79, -1948815162}, {80, 1903197862},  {81, -1737296401},
        {82, -1106340206}, {83, -841686558},  {84, -1059759434}, {85, -199856547},
        {86, -859570833},  {87, -1449547465}, {88, 29192150},    {89, -266596182},
        {90, 1468375195},  {91, -383346894},  {92, -475669649},  {93, -459326930},
        {94, -1172128789}, {95, -1472314690},
    };
    // 95 versions less the code step. A map built from a list silently drops a repeated key, so
    // this count also catches a version entered twice.
    ASSERT_EQ(pinned.size(), 94u);
    for (const Migration& m : project_migrations()) {
        // get_if yields null for the code step, which has no text to checksum.
        const auto* script = std::get_if<std::string_view>(&m.body);
        if (script == nullptr) {
            continue;
        }
        // Stops with the script's name when a new migration has no pinned value; without it, at()
        // below would throw and hide which one is lacking.
        ASSERT_TRUE(pinned.contains(m.version)) << m.name;
        EXPECT_EQ(migration_checksum(*script), pinned.at(m.version)) << m.name;
    }
}

// Covers the whole life of a new file: opening creates it, the first run fills it, and a second
// connection then inspects what was stored on disk. The inner scope closes the first connection,
// so nothing below depends on its state.
TEST(OpenProjectDb, NewPathGivesAFileWithTheWholeSchema) {
    TempDir dir;
    const fs::path path = dir.file("new.vlrn");
    ASSERT_FALSE(fs::exists(path));
    {
        auto db = open_project_db(path).value();
        EXPECT_TRUE(fs::exists(path));
        // The journal mode is set by opening alone, before any migration has run. WAL is a
        // property stored in the database file, unlike the foreign key setting checked further
        // down.
        EXPECT_EQ(one_text(db, "SELECT journal_mode AS v FROM pragma_journal_mode"), "wal");
        const auto run = run_migrations(db, project_migrations()).value();
        EXPECT_EQ(run.applied.size(), 95u);
        EXPECT_TRUE(run.unknown_versions.empty());
    }

    auto db = open_project_db(path).value();
    // Enforcement of foreign keys belongs to the connection and not to the file, so it has to be
    // read from the reopened one.
    EXPECT_EQ(one_integer(db, "SELECT foreign_keys AS v FROM pragma_foreign_keys"), 0);

    // SQLite creates sqlite_sequence itself once a table uses AUTOINCREMENT, so it appears among
    // the tables although no entry of final_schema describes it.
    std::set<std::string> expected_tables = {"sqlite_sequence"};
    for (const auto& [table, columns] : final_schema()) {
        expected_tables.insert(table);
    }
    // Guards the list itself: a table name entered twice would collapse into one map entry and
    // quietly reduce what is compared.
    ASSERT_EQ(final_schema().size(), 28u);
    const auto tables = texts(db, "SELECT name AS v FROM sqlite_schema WHERE type = 'table'");
    // Compared as sets because the listing has no ORDER BY. Equality works both ways, so a
    // leftover helper table from a migration fails the test just as a missing table does.
    EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()), expected_tables);
    for (const auto& [table, columns] : final_schema()) {
        // Ordering by cid gives the columns in declaration order, so a table rebuilt with its
        // columns shuffled fails even when all the names are present.
        EXPECT_EQ(
            texts(db,
                  fmt::format("SELECT name AS v FROM pragma_table_info('{}') ORDER BY cid", table)),
            columns)
            << table;
    }
    // Indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints have a NULL sql column, so
    // the filter leaves just those created by a CREATE INDEX statement.
    EXPECT_EQ(
        texts(db,
              "SELECT name AS v FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL "
              "ORDER BY name"),
        (std::vector<std::string>{"flyway_schema_history_s_idx", "idx_path_attribute_path_id"}));

    auto rows = db.prepare(R"(SELECT "installed_rank", "version", "description", "type", "script",
                                     "checksum", "installed_by", "success", "installed_on"
                              FROM "flyway_schema_history" ORDER BY "installed_rank")")
                    .value();
    const auto table = project_migrations();
    // Walks the history rows and the migration table in step. This works because a fresh file
    // applies the migrations in table order, which gives rank i + 1 to entry i.
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_TRUE(rows.step().value());
        const Migration& m = table[i];
        EXPECT_EQ(rows.integer("installed_rank").value(), static_cast<int64_t>(i + 1));
        EXPECT_EQ(rows.text("version").value(), fmt::format("{}", m.version));
        EXPECT_EQ(rows.text("description").value(), migration_description(m.name));
        EXPECT_EQ(rows.text("script").value(), std::string(m.name));
        EXPECT_EQ(rows.text("installed_by").value(), "");
        EXPECT_EQ(rows.integer("success").value(), 1);
        // The pattern is date, space, eight characters of hours, minutes and seconds, then exactly
        // three decimals. A NULL turns into an empty string and fails the match.
        EXPECT_THAT(rows.text("installed_on").value().value_or(""),
                    ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\.[0-9]{3}"));
        if (m.version == 15) {
            // A code step is recorded with its own type and a NULL checksum, since there is no
            // script text to compute one from. Later runs therefore have nothing to compare for
            // version 15.
            EXPECT_EQ(rows.text("type").value(), "JDBC");
            EXPECT_EQ(rows.integer("checksum").value(), std::nullopt);
            EXPECT_EQ(rows.text("description").value(), "Migrate laser state to columns");
        } else {
            EXPECT_EQ(rows.text("type").value(), "SQL");
            EXPECT_EQ(rows.integer("checksum").value(),
                      migration_checksum(std::get<std::string_view>(m.body)));
        }
    }
    // The table is used up, so a further row would mean that a migration was recorded twice.
    EXPECT_FALSE(rows.step().value());

    // Running again on an up-to-date file must neither apply anything nor add to the history,
    // because the same call is made on files that are already complete.
    const auto again = run_migrations(db, project_migrations()).value();
    EXPECT_TRUE(again.applied.empty());
    EXPECT_EQ(history_rows(db), 95);
}

// Two altered copies of the migration table are run against a complete file. One differs by a
// single letter and must be refused; the other differs in its line breaks alone and must pass.
TEST(RunMigrations, ChangedScriptFailsAndLineEndingsDoNot) {
    TempDir dir;
    const fs::path path = dir.file("p.vlrn");
    { migrated_file(path); }

    // A list, because its elements stay where they are when more are added. In a vector, growth
    // could move short strings, whose characters live inside the string object, and leave earlier
    // views dangling.
    std::list<std::string> texts_owned;  // the views below point into it
    // A copy of the entries, so the edits below don't reach the table shared with the other tests.
    std::vector<Migration> changed(project_migrations().begin(), project_migrations().end());
    for (Migration& m : changed) {
        if (auto* script = std::get_if<std::string_view>(&m.body); script && m.version == 12) {
            std::string text(*script);
            // Turns the first TEXT into tEXT. SQL keywords ignore case, so the statement means the
            // same, yet one byte differs and so does the checksum: the comparison is on text, not
            // on meaning. The script of version 12 has to contain the word for this to work.
            text[text.find("TEXT")] = 't';
            texts_owned.push_back(std::move(text));
            m.body = std::string_view(texts_owned.back());
        }
    }
    auto db = open_project_db(path).value();
    const auto failed = run_migrations(db, changed);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
              CamError::storage("Migration checksum mismatch for migration version 12"));
    EXPECT_EQ(history_rows(db), 95);

    // Starts again from the unaltered table, because the copy above still carries the edited
    // version 12.
    std::vector<Migration> crlf(project_migrations().begin(), project_migrations().end());
    for (Migration& m : crlf) {
        if (auto* script = std::get_if<std::string_view>(&m.body)) {
            std::string text;
            for (const char c : *script) {
                // Writes a CR ahead of each LF. The checksum leaves both out, so the values still
                // match those recorded from the original text.
                if (c == '\n') {
                    text += '\r';
                }
                text += c;
            }
            texts_owned.push_back(std::move(text));
            m.body = std::string_view(texts_owned.back());
        }
    }
    const auto passed = run_migrations(db, crlf);
    ASSERT_TRUE(passed.has_value()) << passed.error().message();
    EXPECT_TRUE(passed->applied.empty());
}

// Follows one file through a missing last version, a missing version in the middle, and a history
// holding rows this table has no entry for. Each step builds on the rows left by the one before,
// so their order matters.
TEST(RunMigrations, AppliesWhatTheHistoryLacksAndIgnoresWhatItDoesNotKnow) {
    TempDir dir;
    const fs::path path = dir.file("p.vlrn");
    auto db = migrated_file(path, 94);
    EXPECT_EQ(history_rows(db), 94);

    auto run = run_migrations(db, project_migrations()).value();
    // The versions recorded as done are skipped, and the result names just the one that ran.
    EXPECT_EQ(run.applied, std::vector<uint32_t>{95});
    EXPECT_EQ(one_integer(db, R"(SELECT "installed_rank" AS v FROM "flyway_schema_history"
                                 WHERE "version" = '95')"),
              95);

    // Only 93 missing, among ranks up to 95: it runs again at the next rank.
    ASSERT_TRUE(db.execute(R"(DELETE FROM "flyway_schema_history" WHERE "version" = '93')"));
    // The new row gets the highest rank plus one, 95 + 1 = 96, and not its old rank 93. Ranks thus
    // show the order of execution while versions show identity. This relies on version 93 being
    // able to run a second time on a complete schema.
    run = run_migrations(db, project_migrations()).value();
    EXPECT_EQ(run.applied, std::vector<uint32_t>{93});
    EXPECT_EQ(one_integer(db, R"(SELECT "installed_rank" AS v FROM "flyway_schema_history"
                                 WHERE "version" = '93')"),
              96);

    // Rows of a newer program, odd versions and a failed row.
    ASSERT_TRUE(db.execute(R"(
        INSERT INTO "flyway_schema_history" ("installed_rank", "version", "description", "type",
            "script", "checksum", "installed_by", "execution_time", "success")
        VALUES (97, '96', 'later', 'SQL', 'V96__later.sql', 5, '', 0, 1),
               (98, '1.1', 'odd', 'SQL', 'V1_1__odd.sql', 5, '', 0, 1),
               (99, 'abc', 'odd', 'SQL', 'Vabc.sql', 5, '', 0, 1),
               (100, '', 'odd', 'SQL', 'V.sql', 5, '', 0, 1),
               (101, '4294967296', 'odd', 'SQL', 'Vbig.sql', 5, '', 0, 1),
               (102, '+97', 'later', 'SQL', 'V97__later.sql', NULL, '', 0, 1),
               (103, '98', 'failed', 'SQL', 'V98__failed.sql', NULL, '', 0, 0);
        UPDATE "flyway_schema_history" SET "checksum" = NULL WHERE "version" = '12';
    )"));
    // Of the seven added rows, only '96' and '+97' are reported: they parse as unsigned 32-bit
    // numbers, the latter with its plus sign, and are marked successful. '1.1', 'abc' and the
    // empty string are not whole numbers, '4294967296' is one more than the largest 32-bit value,
    // and '98' has success 0. None of them stops the run.
    run = run_migrations(db, project_migrations()).value();
    EXPECT_TRUE(run.applied.empty());
    EXPECT_EQ(run.unknown_versions, (std::vector<uint32_t>{96, 97}));

    // A recorded version without a checksum is not compared: a changed V12
    // passes now.
    std::vector<Migration> changed(project_migrations().begin(), project_migrations().end());
    // Index 11 is version 12, as versions start at 1. The view points at a string literal, which
    // lives as long as the program, so no owner is needed here.
    changed[11].body = std::string_view("ALTER TABLE operation ADD COLUMN something_else TEXT;");
    EXPECT_TRUE(run_migrations(db, changed).has_value());
}

// Deleting the last history row makes the runner believe version 95 is still to be applied, while
// its columns are already in the schema. The repeated script then fails on the existing column.
TEST(RunMigrations, MissingVersionThatCannotRunTwiceFailsAndChangesNothing) {
    TempDir dir;
    auto db = migrated_file(dir.file("p.vlrn"));
    ASSERT_TRUE(db.execute(R"(DELETE FROM "flyway_schema_history" WHERE "version" = '95')"));
    const auto failed = run_migrations(db, project_migrations());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), CamError::Kind::Storage);
    EXPECT_THAT(failed.error().message(), ::testing::HasSubstr("duplicate column name"));
    // 95 rows less the deleted one: the failed attempt leaves no row of its own, not even one
    // marked as failed.
    EXPECT_EQ(history_rows(db), 94);
    // A failed run has to end its transaction; if it stayed open, later writes on this connection
    // would join it and could be lost.
    EXPECT_FALSE(db.in_transaction());
}

// Each case adds one malformed history row to a file at version 10 and expects the run to stop
// with a message naming the column and the reason.
TEST(RunMigrations, RefusesHistoryValuesOfTheWrongStorageClass) {
    // The version and checksum are SQL literals pasted into the INSERT, not bound values, so the
    // way they are written picks the storage class: X'..' makes a blob, 1.5 a real and 'abc' a
    // text.
    struct Case {
        const char* version;
        const char* checksum;
        const char* message;
    };
    // The two large checksums sit just outside the signed 32-bit range: 4294967296 is 2 to the
    // power 32, and -2147483649 is one below the smallest value. SQLite stores both happily as
    // 64-bit integers, so the limit has to be enforced on reading. Column types do not help
    // either, since 1.5 and 'abc' cannot be turned into integers and are kept as they are.
    const Case cases[] = {
        {"X'3132'", "NULL", "Invalid column type Blob at index: 0, name: version"},
        {"'12'", "4294967296", "Integer 4294967296 out of range at index: 1, name: checksum"},
        {"'12'", "-2147483649", "Integer -2147483649 out of range at index: 1, name: checksum"},
        {"'12'", "1.5", "Invalid column type Real at index: 1, name: checksum"},
        {"'12'", "'abc'", "Invalid column type Text at index: 1, name: checksum"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto db = migrated_file(dir.file("p.vlrn"), 10);
        ASSERT_TRUE(db.execute(fmt::format(
            R"(INSERT INTO "flyway_schema_history" ("installed_rank", "version", "description",
                   "type", "script", "checksum", "installed_by", "execution_time", "success")
               VALUES (50, {}, 'x', 'SQL', 'x.sql', {}, '', 0, 1))",
            c.version, c.checksum)));
        const auto failed = run_migrations(db, project_migrations());
        ASSERT_FALSE(failed.has_value()) << c.message;
        EXPECT_EQ(failed.error(), CamError::storage(c.message));
        // Ten applied versions plus the inserted row. The 85 pending migrations were not started,
        // so the values are checked before anything is applied.
        EXPECT_EQ(history_rows(db), 11);
    }
}

TEST(RunMigrations, RefusesAHistoryWhoseVersionsWouldNotStayText) {
    // A history table whose version column is declared with a type of no
    // text affinity (a damaged file's "VAR\xff\xff(50)" reads as NUMERIC)
    // stores the versions a run records as numbers, which the next opening
    // refuses: the file is refused before anything is migrated. A column
    // declared as text or with no type keeps them.
    const std::pair<const char*, bool> declarations[] = {
        {"NUMBER(50)", false}, {"INT", false}, {"DOUBLE", false},
        {"VARCHAR(50)", true}, {"text", true}, {"", true},
    };
    // SQLite derives the affinity from the declared name: NUMBER(50) gives numeric, INT integer
    // and DOUBLE real, so a version written as '1' would come back as 1 or 1.0. Names containing
    // CHAR or TEXT in any case give text affinity, and an empty declaration converts nothing.
    for (const auto& [declared, kept] : declarations) {
        SCOPED_TRACE(declared);
        TempDir dir;
        const fs::path path = dir.file("p.vlrn");
        {
            // Uses the plain open call to lay down a history table by hand before the project code
            // sees the file. The table must be there by then, because open_project_db refuses a
            // database that has tables but no history.
            auto db = Database::open(path).value();
            ASSERT_TRUE(db.execute(fmt::format(
                R"(CREATE TABLE "flyway_schema_history" ("installed_rank" INT NOT NULL PRIMARY KEY,
                       "version" {}, "description" VARCHAR(200) NOT NULL,
                       "type" VARCHAR(20) NOT NULL, "script" VARCHAR(1000) NOT NULL,
                       "checksum" INT, "installed_by" VARCHAR(100) NOT NULL,
                       "installed_on" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
                       "execution_time" INT NOT NULL, "success" BOOLEAN NOT NULL))",
                declared)));
        }
        auto db = open_project_db(path).value();
        const auto run = run_migrations(db, project_migrations());
        if (!kept) {
            ASSERT_FALSE(run.has_value());
            EXPECT_EQ(run.error(),
                      CamError::storage("Invalid column type declared at index: 0, name: version"));
            // The table was empty, so the refusal rests on the declared type alone and comes
            // before the first version is recorded.
            EXPECT_EQ(history_rows(db), 0);
            continue;
        }
        ASSERT_TRUE(run.has_value()) << run.error().message();
        // The second run is the real proof for the accepted declarations: it has to read back the
        // versions written by the first and recognise them all as applied.
        const auto again = run_migrations(db, project_migrations());
        ASSERT_TRUE(again.has_value()) << again.error().message();
        EXPECT_TRUE(again->applied.empty());
    }
}

// A code step that does some work before it reports an error, so that a missing rollback would
// leave a table behind for the test to find.
CamResult<void> create_then_fail(Database& db) {
    if (auto made = db.execute("CREATE TABLE made_by_code (x INTEGER)"); !made) {
        return made;
    }
    return std::unexpected(CamError::invalid_state("code step refused"));
}

// The same table is made here, but the step leaves by an exception. The result of execute is
// dropped on purpose, since the throw below ends the step in either case.
CamResult<void> create_then_throw(Database& db) {
    (void)db.execute("CREATE TABLE made_by_code (x INTEGER)");
    // The runner has to catch this and return an ordinary error. If it let the exception pass, the
    // rollback and the caller's error handling would both depend on unwinding.
    throw std::runtime_error("boom");
}

// Runs a small table of three migrations whose last entry fails in one of three ways, and expects
// the two good ones before it to be undone as well. One run is thus one transaction, not one
// transaction for each migration.
TEST(RunMigrations, AnyFailureRollsTheWholeRunBack) {
    struct Case {
        Migration failing;
        CamError error;
    };
    // An error returned by a step is passed on unchanged, with its own kind. An exception is
    // wrapped in a storage error that names the migration, and an SQL error carries SQLite's own
    // message. In the last script the first statement is valid, so the failure comes after a table
    // has already been made.
    const Case cases[] = {
        {Migration{3, "db.migration.V3__Fail", &create_then_fail},
         CamError::invalid_state("code step refused")},
        {Migration{3, "db.migration.V3__Throw", &create_then_throw},
         CamError::storage("Migration db.migration.V3__Throw failed: boom")},
        {Migration{3, "V3__broken.sql",
                   std::string_view("CREATE TABLE made_by_code (x); SELEC 1;")},
         CamError::storage("near \"SELEC\": syntax error")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto db = open_project_db(dir.file("p.vlrn")).value();
        // Versions 1 and 2 succeed and depend on each other, which gives the rollback both a
        // schema change and a row to undo.
        const Migration table[] = {
            {1, "V1__one.sql", std::string_view("CREATE TABLE one (x INTEGER);")},
            {2, "V2__two.sql", std::string_view("INSERT INTO one VALUES (1);")},
            c.failing,
        };
        const auto failed = run_migrations(db, table);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), c.error);
        EXPECT_FALSE(db.in_transaction());
        // The query itself succeeds, so the history table exists after the failure; just the rows
        // of the run are gone.
        EXPECT_EQ(history_rows(db), 0);
        // SQLite rolls back CREATE TABLE like any other change, so neither the table of version 1
        // nor the one made by the failing step may remain.
        EXPECT_EQ(one_integer(db,
                              "SELECT count(*) AS v FROM sqlite_schema WHERE name IN "
                              "('one', 'made_by_code')"),
                  0);
    }
}

// A foreign database and a file that is no database at all must both be refused, and the foreign
// one must stay as it was. This protects a user who picks the wrong file.
TEST(OpenProjectDb, RefusesOtherDatabasesAndFilesUntouched) {
    TempDir dir;
    const fs::path other = dir.file("other.db");
    {
        auto db = Database::open(other).value();
        ASSERT_TRUE(
            db.execute("CREATE TABLE customers (name TEXT); INSERT INTO customers "
                       "VALUES ('Ada');"));
    }
    const auto refused = open_project_db(other);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error(),
        CamError::storage(other.string() +
                          " is not a project file: it holds tables but no migration history"));
    auto db = Database::open(other).value();
    // The mode is still "delete", SQLite's default. Switching to WAL would be written into the
    // file, so the check for a history table has to come before the mode is changed.
    EXPECT_EQ(one_text(db, "SELECT journal_mode AS v FROM pragma_journal_mode"), "delete");
    // Just the table made above is left, which shows that no history table was added before the
    // refusal.
    EXPECT_EQ(one_integer(db, "SELECT count(*) AS v FROM sqlite_schema"), 1);

    const fs::path text = dir.file("notes.vlrn");
    {
        // The stream is closed at the end of this scope, so the text is on disk before SQLite
        // looks at it. The first bytes are not the SQLite header, and that leads to the error
        // below.
        std::ofstream out(text, std::ios::binary);
        out << "This is not a database at all, just some words that fill a page or so. "
            << std::string(600, 'x');
    }
    const auto not_sqlite = open_project_db(text);
    ASSERT_FALSE(not_sqlite.has_value());
    EXPECT_EQ(not_sqlite.error(), CamError::storage("file is not a database"));
}

// These switches belong to the connection and are not stored in the file, so open_project_db has
// to set them each time it opens one. They limit what SQL kept inside a project file, or run on
// it, can do.
TEST(OpenProjectDb, ConnectionsAreDefensive) {
    TempDir dir;
    auto db = open_project_db(dir.file("p.vlrn")).value();
    const std::pair<int, int> expected[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
    };
    for (const auto& [option, value] : expected) {
        // Starts at -1, so a call that left the variable unwritten would match neither 0 nor 1.
        int current = -1;
        // Passing -1 as the new value asks for the current setting without changing it.
        ASSERT_EQ(sqlite3_db_config(db.handle(), option, -1, &current), SQLITE_OK);
        EXPECT_EQ(current, value) << option;
    }
    // Defensive mode ignores attempts to write the schema table directly.
    ASSERT_TRUE(db.execute("PRAGMA writable_schema = ON"));
    EXPECT_FALSE(db.execute("UPDATE sqlite_schema SET sql = 'x'").has_value());
}

// A file at version 14 with the state text of laser operations.
class LaserStateMigration : public ::testing::Test {
  protected:
    // Version 14 is the last one before the code step, so the operation table still has its
    // state_props column for the tests to fill.
    void SetUp() override { db_.emplace(migrated_file(dir_.file("p.vlrn"), 14)); }

    // Inserts one operation with its state text. The values are bound and not pasted into the SQL,
    // so line breaks, backslashes and quotes arrive exactly as a test wrote them. The assertions
    // end this helper when they fail, not the calling test.
    void add(int id, const char* type, const std::string& state) {
        auto stmt = db_->prepare(
                           "INSERT INTO operation (id, type, name, state_props) "
                           "VALUES (?1, ?2, 'op', ?3)")
                        .value();
        ASSERT_TRUE(stmt.bind_text(1, std::to_string(id)));
        ASSERT_TRUE(stmt.bind_text(2, type));
        ASSERT_TRUE(stmt.bind_text(3, state));
        // Tests that the step succeeded, not that it produced a row: the result object is checked,
        // and an INSERT yields no row.
        ASSERT_TRUE(stmt.step());
    }

    // Applies versions 15 to 95. A test that expects a failure has to call run_migrations itself,
    // because this asserts success.
    void migrate() { ASSERT_TRUE(run_migrations(*db_, project_migrations()).has_value()); }

    // quote() makes the stored type visible: 45 is an integer, 45.0 a real, 'ATKINSON' a text, and
    // NULL is printed as a word. The expected strings therefore check the column type as well as
    // the value.
    std::string column(int id, const char* name) {
        return one_text(
            *db_, fmt::format("SELECT quote({}) AS v FROM operation WHERE id = '{}'", name, id));
    }

    // Declared before db_ so that it is destroyed after it: members go in reverse order, and the
    // connection should be closed before its directory object goes away.
    TempDir dir_;
    std::optional<Database> db_;
};

// Feeds the code step one state text for each rule of the key and value format and checks the
// columns it fills. The rows cover separators, comments, continued lines, number ranges, booleans
// and image data.
TEST_F(LaserStateMigration, MovesEachKindsStateIntoColumns) {
    add(1, "laser_hatch", "power=800\nhatchAngle=45");
    // The backslash at the end of the line continues the value, and the leading blanks of the next
    // line are dropped, so 1 and 0 join to 10. Both "=" with blanks around it and ":" separate key
    // from value, and true is recognised in any case.
    add(2, "laser_raster", "bidirectional=TRUE\ndpmm=1\\\n  0\nminPower = 10\nmaxPower:900");
    // The word yes counts as false, and "QUJD=" has five characters where base64 needs a multiple
    // of four.
    add(3, "laser_raster", "bidirectional=yes\nimage=QUJD=");  // bad length: no image
    add(4, "laser_halftone", "power=300\nditherMethod=ATKINSON\nimage=AAEC/w==");
    // 2147483648 is one more than the largest signed 32-bit integer, so the power falls back to 0
    // and is not cut or wrapped.
    add(5, "laser_halftone", "power=2147483648\n");  // out of range: default
    // The blank after 7 belongs to the value, so it does not parse as an integer and the column
    // gets its default 0. The negative seed is accepted.
    add(6, "laser_stippling", "seed=-12\nrelaxationIterations=7 \n");
    add(7, "laser_stippling", "seed=1.5\ndpmm=-Infinity");
    // A type that is no laser operation is left alone: its power key is ignored and the column
    // stays NULL, where a laser operation would get a number.
    add(8, "pocket", "power=5");
    // Comment lines are skipped, 1e1 is read as 10.0 and +3 as 3. The value nan does parse, but
    // SQLite stores a NaN as NULL, which is why laser_z_step is expected to be NULL and not the
    // default 0.0.
    add(9, "laser_hatch", "# only a comment\nzStep=nan\noverscanDistance=1e1\nnumPasses=+3");
    // The run goes on to version 95, so the values below are what remains after the later
    // migrations too, not just the direct output of the code step.
    migrate();

    // Operation id, column and the quoted value. Keys absent from the text give defaults by
    // column: one pass, 0 for the power and 0.0 for the z step, while a missing dither method
    // stays NULL because no default name is filled in.
    const std::vector<std::tuple<int, const char*, const char*>> expected = {
        {1, "laser_power", "800"},
        {1, "laser_num_passes", "1"},
        {1, "laser_z_step", "0.0"},
        {1, "laser_hatch_angle", "45.0"},
        {1, "laser_overscan_distance", "0.0"},
        {2, "laser_bidirectional", "1"},
        {2, "laser_dpmm", "10.0"},
        {2, "laser_min_power", "10"},
        {2, "laser_max_power", "900"},
        {3, "laser_bidirectional", "0"},
        {4, "laser_power", "300"},
        {4, "laser_dither_method", "'ATKINSON'"},
        {5, "laser_power", "0"},
        {5, "laser_dither_method", "NULL"},
        {5, "laser_bidirectional", "0"},
        {6, "laser_seed", "-12"},
        {6, "laser_relaxation_iterations", "0"},
        {7, "laser_seed", "0"},
        {7, "laser_dpmm", "-Inf"},
        {8, "laser_power", "NULL"},
        {9, "laser_z_step", "NULL"},
        {9, "laser_overscan_distance", "10.0"},
        {9, "laser_num_passes", "3"},
    };
    for (const auto& [id, name, value] : expected) {
        EXPECT_EQ(column(id, name), value) << id << " " << name;
    }
    // Operation 4 alone has a decodable image: "AAEC/w==" becomes the four bytes 00 01 02 FF. The
    // invalid one of operation 3 leaves no row at all, not an empty one.
    EXPECT_EQ(
        texts(*db_, "SELECT quote(operation_id) || ':' || hex(data) AS v FROM operation_image"),
        std::vector<std::string>{"4:000102FF"});
    // The old text column must be gone, otherwise the same settings would exist twice and could
    // drift apart.
    EXPECT_EQ(one_integer(*db_,
                          "SELECT count(*) AS v FROM pragma_table_info('operation') "
                          "WHERE name = 'state_props'"),
              0);
}

// The schema change may not depend on there being anything to convert: a file with an empty
// operation table has to end with the same layout as one full of laser operations.
TEST_F(LaserStateMigration, FileWithoutStateStillGetsTheColumnsAndTheImageTable) {
    migrate();
    EXPECT_EQ(one_integer(*db_,
                          "SELECT count(*) AS v FROM pragma_table_info('operation') "
                          "WHERE name IN ('laser_dpmm', 'laser_dither_method', "
                          "'laser_bidirectional', 'laser_min_power', 'laser_max_power', "
                          "'laser_relaxation_iterations', 'laser_seed', 'laser_hatch_angle', "
                          "'laser_overscan_distance')"),
              9);
    EXPECT_EQ(one_integer(*db_, "SELECT count(*) AS v FROM operation_image"), 0);
}

// A one-byte blob takes the place of the state text. The code step refuses it and does not treat
// it as empty, which would silently replace the settings with defaults.
TEST_F(LaserStateMigration, StateThatIsNotTextFailsTheRun) {
    ASSERT_TRUE(
        db_->execute("INSERT INTO operation (id, type, name, state_props) "
                     "VALUES ('1', 'laser_raster', 'op', X'00')"));
    const auto failed = run_migrations(*db_, project_migrations());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
              CamError::storage("Invalid column type Blob at index: 2, name: state_props"));
    // Still 14 rows: neither the code step nor any later version was recorded, so the file can be
    // tried again from the same point.
    EXPECT_EQ(history_rows(*db_), 14);
}

// Takes a file from the very first version through all the migrations and checks that the data
// moved along: text ids become integers through uuid_map, typed name and value rows become
// columns, and the placement of a part becomes a modifier row.
TEST(ProjectDataMoves, VersionOneFileKeepsItsData) {
    TempDir dir;
    auto db = migrated_file(dir.file("p.vlrn"), 1);
    // The part 'Moved' carries position 5, 7 and scale 2, while 'Still' keeps the defaults, so
    // just one part_modifier row is expected below. That row's text ends in "Transform 1", which
    // is the name Transform followed by the enabled flag 1.
    ASSERT_TRUE(db.execute(R"(
        INSERT INTO machine (id, name) VALUES ('m-uuid', 'Router');
        INSERT INTO project (id, name, machine_id, stock_x, stock_y, stock_z, safe_z, clearance)
            VALUES ('project', 'P', 'm-uuid', 100, 100, 10, 5, 2);
        INSERT INTO tool (id, type, name, diameter, height) VALUES ('t-uuid', 'flat_endmill', 'T', 6, 20);
        INSERT INTO tool (id, type, name, diameter, height) VALUES ('t2-uuid', 'flat_endmill', 'U', 3, 10);
        INSERT INTO tool_number (tool_id, tool_number) VALUES ('t-uuid', 7);
        INSERT INTO tool_preset (id, name, tool_id) VALUES ('tp-uuid', 'Pre', 't-uuid');
        INSERT INTO tool_preset_property VALUES
            ('tp-uuid', 'hFeedRate', 'f64', '1200.5'), ('tp-uuid', 'rpm', 'u32', '18000'),
            ('tp-uuid', 'springPass', 'bool', 'true'), ('tp-uuid', 'useChiploadFeed', 'bool', 'maybe'),
            ('tp-uuid', 'direction', 'enum', 'CLIMB');
        INSERT INTO part (id, name, position_x, position_y, scale) VALUES ('a-uuid', 'Moved', 5, 7, 2);
        INSERT INTO part (id, name) VALUES ('b-uuid', 'Still');
        INSERT INTO path (id, part_id, name, closed) VALUES ('p-uuid', 'a-uuid', 'Edge', 1);
        INSERT INTO operation (id, type, name, tool_preset_id, edge_id)
            VALUES ('o-uuid', 'pocket', 'Pocket', 'tp-uuid', 'p-uuid');
        INSERT INTO operation_property VALUES
            ('o-uuid', 'startDepth', 'f64', '-1.5'), ('o-uuid', 'side', 'enum', 'INSIDE'),
            ('o-uuid', 'offset', 'f64', '0.25');
    )"));
    ASSERT_TRUE(run_migrations(db, project_migrations()).has_value());

    // Looks up the integer given to an old id, so the checks do not depend on the order in which
    // ids are handed out. An id that was not mapped yields no row and is recorded as a failure.
    const auto id_of = [&](const char* uuid) {
        return one_integer(db,
                           fmt::format("SELECT int_id AS v FROM uuid_map WHERE uuid = '{}'", uuid));
    };
    EXPECT_EQ(id_of("m-uuid"), 1);
    // References have to be rewritten with the same mapping as the rows they point to, otherwise
    // the project would lose its machine. The project's own id is an exception and keeps its fixed
    // text.
    EXPECT_EQ(one_text(db, "SELECT machine_id AS v FROM project"), std::to_string(id_of("m-uuid")));
    EXPECT_EQ(one_text(db, "SELECT id AS v FROM project"), "project");
    EXPECT_EQ(one_text(db, "SELECT tool_id AS v FROM tool_preset"),
              std::to_string(id_of("t-uuid")));

    // The stored texts are converted to real types: '1200.5' to a real, '18000' to an integer and
    // 'true' to 1. The boolean 'maybe' cannot be converted and becomes NULL, the same as the
    // chipload that was not present at all.
    EXPECT_EQ(texts(db,
                    "SELECT quote(h_feed_rate) || ' ' || quote(rpm) || ' ' || "
                    "quote(spring_pass) || ' ' || quote(use_chipload_feed) || ' ' || "
                    "quote(direction) || ' ' || quote(chipload) AS v FROM tool_preset"),
              std::vector<std::string>{"1200.5 18000 1 NULL 'CLIMB' NULL"});
    // Two of the properties change their names on the way: side ends up in contour_side and offset
    // in contour_offset. The preset and path references are expected as mapped integers.
    EXPECT_EQ(texts(db,
                    "SELECT quote(start_depth) || ' ' || quote(contour_side) || ' ' || "
                    "quote(contour_offset) || ' ' || tool_preset_id || ' ' || edge_id AS v "
                    "FROM operation"),
              std::vector<std::string>{
                  fmt::format("-1.5 'INSIDE' 0.25 {} {}", id_of("tp-uuid"), id_of("p-uuid"))});
    // The number 7 moves from its own table into the tool row. Tool U had no entry there and gets
    // 0, not NULL; a NULL would turn the whole concatenated string into NULL.
    EXPECT_EQ(texts(db,
                    "SELECT name || ':' || tool_number || ':' || manual_tool_change AS v "
                    "FROM tool ORDER BY name"),
              (std::vector<std::string>{"T:7:0", "U:0:0"}));

    // The placement moved into one transform layer; the identity part has none.
    EXPECT_EQ(texts(db,
                    "SELECT part_id || ' ' || sort_order || ' ' || type || ' ' || "
                    "translate_x || ' ' || translate_y || ' ' || scale || ' ' || rotation || "
                    "' ' || pivot_kind || ' ' || pivot_x || ' ' || pivot_y || ' ' || name || "
                    "' ' || enabled AS v FROM part_modifier"),
              std::vector<std::string>{fmt::format("{} 0 transform 5.0 7.0 2.0 0.0 CUSTOM 0.0 0.0 "
                                                   "Transform 1",
                                                   id_of("a-uuid"))});
}

// The flag becomes a name: 1 gives INSIDE_OUT and 0 gives OUTSIDE_IN. NULL stays NULL, so an
// operation that left the choice open is not given one, and the old column keeps its value beside
// the new one.
TEST(ProjectDataMoves, ClearingOrderComesFromInsideOut) {
    TempDir dir;
    auto db = migrated_file(dir.file("p.vlrn"), 6);
    ASSERT_TRUE(db.execute(R"(
        INSERT INTO operation (id, type, name, inside_out) VALUES
            ('1', 'pocket', 'a', 1), ('2', 'pocket', 'b', 0), ('3', 'pocket', 'c', NULL);
    )"));
    ASSERT_TRUE(run_migrations(db, project_migrations()).has_value());
    EXPECT_EQ(texts(db,
                    "SELECT quote(clearing_order) || ' ' || quote(inside_out) AS v "
                    "FROM operation ORDER BY id"),
              (std::vector<std::string>{"'INSIDE_OUT' 1", "'OUTSIDE_IN' 0", "NULL NULL"}));
}

// A dogbone set on a whole part is handed down to its paths, and the part-level row is then
// removed.
TEST(ProjectDataMoves, PartLevelDogbonesBecomePerPathOnes) {
    TempDir dir;
    auto db = migrated_file(dir.file("p.vlrn"), 28);
    // Each row tests one condition. Path 10 is closed and takes over the diameter 6, path 11 is
    // open and gets nothing, and path 12 already has a dogbone of its own and keeps its diameter
    // 3. Path 20 is closed, but the dogbone of its part is disabled, so it gets none either.
    ASSERT_TRUE(db.execute(R"(
        INSERT INTO part (id, name) VALUES ('1', 'A'), ('2', 'B');
        INSERT INTO path (id, part_id, closed, sort_order) VALUES
            ('10', '1', 1, 0), ('11', '1', 0, 1), ('12', '1', 1, 2), ('20', '2', 1, 0);
        INSERT INTO path_modifier (path_id, style, diameter) VALUES (12, 'SHORT_WALL', 3);
        INSERT INTO part_modifier (part_id, sort_order, type, name, enabled, diameter, dogbone_style)
            VALUES (1, 0, 'dogbone', 'Dogbone', 1, 6, 'CORNER'),
                   (2, 0, 'dogbone', 'Dogbone', 0, 6, 'CORNER'),
                   (2, 1, 'flip', 'Flip', 1, NULL, NULL);
    )"));
    ASSERT_TRUE(run_migrations(db, project_migrations()).has_value());
    // CORNER became LONG_WALL (V35); the stack key and defaults came with V38.
    EXPECT_EQ(texts(db,
                    "SELECT path_id || ' ' || sort_order || ' ' || style || ' ' || diameter "
                    "|| ' ' || cut_side || ' ' || fillet_ratio AS v FROM path_modifier "
                    "ORDER BY path_id"),
              (std::vector<std::string>{"10 0 LONG_WALL 6.0 INSIDE 0.125",
                                        "12 0 SHORT_WALL 3.0 INSIDE 0.125"}));
    // Both dogbone rows are gone, the disabled one included, while the flip of the second part is
    // kept.
    EXPECT_EQ(texts(db, "SELECT part_id || ' ' || type AS v FROM part_modifier"),
              std::vector<std::string>{"2 flip"});
}

// Starts at version 36 and follows three rewrites of the operation tree: hatches turn into laser
// fills, selectors disappear into the operations they fed, and surface rasters become surface
// finishes. Rows in the side tables have to follow the operations that are removed.
TEST(ProjectDataMoves, HatchesSelectorsAndSurfaceRastersAreRewritten) {
    TempDir dir;
    auto db = migrated_file(dir.file("p.vlrn"), 36);
    // Operation 1 is a selector around a hatch, 5 is a selector around a pocket inside a group,
    // and 7 is a selector with no child. Operation 3 is a hatch without a selector. The side
    // tables hold rows both for operations that survive and for ones that do not.
    ASSERT_TRUE(db.execute(R"(
        INSERT INTO operation (id, type, name, sort_order, parent_id, tool_preset_id,
                               laser_power, laser_num_passes, laser_z_step, laser_hatch_angle,
                               laser_overscan_distance, selector_predicate) VALUES
            ('1', 'selector', 'Hatch selector', 4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'ni:a*'),
            ('2', 'laser_hatch', 'Hatch', 0, '1', '9', 500, 2, 0.5, 30, 1.5, NULL),
            ('3', 'laser_hatch', 'Lone hatch', 5, NULL, NULL, 100, 1, 0, 0, 0, NULL),
            ('4', 'group', 'Group', 6, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
            ('5', 'selector', 'Pocket selector', 2, '4', NULL, NULL, NULL, NULL, NULL, NULL,
             'inc:role=copper'),
            ('6', 'pocket', 'Template', 0, '5', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
            ('7', 'selector', 'Empty selector', 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'x'),
            ('8', 'surface_raster', 'Raster', 7, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
        INSERT INTO operation_island (operation_id, path_id) VALUES ('2', '40'), ('6', '41');
        INSERT INTO operation_tab (operation_id, sort_order, x, y, z) VALUES (2, 0, 1, 1, 0),
            (5, 0, 2, 2, 0);
        INSERT INTO operation_image (operation_id, data) VALUES (2, X'01'), (7, X'02');
        INSERT INTO operation_property VALUES ('5', 'k', 't', 'v'), ('6', 'k', 't', 'v');
    )"));
    ASSERT_TRUE(run_migrations(db, project_migrations()).has_value());

    // Selector 1 keeps its id, order 4 and predicate, and takes preset 9 and the laser values from
    // its child 2, which vanishes. For the pocket it is the other way round: 6 survives and takes
    // over parent 4, order 2 and the predicate of selector 5. The childless 7 is dropped, and 8
    // gets the steep angle 90.0.
    EXPECT_EQ(texts(db,
                    "SELECT id || ' ' || type || ' ' || quote(parent_id) || ' ' || sort_order "
                    "|| ' ' || quote(tool_preset_id) || ' ' || quote(laser_power) || ' ' || "
                    "quote(laser_num_passes) || ' ' || quote(laser_z_step) || ' ' || "
                    "quote(laser_hatch_angle) || ' ' || quote(laser_overscan_distance) || ' ' "
                    "|| quote(selector_predicate) || ' ' || quote(surface_steep_angle) AS v "
                    "FROM operation ORDER BY id"),
              (std::vector<std::string>{
                  "1 laser_fill NULL 4 '9' 500 2 0.5 30.0 1.5 'ni:a*' NULL",
                  "3 laser_fill NULL 5 NULL 100 1 0.0 0.0 0.0 NULL NULL",
                  "4 group NULL 6 NULL NULL NULL NULL NULL NULL NULL NULL",
                  "6 pocket '4' 2 NULL NULL NULL NULL NULL NULL 'inc:role=copper' NULL",
                  "8 surface_finish NULL 7 NULL NULL NULL NULL NULL NULL NULL 90.0",
              }));
    // The island of the absorbed hatch 2 is gone and that of pocket 6 remains, so rows are removed
    // by owner and the table is not simply emptied.
    EXPECT_EQ(texts(db, "SELECT operation_id AS v FROM operation_island"),
              std::vector<std::string>{"6"});
    // The tabs belonged to operations 2 and 5 and the images to 2 and 7. All three were removed,
    // so nothing may be left that refers to them.
    EXPECT_EQ(one_integer(db, "SELECT count(*) AS v FROM operation_tab"), 0);
    EXPECT_EQ(one_integer(db, "SELECT count(*) AS v FROM operation_image"), 0);
    // The property of selector 5 is dropped and not carried over to pocket 6, which keeps its own
    // row.
    EXPECT_EQ(texts(db, "SELECT operation_id AS v FROM operation_property"),
              std::vector<std::string>{"6"});
}

}  // namespace
}  // namespace rid_uri::persistence::project_file_test
