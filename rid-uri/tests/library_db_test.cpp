/*
 * Builds library databases in memory or in a temporary folder, changes them with plain SQL or the
 * library's own calls, and reads the tables back. Tests about restarts open a file several times
 * with open_library, each handle closed by its block; tests about seed order start from
 * empty_library and call apply_sections in ranges, so that user edits can fall between two
 * sections; the others start from open_default_library. Results are mostly read through text_of
 * and count_of, which go straight to the rows and so do not depend on the calls under test.
 * Shipped rows are addressed by the fixed ids of seed_id.
 */
#include "rid_uri/library/library_db.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/seed_sections.hpp"
#include "rid_uri/check/missing_values.hpp"
#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/reset.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/library/seed.hpp"
#include "rid_uri/persistence/migration.hpp"
#include "rid_uri/tool/tool.hpp"
#include "temp_dir.hpp"

namespace rid_uri::library::library_db_test {
namespace {

namespace fs = std::filesystem;
using persistence::Statement;

using rid_uri::test_support::TempDir;

// The table number is one decimal digit and the serial twelve hex digits, so seed_id(4, 0x1a)
// gives d0000004-0000-0000-0000-00000000001a. The tests use 1 for materials, 2 for machines, 3 for
// tools and 4 for presets. A table number above 9 would make the first group nine characters long,
// which is no UUID. The zero padding makes ORDER BY id follow the serial.
std::string seed_id(int table, int serial) {
    return fmt::format("d000000{}-0000-0000-0000-{:012x}", table, serial);
}
Uuid seed_uuid(int table, int serial) {
    return Uuid::parse(seed_id(table, serial)).value();
}

// The query's column "v" of its first row, as text.
std::string text_of(Database& db, const std::string& sql) {
    // The query becomes a subselect, so it must name its column v and carry no closing semicolon.
    // The cast gives numbers as SQLite prints them: a REAL 1500 reads "1500.0", an INTEGER 18000
    // reads "18000". A missing row and a NULL give two different texts, so a failed comparison
    // tells which it was.
    auto stmt = db.prepare("SELECT CAST(v AS TEXT) AS v FROM (" + sql + ")").value();
    if (!stmt.step().value()) {
        return "<no row>";
    }
    return stmt.text("v").value().value_or("NULL");
}

// The table and the condition are pasted in as SQL, so a condition may hold subselects. The
// default "1" is true for each row and counts the whole table.
int64_t count_of(Database& db, const std::string& table, const std::string& where = "1") {
    auto stmt =
        db.prepare(fmt::format("SELECT count(*) AS v FROM {} WHERE {}", table, where)).value();
    // EXPECT and not ASSERT: gtest's ASSERT macros leave the function with a bare return, which
    // does not compile in a function that returns a value.
    EXPECT_TRUE(stmt.step().value());
    return stmt.integer("v").value().value_or(-1);
}

// A migrated library without seed data, foreign keys on as at start-up.
Database empty_library() {
    auto db = Database::open_in_memory().value();
    EXPECT_TRUE(persistence::run_migrations(db, library_migrations()).has_value());
    EXPECT_TRUE(persistence::set_foreign_keys(db, true).has_value());
    return db;
}

// Sections are numbered from 1 and both ends are included, so section n sits at index n - 1:
// apply_sections(db, 20, 20) runs just the entry at index 19. A failing section ends this helper
// only; the calling test goes on, with the failure recorded.
void apply_sections(Database& db, int first, int last) {
    for (int n = first; n <= last; ++n) {
        const auto applied = apply_seed_section(db, seed_sections()[static_cast<size_t>(n - 1)]);
        ASSERT_TRUE(applied.has_value()) << "section " << n << ": " << applied.error().message();
    }
}

// Released scripts never change: every library written before records these.
TEST(LibraryDb, MigrationChecksumsArePinned) {
    const std::map<uint32_t, int32_t> pinned = {
        {1, 1769048768},   {2, 1855167021},   {3, -1924506343},  {4, 557499527},
        {5, 669030999},    {6, 1281456968},   {7, 1150523471},   {8, -1769564874},
        {9, 2128820376},   {10, -1118986757}, {11, -1346601817}, {12, -1977757431},
        {13, 983734543},   {14, -462596410},  {15, 490025405},   {16, 1594880628},
        {17, -95125536},   {18, -910954120},  {19, 747592812},   {20, 1913975515},
        {21, 83758657},    {22, -23074934},   {23, -84071422},   {24, 137475275},
        {25, -74479535},   {26, -1602377966}, {27, 1851409720},  {28, -1785395646},
        {29, -1948815162}, {30, -1527268815}, {31, -982292913},
    };
    const auto table = library_migrations();
    // A new migration needs a new pinned entry, a higher count here and a higher
    // flyway_schema_history count in FreshLibraryHoldsTheShippedRows. The ASSERT stops the test
    // early when the count is off.
    ASSERT_EQ(table.size(), 31u);
    for (size_t i = 0; i < table.size(); ++i) {
        // Versions run from 1 without a gap, so index 0 holds version 1 and index 30 version 31.
        // The lookup in the pinned map relies on it: at() throws for a version that is not listed.
        EXPECT_EQ(table[i].version, i + 1);
        const auto* script = std::get_if<std::string_view>(&table[i].body);
        // A migration's body is a variant; only one held as script text can be given to the
        // checksum, so any other kind fails here before the pointer is used.
        ASSERT_NE(script, nullptr) << table[i].name;
        EXPECT_EQ(persistence::migration_checksum(*script), pinned.at(table[i].version))
            << table[i].name;
    }
}

TEST(LibraryDb, FreshLibraryHoldsTheShippedRows) {
    TempDir dir;
    const fs::path path = dir.file("library.db");
    { open_library(path).value(); }
    ASSERT_TRUE(fs::exists(path));
    // The first handle is gone at the end of its block, so these counts come from the file. They
    // also show that opening a filled library again adds no row twice.
    auto db = open_library(path).value();

    EXPECT_EQ(count_of(db, "material"), 14);
    EXPECT_EQ(count_of(db, "machine"), 14);
    EXPECT_EQ(count_of(db, "machine_enabled"), 0);
    EXPECT_EQ(count_of(db, "tool"), 11);
    EXPECT_EQ(count_of(db, "tool_preset"), 39);
    // Ten cutting tools with twelve machines each and the laser with its one machine: 10 * 12 + 1
    // = 121. The links per tool are spelled out in TellingRowsAreAsShipped.
    EXPECT_EQ(count_of(db, "tool_machine"), 121);
    EXPECT_EQ(count_of(db, "fixture"), 3);
    EXPECT_EQ(count_of(db, "flyway_schema_history"), 31);
    EXPECT_EQ(text_of(db,
                      "SELECT value AS v FROM library_version WHERE key = "
                      "'defaults_version'"),
              "28");
    EXPECT_EQ(count_of(db, "library_version", "key = 'default_machine'"), 0);
    EXPECT_EQ(get_default_machine(db).value(), std::nullopt);
    // Every shipped entity has its record; fixtures have none.
    EXPECT_EQ(count_of(db, "library_metadata"), 14 + 14 + 11 + 39);
    // A fresh library must have no record that claims a user's hand, since such a mark would keep
    // later seed sections and resets from treating the row as shipped.
    EXPECT_EQ(count_of(db, "library_metadata", "origin <> 'default' OR user_modified <> 0"), 0);
    EXPECT_EQ(text_of(db,
                      "SELECT group_concat(name, '|') AS v FROM (SELECT name FROM tool "
                      "ORDER BY id)"),
              "1/4\" 2-Flute Flat|1/8\" 2-Flute Flat|Creality Falcon A1 (10W)|"
              "1/8\" Carbide Drill|1/4\" Carbide Drill|60° V-Bit (1/4\" shank)|"
              "90° V-Bit (1/4\" shank)|60° V-Bit (1/8\" shank)|90° V-Bit (1/8\" shank)|"
              "1/4\" Ball Nose|1/8\" Ball Nose");
    EXPECT_EQ(text_of(db, "SELECT foreign_keys AS v FROM pragma_foreign_keys"), "1");

    // A second start-up applies nothing: a deleted shipped row stays deleted.
    ASSERT_TRUE(db.execute(fmt::format("DELETE FROM material WHERE id = '{}'", seed_id(1, 1))));
    { auto again = open_library(path).value(); }
    auto reopened = open_library(path).value();
    EXPECT_EQ(count_of(reopened, "material"), 13);
}

// Each case folds many columns of a row into one text, so a single comparison covers them
// together. In SQL, joining with a NULL gives NULL for the whole text, so columns that may be
// empty go through coalesce and show as "-". A NULL in a column without coalesce turns the result
// into "NULL" and fails the case.
TEST(LibraryDb, TellingRowsAreAsShipped) {
    auto db = open_default_library().value();
    struct Case {
        std::string sql;
        std::string expected;
    };
    // The four switches stand side by side without a separator, in the order spindle_control,
    // supports_tool_change, supports_spindle, supports_laser. "1010" for the default router thus
    // means spindle control and a spindle, but no tool change and no laser; "0001" for the Falcon
    // means a laser alone.
    const std::string machine_cols =
        "coalesce(manufacturer, '-') || '|' || coalesce(gcode_dialect, '-') || "
        "'|' || "
        "work_area_x || 'x' || work_area_y || 'x' || work_area_z || '|' || "
        "min_rpm || '-' || "
        "max_rpm || '|' || max_feed_rate || '/' || max_cutting_rate || '|' || "
        "spindle_control || "
        "supports_tool_change || supports_spindle || supports_laser || '|' || "
        "x_acceleration || "
        "',' || y_acceleration || ',' || z_acceleration || '|' || "
        "coalesce(accuracy_mm, '-') || "
        "'|' || coalesce(mist_coolant_on_command, '-') || '/' || "
        "coalesce(mist_coolant_off_command, '-') || ';' || "
        "coalesce(air_coolant_on_command, '-') "
        "|| '/' || coalesce(air_coolant_off_command, '-') || '|' || spin_up_time "
        "|| '|' || "
        "coalesce(tool_pockets, '-')";
    const auto machine = [&](const char* name) {
        return fmt::format("SELECT {} AS v FROM machine WHERE name = '{}'", machine_cols, name);
    };
    // The last group holds the laser columns: "CUT 1000 1 0.0" is mode, power, passes and z step.
    // A preset for a rotary tool leaves them empty and ends in "- - - -".
    const std::string preset_cols =
        "coalesce(material, '-') || '|' || coalesce(h_feed_rate, '-') || '/' || "
        "coalesce(v_feed_rate, '-') || '|' || coalesce(depth_of_cut, '-') || '|' "
        "|| "
        "coalesce(stepover, '-') || '|' || coalesce(rpm, '-') || '|' || "
        "coalesce(entry_strategy, '-') || ' ' || "
        "coalesce(entry_strategy_ramp_angle, '-') || '|' "
        "|| coalesce(direction, '-') || '|' || coalesce(coolant, '-') || '|' || "
        "coalesce(laser_mode, '-') || ' ' || coalesce(power, '-') || ' ' || "
        "coalesce(num_passes, '-') || ' ' || coalesce(z_step, '-')";
    // The preset is found by its name and its tool's name together, so a preset of the same name
    // under another tool cannot answer. Names go between single quotes unescaped: the inch mark in
    // 1/4" does no harm, but an apostrophe would end the literal.
    const auto preset = [&](const char* name, const char* tool) {
        return fmt::format(
            "SELECT {} AS v FROM tool_preset WHERE name = '{}' AND tool_id = "
            "(SELECT id FROM tool WHERE name = '{}')",
            preset_cols, name, tool);
    };
    // The expected texts pin the storage class along with the value: feeds and sizes are REAL and
    // carry a decimal point, while rpm and tool pockets are INTEGER and do not. Writing 3000 for
    // 3000.0 in a seed script can therefore show up here if the column keeps it as an integer.
    const Case cases[] = {
        {machine("Default CNC Router"),
         "-|GRBL|300.0x300.0x100.0|10000-30000|5000.0/"
         "3000.0|1010|0.0,0.0,0.0|-|M7/M9;-/-|2.0|-"},
        {machine("Sienci LongMill MK2.5 (48x30)"),
         "Sienci "
         "Labs|GRBL|1270.0x863.6x124.5|10000-30000|4000.0/"
         "3000.0|0011|750.0,750.0,500.0|"
         "0.05|M7/M9;M8/M9|2.0|-"},
        {machine("Creality Falcon A1 (10W)"),
         "Creality|GRBL|381.0x305.0x0.0|0-0|36000.0/"
         "36000.0|0001|1000.0,1000.0,500.0|0.01|-/-;"
         "M8/M9|0.0|-"},
        {machine("Sienci AltMill (4x4)"),
         "Sienci "
         "Labs|GRBLHAL|1265.0x1251.0x174.0|0-20000|10000.0/"
         "10000.0|0011|5000.0,5000.0,"
         "5000.0|-|M7/M9;M8/M9|2.0|-"},
        {machine("Sienci LongMill MK3 (48x30)"),
         "Sienci "
         "Labs|GRBLHAL|1244.6x812.8x129.54|10000-30000|6000.0/"
         "3000.0|0011|750.0,750.0,"
         "500.0|0.05|M7/M9;M8/M9|2.0|-"},
        {machine("Haas VF-4"),
         "Haas "
         "Automation|HAAS|1270.0x508.0x635.0|0-7500|18034."
         "0/12700.0|1110|0.0,0.0,0.0|-|-/-;"
         "-/-|2.0|20"},
        {"SELECT type || '|' || diameter || '|' || height || '|' || "
         "overall_height || '|' || "
         "shank_width || '|' || flutes || '|' || coalesce(v_angle, '-') AS v "
         "FROM tool WHERE name "
         "= '1/4\" 2-Flute Flat'",
         "flat_endmill|6.35|25.4|25.4|6.35|2|-"},
        {"SELECT type || '|' || diameter || '|' || height || '|' || "
         "overall_height || '|' || "
         "shank_width || '|' || flutes || '|' || v_angle AS v FROM tool WHERE "
         "name = '1/4\" "
         "Carbide Drill'",
         "drill|6.35|44.45|88.9|6.35|2|135.0"},
        {"SELECT type || '|' || coalesce(diameter, '-') || '|' || spot_size_x || "
         "'x' || "
         "spot_size_y || '|' || max_power || '|' || model_name || '|' || "
         "manufacturer AS v FROM "
         "tool WHERE name = 'Creality Falcon A1 (10W)'",
         "laser|-|0.06x0.08|1000|Falcon A1 10W|Creality"},
        {preset("Softwood", "1/4\" 2-Flute Flat"),
         "Softwood|1500.0/500.0|3.0|0.45|18000|helix 3.0|CLIMB|-|- - - -"},
        {preset("Mild Steel", "1/4\" 2-Flute Flat"),
         "Mild Steel|761.8/380.9|1.5875|0.25|10000|ramp 2.0|CLIMB|STREAM|- - - -"},
        {preset("Stainless Steel", "1/4\" Carbide Drill"),
         "Stainless Steel|1015.7/1015.7|-|-|10000|- -|-|STREAM|- - - -"},
        {preset("2mm Basswood \u2014 Cut (estimate)", "Creality Falcon A1 (10W)"),
         "Hardwood|350.0/-|-|-|-|- -|-|-|CUT 1000 1 0.0"},
        {"SELECT group_concat(name, '|') AS v FROM (SELECT name FROM material "
         "ORDER BY id)",
         "Softwood|Hardwood|Plywood|MDF|Acrylic|HDPE|Aluminum|Brass|Carbon "
         "Fiber|Foam Board|"
         "Aluminum 6061|Aluminum 7075|Mild Steel|Stainless Steel"},
        {"SELECT group_concat(c, '|') AS v FROM (SELECT count(*) || ' ' || "
         "t.name AS c FROM "
         "tool_machine AS l JOIN tool AS t ON t.id = l.tool_id GROUP BY t.id "
         "ORDER BY t.id)",
         "12 1/4\" 2-Flute Flat|12 1/8\" 2-Flute Flat|1 Creality Falcon A1 (10W)|"
         "12 1/8\" Carbide Drill|12 1/4\" Carbide Drill|12 60° V-Bit (1/4\" shank)|"
         "12 90° V-Bit (1/4\" shank)|12 60° V-Bit (1/8\" shank)|12 90° V-Bit (1/8\" shank)|"
         "12 1/4\" Ball Nose|12 1/8\" Ball Nose"},
        {"SELECT group_concat(m.name, '|') AS v FROM tool_machine AS l JOIN "
         "machine AS m ON m.id "
         "= l.machine_id WHERE l.tool_id = '" +
             seed_id(3, 0xb) + "'",
         "Default CNC Router|Sienci LongMill MK2.5 (48x30)|Sienci LongMill MK2.5 (12x30)|"
         "Sienci LongMill MK2.5 (30x30)|Sienci AltMill (4x4)|Sienci AltMill (4x2)|"
         "Sienci LongMill MK1 (12x30)|Sienci LongMill MK1 (30x30)|Sienci LongMill MK1 (48x30)|"
         "Sienci LongMill MK3 (30x30)|Sienci LongMill MK3 (48x30)|Generic LinuxCNC Router"},
        {"SELECT group_concat(name, '|') AS v FROM (SELECT name FROM fixture "
         "ORDER BY id)",
         "Toe clamp|Step clamp|100 mm vise"},
        {"SELECT count(*) AS v FROM machine WHERE spin_up_time <> 2.0", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of(db, c.sql), c.expected) << c.sql;
    }
    const std::string vise =
        text_of(db, "SELECT definition AS v FROM fixture WHERE name = '100 mm vise'");
    // The definition is one stored text, and these fragments are looked for anywhere in it. Their
    // order, and which jaw a box belongs to, is not checked, so the layout of the text may change
    // without failing this test.
    for (const char* part : {"kind = \"VISE\"", "margin = 2.0", "jawOpening = 50.0",
                             "min = [0.0, -25.0]", "max = [100.0, 0.0]", "min = [0.0, 0.0]",
                             "max = [100.0, 25.0]", "top = 15.0", "movingJaw = true"}) {
        EXPECT_NE(vise.find(part), std::string::npos) << part;
    }
}

// Three starts on one file, with the stored version changed between them. The version is the
// number of the last section applied. A value with blanks round it, ' 24 ', still counts as 24;
// one that is no number counts as nothing applied yet.
TEST(LibrarySeed, StartUpAppliesOnlyTheSectionsAfterTheStoredVersion) {
    TempDir dir;
    const fs::path path = dir.file("library.db");
    {
        auto db = open_library(path).value();
        // At 24, only 25 (the fixtures) and those after run: the deleted metal stays
        // gone.
        ASSERT_TRUE(
            db.execute("UPDATE library_version SET value = ' 24 ' WHERE "
                       "key = 'defaults_version';"
                       "DELETE FROM fixture; DELETE FROM material WHERE "
                       "name = 'Mild Steel';"));
    }
    {
        auto db = open_library(path).value();
        // The two deletions tell the sections apart: the fixtures come back because their section
        // lies after 24, while Mild Steel belongs to a section that is not run again.
        EXPECT_EQ(count_of(db, "fixture"), 3);
        EXPECT_EQ(count_of(db, "material", "name = 'Mild Steel'"), 0);
        EXPECT_EQ(text_of(db,
                          "SELECT value AS v FROM library_version WHERE key = "
                          "'defaults_version'"),
                  "28");
        // Not a number: every section runs again.
        ASSERT_TRUE(
            db.execute("UPDATE library_version SET value = 'abc' WHERE key = "
                       "'defaults_version'"));
    }
    auto db = open_library(path).value();
    EXPECT_EQ(count_of(db, "material", "name = 'Mild Steel'"), 1);
    // Section 21 found the metal presets this time.
    EXPECT_EQ(count_of(db, "tool_preset", "entry_strategy = 'ramp'"), 0);
}

// A library written before the V-bits and ball noses were shipped receives
// them at its next start, each with its presets, its record and the
// machines of the shipped 1/4" end mill.
TEST(LibrarySeed, AnOlderLibraryGetsTheVBitsAndBallNoses) {
    TempDir dir;
    const fs::path path = dir.file("library.db");
    {
        auto db = open_library(path).value();
        // The statements depend on their order: the records to delete are those whose tool or
        // preset no longer exists, so the tools must go first. The entity_type condition spares
        // the records of materials and machines, whose ids are in neither table. Version 26 then
        // makes the next start begin with section 27.
        ASSERT_TRUE(db.execute(
            "DELETE FROM tool WHERE type IN ('vbit', 'ball_endmill');"
            "DELETE FROM library_metadata WHERE entity_id NOT IN (SELECT id FROM tool) AND "
            "entity_id NOT IN (SELECT id FROM tool_preset) AND entity_type IN ('tool', 'preset');"
            "UPDATE library_version SET value = '26' WHERE key = 'defaults_version';"));
        // Makes sure the older state was really reached; otherwise the checks after the next start
        // would pass on rows that had been there throughout.
        ASSERT_EQ(count_of(db, "tool", "type = 'vbit'"), 0);
    }
    auto db = open_library(path).value();
    EXPECT_EQ(text_of(db,
                      "SELECT group_concat(v_angle || ' ' || diameter || ' ' || height || ' ' || "
                      "shank_width, '|') AS v FROM (SELECT * FROM tool WHERE type = 'vbit' "
                      "ORDER BY id)"),
              "60.0 12.7 11.0 6.35|90.0 12.7 6.35 6.35|60.0 3.175 2.75 3.175|"
              "90.0 3.175 1.5875 3.175");
    EXPECT_EQ(count_of(db, "tool", "type = 'ball_endmill'"), 2);
    EXPECT_EQ(count_of(db, "tool_preset",
                       "tool_id IN (SELECT id FROM tool WHERE type IN ('vbit', 'ball_endmill'))"),
              12);
    // Four V-bits and two ball noses with twelve machines each make 72 links.
    EXPECT_EQ(count_of(db, "tool_machine",
                       "tool_id IN (SELECT id FROM tool WHERE type IN ('vbit', 'ball_endmill'))"),
              6 * 12);
    // One record for each of the 6 tools and 12 presets, stamped with the number of the section
    // that brought them.
    EXPECT_EQ(count_of(db, "library_metadata", "default_version = 27"), 6 + 12);
    // Each V-bit is as wide as its flanks make it at its height.
    auto vbits = db.prepare(
                       "SELECT diameter, height, v_angle, tip_diameter FROM tool WHERE "
                       "type = 'vbit'")
                     .value();
    // The width of a V-bit is its tip plus twice the height times the tangent of half its angle,
    // which is turned into radians first. For the 90° bit, 2 * 6.35 * tan(45°) = 12.7. For the 60°
    // bit, 2 * 11.0 * tan(30°) = 12.7017 against a shipped 12.7, which is why the comparison
    // allows 0.01. The loop would pass on no rows at all, but the text compared above already
    // requires four.
    while (vbits.step().value()) {
        const double d = vbits.real("diameter").value().value();
        const double h = vbits.real("height").value().value();
        const double a = vbits.real("v_angle").value().value();
        const double tip = vbits.real("tip_diameter").value().value();
        EXPECT_NEAR(tip + 2.0 * h * std::tan(a / 2.0 * std::numbers::pi / 180.0), d, 0.01) << d;
    }
}

// Running the sections over a filled library must neither double rows nor fail on ids that exist,
// and may still change shipped rows that carry no modified mark.
TEST(LibrarySeed, ApplyingEverythingAgainOnlyTouchesUnmodifiedShippedRows) {
    auto db = open_default_library().value();
    ASSERT_TRUE(persistence::set_foreign_keys(db, true));
    const std::string mild_steel = seed_id(4, 0x1a);
    EXPECT_EQ(text_of(db,
                      "SELECT entry_strategy || ' ' || entry_strategy_ramp_angle AS v FROM "
                      "tool_preset WHERE id = '" +
                          mild_steel + "'"),
              "ramp 2.0");
    // The mild steel preset shows that the sections do act again: it goes from ramp 2.0 to helix
    // 3.0, because the section that changes the entry now finds a row that came after it on the
    // first run. The counts below are those of a fresh library.
    ASSERT_TRUE(apply_default_seed_data(db));
    EXPECT_EQ(text_of(db,
                      "SELECT entry_strategy || ' ' || entry_strategy_ramp_angle AS v FROM "
                      "tool_preset WHERE id = '" +
                          mild_steel + "'"),
              "helix 3.0");
    EXPECT_EQ(count_of(db, "tool"), 11);
    EXPECT_EQ(count_of(db, "tool_preset"), 39);
    EXPECT_EQ(count_of(db, "tool_machine"), 121);
}

TEST(LibrarySeed, UserEditsAndUserRowsSurviveLaterSections) {
    auto db = empty_library();
    // A material of the user's own under the first seed id, made before any seed.
    ASSERT_TRUE(db.execute("INSERT INTO material (id, name, category) VALUES ('" + seed_id(1, 1) +
                           "', 'My Pine', NULL)"));
    // The seeding stops at section 16 so that the user's edit falls before the later sections that
    // change presets. The material made above already holds the first seed id, and section 1 has
    // to go past it without an error.
    apply_sections(db, 1, 16);
    const Uuid softwood = seed_uuid(4, 1);
    // The edit below is plain SQL, so the mark that tells the later sections to leave this preset
    // alone is set by its own call.
    ASSERT_TRUE(mark_library_item_modified(db, "preset", softwood));
    ASSERT_TRUE(
        db.execute("UPDATE tool_preset SET stepover = 0.3, entry_strategy = 'ramp', "
                   "entry_strategy_ramp_angle = 5.0 WHERE id = '" +
                   seed_id(4, 1) + "'"));
    apply_sections(db, 17, 26);
    EXPECT_EQ(text_of(db,
                      "SELECT stepover || ' ' || entry_strategy || ' ' || "
                      "entry_strategy_ramp_angle AS v FROM tool_preset WHERE id = '" +
                          seed_id(4, 1) + "'"),
              "0.3 ramp 5.0");
    // The second preset is the counterpart: shipped and not marked, it ends with the shipped
    // values. Comparing it with the first shows that the edit was kept because of the mark and not
    // because presets are left alone in general.
    EXPECT_EQ(text_of(db,
                      "SELECT stepover || ' ' || entry_strategy || ' ' || "
                      "entry_strategy_ramp_angle AS v FROM tool_preset WHERE id = '" +
                          seed_id(4, 2) + "'"),
              "0.4 helix 3.0");
    // Neither the name nor the empty category has been filled in from the shipped material with
    // the same id.
    EXPECT_EQ(text_of(db,
                      "SELECT name || ' ' || coalesce(category, '-') AS v "
                      "FROM material WHERE "
                      "id = '" +
                          seed_id(1, 1) + "'"),
              "My Pine -");
    EXPECT_EQ(count_of(db, "library_metadata", "entity_id = '" + seed_id(1, 1) + "'"), 1);
}

// A library may have lost a shipped machine by the time a later section runs. With foreign keys
// on, a link to a machine that is gone would be refused and take the section down with it, so the
// sections have to apply cleanly, with both drills present and not one link for them.
TEST(LibrarySeed, DeletedMachineLeavesTheDrillsUnlinked) {
    auto db = empty_library();
    apply_sections(db, 1, 23);
    ASSERT_TRUE(db.execute("DELETE FROM machine WHERE name = 'Haas VF-4'"));
    apply_sections(db, 24, 26);
    EXPECT_EQ(count_of(db, "tool", "type = 'drill'"), 2);
    EXPECT_EQ(count_of(db, "tool_machine", "tool_id IN (SELECT id FROM tool WHERE type = 'drill')"),
              0);
}

TEST(LibrarySeed, ShippedToolWithAUserPresetIsKept) {
    auto db = empty_library();
    apply_sections(db, 1, 19);
    // A preset of the user's own hangs on shipped tool 4. The row and its 'user' record are
    // written by hand, which gives the same origin that save_library_preset leaves.
    ASSERT_TRUE(db.execute("INSERT INTO tool_preset (id, tool_id, name) VALUES ('" +
                           Uuid::new_v4().to_string() + "', '" + seed_id(3, 4) + "', 'Mine')"));
    ASSERT_TRUE(
        db.execute("INSERT INTO library_metadata (entity_type, entity_id, origin) "
                   "SELECT 'preset', id, 'user' FROM tool_preset WHERE name = 'Mine'"));
    // Section 20 takes shipped tools away. Tool 4 stays because of the user's preset, while tool
    // 3, which has none, goes together with its presets. Without the check on tool 3, a section
    // that removed nothing would pass too.
    apply_sections(db, 20, 20);
    EXPECT_EQ(count_of(db, "tool", "id = '" + seed_id(3, 4) + "'"), 1);
    EXPECT_EQ(count_of(db, "tool", "id = '" + seed_id(3, 3) + "'"), 0);
    EXPECT_EQ(count_of(db, "tool_preset", "tool_id = '" + seed_id(3, 3) + "'"), 0);
}

TEST(LibrarySeed, SectionsRefusePlaceholdersAndFailAsAWhole) {
    auto db = empty_library();
    // A section is run without parameters, so a placeholder is an error and is not quietly taken
    // as NULL. The comment in front of the statement must not hide it.
    const auto refused = apply_seed_section(db, "-- a comment\nSELECT ?1;");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              CamError::storage("Wrong number of parameters passed to query. Got 0, needed 1"));

