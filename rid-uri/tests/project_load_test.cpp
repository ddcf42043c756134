// Loading a project file's machine, project, tool and preset rows, tool
// adoption, and the statement runner of recovery replays.

#include "rid_uri/project/project_load.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "project_load_support.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::project::project_load_test {
namespace {

using lib_base::Uuid;
using persistence::Database;
using persistence::SqlValue;
using persistence::UuidMap;
using test_support::LoadedFile;

const std::string kTool7 = "00000000-0000-4000-8000-000000000007";
const std::string kTool8 = "00000000-0000-4000-8000-000000000008";
const std::string kOrigin = "00000000-0000-4000-8000-00000000000a";
const std::string kMachine = "00000000-0000-4000-8000-0000000000c1";
const std::string kOrigin2 = "00000000-0000-4000-8000-00000000000b";

// Objects at namespace scope in one source file are initialised in the order of their definition,
// so the id texts must stay above this line. The arguments follow the integers: kOrigin2 goes with
// 11 and kMachine with 21.
const std::string kUuids = fmt::format(
    "INSERT INTO uuid_map (int_id, uuid) VALUES (7, '{}'), (8, '{}'), (10, '{}'), (11, '{}'), "
    "(21, '{}');",
    kTool7, kTool8, kOrigin, kOrigin2, kMachine);

// Columns not listed keep the schema's defaults. Tests change them by appending an UPDATE without
// a WHERE clause, which works because this is the only project row.
const std::string kProjectRow =
    "INSERT INTO project (id, name, material, stock_x, stock_y, stock_z, safe_z, clearance) "
    "VALUES ('project', 'Sign', NULL, 300, 200, 18, 0, 4);";

TEST(ProjectLoad, MachineRowOrTheDefaultMachine) {
    {
        LoadedFile empty(kProjectRow);
        Machine m = load_project_machine(*empty.db, empty.map).value();
        // The default machine's id may differ from call to call, so the loaded id is copied over
        // before the comparison, which then covers the other fields.
        Machine expected = default_project_machine();
        EXPECT_EQ(m.name, "Default");
        expected.id = m.id;
        EXPECT_EQ(m, expected);
        EXPECT_EQ(m.mist_coolant, (CoolantConfig{"M7", "M9"}));
        EXPECT_EQ(m.air_coolant, (CoolantConfig{"M8", "M9"}));
        EXPECT_EQ(m.gcode_dialect, GcodeDialect::Grbl);
    }
    // With two machine rows the first is used. The numbers test the limits: 5000000000 exceeds the
    // largest 32-bit integer, 2147483647, and becomes 0; 9 decimals are cut to 6; 9e999 is too
    // large for a double, so SQLite stores an infinity.
    LoadedFile file(kUuids +
                    "INSERT INTO machine (id, name, min_rpm, max_rpm, output_decimals, "
                    "work_area_x) VALUES (21, 'First', 5000000000, 24000, 9, 9e999), "
                    "(22, 'Second', 1, 2, 3, 4);");
    const Machine m = load_project_machine(*file.db, file.map).value();
    EXPECT_EQ(m.id, Uuid::parse(kMachine).value());
    EXPECT_EQ(m.name, "First");
    EXPECT_EQ(m.min_rpm, 0);  // beyond 32 bits
    EXPECT_EQ(m.max_rpm, 24000);
    EXPECT_EQ(m.output_decimals, 6);
    EXPECT_EQ(m.work_area.x, std::numeric_limits<double>::infinity());

    // A machine without a uuid_map row still loads under a non-nil id, unlike an unmapped part or
    // path, which is skipped.
    LoadedFile unmapped("INSERT INTO machine (id, name) VALUES (99, 'Loose');");
    const Machine loose = load_project_machine(*unmapped.db, unmapped.map).value();
    EXPECT_EQ(loose.name, "Loose");
    EXPECT_FALSE(loose.id.is_nil());

    // An unknown unit name is an error and has no fallback. The message names the stored integer
    // id, 21, not the UUID.
    LoadedFile broken(kUuids +
                      "INSERT INTO machine (id, name, gcode_units) VALUES (21, 'M', 'mm');");
    auto refused = load_project_machine(*broken.db, broken.map);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(refused.error().message(), "Unknown G-code units: mm [machine row 21]");
}

TEST(ProjectLoad, ProjectRowSettings) {
    {
        LoadedFile empty("");
        auto refused = load_project_row(*empty.db, default_project_machine());
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "No project row found");
        EXPECT_EQ(refused.error(), no_project_row_error());
    }
    // Sets one optimization column but not the one that decides, and gives one machine coordinate
    // without the other, to show that a partly filled group loads as unset.
    LoadedFile file(kProjectRow +
                    "UPDATE project SET opt_arc_fit_xy_tolerance = 0.5, opt_skim_lifts = NULL, "
                    "z_datum = 'spoilboard', notes = 'Two passes', xy_zero_x = 4, xy_zero_y = 5, "
                    "work_offset = 'G55', machine_x = 10, machine_y = NULL;");
    auto project = load_project_row(*file.db, default_project_machine()).value();
    EXPECT_EQ(project->name(), "Sign");
    EXPECT_EQ(project->material(), "");
    EXPECT_EQ(project->stock(), (Vec3{300, 200, 18}));
    EXPECT_EQ(project->safe_z(), 0.0);
    EXPECT_EQ(project->clearance(), 4.0);
    // The entry columns are not touched by the UPDATE, so this is what a plain project row gives.
    EXPECT_EQ(project->entry_strategy(), property::EntryStrategy::helix(3.0));
    EXPECT_FALSE(project->has_optimization());  // opt_collinear_tolerance is NULL
    // NULL means on here; the second file stores 0 and gets false.
    EXPECT_TRUE(project->skim_lifts());
    // An unknown datum name falls back to the stock top without an error, unlike the machine's
    // G-code units.
    EXPECT_EQ(project->z_datum(), ZDatum::StockTop);  // names are upper case
    EXPECT_EQ(project->notes(), "Two passes");
    EXPECT_EQ(project->xy_zero(), (Xy{4, 5}));
    EXPECT_EQ(project->work_offset(), WorkOffset::G55);
    // Both coordinates are needed: with machine_y NULL the stored machine_x of 10 is dropped too.
    EXPECT_EQ(project->machine_position(), std::nullopt);
    EXPECT_EQ(project->machine()->name, "Default");

