// The project file's machine, tool, preset and project row writers: the
// statements and values they emit, and that those rows fit the file's schema.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recording_runner.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/project/machine_rows.hpp"
#include "rid_uri/project/row_writers.hpp"
#include "rid_uri/tool/tool_row_writers.hpp"
#include "temp_dir.hpp"

namespace rid_uri::row_writers_test {
namespace {

using persistence::SqlValue;
using persistence::UuidMap;
using project::Machine;
using test_support::RecordingRunner;
using test_support::TempDir;

// Expected value for a column that is written as SQL NULL. It is the monostate alternative, so it
// differs from both an empty text and a zero in a comparison.
const SqlValue kNull{std::monostate{}};

// Copies the view into a std::string, so the expected value holds the variant's text alternative
// and compares equal to a text value bound by a writer.
SqlValue text(std::string_view t) {
    return SqlValue(std::string(t));
}

// A migrated project file to run the statements against.
struct ProjectFile {
    // Declared before db because the initializer of db calls dir.file. Destruction runs in
    // reverse, so the database closes before the directory object goes.
    TempDir dir{"row-writers"};
    // Opens and migrates inside the initializer, so a ProjectFile is ready for statements as soon
    // as it is constructed. The check on the migrations is an EXPECT because a fatal ASSERT
    // returns without a value, which a lambda that returns a Database cannot do.
    persistence::Database db = [this] {
        auto db = persistence::open_project_db(dir.file("p.vlrn")).value();
        EXPECT_TRUE(persistence::run_migrations(db, persistence::project_migrations()).has_value());
        return db;
    }();