    TempDir dir;
    const fs::path path = dir.file("library.db");
    { open_library(path).value(); }
    {
        // Database::open runs neither migrations nor seeds, so the rows can be changed here
        // unnoticed. Without a stored version the next start begins at section 1, and the trigger
        // lies in the file and is still there then.
        auto raw = Database::open(path).value();
        // A broken row makes section 1 fail; nothing of the run may stay.
        ASSERT_TRUE(
            raw.execute("DELETE FROM library_version; DELETE FROM machine; DELETE FROM "
                        "material;"
                        "CREATE TRIGGER no_materials BEFORE INSERT ON material BEGIN "
                        "SELECT RAISE(ABORT, 'materials are locked'); END;"));
    }
    const auto failed = open_library(path);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), CamError::storage("materials are locked"));
    // Opened without the seeding again, since open_library would run into the trigger once more.
    // Both tables were emptied above, so a row in either could only come from the failed run.
    auto raw = Database::open(path).value();
    EXPECT_EQ(count_of(raw, "machine"), 0);
    EXPECT_EQ(count_of(raw, "library_version"), 0);
}

TEST(LibraryDb, LibraryFromBeforeMachineSwitchesKeepsItsMachinesOn) {
    TempDir dir;
    const fs::path path = dir.file("library.db");
    {
        auto db = Database::open(path).value();
        // Stops after the first ten migrations, which leaves the library as it was before machines
        // could be switched on and off. The machine has to be added at this point, so that the
        // later migration finds it.
        ASSERT_TRUE(persistence::run_migrations(db, library_migrations().first(10)));
        ASSERT_TRUE(db.execute("INSERT INTO machine (id, name) VALUES ('" +
                               Uuid::new_v4().to_string() + "', 'Old router')"));
    }
    auto db = open_library(path).value();
    // This opening runs the remaining migrations and the seeding together. The count of 1 shows
    // that only the machine from before is switched on; the shipped ones that arrive in the same
    // opening stay off, as in a fresh library.
    EXPECT_EQ(count_of(db, "machine_enabled"), 1);
    EXPECT_EQ(count_of(db, "machine_enabled",
                       "machine_id = (SELECT id FROM machine WHERE name = 'Old router')"),
              1);
}