    // A collinear tolerance alone turns the optimization settings on; the NULL voxel resolution
    // then reads as 0.0. The NULL ramp angle becomes 3.
    LoadedFile tuned(
        kProjectRow +
        "UPDATE project SET entry_strategy = 'ramp', entry_strategy_ramp_angle = NULL, "
        "opt_collinear_tolerance = 0.002, opt_voxel_resolution = NULL, "
        "opt_auto_voxel_resolution = 1, opt_skim_lifts = 0;");
    auto second = load_project_row(*tuned.db, default_project_machine()).value();
    EXPECT_EQ(second->entry_strategy(), property::EntryStrategy::ramp(3.0));
    ASSERT_TRUE(second->has_optimization());
    const OptimizationConfig opt = second->optimization();
    EXPECT_EQ(opt.collinear_tolerance, 0.002);
    EXPECT_EQ(opt.voxel_resolution, 0.0);
    EXPECT_FALSE(opt.cross_operation_ordering_enabled);
    EXPECT_TRUE(opt.auto_voxel_resolution);
    EXPECT_FALSE(second->skim_lifts());

    // The default angle stands in for NULL alone. A stored 0 is passed on and refused by the entry
    // strategy's own check, hence InvalidArgument and not Storage.
    LoadedFile bad_angle(
        kProjectRow +
        "UPDATE project SET entry_strategy = 'helix', entry_strategy_ramp_angle = 0;");
    auto refused = load_project_row(*bad_angle.db, default_project_machine());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message().find(" [project row project]") != std::string::npos, true)
        << refused.error().message();
}

