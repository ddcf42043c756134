// Opening a project file plainly and with its recovery journal replayed.

#include "rid_uri/loader/project_open.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "operation_tree_text.hpp"
#include "project_load_support.hpp"
#include "rid_uri/loader/project_open_read_only.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "temp_dir.hpp"

namespace rid_uri::loader::loader_project_open_test {
namespace {

using lib_base::Uuid;
using persistence::Database;
using persistence::RowKey;
using persistence::RowKind;
using rid_uri::test_support::tree_text;

// Builds project files from SQL text, opens them through the plain, read-only and
// journal-replaying calls, and compares the loaded project with the rows written. A test passes
// SQL to ProjectFile, which applies it to a copy of a migrated template; the call under test then
// gets the path. Many tests take a dump before and after, so an open that changes any table's rows
// by accident shows up as a text difference. Failures are compared by their message through
// outcome. The tests share constant SQL but no file, so they can run in any order.
const std::string kTool7 = "00000000-0000-4000-8000-000000000007";
// Missing from kBase on purpose: this id reaches a project through the journal's parameters alone,
// so finding it after a load means the journal was replayed.
const std::string kTool9 = "00000000-0000-4000-8000-000000000009";

// The smallest saved state the tests build on: one project row and one tool. Integer ids are tied
// to UUIDs by uuid_map, so tool 7 loads with the id kTool7, and the next free integer id is 8. The
// uuid_map row comes first, ahead of the tool that uses its integer.
const std::string kBase =
    "INSERT INTO uuid_map (int_id, uuid) VALUES (7, '" + kTool7 +
    "');"
    "INSERT INTO project (id, name, material, stock_x, stock_y, stock_z, safe_z, clearance) "
    "VALUES ('project', 'Sign', 'Oak', 300, 200, 18, 5, 3);"
    "INSERT INTO tool (id, type, name, diameter, height, shank_width, flutes, tool_number) "
    "VALUES (7, 'flat_endmill', 'Flat 6', 6, 20, 6, 2, 1);";

// Adds tool 9 and renames the project: what an autosave would have kept.
const std::string kJournal =
    "INSERT INTO recovery_statement (seq, sql) VALUES "
    "(1, 'INSERT INTO uuid_map (int_id, uuid) VALUES (?1, ?2)'),"
    "(2, 'INSERT OR REPLACE INTO tool (id, type, name, diameter, height, shank_width, flutes, "
    "tool_number) VALUES (?1, ''flat_endmill'', ?2, 3, 15, 3, 2, 2)'),"
    "(3, 'UPDATE project SET name = ?1 WHERE id = ''project''');"
    "INSERT INTO recovery_param (seq, idx, value) VALUES (1, 0, 9), (1, 4, '" +
    kTool9 + "'), (2, 1, 9), (2, 2, 'Flat 3'), (3, 0, 'Sign v2');";

// A migrated project file holding the rows the SQL writes.
struct ProjectFile {
    // Must stay declared above path: members are initialised in declaration order, and path's
    // initialiser calls dir.file.
    rid_uri::test_support::TempDir dir{"project-open"};
    std::filesystem::path path = dir.file("p.vlrn");