TEST(LibraryDb, RefusesAnotherProgramsDatabase) {
    TempDir dir;
    const fs::path path = dir.file("other.db");
    {
        auto db = Database::open(path).value();
        ASSERT_TRUE(db.execute("CREATE TABLE notes (text TEXT)"));
    }
    const auto refused = open_library(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              CamError::storage(path.string() + " is not a library database: it holds tables but "
                                                "no migration history"));
}

// What a mark does depends on the record. A shipped item has one, which keeps its origin and
// version and gets user_modified 1. An id without a record gets one with origin 'user' and
// user_modified 0, as there is no shipped state it could differ from. Each call is made twice,
// because the second must change nothing. The id of "mine" has no row in the machine table; the
// records do not ask for one.
TEST(LibraryBookkeeping, OriginsAndModifiedMarks) {
    auto db = open_default_library().value();
    const Uuid shipped = seed_uuid(2, 1);
    const Uuid mine = Uuid::new_v4();
    ASSERT_TRUE(mark_library_item_modified(db, "machine", shipped));
    ASSERT_TRUE(mark_library_item_modified(db, "machine", shipped));
    ASSERT_TRUE(mark_library_item_modified(db, "machine", mine));
    ASSERT_TRUE(mark_library_item_modified(db, "machine", mine));
    const auto record = [&](const Uuid& id) {
        return text_of(db,
                       "SELECT origin || ' ' || user_modified || ' ' || "
                       "coalesce(default_version, 'NULL') AS v FROM library_metadata WHERE "
                       "entity_type = 'machine' AND entity_id = '" +
                           id.to_string() + "'");
    };
    EXPECT_EQ(record(shipped), "default 1 1");
    EXPECT_EQ(record(mine), "user 0 NULL");
    EXPECT_EQ(library_item_origin(db, "machine", mine).value(), "user");
    // The entity type is part of the key: the same id has a record as a machine and none as a
    // tool.
    EXPECT_EQ(library_item_origin(db, "tool", mine).value(), std::nullopt);
    ASSERT_TRUE(delete_library_metadata(db, "machine", mine));
    EXPECT_EQ(library_item_origin(db, "machine", mine).value(), std::nullopt);
}