TEST(ProjectLoad, NanIsStoredAsNullAndInfinityStaysReal) {
    // SQLite stores a bound NaN as NULL, so it takes the NULL rule of its
    // column; an infinity is a REAL and reaches the readers as it is.
    LoadedFile file(kProjectRow + "INSERT INTO machine (id, name) VALUES (1, 'M');");
    // ?1 puts the NaN into the column that decides whether optimization is set; ?2 puts the
    // infinity into the stock height. The voxel resolution of 0.5 is there to show that it does
    // not turn optimization on by itself.
    const SqlValue project_values[] = {std::nan(""), std::numeric_limits<double>::infinity()};
    // The result is the number of changed rows, so 1 proves that the WHERE clause found the
    // project.
    EXPECT_EQ(persistence::execute_with_values(
                  *file.db,
                  "UPDATE project SET opt_collinear_tolerance = ?1, opt_voxel_resolution = 0.5, "
                  "stock_z = ?2 WHERE id = 'project'",
                  project_values)
                  .value(),
              1);
    const SqlValue machine_values[] = {std::nan("")};
    EXPECT_EQ(persistence::execute_with_values(*file.db, "UPDATE machine SET work_area_x = ?1",
                                               machine_values)
                  .value(),
              1);
    auto project = load_project_row(*file.db, default_project_machine()).value();
    EXPECT_FALSE(project->has_optimization());
    EXPECT_EQ(project->stock().z, std::numeric_limits<double>::infinity());
    // The machine column is now NULL, and a NULL work area size reads as 0.
    EXPECT_EQ(load_project_machine(*file.db, file.map).value().work_area.x, 0.0);
}

TEST(ProjectLoad, ToolsWithOriginsAndPresets) {
    // Tool 55 and origin 999 have no uuid_map row. Preset 31 has text where a tool id belongs and
    // preset 32 names a tool that does not exist; both must load without a tool and not be
    // refused.
    LoadedFile file(
        kUuids + kProjectRow +
        "INSERT INTO tool (id, type, name, diameter, height, shank_width, flutes, manufacturer, "
        "part_number, tool_number) VALUES "
        "(7, 'flat_endmill', 'Six', 6, 20, 6, 2, '', '', 0), "
        "(8, 'ball_endmill', 'Ball', 3, 10, 3, 2, 'Maker', NULL, 4), "
        "(55, 'flat_endmill', 'Loose', 2, 5, 2, 1, NULL, NULL, 0);"
        "INSERT INTO tool_origin_id (tool_id, origin_id, sort_order) VALUES "
        "(7, 10, 1), (7, 999, 0), (7, 11, 2);"
        "INSERT INTO tool_preset (id, tool_id, name, h_feed_rate, rpm) VALUES "
        "(30, 7, 'Fast', 1200, 10000), (31, 'none', 'Orphan', 1200, 10000), "
        "(32, 404, 'Dangling', 1200, 10000);");
    auto project =
        load_project_row(*file.db, load_project_machine(*file.db, file.map).value()).value();
    // Tools are adopted into the project made just above, so the project row has to be loaded
    // first, and the machine before it because load_project_row takes one.
    auto loaded = load_project_tools(*file.db, file.map, *project);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const auto tools = project->tools();
    ASSERT_EQ(tools.size(), 3u);
    const tool::Tool& six = *project->find_tool(Uuid::parse(kTool7).value());
    EXPECT_EQ(six.name(), "Six");
    // Empty text is treated differently by column: no manufacturer, but a part number that is set
    // and empty.
    EXPECT_EQ(six.manufacturer(), std::nullopt);  // empty text: unset
    EXPECT_EQ(six.part_number(), "");             // empty text: set
    // The unmapped origin is skipped, the others load in sort order.
    EXPECT_EQ(six.origin_ids(),
              (std::vector<Uuid>{Uuid::parse(kOrigin).value(), Uuid::parse(kOrigin2).value()}));
    // Tools are adopted in id order ("55" < "7" < "8" as stored texts); an
    // unset tool number gets the next free number.
    EXPECT_EQ(six.tool_number(), 2);
    const tool::Tool& ball = *project->find_tool(Uuid::parse(kTool8).value());
    EXPECT_EQ(ball.manufacturer(), "Maker");
    // A stored number that is free is kept, so 3 stays unused.
    EXPECT_EQ(ball.tool_number(), 4);
    // A tool whose id does not map loads under a fresh id, without origins.
    const tool::Tool& loose = *tools[0];
    EXPECT_EQ(loose.name(), "Loose");
    EXPECT_FALSE(file.map.int_id_of(loose.id()).has_value());
    EXPECT_TRUE(loose.origin_ids().empty());
    EXPECT_EQ(loose.tool_number(), 1);

    // Runs after the tools are loaded, because a preset looks up its tool in the project to link
    // it and to work out the chipload from its flutes.
    ASSERT_TRUE(load_project_tool_presets(*file.db, file.map, *project));
    const auto presets = project->tool_preset_snapshot();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0]->tool_id(), Uuid::parse(kTool7).value());
    // Reconciled with the tool's two flutes: 1200 / (2 x 10000).
    EXPECT_DOUBLE_EQ(*presets[0]->fields().chipload, 0.06);
    // Without a tool there is no flute count, so no chipload can be worked out from the feed rate
    // and speed.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(presets[i]->tool_id(), std::nullopt) << presets[i]->name();
        EXPECT_EQ(presets[i]->fields().chipload, std::nullopt) << presets[i]->name();
    }
}