    // Copying a migrated template gives the tables their current layout, so the SQL needs INSERTs
    // and no schema. The copy has to come before run, which opens the file at path.
    explicit ProjectFile(const std::string& sql) {
        std::filesystem::copy_file(project::test_support::migrated_template(), path);
        run(sql);
    }
    // Can be called again later in a test to edit the same file. The handle is local, so it is
    // gone on return and does not overlap the open under test. ASSERT_TRUE needs a function
    // returning void, and on failure it leaves run but not the calling test, which carries on with
    // the failure recorded.
    void run(const std::string& sql) const {
        auto db = persistence::open_project_db(path).value();
        auto ran = db.execute(sql);
        ASSERT_TRUE(ran.has_value()) << ran.error().message();
    }
};

// Every row of every table of the file, as text.
std::string dump(const std::filesystem::path& path) {
    // Read-only, so that taking the "before" text cannot itself alter the rows being compared.
    auto db = Database::open(path, {.read_only = true}).value();
    std::vector<std::string> tables;
    // The names are gathered first and the tables read afterwards. The list includes the recovery
    // tables, so equal dumps also show that the journal was neither consumed nor edited.
    auto names =
        db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").value();
    while (names.step().value()) {
        tables.push_back(*names.text("name").value());
    }
    std::string text;
    for (const std::string& table : tables) {
        // Without an ORDER BY, SQLite promises no row order, and two dumps of the same rows could
        // differ. Sorting by rowid needs tables that have one, so a WITHOUT ROWID table would make
        // this prepare fail.
        auto rows = db.prepare(fmt::format("SELECT * FROM \"{}\" ORDER BY rowid", table)).value();
        text += table + ":\n";
        while (rows.step().value()) {
            for (int i = 0; i < rows.column_count(); ++i) {
                const auto value = rows.value_at(i).value();
                // Each storage class gets its own look, so a change of type shows as well as a
                // change of value: the integer 7 prints as 7 and the text 7 as '7', while a null
                // prints as NULL and the text NULL as 'NULL'. Blobs are written as their length,
                // which keeps images and meshes out of the failure output.
                text += std::visit(
                    [](const auto& v) -> std::string {
                        using T = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<T, std::monostate>) {
                            return "NULL";
                        } else if constexpr (std::is_same_v<T, std::string>) {
                            return "'" + v + "'";
                        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                            return fmt::format("blob({})", v.size());
                        } else {
                            return fmt::format("{}", v);
                        }
                    },
                    value);
                text += " ";
            }
            text += "\n";
        }
    }
    return text;
}

// Keeps the project's tool order, so comparing the result checks order as well as names.
std::vector<std::string> tool_names(const project::Project& project) {
    std::vector<std::string> names;
    for (const auto& tool : project.tools()) {
        names.push_back(tool->name());
    }
    return names;
}

// Folds success and failure into one string. When a test expects an error and the open succeeds,
// EXPECT_EQ prints "loaded" against the expected message instead of failing on a missing error.
// The template covers results of different value types.
template <typename T>
std::string outcome(const CamResult<T>& result) {
    return result ? "loaded" : result.error().message();
}

TEST(OpenProjectFile, LoadsTheFileAndBindsTheProjectToIt) {
    // The journal is present but must not be applied: the name stays "Sign" rather than "Sign v2",
    // and "Flat 3" does not appear among the tools.
    ProjectFile file(kBase + kJournal);
    const std::string before = dump(file.path);

    const auto project = open_project_file(file.path).value();

    EXPECT_EQ(project->name(), "Sign");
    EXPECT_EQ(tool_names(*project), std::vector<std::string>{"Flat 6"});
    const auto binding = project->file_binding();
    ASSERT_NE(binding, nullptr);
    // The binding holds the canonical path, so the expected side is made canonical too; a
    // temporary directory reached through a symbolic link would otherwise compare unequal.
    EXPECT_EQ(binding->path(), std::filesystem::canonical(file.path));
    ASSERT_TRUE(binding->stamp().has_value());
    EXPECT_EQ(binding->stamp()->size, std::filesystem::file_size(file.path));
    EXPECT_EQ(binding->int_by_uuid().at(Uuid::parse(kTool7).value()), 7);
    // One past the highest mapped integer: uuid_map holds just 7, so 8 follows.
    EXPECT_EQ(binding->next_int_id(), 8);
    // Row keys pair an id with a kind. Tools are keyed by integer, while the project row is keyed
    // by its text id, so the key's type has to match as well as its value.
    EXPECT_TRUE(binding->row_ids().contains(RowKey{int64_t{7}, RowKind::Tool}));
    EXPECT_TRUE(binding->row_ids().contains(RowKey{std::string("project"), RowKind::Project}));
    EXPECT_EQ(dump(file.path), before);
}

TEST(OpenProjectFile, MissingFileIsNotCreated) {
    rid_uri::test_support::TempDir dir{"project-open"};
    const auto path = dir.file("absent.vlrn");
    EXPECT_EQ(outcome(open_project_file(path)), "File not found: " + path.string());
    EXPECT_EQ(outcome(replay_recovery_journal(path)), "File not found: " + path.string());
    // SQLite's default open creates a missing database, so an open that did not look for the file
    // first could leave an empty one behind and still report an error.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The open of a file on a read-only disk writes nothing, not even the
// database's side files, and leaves the journal unread.
TEST(OpenProjectFile, ReadOnlyWritesNothingAndLeavesTheJournal) {
    ProjectFile file(kBase + kJournal);
    const std::string before = dump(file.path);
    // Lists which of SQLite's side files exist beside the database: the write-ahead log, its
    // shared-memory index and the rollback journal.
    const auto side_files = [&] {
        std::vector<std::string> present;
        for (const char* side : {"-wal", "-shm", "-journal"}) {
            if (std::filesystem::exists(file.path.string() + side)) {
                present.emplace_back(side);
            }
        }
        return present;
    };
    // Taken after the first dump, since that dump opens the database too and whatever it leaves
    // behind belongs to the starting state. For the same reason the side files and the write time
    // are checked again before the closing dump.
    const auto sides_before = side_files();
    const auto time = std::filesystem::last_write_time(file.path);
    const auto project = open_project_file_read_only(file.path).value();
    EXPECT_EQ(project->name(), "Sign");
    EXPECT_EQ(tool_names(*project), std::vector<std::string>{"Flat 6"});
    EXPECT_EQ(side_files(), sides_before);
    EXPECT_EQ(std::filesystem::last_write_time(file.path), time);
    EXPECT_EQ(dump(file.path), before);
    const auto absent = file.dir.file("absent.vlrn");
    EXPECT_EQ(outcome(open_project_file_read_only(absent)), "File not found: " + absent.string());
    // A name a URI would read otherwise is still the file's name.
    const auto odd = file.dir.file("50% off?#1.vlrn");
    // In a SQLite file URI, % begins an escape, ? begins the query and # the fragment. Put in
    // unescaped, this name would be cut at the question mark and a different file looked for.
    std::filesystem::copy_file(file.path, odd);
    EXPECT_EQ(open_project_file_read_only(odd).value()->name(), "Sign");
}

TEST(ReplayRecoveryJournal, EmptyJournalLoadsAsThePlainOpen) {
    ProjectFile file(kBase);
    const std::string before = dump(file.path);

    // With no journal rows the replay has nothing to run, so it must agree with the plain open on
    // names, ids and binding. Comparing tool ids works because they come from uuid_map; ids made
    // afresh on each load would differ.
    const auto replayed = replay_recovery_journal(file.path).value();
    const auto plain = open_project_file(file.path).value();

    EXPECT_EQ(replayed->name(), plain->name());
    EXPECT_EQ(tool_names(*replayed), tool_names(*plain));
    EXPECT_EQ(replayed->tools().at(0)->id(), plain->tools().at(0)->id());
    EXPECT_EQ(replayed->file_binding()->int_by_uuid(), plain->file_binding()->int_by_uuid());
    EXPECT_EQ(replayed->file_binding()->row_ids().size(), plain->file_binding()->row_ids().size());
    EXPECT_EQ(dump(file.path), before);
}

TEST(ReplayRecoveryJournal, RestoresTheChangesAndLeavesTheFileAsSaved) {
    ProjectFile file(kBase + kJournal);
    const std::string before = dump(file.path);

    const auto project = replay_recovery_journal(file.path).value();

    EXPECT_EQ(project->name(), "Sign v2");
    // The restored tool also shows how parameters are bound: in order of idx, not at the position
    // idx names. Entry 1 stores idx 0 and 4, which become ?1 = 9 and ?2 = kTool9; entry 2 stores
    // idx 1 and 2, which become ?1 = 9 and ?2 = 'Flat 3'.
    EXPECT_EQ(tool_names(*project), (std::vector<std::string>{"Flat 6", "Flat 3"}));
    EXPECT_EQ(project->tools().at(1)->id(), Uuid::parse(kTool9).value());
    // The binding is the file's as it stands: none of the journal's ids.
    const auto binding = project->file_binding();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->int_by_uuid().size(), 1u);
    EXPECT_FALSE(binding->int_by_uuid().contains(Uuid::parse(kTool9).value()));
    // Still 8, although the replay inserted integer id 9. Had the journal's row been counted, this
    // would be 10.
    EXPECT_EQ(binding->next_int_id(), 8);
    EXPECT_FALSE(binding->row_ids().contains(RowKey{int64_t{9}, RowKind::Tool}));
    EXPECT_TRUE(binding->row_ids().contains(RowKey{int64_t{7}, RowKind::Tool}));
    // The journal is still there for another restore or a discard.
    EXPECT_EQ(dump(file.path), before);
    // A second replay gives the same result because the first one left both the saved rows and the
    // journal in place.
    EXPECT_EQ(replay_recovery_journal(file.path).value()->name(), "Sign v2");
}

TEST(ReplayRecoveryJournal, OnlyStatementsASaveWritesAreRun) {
    // A statement is accepted when it starts with one of the forms a save writes. The match is
    // exact: the refused list shows that a leading space, lower case or a tab in place of a space
    // is enough to fail, and that a bare "UPDATE" or "DELETE FROM" with nothing after it fails
    // too.
    EXPECT_TRUE(is_journal_statement("INSERT OR REPLACE INTO tool (id) VALUES (?1)"));
    EXPECT_TRUE(is_journal_statement("UPDATE project SET name = ?1"));
    EXPECT_TRUE(is_journal_statement("DELETE FROM tool WHERE id = ?1"));
    const char* refused[] = {
        " INSERT INTO tool (id) VALUES (1)",
        "insert into tool (id) VALUES (1)",
        "INSERT\tINTO tool (id) VALUES (1)",
        "DELETE FROM",
        "UPDATE",
        "SELECT 1",
        "CREATE TABLE x (a)",
        "",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(is_journal_statement(sql));
        // Each refused text gets a fresh file, so its journal holds that single entry and the
        // error can come from nothing else.
        ProjectFile file(kBase);
        persistence::Database db = persistence::open_project_db(file.path).value();
        // Binding the text as a parameter stores it exactly as listed, with no quoting to get
        // right. The step commits on its own, as no transaction is open, so the replay's separate
        // connection can see the row.
        auto insert =
            db.prepare("INSERT INTO recovery_statement (seq, sql) VALUES (1, ?1)").value();
        ASSERT_TRUE(insert.bind_text(1, sql));
        ASSERT_TRUE(insert.step());
        // The same check has to guard the replay itself, not just the helper. The message quotes
        // the refused statement in full.
        EXPECT_EQ(
            outcome(replay_recovery_journal(file.path)),
            std::string("the recovery journal holds a statement a save does not write: ") + sql);
    }
}

TEST(ReplayRecoveryJournal, FailingStatementLeavesNoTraceAndNamesItsSeq) {
    // Each case pairs journal SQL with the exact error text, which ends in the stored seq of the
    // failing entry. The number is the row's own, not a running count: the second case adds seq 5
    // straight after 3, and the error says 5 although it is the fourth entry. In the third case
    // seq 3 already has a value at idx 0, so the extra one at idx 1 makes two for a single
    // placeholder.
    const struct {
        std::string journal;
        std::string message;
    } cases[] = {
        {kJournal + "INSERT INTO recovery_statement (seq, sql) VALUES (4, 'UPDATE "
                    "gone SET name = 1');",
         "no such table: gone [recovery_statement seq 4]"},
        {kJournal + "INSERT INTO recovery_statement (seq, sql) VALUES (5, 'UPDATE "
                    "project SET name = ?1');",
         "Wrong number of parameters passed to query. Got 0, needed 1 [recovery_statement seq "
         "5]"},
        {kJournal + "INSERT INTO recovery_param (seq, idx, value) VALUES (3, 1, 'extra');",
         "Wrong number of parameters passed to query. Got 2, needed 1 [recovery_statement seq "
         "3]"},
        // The third statement of three breaks the primary key the first two
        // statements' rows depend on.
        {"INSERT INTO recovery_statement (seq, sql) VALUES "
         "(1, 'INSERT INTO uuid_map (int_id, uuid) VALUES (9, ''" +
             kTool9 +
             "'')'),"
             "(2, 'UPDATE project SET name = ''Lost'''),"
             "(3, 'INSERT INTO uuid_map (int_id, uuid) VALUES (7, ''x'')');",
         "UNIQUE constraint failed: uuid_map.int_id [recovery_statement seq 3]"},
        // An entry of two statements would run only its first: it is refused
        // whole, and so is one whose second half does not parse.
        {kJournal + "INSERT INTO recovery_statement (seq, sql) VALUES (4, 'UPDATE "
                    "project SET name = ''A''; DELETE FROM tool');",
         "Multiple statements provided: UPDATE project SET name = 'A'; DELETE FROM tool "
         "[recovery_statement seq 4]"},
        {kJournal + "INSERT INTO recovery_statement (seq, sql) VALUES (4, 'UPDATE "
                    "project SET name = ''A''; nonsense');",
         "Multiple statements provided: UPDATE project SET name = 'A'; nonsense "
         "[recovery_statement seq 4]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Where a case starts with kJournal, entries 1 to 3 are valid, so a later failure comes
        // after real changes have been replayed. That is what gives the comparison of dumps its
        // force: those earlier changes must not reach the file either.
        ProjectFile file(kBase + c.journal);
        const std::string before = dump(file.path);
        EXPECT_EQ(outcome(replay_recovery_journal(file.path)), c.message);
        EXPECT_EQ(dump(file.path), before);
        // Nothing is left locked or open: the plain open still works.
        EXPECT_EQ(open_project_file(file.path).value()->name(), "Sign");
    }
}

TEST(ReplayRecoveryJournal, ValuesKeepTheirStorageClass) {
    ProjectFile file(kBase +
                     "INSERT INTO recovery_statement (seq, sql) VALUES "
                     "(1, 'UPDATE project SET notes = ?1, material = ?2 WHERE id = ''project'''),"
                     "(2, 'UPDATE tool SET part_number = ?1 WHERE id = 7');"
                     "INSERT INTO recovery_param (seq, idx, value) VALUES "
                     "(1, 0, NULL), (1, 1, 'Ash'), (2, 0, x'');");
    // An empty blob stays a blob, which the text column refuses on loading.
    const auto replayed = replay_recovery_journal(file.path);
    // Replaying the blob succeeds as SQL, and the refusal comes when the tool is loaded. If the
    // value had turned into a null or a text on its way through the journal, the load would have
    // no blob to refuse.
    ASSERT_FALSE(replayed.has_value());
    EXPECT_NE(replayed.error().message().find("part_number"), std::string::npos)
        << replayed.error().message();
    // Removing entry 2 leaves entry 1 to replay, which shows that the blob alone caused the
    // failure above.
    file.run("DELETE FROM recovery_statement WHERE seq = 2");
    const auto project = replay_recovery_journal(file.path).value();
    EXPECT_EQ(project->material(), "Ash");
    // The null parameter arrives as an absent value, not as an empty text.
    EXPECT_EQ(project->notes(), std::nullopt);
}

// uuid_map rows for 1 to n.
std::string mapped(int n) {
    // Needs n of at least 1, since zero rows would leave VALUES with nothing after it and the SQL
    // would not parse.
    std::string sql = "INSERT INTO uuid_map (int_id, uuid) VALUES ";
    for (int id = 1; id <= n; ++id) {
        // The integer is written in decimal and padded to twelve digits, so id 13 maps to the UUID
        // ending in 000000000013. Tests can therefore spell out the expected UUID of a row
        // directly from its integer id.
        sql += fmt::format("{}({}, '00000000-0000-4000-8000-{:012}')", id == 1 ? "" : ", ", id, id);
    }
    return sql + ";";
}

// A closed square path of four line rows.
std::string square(int path, int part, double x) {
    // The path number serves as id, name and sort order, and each segment starts where the one
    // before it ends. For example, square(7, 5, 20) runs (20, 0), (30, 0), (30, 10), (20, 10) and
    // back to (20, 0), which closes the outline as the closed flag says.
    return fmt::format(
        "INSERT INTO path (id, part_id, name, closed, sort_order) VALUES ({0}, {1}, 'P{0}', 1, "
        "{0});"
        "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, end_y) "
        "VALUES ({0}, 0, 'line', {2}, 0, {3}, 0), ({0}, 1, 'line', {3}, 0, {3}, 10), "
        "({0}, 2, 'line', {3}, 10, {2}, 10), ({0}, 3, 'line', {2}, 10, {2}, 0);",
        path, part, x, x + 10);
}

// The two pins sit at x 20 and 280, the same distance from the middle of the 300 wide stock, and
// at y 100, halfway up its 200.
const std::string kTwoSidedProject =
    "INSERT INTO project (id, name, material, stock_x, stock_y, stock_z, safe_z, clearance, "
    "two_sided_turn, pin1_x, pin1_y, pin2_x, pin2_y, pin_hole_diameter, pin_pitch) VALUES "
    "('project', 'Board', 'FR4', 300, 200, 2, 5, 3, 'END_FOR_END', 20, 100, 280, 100, 6, 0);";

// 1 x 1 8-bit grey PNG.
constexpr std::string_view kGreyPng =
    "89504E470D0A1A0A0000000D49484452000000010000000108000000003A7E9B550000000A49444154789C"
    "636800000082008177CD72B60000000049454E44AE426082";

// A one-triangle ASCII STL.
constexpr std::string_view kStl =
    "CAST('solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\n"
    "vertex 0 10 -1\nendloop\nendfacet\nendsolid t\n' AS BLOB)";

TEST(OpenProjectFile, FileWithEveryTableLoadsBound) {
    // The rows share one run of integer ids, 1 to 15, with no number used for two things, so each
    // id has its own UUID from mapped(40). Coordinates refer to the squares: the corner modifier
    // at (20, 0) is the first corner of path 7, and the tab at (5, 0) lies halfway along the first
    // side of path 6.
    const std::string sql =
        mapped(40) + kTwoSidedProject +
        "INSERT INTO machine (id, name, work_area_x, work_area_y, work_area_z) VALUES "
        "(1, 'Router', 600, 400, 100);"
        "INSERT INTO tool (id, type, name, diameter, height, shank_width, flutes, tool_number) "
        "VALUES (2, 'flat_endmill', 'Flat 3', 3, 15, 3, 2, 1);"
        "INSERT INTO tool_origin_id (tool_id, origin_id, sort_order) VALUES (2, 3, 0);"
        "INSERT INTO tool_preset (id, tool_id, name, h_feed_rate, rpm) VALUES "
        "(4, 2, 'FR4', 800, 20000);"
        "INSERT INTO part (id, name, sort_order) VALUES (5, 'Board', 0);" +
        square(6, 5, 0) + square(7, 5, 20) + square(8, 5, 40) +
        "INSERT INTO path_attribute (path_id, key, value, sort_order) VALUES (6, 'net', 'GND', "
        "0);"
        "INSERT INTO path_modifier (path_id, sort_order, style, diameter, cut_side, "
        "fillet_ratio) VALUES (7, 0, 'CORNER', 3, 'INSIDE', 0);"
        "INSERT INTO path_modifier_corner (path_id, modifier_order, sort_order, x, y, z) VALUES "
        "(7, 0, 0, 20, 0, 0);"
        "INSERT INTO path_group (id, part_id, name, sort_order, parent_id) VALUES "
        "(9, 5, 'Pads', 0, NULL);"
        "INSERT INTO path_group_member (group_id, path_id, sort_order) VALUES (9, 6, 0), (9, 8, "
        "1);"
        "INSERT INTO part_modifier (part_id, sort_order, type, translate_x, translate_y, scale, "
        "rotation, pivot_kind, enabled) VALUES (5, 0, 'transform', 5, 5, 1, 0, 'CENTER', 1);"
        "INSERT INTO waste_area (project_id, area_order, end_depth, side) VALUES "
        "('project', 0, -1, 'INSIDE');"
        "INSERT INTO waste_area_path (project_id, area_order, path_id, sort_order) VALUES "
        "('project', 0, 8, 0);"
        "INSERT INTO keep_out (project_id, keep_out_order, keep_out_id, name, shape, x0, y0, "
        "radius, bottom, top, margin, frame) VALUES ('project', 0, "
        "'00000000-0000-4000-8000-000000000900', 'Clamp', 'CIRCLE', 1, 2, 3, 0, 10, 1, "
        "'WORK');"
        // A file from before the side groups: faces only.
        "INSERT INTO operation (id, type, name, sort_order, parent_id, face, edge_id, "
        "tool_preset_id, tab_mode, tab_auto_count, tab_width, tab_height, selector_predicate) "
        "VALUES "
        "(10, 'contour', 'A', 0, NULL, 'FRONT', 6, 4, 'MANUAL', NULL, 3, 1, NULL),"
        "(11, 'pocket', 'B', 1, NULL, 'BACK', 7, 4, NULL, NULL, NULL, NULL, NULL),"
        "(12, 'drill', 'C', 2, NULL, NULL, NULL, 4, NULL, NULL, NULL, NULL, 'inc:net=GND'),"
        "(13, 'group', 'G', 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        "(14, 'laser_raster', 'front op', 0, 13, 'FRONT', NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL),"
        "(15, 'surface_finish', 'back op', 1, 13, 'BACK', NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL);"
        "INSERT INTO operation_island (operation_id, path_id, sort_order) VALUES (11, 8, 0);"
        "INSERT INTO operation_tab (operation_id, sort_order, x, y, z) VALUES (10, 0, 5, 0, 0);" +
        fmt::format("INSERT INTO operation_image (operation_id, data) VALUES (14, X'{}');",
                    kGreyPng) +
        fmt::format(
            "INSERT INTO operation_surface_source (operation_id, format, chord, data) VALUES "
            "(15, 'stl', NULL, {});",
            kStl);
    ProjectFile file(sql);
    const std::string before = dump(file.path);

    const auto project = open_project_file(file.path).value();

    EXPECT_EQ(project->machine()->name, "Router");
    EXPECT_EQ(tool_names(*project), std::vector<std::string>{"Flat 3"});
    EXPECT_EQ(project->tool_preset_snapshot().size(), 1u);
    ASSERT_EQ(project->parts().size(), 1u);
    EXPECT_EQ(project->parts()[0]->paths().size(), 3u);
    EXPECT_EQ(project->parts()[0]->path_groups().size(), 1u);
    EXPECT_EQ(project->waste_areas().size(), 1u);
    EXPECT_EQ(project->keep_outs().size(), 1u);
    const auto& root = *project->root_group();
    // Having no stored side groups, the file is sorted by face on loading. A is FRONT and goes
    // under Top, B is BACK and goes under Bottom, and C has no face and goes under Top. Group G
    // holds one operation of each face, so it appears under both sides, each copy with its own
    // child.
    EXPECT_EQ(tree_text(root), "Root [Top [A, C, G [front op]], Bottom [B, G [back op]]]");
    const auto top = project::side_group(*project, operation::Side::Top);
    const auto bottom = project::side_group(*project, operation::Side::Bottom);
    // Both pointers are dereferenced below, so a missing side group has to end the test here.
    ASSERT_TRUE(top && bottom);
    // When G is split, the copy under Top keeps the id of row 13. The copy under Bottom needs a
    // different one, or two nodes of a single tree would share an id.
    EXPECT_EQ(top->children()[2]->id(),
              Uuid::parse("00000000-0000-4000-8000-000000000013").value());
    EXPECT_NE(bottom->children()[1]->id(), top->children()[2]->id());
    const auto* contour = top->children()[0]->as_contour_like();
    ASSERT_NE(contour, nullptr);
    EXPECT_EQ(contour->tabs()->manual_positions.size(), 1u);
    EXPECT_TRUE(top->children()[1]->core().has_selector());
    EXPECT_EQ(bottom->children()[0]->core().island_ids().size(), 1u);
    const auto front_op = top->children()[2]->as_group()->children().at(0);
    // A cast to a reference throws std::bad_cast if the operation was loaded as another type, so
    // this line checks the type as well as the image.
    EXPECT_TRUE(dynamic_cast<const operation::LaserRasterOperation&>(*front_op).image());
    const auto back_op = bottom->children()[1]->as_group()->children().at(0);
    EXPECT_NE(dynamic_cast<const operation::SurfaceFinishOperation&>(*back_op)
                  .surface_record()
                  .snapshot()
                  .surface,
              nullptr);
    // B was stored as BACK yet now reads Front. Once it sits under Bottom the side is given by its
    // group, and the face no longer carries it.
    for (const auto& node : {top->children()[0], bottom->children()[0]}) {
        EXPECT_EQ(node->core().face(), operation::Face::Front);
    }

    const auto binding = project->file_binding();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->path(), std::filesystem::canonical(file.path));
    // Counts the rows of uuid_map, not the ids in use: all 40 are kept although the tables use
    // just 15.
    EXPECT_EQ(binding->int_by_uuid().size(), 40u);
    // One key for each kind of row that has its own id. The integer 13 must be known as an
    // Operation even though its group was split in two while loading.
    for (const RowKey& key :
         {RowKey{int64_t{1}, RowKind::Machine}, RowKey{int64_t{2}, RowKind::Tool},
          RowKey{int64_t{4}, RowKind::ToolPreset}, RowKey{int64_t{5}, RowKind::Part},
          RowKey{int64_t{6}, RowKind::Path}, RowKey{int64_t{9}, RowKind::PathGroup},
          RowKey{int64_t{13}, RowKind::Operation},
          RowKey{std::string("project"), RowKind::Project}}) {
        EXPECT_TRUE(binding->row_ids().contains(key));
    }
    // The side groups exist in the loaded project alone; sorting the operations must not write
    // them back to the file.
    EXPECT_EQ(dump(file.path), before);
}

TEST(OpenProjectFile, StoredSideGroups) {
    // Unlike the rows in the test above, these fill the side column. Each tuple gives id, type,
    // name, sort order, parent, side and face, in that order.
    const auto file_with = [](const std::string& groups) {
        return mapped(20) + kTwoSidedProject +
               "INSERT INTO operation (id, type, name, sort_order, parent_id, side, face) VALUES " +
               groups + ";";
    };
    // Bottom stored first still comes after Top; a later top-level row goes
    // under Top whatever its face.
    ProjectFile stored(file_with(
        "(1, 'group', 'Bottom', 0, NULL, 'BOTTOM', NULL), (2, 'group', 'Top', 1, NULL, 'TOP', "
        "NULL), (3, 'drill', 'D', 0, 1, NULL, NULL), (4, 'pocket', 'P', 2, NULL, NULL, 'BACK')"));
    const auto project = open_project_file(stored.path).value();
    // P has the face BACK but lands under Top, because stored side groups switch off the sorting
    // by face. D follows its parent, row 1, into Bottom.
    EXPECT_EQ(tree_text(*project->root_group()), "Root [Top [P], Bottom [D]]");
    // Top carries the id of stored row 2, so the saved group was reused rather than replaced by a
    // new one.
    EXPECT_EQ(project->root_group()->children()[0]->id(),
              Uuid::parse("00000000-0000-4000-8000-000000000002").value());

    // The side is matched exactly: 'TOP' is accepted and 'Top' is an error naming the row. The
    // replay loads through the same check and reports the same text.
    ProjectFile mixed_case(file_with("(1, 'group', 'Top', 0, NULL, 'Top', NULL)"));
    EXPECT_EQ(outcome(open_project_file(mixed_case.path)),
              "Unknown group side: Top [operation row 1]");
    EXPECT_EQ(outcome(replay_recovery_journal(mixed_case.path)),
              "Unknown group side: Top [operation row 1]");
}

// An autosave writes the journal in one transaction: a process that dies
// before COMMIT leaves the previous journal whole.
TEST(ReplayRecoveryJournal, JournalOfAProcessThatDiedBeforeCommitIsNotSeen) {
    ProjectFile file(kBase + kJournal);
    // No database handle is open at this point, as those made by ProjectFile ended with their run
    // calls. SQLite connections must not be carried across a fork.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto db = persistence::open_project_db(file.path);
        // BEGIN IMMEDIATE takes the write lock at once. The old entries are deleted and a new one
        // inserted, and the transaction is left open when the process ends.
        const bool written = db && db->execute(
                                         "BEGIN IMMEDIATE; DELETE FROM recovery_param; "
                                         "DELETE FROM recovery_statement; "
                                         "INSERT INTO recovery_statement (seq, sql) VALUES (1, "
                                         "'UPDATE project SET name = ''Half'''); ")
                                       .has_value();
        ::_exit(written ? 0 : 1);  // no COMMIT, no clean-up
    }
    int status = 0;
    // Waiting until the child is gone makes sure its locks are released before the replay opens
    // the file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Zero means the child's statements all ran. Without this check, a child that failed to open
    // the file would leave the old journal untouched and the test would pass without proving
    // anything.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const auto project = replay_recovery_journal(file.path).value();
    // The name "Half" here would mean that uncommitted rows had been read; "Sign v2" and both
    // tools mean that the earlier journal is complete.
    EXPECT_EQ(project->name(), "Sign v2");
    EXPECT_EQ(tool_names(*project), (std::vector<std::string>{"Flat 6", "Flat 3"}));
}

}  // namespace
}  // namespace rid_uri::loader::loader_project_open_test