TEST(LibraryBookkeeping, DefaultAndEnabledMachines) {
    auto db = open_default_library().value();
    const Uuid a = seed_uuid(2, 1);
    const Uuid b = seed_uuid(2, 2);

    // Written directly, because set_default_machine would refuse a machine that is off. Reading
    // does not ask whether it is enabled and takes the id with blanks round it; a value that is no
    // id reads as no default and not as an error.
    ASSERT_TRUE(
        db.execute("INSERT INTO library_version (key, value) VALUES ('default_machine', ' " +
                   a.to_string() + " ')"));
    EXPECT_EQ(get_default_machine(db).value(), a);
    ASSERT_TRUE(
        db.execute("UPDATE library_version SET value = 'router' WHERE key = "
                   "'default_machine'"));
    EXPECT_EQ(get_default_machine(db).value(), std::nullopt);

    const auto refused = set_default_machine(db, a);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), CamError::invalid_argument("the default machine must be enabled"));

    ASSERT_TRUE(set_machine_enabled(db, a, true));
    // Switching on a machine that is on already is no error.
    ASSERT_TRUE(set_machine_enabled(db, a, true));
    ASSERT_TRUE(set_machine_enabled(db, b, true));
    EXPECT_TRUE(machine_is_enabled(db, a).value());
    ASSERT_TRUE(set_default_machine(db, a));
    EXPECT_EQ(get_default_machine(db).value(), a);

    // Making a machine that is off the default keeps the previous default.
    ASSERT_TRUE(set_machine_enabled(db, b, false));
    EXPECT_FALSE(set_default_machine(db, b).has_value());
    EXPECT_EQ(get_default_machine(db).value(), a);

    // Turning the default off removes it.
    ASSERT_TRUE(set_machine_enabled(db, a, false));
    EXPECT_FALSE(machine_is_enabled(db, a).value());
    // The row itself is gone, so switching the machine on again does not bring the old default
    // back.
    EXPECT_EQ(count_of(db, "library_version", "key = 'default_machine'"), 0);
}