TEST(ProjectLoad, ABadRowNamesItsTableAndRow) {
    struct Case {
        std::string sql;
        std::string message;
    };
    // The messages end in the stored id, 7. A blob id cannot be shown that way, and the only row
    // is then named as 1. The text 'wide' fails when the diameter is read as a number, and the
    // error carries both the column and the row.
    const Case cases[] = {
        {"INSERT INTO tool (id, type, name, diameter, height) VALUES (7, 'banana', 'B', 1, 1);",
         "Unknown tool type: banana [tool row 7]"},
        {"INSERT INTO tool (id, type, name, diameter, height) VALUES (x'00', 'banana', 'B', 1, 1);",
         "Unknown tool type: banana [tool row 1]"},
        {"INSERT INTO tool (id, type, name, diameter, height) VALUES (7, 'flat_endmill', 'B', "
         "'wide', 1);",
         "Invalid column type Text at index: 3, name: diameter [tool row 7]"},
    };
    for (const Case& c : cases) {
        LoadedFile file(kUuids + kProjectRow + c.sql);
        auto project = load_project_row(*file.db, default_project_machine()).value();
        auto refused = load_project_tools(*file.db, file.map, *project);
        ASSERT_FALSE(refused.has_value()) << c.sql;
        EXPECT_EQ(refused.error().kind(), CamError::Kind::Storage);
        EXPECT_EQ(refused.error().message(), c.message);
        // The bad tool must not be left in the project after the refusal.
        EXPECT_TRUE(project->tools().empty());
    }
}

// Tools made here share their name and other dimensions, so diameter alone decides whether two
// have the same definition. The tool number is set afterwards and does not count towards the
// definition.
std::shared_ptr<tool::Tool> flat(const Uuid& id, double diameter, int32_t number) {
    auto t = tool::FlatEndmill::create(id, "Flat",
                                       tool::EndmillDims::create(diameter, 20, 40, 6, 2).value())
                 .value();
    t->set_tool_number(number);
    return t;
}