    // Runs the statements in order against the real schema and stops at the first one refused,
    // printing its SQL. The fatal assertion leaves only this function; the calling test goes on to
    // its next line.
    void run_all(const std::vector<persistence::SqlStatement>& statements) {
        persistence::ConnectionSink direct(db);
        for (const auto& s : statements) {
            auto ran = direct.run(s);
            ASSERT_TRUE(ran.has_value()) << s.sql << ": " << ran.error().message();
        }
    }
    // Evaluates one SQL expression or single-column SELECT as text. The text is wrapped as a
    // scalar subquery, so the outer statement yields a row even when the inner query finds none;
    // that case, like a stored NULL, comes back as "NULL".
    std::string value(const std::string& sql) {
        auto stmt = db.prepare(fmt::format("SELECT CAST(({}) AS TEXT) AS v", sql)).value();
        EXPECT_TRUE(stmt.step().value());
        return stmt.text("v").value().value_or("NULL");
    }
};

// Folds the SQL and the values of all statements into one digest, in order. Two lists give the
// same number when a writer emits the same statements again, which is what the repeat checks below
// compare.
uint64_t digest_of(const std::vector<persistence::SqlStatement>& statements) {
    persistence::RowDigest digest;
    for (const auto& s : statements) {
        EXPECT_TRUE(persistence::digest_statement(digest, s.sql, s.values).has_value());
    }
    return digest.finish();
}

// Numbers the ids 1, 2, 3 and so on in the order given. The tests depend on that order: with
// {machine, p1, p2, p3}, an expected integer of 3 in a row means p2.
UuidMap map_of(const std::vector<lib_base::Uuid>& ids) {
    UuidMap map;
    int64_t next = 1;
    for (const auto& id : ids) {
        map.insert(next++, id);
    }
    return map;
}

// A vise placement with fixed ids and one variable, the width of its body. A NaN width makes a
// fixture that the TOML writer must refuse. The placement's own jaw_opening stays unset, while the
// definition has 50.
project::Fixture vise_fixture(double width) {
    project::Fixture f;
    f.id = lib_base::Uuid::parse("00000000-0000-4000-8000-0000000000f1").value();
    f.frame = project::Frame::Machine;
    f.at = {10.0, 20.5};
    f.quarter_turns = 1;
    f.definition.id = lib_base::Uuid::parse("00000000-0000-4000-8000-0000000000d1").value();
    // The quotes in the name make the TOML writer escape them.
    f.definition.name = "Vise \"A\"";
    f.definition.kind = project::FixtureKind::Vise;
    f.definition.margin = 2.0;
    f.definition.jaw_opening = 50.0;
    f.definition.solids = {
        project::FixtureSolid{"Body", project::SolidRectangle{{0.0, 0.0}, {width, 40.0}}, 0.0, 30.0,
                              false},
        project::FixtureSolid{"Pin", project::SolidCircle{{5.0, 5.0}, 2.5}, 0.0, 12.0, true},
    };
    return f;
}

// Checks the text forms packed into single columns. For pin holes an empty list and an absent one
// stay apart, "" against no value; for tool tables both give "".
TEST(ColumnTexts, PinHolesToolTablesAndPocketCounts) {
    EXPECT_EQ(project::pin_holes_text(std::vector<int32_t>{58, 203, 348}), "58,203,348");
    EXPECT_EQ(project::pin_holes_text(std::vector<int32_t>{-4, 7}), "-4,7");
    EXPECT_EQ(project::pin_holes_text(std::vector<int32_t>{}), "");
    EXPECT_EQ(project::pin_holes_text(std::nullopt), std::nullopt);

    const auto tool = lib_base::Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
    auto table = project::ToolTable::create(4).value();
    ASSERT_TRUE(table.assign(2, tool));
    EXPECT_EQ(project::tool_table_text(table), "2=00000000-0000-4000-8000-00000000000a");
    EXPECT_EQ(project::tool_table_text(project::ToolTable::create(3).value()), "");
    EXPECT_EQ(project::tool_table_text(std::nullopt), "");

    // The two ends of the accepted pocket range, followed by the values just outside it and a
    // negative one.
    for (int64_t ok : {1, 400}) {
        EXPECT_EQ(project::ToolTable::create(ok).value().pockets, ok);
    }
    for (int64_t bad : {0, 401, -3}) {
        auto refused = project::ToolTable::create(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(refused.error().message(),
                  fmt::format("A tool table has 1 to 400 pockets, not {}", bad));
    }
}

// A machine with its optional parts unset still produces all three statements, with NULL in the
// columns that have nothing to hold. The INSERT and the two UPDATEs must come in this order, since
// the UPDATEs need the row to exist.
TEST(MachineRow, BareMachineWritesNullsAndThreeStatements) {
    Machine m;
    m.id = lib_base::Uuid::new_v4();
    m.name = "Bare";
    m.gcode_units = project::GcodeUnits::Inch;
    m.cutter_comp = project::CutterCompensation::Wear;
    const UuidMap map = map_of({m.id});
    RecordingRunner runner;
    ASSERT_TRUE(project::write_machine_row(map, m, runner));
    ASSERT_EQ(runner.statements.size(), 3u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the SQL
    // begins with this text.
    EXPECT_EQ(runner.statements[0].sql.rfind("INSERT OR REPLACE INTO machine (id, name,", 0), 0u);
    EXPECT_EQ(runner.statements[1].sql.rfind("UPDATE machine SET tool_pockets", 0), 0u);
    EXPECT_EQ(runner.statements[2].sql.rfind("UPDATE machine SET envelope_min_x", 0), 0u);

    const auto& row = runner.statements[0].values;
    ASSERT_EQ(row.size(), 35u);
    EXPECT_EQ(row[0], SqlValue(int64_t{1}));
    // The indexes count from 0 while SQL parameters count from 1, so the failure message prints i
    // + 1: index 11 is reported as ?12.
    for (size_t i : {11, 12, 13, 14, 21, 25, 26, 27, 28, 29, 30, 31, 32}) {
        EXPECT_EQ(row[i], kNull) << "?" << i + 1;
    }
    EXPECT_EQ(row[34], text("INCH"));
    // The 1 at the end of both UPDATE lists is the integer the map gives m.id, the same number as
    // row[0] of the INSERT.
    EXPECT_EQ(runner.statements[1].values,
              (std::vector<SqlValue>{kNull, kNull, text("WEAR"), kNull, kNull, kNull, kNull,
                                     int64_t{1}}));
    EXPECT_EQ(runner.statements[2].values,
              (std::vector<SqlValue>{kNull, kNull, kNull, kNull, kNull, kNull, kNull, int64_t{1}}));

    // With an empty map the machine's id has no integer, and the writer must find that out before
    // it hands the runner anything.
    RecordingRunner unknown;
    auto refused = project::write_machine_row(UuidMap{}, m, unknown);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              fmt::format("Id {} was not registered for saving", m.id.to_string()));
    EXPECT_TRUE(unknown.statements.empty());
}

// Fills the optional parts, writes the row, then reads it back through the project's own readers,
// so writer, schema and readers have to agree on the columns.
TEST(MachineRow, FullMachineRoundTripsThroughTheFileAndDigestsTheSame) {
    Machine m = Machine::create("Router");
    m.manufacturer = "Maker";
    m.mist_coolant = project::CoolantConfig{"M7", ""};
    m.gcode_dialect = project::GcodeDialect::GrblHal;
    m.pin_row.holes = std::vector<int32_t>{58, 203, 348};
    m.pin_row.diameter = 6.0;
    const auto t1 = lib_base::Uuid::new_v4();
    const auto t3 = lib_base::Uuid::new_v4();
    auto table = project::ToolTable::create(8).value();
    // Pocket 3 is assigned before pocket 1, yet the text expected below starts with "1=". The
    // order in the column follows the pocket number and not the order of assignment.
    ASSERT_TRUE(table.assign(3, t3));
    ASSERT_TRUE(table.assign(1, t1));
    m.tool_table = table;
    m.collet = project::Collet{10.0, 8.0};
    m.output_decimals = 4;
    m.program_number = 1001;
    m.envelope = project::TravelEnvelope{{0, 0, -100}, {600, 400, 0}};
    m.fixtures = {vise_fixture(100.0)};
    // Only the machine is registered. The tools in the pockets are written as UUID text and the
    // fixtures as TOML, so neither needs an integer from the map.
    const UuidMap map = map_of({m.id});

    RecordingRunner runner;
    ASSERT_TRUE(project::write_machine_row(map, m, runner));
    EXPECT_EQ(runner.statements[0].values[26], text("58,203,348"));
    EXPECT_EQ(runner.statements[0].values[21], text("GRBLHAL"));
    EXPECT_EQ(runner.statements[0].values[12], text(""));  // an empty off command stays empty
    EXPECT_EQ(runner.statements[1].values[0], SqlValue(int64_t{8}));
    EXPECT_EQ(runner.statements[1].values[1],
              text(fmt::format("1={};3={}", t1.to_string(), t3.to_string())));

    // Writing the same machine twice must give identical SQL and values, or a digest comparison
    // would report a change where there is none.
    RecordingRunner again;
    ASSERT_TRUE(project::write_machine_row(map, m, again));
    EXPECT_EQ(digest_of(runner.statements), digest_of(again.statements));

    ProjectFile file;
    file.run_all(runner.statements);
    auto stmt = file.db.prepare("SELECT * FROM machine").value();
    // The readers below take their values from the statement's current row, so it has to be
    // stepped onto the machine row first.
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(project::read_machine_tool_table(stmt).value(), m.tool_table);
    EXPECT_EQ(project::read_machine_pin_row_columns(stmt).value(), m.pin_row);
    EXPECT_EQ(project::read_machine_fixtures(stmt).value(), m.fixtures);
    EXPECT_EQ(project::read_machine_envelope_columns(stmt).value(), m.envelope);
    EXPECT_EQ(project::read_machine_collet_columns(stmt).value(), m.collet);
    EXPECT_EQ(project::read_machine_output_decimals(stmt).value(), m.output_decimals);

    // Fixtures that TOML cannot carry fail the third statement only.
    m.fixtures = {vise_fixture(std::nan(""))};
    RecordingRunner bad;
    auto refused = project::write_machine_row(map, m, bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message().rfind("Cannot write TOML: ", 0), 0u);
    // The INSERT and the first UPDATE have already reached the runner when the fixtures fail. An
    // error from this writer therefore does not mean that nothing was written.
    EXPECT_EQ(bad.statements.size(), 2u);
}

// Builds a preset whose flag and number columns are known. use_chipload_feed is set to false while
// the other flags stay unset, which lets the test tell a stored 0 from a NULL.
std::shared_ptr<tool::ToolPreset> preset_with(const lib_base::Uuid& tool_id,
                                              std::vector<std::string> materials,
                                              std::optional<property::EntryStrategy> entry) {
    auto preset =
        tool::ToolPreset::create(lib_base::Uuid::new_v4(), "Fast", tool_id, nullptr, std::nullopt);
    tool::PresetFields f;
    f.materials = std::move(materials);
    f.entry_strategy = entry;
    f.rpm = 18000;
    f.use_chipload_feed = false;
    preset->set_fields(f);
    return preset;
}

// Covers how a preset's material list and entry strategy spread over columns. The first material
// has a column of its own and the rest are joined with commas in another: Oak, Maple, Ash become
// "Oak" and "Maple,Ash". A single material leaves the second column NULL.
TEST(ToolRows, PresetColumnsByMaterialAndEntry) {
    const auto tool_id = lib_base::Uuid::new_v4();
    struct Case {
        std::vector<std::string> materials;
        std::optional<property::EntryStrategy> entry;
        SqlValue material, also, strategy, angle;
    };
    // The angle column is filled for ramp and helix and NULL for the others. A laser entry is
    // stored with the text "plunge", so the two cannot be told apart from this column.
    const Case cases[] = {
        {{"Oak", "Maple", "Ash"},
         property::EntryStrategy::ramp(3.0),
         text("Oak"),
         text("Maple,Ash"),
         text("ramp"),
         3.0},
        {{"Oak"}, property::EntryStrategy::plunge(), text("Oak"), kNull, text("plunge"), kNull},
        {{}, std::nullopt, kNull, kNull, kNull, kNull},
        {{}, property::EntryStrategy::laser(), kNull, kNull, text("plunge"), kNull},
        {{}, property::EntryStrategy::helix(2.5), kNull, kNull, text("helix"), 2.5},
    };
    ProjectFile file;
    for (const Case& c : cases) {
        const auto preset = preset_with(tool_id, c.materials, c.entry);
        // The preset becomes 1 and its tool 2, which are the integers expected at v[0] and v[2].
        const UuidMap map = map_of({preset->id(), tool_id});
        RecordingRunner runner;
        ASSERT_TRUE(tool::write_tool_preset_row(map, *preset, runner));
        ASSERT_EQ(runner.statements.size(), 1u);
        const auto& v = runner.statements[0].values;
        ASSERT_EQ(v.size(), 31u);
        EXPECT_EQ(v[0], SqlValue(int64_t{1}));
        EXPECT_EQ(v[2], SqlValue(int64_t{2}));
        EXPECT_EQ(v[3], c.material);
        EXPECT_EQ(v[26], c.also);
        EXPECT_EQ(v[11], c.strategy);
        EXPECT_EQ(v[12], c.angle);
        EXPECT_EQ(v[9], SqlValue(int64_t{0}));  // a flag set to false
        EXPECT_EQ(v[15], kNull);                // an unset flag
        EXPECT_EQ(v[10], SqlValue(int64_t{18000}));
        EXPECT_EQ(v[13], kNull);  // no direction
        // All five cases go into one file and map their preset to 1 again, so the statement must
        // also be accepted when that id is already present.
        file.run_all(runner.statements);
    }

    // Without a tool the preset is refused, naming it, before any statement.
    auto loose =
        tool::ToolPreset::create(lib_base::Uuid::new_v4(), "Loose", std::nullopt, nullptr, "Oak");
    RecordingRunner runner;
    auto refused = tool::write_tool_preset_row(map_of({loose->id()}), *loose, runner);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("'Loose'"), std::string::npos);
    EXPECT_TRUE(runner.statements.empty());
}

// Writes three kinds of tool through the same function and checks the stored columns in a real
// file, including the diameters worked out from an angle.
TEST(ToolRows, KindShapesAndOriginRowsFitTheFile) {
    tool::LaserSpec spec;
    spec.model_name = "Diode";
    spec.spot_size_x = 0.1;
    spec.spot_size_y = 0.12;
    spec.max_power = 1000;
    spec.cutting_height = 30.0;
    spec.overall_height = 40.0;
    auto laser = tool::LaserTool::create(lib_base::Uuid::new_v4(), "Laser", spec);
    tool::DragSpec rigid;
    rigid.tip_diameter = 0.1;
    rigid.angle = 90.0;
    rigid.cutting_height = 1.0;
    rigid.overall_height = 20.0;
    rigid.shank_width = 3.0;
    auto drag = tool::DragEngraver::create(lib_base::Uuid::new_v4(), "Drag", rigid).value();
    auto vbit = tool::VBit::create(lib_base::Uuid::new_v4(), "V",
                                   tool::EndmillDims::create(1, 10, 20, 6, 2).value(), 60.0, 0.0)
                    .value();
    const auto origin_a = lib_base::Uuid::new_v4();
    const auto origin_b = lib_base::Uuid::new_v4();
    vbit->add_origin_id(origin_a);
    vbit->add_origin_id(origin_b);
    // Gives the laser 1, the drag engraver 2, the V-bit 3 and the two origins 4 and 5. The queries
    // below use these numbers.
    const UuidMap map = map_of({laser->id(), drag->id(), vbit->id(), origin_a, origin_b});

    RecordingRunner runner;
    for (const tool::Tool* t :
         std::initializer_list<const tool::Tool*>{laser.get(), drag.get(), vbit.get()}) {
        ASSERT_TRUE(tool::write_tool_rows(map, *t, runner)) << t->name();
    }
    // One statement for each of the three tools and one for each origin of the V-bit, 3 + 2 = 5.
    // The last links tool 3 to origin 5 at position 1.
    ASSERT_EQ(runner.statements.size(), 5u);
    EXPECT_EQ(runner.statements[4].values,
              (std::vector<SqlValue>{int64_t{3}, int64_t{5}, int64_t{1}}));

    ProjectFile file;
    file.run_all(runner.statements);
    // A laser has no cutter body, so its diameter and height are stored as 0 and its flutes as
    // NULL. The query asks for typeof(flutes) because joining a NULL with || would turn the whole
    // result into NULL.
    EXPECT_EQ(file.value("SELECT diameter || ',' || height || ',' || typeof(flutes) FROM tool "
                         "WHERE id = 1"),
              "0.0,0.0,null");
    // The stored diameter is the width at the cutting height: tip 0.1 plus 2 * 1.0 * tan(90 / 2
    // degrees) = 2.1. The comparison has a tolerance because the tangent is not exact in floating
    // point.
    EXPECT_NEAR(std::stod(file.value("SELECT diameter FROM tool WHERE id = 2")), 2.1, 1e-12);
    EXPECT_EQ(
        file.value("SELECT flutes || ',' || typeof(nominal_scribe_width) FROM tool WHERE id = 2"),
        "0,null");
    // For a 60 degree V-bit with a tip of 0 the width at height 10 is 2 * 10 * tan(30 degrees) =
    // 11.547. The 1 passed as the first dimension is not what ends up in the column.
    EXPECT_NEAR(std::stod(file.value("SELECT diameter FROM tool WHERE id = 3")), 11.547005383792516,
                1e-9);
    // The inner SELECT sorts the rows before group_concat joins them, which keeps the expected
    // text in sort_order.
    EXPECT_EQ(file.value("SELECT group_concat(origin_id || ':' || sort_order) FROM "
                         "(SELECT * FROM tool_origin_id ORDER BY sort_order)"),
              "4:0,5:1");

    // Written again as a flat end mill, a laser row keeps its laser columns.
    auto flat = tool::FlatEndmill::create(laser->id(), "Flat",
                                          tool::EndmillDims::create(6, 20, 50, 6, 2).value())
                    .value();
    RecordingRunner second;
    // The flat end mill was created with the laser's id, so the same map sends it to row 1 and
    // this write meets an existing row.
    ASSERT_TRUE(tool::write_tool_rows(map, *flat, second));
    file.run_all(second.statements);
    // Replacing the whole row would have reset the columns that the new kind does not list. The
    // old spot size and model name survive, so the write has to change only its own columns.
    EXPECT_EQ(file.value("SELECT type || ',' || spot_size_x || ',' || model_name FROM tool WHERE "
                         "id = 1"),
              "flat_endmill,0.1,Diode");
}

// Checks the project row together with its dependent rows for waste areas, keep-outs and fixtures.
// The statements are addressed by index, so a change in how many are emitted, or in their order,
// shifts the checks below.
TEST(ProjectRow, SettingsSetupRowsAndFixtures) {
    auto project =
        project::Project::create("Sign", "Oak", project::Vec3{300, 200, 18}, Machine::create("M"));
    // The writer takes the machine as a separate argument, so the test keeps its own copy of the
    // one held by the project.
    const Machine machine = *project->machine();
    project->set_entry_strategy(property::EntryStrategy::helix(2.5));
    const auto p1 = lib_base::Uuid::new_v4();
    const auto p2 = lib_base::Uuid::new_v4();
    const auto p3 = lib_base::Uuid::new_v4();
    project->set_waste_areas({project::WasteArea{{p1, p2, p3}, 3.0, project::WasteSide::Outside}});
    // One keep-out of each shape. Their own new ids are left out of the map and the write still
    // succeeds; what needs an integer is the path that the second one refers to, p2.
    project->set_keep_outs(
        {project::KeepOut{lib_base::Uuid::new_v4(), "Clamp", project::KeepOutCircle{10, 20, 5}, 0,
                          10, 1, project::Frame::Work},
         project::KeepOut{lib_base::Uuid::new_v4(), "Edge", project::KeepOutPath{p2}, 0, 10, 0,
                          project::Frame::Machine}});
    const UuidMap map = map_of({machine.id, p1, p2, p3});

    RecordingRunner runner;
    ASSERT_TRUE(project::write_project_row(map, *project, machine, runner));
    // INSERT, four later-column UPDATEs, two-sided, one area with three
    // paths, two keep-outs, fixtures.
    ASSERT_EQ(runner.statements.size(), 1u + 4u + 1u + 4u + 2u + 1u);
    // The thirteen statements fall at these indexes: 0 the INSERT, 1 to 4 the later columns, 5
    // two-sided, 6 the waste area, 7 to 9 its paths, 10 and 11 the keep-outs, 12 the fixtures.
    const auto& row = runner.statements[0].values;
    ASSERT_EQ(row.size(), 20u);
    EXPECT_EQ(row[8], text("helix"));
    EXPECT_EQ(row[9], SqlValue(2.5));
    // Columns 10 to 15 as one slice. The test sets none of these six, so they are the values a
    // newly created project carries.
    EXPECT_EQ((std::vector<SqlValue>(row.begin() + 10, row.begin() + 16)),
              (std::vector<SqlValue>{0.001, 0.01, 0.01, 0.1, 15.0, 0.2}));
    EXPECT_EQ(row[17], SqlValue(int64_t{1}));
    EXPECT_EQ(row[18], SqlValue(int64_t{0}));
    EXPECT_EQ(row[19], text("STOCK_TOP"));
    EXPECT_EQ(runner.statements[5].values, std::vector<SqlValue>(7, kNull));  // one-sided
    // Each path row holds the index of its area, the path's integer and its position. The paths
    // were numbered 2, 3 and 4, so j = 2 expects {0, 4, 2}.
    for (int64_t j = 0; j < 3; ++j) {
        EXPECT_EQ(runner.statements[7 + j].values,
                  (std::vector<SqlValue>{int64_t{0}, int64_t{2 + j}, j}));
    }
    const auto& circle = runner.statements[10].values;
    EXPECT_EQ(circle[3], text("CIRCLE"));
    // Both shapes share one set of columns. The circle fills its centre and radius and leaves the
    // others NULL, including the last, which holds the path.
    EXPECT_EQ((std::vector<SqlValue>(circle.begin() + 4, circle.begin() + 10)),
              (std::vector<SqlValue>{10.0, 20.0, kNull, kNull, 5.0, kNull}));
    // The second keep-out follows path p2, which the map numbered 3.
    EXPECT_EQ(runner.statements[11].values[9], SqlValue(int64_t{3}));
    EXPECT_EQ(runner.statements[12].values, (std::vector<SqlValue>{kNull, kNull}));  // no fixtures

    RecordingRunner again;
    ASSERT_TRUE(project::write_project_row(map, *project, machine, again));
    EXPECT_EQ(digest_of(runner.statements), digest_of(again.statements));
    ProjectFile file;
    file.run_all(runner.statements);
    EXPECT_EQ(file.value("SELECT count(*) FROM waste_area_path"), "3");
    EXPECT_EQ(file.value("SELECT opt_skim_lifts FROM project"), "1");

    // The paths of an area must be registered.
    RecordingRunner partial;
    // Only p1 is registered here, and the error names p2 and not p3, because the paths are looked
    // up in order and the first one missing ends the write.
    auto unregistered =
        project::write_project_row(map_of({machine.id, p1}), *project, machine, partial);
    ASSERT_FALSE(unregistered.has_value());
    EXPECT_EQ(unregistered.error().message(),
              fmt::format("Id {} was not registered for saving", p2.to_string()));
}

// Checks the TOML text itself, its key order and number format, and then that parsing the text
// gives back equal fixtures.
TEST(FixturesToml, KeysInOrderFloatsAndRoundTrip) {
    project::Fixture f = vise_fixture(10.0);
    project::Fixture g = vise_fixture(80.0);
    // g differs from f by its width, a jaw opening of its own and its frame. Both have the same
    // ids, and two placements must still come back from the parser.
    g.jaw_opening = 12.0;
    g.frame = project::Frame::Work;
    const std::string toml = project::write_fixtures_toml({f, g}).value();

    // Walks forward from a header and looks for each key after the position of the one before, so
    // keys in the wrong order fail. The leading newline and the " = " keep a key from matching
    // inside a longer name or a value.
    const auto order = [&](std::string_view from, std::initializer_list<std::string_view> keys) {
        size_t at = toml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        for (std::string_view key : keys) {
            const size_t next = toml.find(fmt::format("\n{} = ", key), at);
            EXPECT_NE(next, std::string::npos) << key;
            EXPECT_GT(next, at) << key;
            at = next;
        }
    };
    order("[[fixtures.fixture.solids]]\nname = \"Body\"",
          {"shape", "min", "max", "bottom", "top", "movingJaw"});
    order("[[fixtures.fixture.solids]]\nname = \"Pin\"",
          {"shape", "centre", "radius", "bottom", "top", "movingJaw"});
    order("[[fixtures]]", {"id", "frame", "at", "quarterTurns"});
    // Whole numbers must keep their ".0", since TOML reads a bare 10 as an integer and not as a
    // float.
    EXPECT_NE(toml.find("max = [10.0, 40.0]"), std::string::npos) << toml;
    EXPECT_NE(toml.find("name = \"Vise \\\"A\\\"\""), std::string::npos) << toml;
    // Only the second placement has a jaw opening of its own.
    EXPECT_EQ(toml.find("quarterTurns = 1\njawOpening"),
              toml.rfind("quarterTurns = 1\njawOpening"));
    EXPECT_NE(toml.find("quarterTurns = 1\njawOpening = 12.0"), std::string::npos) << toml;

    EXPECT_EQ(project::parse_fixtures_toml(toml).value(), (std::vector<project::Fixture>{f, g}));

    project::Fixture bad = f;
    // The byte 0xFF cannot occur in valid UTF-8. The writer has to refuse it, because a TOML
    // document must be valid UTF-8.
    bad.definition.name = std::string("\xff", 1);
    auto refused = project::write_fixtures_toml({bad});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Cannot write TOML: a fixture text is not valid UTF-8");
}

}  // namespace
}  // namespace rid_uri::row_writers_test