// A project made without naming a machine starts on the user's default
// machine, else on the shipped router, never on a laser the list happens to
// name first; without either it gets none from the library.
TEST(LibraryBookkeeping, NewProjectMachine) {
    auto db = open_default_library().value();
    // The first value() unwraps the outcome of the call, and the optional inside it is empty when
    // no machine was found. That case becomes a text, so that the comparisons below can name it.
    const auto name_of = [&] {
        const auto machine = library_new_project_machine(db).value();
        return machine ? machine->name : std::string("<none>");
    };
    EXPECT_EQ(name_of(), "Default CNC Router");
    EXPECT_EQ(library_new_project_machine(db).value()->id.to_string(), kShippedRouterId);

    const Uuid falcon = seed_uuid(2, 3);
    ASSERT_TRUE(set_machine_enabled(db, falcon, true));
    ASSERT_TRUE(set_default_machine(db, falcon));
    EXPECT_EQ(name_of(), "Creality Falcon A1 (10W)");

    ASSERT_TRUE(set_default_machine(db, std::nullopt));
    ASSERT_TRUE(
        db.execute("DELETE FROM machine WHERE id = '" + std::string(kShippedRouterId) + "'"));
    // The Falcon is still enabled and other shipped machines are still in the list, but neither
    // stands in for a missing default and a missing router.
    EXPECT_EQ(name_of(), "<none>");
}