TEST(ToolAdoption, NumbersOriginsAndDefinitions) {
    auto project = Project::create("P", "Oak", Vec3{100, 100, 10}, Machine::create("M"));
    // Adoption takes a weak handle, which does not keep the project alive; the project variable
    // has to outlive these calls.
    const WeakProject handle = project->downgrade();

    // Numbering: 0 becomes 1, a taken 3 becomes 4, a free 7 stays.
    EXPECT_EQ(Project::adopt_tool(handle, flat(Uuid::new_v4(), 1, 0)).value()->tool_number(), 1);
    EXPECT_EQ(Project::adopt_tool(handle, flat(Uuid::new_v4(), 2, 3)).value()->tool_number(), 3);
    EXPECT_EQ(Project::adopt_tool(handle, flat(Uuid::new_v4(), 4, 3)).value()->tool_number(), 4);
    EXPECT_EQ(Project::adopt_tool(handle, flat(Uuid::new_v4(), 5, 7)).value()->tool_number(), 7);
    ASSERT_EQ(project->tools().size(), 4u);

    // The same id and definition: the project's instance, nothing added.
    const auto first = project->tools()[0];
    // The number 9 differs from the stored tool's 1 but plays no part in the match, and the
    // project's tool is returned.
    EXPECT_EQ(Project::adopt_tool(handle, flat(first->id(), 1, 9)).value(), first);

    // A library tool whose copy is in the project returns the copy.
    const Uuid library_id = Uuid::new_v4();
    auto copy = flat(Uuid::new_v4(), 8, 0);
    copy->add_origin_id(library_id);
    const auto adopted_copy = Project::adopt_tool(handle, copy).value();
    // The diameter is 8.5 against the copy's 8, so the definitions differ. The origin id recorded
    // on the copy is what makes the match, and it counts before any comparison of dimensions.
    EXPECT_EQ(Project::adopt_tool(handle, flat(library_id, 8.5, 0)).value(), adopted_copy);

    // Another id, same definition: the project tool, which records the id.
    const Uuid twin = Uuid::new_v4();
    // tools()[1] is the tool of diameter 2 adopted second above, so the definition matches
    // although the id is new.
    EXPECT_EQ(Project::adopt_tool(handle, flat(twin, 2, 0)).value(), project->tools()[1]);
    const auto twin_origins = project->tools()[1]->origin_ids();
    EXPECT_NE(std::find(twin_origins.begin(), twin_origins.end(), twin), twin_origins.end());

    // Same id, other dimensions: a duplicate under a new id listing it.
    const size_t before = project->tools().size();
    // The id is taken by the tool of diameter 1, and 11 matches no tool. Keeping the id would
    // leave two tools under one id, so the new tool gets another and lists the old one as its
    // origin.
    const auto dup = Project::adopt_tool(handle, flat(first->id(), 11, 0)).value();
    EXPECT_EQ(project->tools().size(), before + 1);
    EXPECT_NE(dup->id(), first->id());
    const auto dup_origins = dup->origin_ids();
    EXPECT_NE(std::find(dup_origins.begin(), dup_origins.end(), first->id()), dup_origins.end());

    // A preset whose id the project holds returns the project's preset.
    auto preset = tool::ToolPreset::create(Uuid::new_v4(), "Fast", first->id(), nullptr, "Oak");
    EXPECT_EQ(Project::adopt_tool_preset(handle, preset).value(), preset);
    auto again = tool::ToolPreset::create(preset->id(), "Other", std::nullopt, nullptr, "Oak");
    // The name "Other" and the missing tool do not change the stored preset: the id alone decides,
    // and the second object is not added.
    EXPECT_EQ(Project::adopt_tool_preset(handle, again).value(), preset);
    EXPECT_EQ(project->tool_preset_snapshot().size(), 1u);
}