// Each call gives the preset a new id, so two presets never meet in the table. The tool is named
// by its id alone and need not exist, which the orphan case below makes use of.
std::shared_ptr<tool::ToolPreset> preset_for(const Uuid& tool_id, const char* name,
                                             tool::PresetFields fields) {
    auto preset = tool::ToolPreset::create(Uuid::new_v4(), name, tool_id, nullptr, std::nullopt);
    preset->set_fields(std::move(fields));
    return preset;
}

// The least a preset for a rotary tool needs to be saved: leaving out any of the three makes
// check::missing_values report it.
tool::PresetFields cutting_fields() {
    tool::PresetFields f;
    f.rpm = 18000;
    f.v_feed_rate = 300.0;
    f.h_feed_rate = 1200.0;
    return f;
}

TEST(LibraryPresetSave, WritesTheRowAndItsRecord) {
    TempDir dir;
    const fs::path path = dir.file("library.db");
    const Uuid tool_id = seed_uuid(3, 1);
    auto fields = cutting_fields();
    // The order matters: the first material goes into the material column, and the others are
    // joined with commas in also_materials, here "MDF,Hardwood".
    fields.materials = {"Plywood", "MDF", "Hardwood"};
    // This strategy is stored as "plunge" with no ramp angle, so the row does not keep the word
    // laser.
    fields.entry_strategy = property::EntryStrategy::laser();
    fields.direction = property::CutDirection::Conventional;
    fields.use_chipload_feed = false;
    fields.lead_type = property::LeadType::Arc;
    fields.min_bridge_xy = 0.5;
    auto preset = preset_for(tool_id, "Sheet goods", fields);
    {
        auto db = open_library(path).value();
        ASSERT_TRUE(save_library_preset(db, *preset));
    }
    // Opened anew, so the values come from the file, and the start-up in between has left the
    // user's row as it was.
    auto db = open_library(path).value();
    const std::string id = preset->id().to_string();
    EXPECT_EQ(text_of(db,
                      "SELECT tool_id || '|' || name || '|' || material || '|' || "
                      "also_materials || '|' || entry_strategy || '|' || "
                      "coalesce(entry_strategy_ramp_angle, 'NULL') || '|' || "
                      "direction || '|' "
                      "|| use_chipload_feed || '|' || lead_type || '|' || "
                      "min_bridge_xy || '|' "
                      "|| rpm || '|' || coalesce(chipload, 'NULL') AS v FROM "
                      "tool_preset WHERE "
                      "id = '" +
                          id + "'"),
              tool_id.to_string() +
                  "|Sheet "
                  "goods|Plywood|MDF,Hardwood|plunge|NULL|"
                  "CONVENTIONAL|0|ARC|0.5|18000|NULL");
    EXPECT_EQ(library_item_origin(db, "preset", preset->id()).value(), "user");

    // One material: no others; a helix keeps its angle.
    fields.materials = {"Plywood"};
    fields.entry_strategy = property::EntryStrategy::helix(4.0);
    preset->set_fields(fields);
    // Saving the same id again updates the row. Values that no longer apply have to be cleared as
    // well: also_materials goes from "MDF,Hardwood" back to NULL.
    ASSERT_TRUE(save_library_preset(db, *preset));
    EXPECT_EQ(text_of(db,
                      "SELECT coalesce(also_materials, 'NULL') || '|' || entry_strategy || "
                      "' ' "
                      "|| entry_strategy_ramp_angle AS v FROM tool_preset WHERE id = '" +
                          id + "'"),
              "NULL|helix 4.0");
}

TEST(LibraryPresetSave, RefusesMissingValuesAndLeavesNothingOnFailure) {
    auto db = open_default_library().value();
    // The orphan case needs enforcement on; with it off, SQLite would store a preset whose tool
    // does not exist.
    ASSERT_TRUE(persistence::set_foreign_keys(db, true));
    const int64_t before = count_of(db, "tool_preset");

    auto empty = preset_for(seed_uuid(3, 1), "Blank", {});
    // The missing values are gathered into one message, joined with semicolons, so the user hears
    // of them together and not one at a time.
    const auto refused = save_library_preset(db, *empty);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              CamError::invalid_argument("Cannot save preset 'Blank': Spindle speed "
                                         "(RPM) is required; Vertical (plunge) "
                                         "feed rate is required; A horizontal feed "
                                         "rate or a chipload is required (the "
                                         "other is computed from it)"));

    // A tool the library does not hold: the foreign key refuses the row.
    auto orphan = preset_for(Uuid::new_v4(), "Orphan", cutting_fields());
    // The fields are complete, so this preset passes the check for missing values and fails only
    // in the database. After that neither the row nor its record may remain, and the transaction
    // must be closed, or the next save on this connection would start inside it.
    const auto failed = save_library_preset(db, *orphan);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(count_of(db, "tool_preset"), before);
    EXPECT_EQ(library_item_origin(db, "preset", orphan->id()).value(), std::nullopt);
    EXPECT_FALSE(db.in_transaction());
}

TEST(MissingValues, NamesEveryRequiredValueInOrder) {
    const auto laser_tool = tool::LaserTool::create(Uuid::new_v4(), "Laser", tool::LaserSpec{});
    const auto rotary = tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                                  tool::EndmillDims{6.0, 20.0, 50.0, 6.0, 2})
                            .value();
    const char* rpm = "Spindle speed (RPM) is required";
    const char* plunge = "Vertical (plunge) feed rate is required";
    const char* horizontal =
        "A horizontal feed rate or a chipload is required "
        "(the other is computed from it)";
    const char* feed = "Cutting speed (feed rate) is required";
    const char* power = "Laser power is required";

    // A laser mode alone decides that the laser rules apply: with no tool given, or even with a
    // flat end mill, feed and power are asked for and the spindle values are not.
    tool::PresetFields laser_mode;
    laser_mode.laser_mode = property::LaserMode::Cut;
    tool::PresetFields chipload_only;
    chipload_only.rpm = 18000;
    chipload_only.v_feed_rate = 300.0;
    chipload_only.chipload = 0.05;
    // Zero counts as missing. With rpm 0 and a horizontal feed of 0 both are reported, while the
    // plunge feed of 300 is accepted.
    tool::PresetFields zeros;
    zeros.rpm = 0;
    zeros.v_feed_rate = 300.0;
    zeros.h_feed_rate = 0.0;
    // Copied from chipload_only and then stripped of its chipload, so that the feed alone has to
    // satisfy the rule. A NaN feed is set but is no usable number, and is reported like an absent
    // one.
    tool::PresetFields nan_feed = chipload_only;
    nan_feed.chipload.reset();
    nan_feed.h_feed_rate = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        tool::PresetFields fields;
        const tool::Tool* tool;
        std::vector<std::string> messages;
    };
    // The expected lists are compared in order. In the last case the tool is a laser and the
    // preset has no laser mode: the laser rules apply all the same, and a chipload does not stand
    // in for the cutting feed.
    const Case cases[] = {
        {{}, nullptr, {rpm, plunge, horizontal}}, {chipload_only, nullptr, {}},
        {zeros, nullptr, {rpm, horizontal}},      {nan_feed, nullptr, {horizontal}},
        {laser_mode, nullptr, {feed, power}},     {laser_mode, rotary.get(), {feed, power}},
        {{}, laser_tool.get(), {feed, power}},    {chipload_only, laser_tool.get(), {feed, power}},
    };
    for (const Case& c : cases) {
        auto preset = preset_for(Uuid::new_v4(), "Birch 3mm", c.fields);
        const auto issues = check::missing_values(*preset, c.tool);
        std::vector<std::string> messages;
        for (const auto& issue : issues) {
            EXPECT_EQ(issue.severity, check::Severity::Critical);
            EXPECT_EQ(issue.source, "Preset Birch 3mm");
            EXPECT_TRUE(issue.suggestion.has_value());
            messages.push_back(issue.message);
        }
        EXPECT_EQ(messages, c.messages) << tool::debug_string(c.fields);
    }
}

TEST(LibraryReset, AssignmentsAndRowValues) {
    // Placeholders are numbered from 1 in the order of the columns, so a WHERE that follows takes
    // the next number: with five columns the id is ?6, as in the update below.
    EXPECT_EQ(sql_assignments({"a", "b", "c"}),
              (std::vector<std::string>{"a = ?1", "b = ?2", "c = ?3"}));

    auto db = Database::open_in_memory().value();
    ASSERT_TRUE(
        db.execute("CREATE TABLE t (id TEXT PRIMARY KEY, i INTEGER, r REAL, n, s TEXT, "
                   "b BLOB)"));
    auto insert = db.prepare("INSERT INTO t VALUES ('x', ?1, ?2, NULL, 'text', X'00FF')").value();
    // This integer is too large for a double to hold exactly: passed through one, the 7 would be
    // lost. The sum 0.1 + 0.2 does the same for reals, since it is not 0.3 and a rounded text form
    // would lose its last bits.
    ASSERT_TRUE(insert.bind_integer(1, std::numeric_limits<int64_t>::min() + 7));
    ASSERT_TRUE(insert.bind_real(2, 0.1 + 0.2));
    ASSERT_TRUE(insert.step());

    const std::vector<std::string> columns = {"i", "r", "n", "s", "b"};
    // A row that is not there is an empty optional, not an error; the missing table at the end of
    // the test is the error.
    EXPECT_EQ(read_library_row_values(db, "t", columns, "missing").value(), std::nullopt);
    const auto values = read_library_row_values(db, "t", columns, "x").value().value();
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(std::get<int64_t>(values[0]), std::numeric_limits<int64_t>::min() + 7);
    const double r = std::get<double>(values[1]);
    const double expected = 0.1 + 0.2;
    // Compares the bits of the two doubles, which is stricter than comparing their values.
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(values[2]));
    EXPECT_EQ(std::get<std::string>(values[3]), "text");
    // The blob begins with a zero byte, which would cut it short if it were handled as a C string.
    EXPECT_EQ(std::get<std::vector<uint8_t>>(values[4]), (std::vector<uint8_t>{0, 255}));

    // Written back through the assignments, every value keeps its class and bits.
    ASSERT_TRUE(db.execute("INSERT INTO t (id) VALUES ('y')"));
    auto update =
        db.prepare("UPDATE t SET i = ?1, r = ?2, n = ?3, s = ?4, b = ?5 WHERE id = ?6").value();
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(update.bind_value(static_cast<int>(i) + 1, values[i]));
    }
    ASSERT_TRUE(update.bind_text(6, "y"));
    ASSERT_TRUE(update.step());
    EXPECT_EQ(read_library_row_values(db, "t", columns, "y").value().value(), values);

    const auto no_table = read_library_row_values(db, "nope", columns, "x");
    ASSERT_FALSE(no_table.has_value());
    EXPECT_EQ(no_table.error(), CamError::storage("no such table: nope"));
}