// A missing tool or preset is an error value, and nothing is adopted: not
// the tools beside it, not a preset's tool.
TEST(ToolAdoption, NoToolOrPresetIsRefused) {
    auto project = Project::create("P", "Oak", Vec3{100, 100, 10}, Machine::create("M"));
    const WeakProject handle = project->downgrade();
    const auto refused = Project::adopt_tool(handle, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "No tool to adopt");
    // The valid tool comes first in the list, so an empty project afterwards proves that the whole
    // list is checked before anything is adopted.
    EXPECT_FALSE(Project::adopt_tools(handle, {flat(Uuid::new_v4(), 3, 0), nullptr}));
    EXPECT_TRUE(project->tools().empty());

    const auto t = flat(Uuid::new_v4(), 3, 0);
    // The preset carries the tool object itself and no tool id, so adopting the preset has to
    // bring the tool into the project.
    auto preset = tool::ToolPreset::create(Uuid::new_v4(), "Fast", std::nullopt, t, "Oak");
    const auto no_preset = Project::adopt_tool_presets(handle, {preset, nullptr});
    ASSERT_FALSE(no_preset);
    EXPECT_EQ(no_preset.error().message(), "No tool preset to adopt");
    EXPECT_TRUE(project->tools().empty());
    EXPECT_TRUE(project->tool_preset_snapshot().empty());
    // The preset alone adopts its tool with it.
    EXPECT_EQ(Project::adopt_tool_preset(handle, preset).value(), preset);
    EXPECT_EQ(project->tools(), std::vector<tool::SharedTool>{t});
}

TEST(ExecuteWithValues, BindsByStorageClassAndChecksTheParameterCount) {
    auto db = Database::open_in_memory().value();
    ASSERT_TRUE(db.execute("CREATE TABLE t (r REAL, b BLOB, n)"));
    // The values test binding by type: the integer 5 goes into a REAL column, an empty blob must
    // not turn into NULL, and 9007199254740993 is 2^53 + 1, the first integer a double cannot
    // hold. Column n has no declared type, so SQLite stores that value unconverted.
    const SqlValue values[] = {int64_t{5}, std::vector<uint8_t>{}, int64_t{9007199254740993}};
    EXPECT_EQ(
        persistence::execute_with_values(db, "INSERT INTO t VALUES (?1, ?2, ?3)", values).value(),
        1);
    auto stmt = db.prepare("SELECT r, typeof(b) AS tb, length(b) AS lb, n FROM t").value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.real("r").value(), 5.0);
    EXPECT_EQ(stmt.text("tb").value(), "blob");
    // length() of NULL would be NULL, so 0 confirms that an empty blob was stored.
    EXPECT_EQ(stmt.integer("lb").value(), 0);
    EXPECT_EQ(stmt.integer("n").value(), 9007199254740993);  // not rounded through a double
    // Blanks and comments after the one statement are no second statement.
    EXPECT_EQ(
        persistence::execute_with_values(db, "DELETE FROM t WHERE n = 1; -- none\n ", {}).value(),
        0);

    // One value too few and one too many are both refused before the statement runs; the count
    // below is still 1, from the first insert.
    for (size_t count : {2u, 4u}) {
        std::vector<SqlValue> wrong(count, SqlValue(int64_t{1}));
        auto refused =
            persistence::execute_with_values(db, "INSERT INTO t VALUES (?1, ?2, ?3)", wrong);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(
            refused.error().message(),
            fmt::format("Wrong number of parameters passed to query. Got {}, needed 3", count));
    }
    auto count = db.prepare("SELECT count(*) AS c FROM t").value();
    ASSERT_TRUE(count.step().value());
    EXPECT_EQ(count.integer("c").value(), 1);

    // The function is for statements that return no rows: a SELECT that yields one is an error,
    // not a row count.
    auto rows = persistence::execute_with_values(db, "SELECT * FROM t", {});
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().message(), "Execute returned results - did you mean to call query?");
}

}  // namespace
}  // namespace rid_uri::project::project_load_test