TEST(LibraryReset, EditedShippedItemsGetTheirValuesBack) {
    TempDir dir;
    auto db = open_library(dir.file("library.db")).value();
    const Uuid router = seed_uuid(2, 1);
    // The shipped accuracy is NULL, so the reset has to write NULLs back too, and not only the
    // columns for which the shipped row has a value.
    ASSERT_TRUE(
        db.execute("UPDATE machine SET name = 'My router', max_rpm = 24000, "
                   "accuracy_mm = 0.2 WHERE id = '" +
                   router.to_string() + "'"));
    ASSERT_TRUE(mark_library_item_modified(db, "machine", router));
    ASSERT_TRUE(reset_library_item(db, "machine", router));
    EXPECT_EQ(text_of(db,
                      "SELECT name || '|' || max_rpm || '|' || "
                      "coalesce(accuracy_mm, 'NULL') "
                      "AS v FROM machine WHERE id = '" +
                          router.to_string() + "'"),
              "Default CNC Router|30000|NULL");
    EXPECT_EQ(text_of(db,
                      "SELECT user_modified AS v FROM library_metadata WHERE "
                      "entity_id = '" +
                          router.to_string() + "'"),
              "0");

    // A tool gets its shipped machine links back, and only those.
    const Uuid flat = seed_uuid(3, 2);
    const std::string flat_id = flat.to_string();
    // Takes away the shipped links and adds one to the Falcon laser, which the shipped tool does
    // not have. A reset that only added what is missing would end with 13 links instead of 12.
    ASSERT_TRUE(db.execute("DELETE FROM tool_machine WHERE tool_id = '" + flat_id +
                           "'; INSERT INTO tool_machine VALUES ('" + flat_id + "', '" +
                           seed_id(2, 3) + "'); UPDATE tool SET diameter = 3.0 WHERE id = '" +
                           flat_id + "'"));
    ASSERT_TRUE(mark_library_item_modified(db, "tool", flat));
    ASSERT_TRUE(reset_library_item(db, "tool", flat));
    EXPECT_EQ(count_of(db, "tool_machine", "tool_id = '" + flat_id + "'"), 12);
    EXPECT_EQ(count_of(db, "tool_machine",
                       "tool_id = '" + flat_id + "' AND machine_id = '" + seed_id(2, 3) + "'"),
              0);
    EXPECT_EQ(text_of(db, "SELECT diameter AS v FROM tool WHERE id = '" + flat_id + "'"), "3.175");

    // An item the user made is no default to go back to.
    const auto refused = reset_library_item(db, "machine", Uuid::new_v4());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
}

TEST(LibraryReset, LinksFollowTheSource) {
    auto source = Database::open_in_memory().value();
    auto destination = Database::open_in_memory().value();
    for (Database* db : {&source, &destination}) {
        ASSERT_TRUE(
            db->execute("CREATE TABLE tool_machine (tool_id TEXT, machine_id TEXT, "
                        "PRIMARY KEY (tool_id, machine_id))"));
    }
    ASSERT_TRUE(destination.execute("INSERT INTO tool_machine VALUES ('t', 'mine'), ('u', 'x')"));
    // The source holds no link for 't' yet, so the destination's own link is removed: the links
    // are replaced and not merged. Those of tool 'u' are left alone, as only the named tool is
    // copied.
    ASSERT_TRUE(copy_tool_links(destination, source, "tool_machine", "machine_id", "t"));
    EXPECT_EQ(count_of(destination, "tool_machine", "tool_id = 't'"), 0);
    EXPECT_EQ(count_of(destination, "tool_machine", "tool_id = 'u'"), 1);
    ASSERT_TRUE(source.execute("INSERT INTO tool_machine VALUES ('t', 'a'), ('t', 'b')"));
    ASSERT_TRUE(copy_tool_links(destination, source, "tool_machine", "machine_id", "t"));
    EXPECT_EQ(count_of(destination, "tool_machine", "tool_id = 't'"), 2);
}

// The library's rows read as stored: a NULL overall height is 0 (not the
// cutting height), and a name that is not well-formed UTF-8 is refused with
// a message of its own, by the tool list and by a preset read alike.
TEST(LibraryRows, NullOverallHeightAndIllFormedText) {
    auto db = open_default_library().value();
    const std::string flat = "d0000003-0000-0000-0000-000000000001";
    ASSERT_TRUE(db.execute("UPDATE tool SET overall_height = NULL WHERE id = '" + flat + "'"));
    // tool_from_row reads the row the statement stands on, so the step has to come first.
    // Preparing the query on each call picks up the changes made in between.
    const auto read_flat = [&]() {
        auto stmt = db.prepare("SELECT * FROM tool WHERE id = '" + flat + "'").value();
        EXPECT_TRUE(stmt.step().value());
        return tool_from_row(stmt);
    };
    const auto tool = read_flat();
    ASSERT_TRUE(tool) << tool.error().message();
    // The shipped row has 25.4 for both heights, so a fallback to the cutting height would show
    // here as 25.4.
    EXPECT_EQ((*tool)->overall_height(), 0.0);
    EXPECT_EQ((*tool)->cutting_height(), 25.4);

    // The bytes are an F and the first byte of a two-byte character whose second byte is missing.
    // The cast from a blob stores them as text unchanged, since SQLite does not check that text is
    // well formed.
    ASSERT_TRUE(
        db.execute("UPDATE tool SET name = CAST(X'46C3' AS TEXT) WHERE id = '" + flat + "'"));
    const auto bad = read_flat();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(bad.error().message(), "invalid utf-8 sequence in column name");
    LibraryLoad load{db, {}};
    // One bad name fails the whole list; the tool is not skipped, so the user does not lose sight
    // of it without a word.
    EXPECT_EQ(load_library_tools(load).error().message(), "invalid utf-8 sequence in column name");

    // These three bytes have the shape of a UTF-8 character but encode a surrogate, U+D800, which
    // UTF-8 does not allow. A check of the byte pattern alone would let them through. The message
    // names the column that was read, here material.
    ASSERT_TRUE(
        db.execute("UPDATE tool_preset SET material = CAST(X'EDA080' AS TEXT) WHERE id "
                   "= 'd0000004-0000-0000-0000-000000000001'"));
    const auto preset =
        library_preset_by_id(db, Uuid::parse("d0000004-0000-0000-0000-000000000001").value());
    ASSERT_FALSE(preset);
    EXPECT_EQ(preset.error().message(), "invalid utf-8 sequence in column material");
}

}  // namespace
}  // namespace rid_uri::library::library_db_test
