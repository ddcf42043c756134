// The project save driver: the recovery journal writer, the file binding's
// match and stamp, the save's UUID numbering, the autosave into the journal
// and the explicit save in place or through a new file.

#include "rid_uri/project/project_save.hpp"

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "project_save_support.hpp"
#include "rid_uri/persistence/journal_sink.hpp"

namespace rid_uri::project::project_save_test {
namespace {

using persistence::Database;
using persistence::JournalSink;
using persistence::ProjectFileBinding;
using persistence::SqlValue;
using persistence::UuidMap;
using test_support::file_content;
using test_support::inode_of;
using test_support::SavedFile;
using test_support::SmallProject;
using test_support::uuid;

const SqlValue kNull{std::monostate{}};

std::vector<std::string> journal_of(SavedFile& file) {
    return file.rows("SELECT seq, sql FROM recovery_statement ORDER BY seq");
}

std::vector<std::string> journal_at(const std::filesystem::path& path) {
    auto db = Database::open(path).value();
    std::vector<std::string> out;
    auto stmt = db.prepare("SELECT seq, sql FROM recovery_statement ORDER BY seq").value();
    while (stmt.step().value()) {
        out.push_back(SavedFile::value_text(stmt.value_at(0).value()) + "," +
                      SavedFile::value_text(stmt.value_at(1).value()));
    }
    return out;
}

// The journal's statements with their values, for comparing two journals.
std::vector<std::string> journal_with_values(const std::filesystem::path& path) {
    auto db = Database::open(path).value();
    std::vector<std::string> out;
    auto stmt = db.prepare(
                      "SELECT s.seq, s.sql, p.idx, p.value FROM recovery_statement s LEFT "
                      "JOIN recovery_param p ON p.seq = s.seq ORDER BY s.seq, p.idx")
                    .value();
    while (stmt.step().value()) {
        std::string line;
        for (int c = 0; c < 4; ++c) {
            line += SavedFile::value_text(stmt.value_at(c).value()) + "|";
        }
        out.push_back(line);
    }
    return out;
}

const std::string kNotTheFile =
    " is not the file the project was last loaded from or saved to, or it changed since; save "
    "the project to keep its changes";

TEST(RecoveryJournal, StatementsAndValuesKeptInTheirOwnStorageClass) {
    SavedFile file;
    JournalSink sink(file.db, 0);
    ASSERT_TRUE(sink.run("DELETE FROM operation_property", {}));
    const std::vector<SqlValue> values = {kNull, SqlValue(int64_t{7}), SqlValue(2.5),
                                          SqlValue(std::string("x")),
                                          SqlValue(std::vector<uint8_t>{0, 1, 2})};
    ASSERT_TRUE(sink.run("INSERT OR REPLACE INTO t VALUES (?1, ?2, ?3, ?4, ?5)", values));
    // An empty blob stays a blob, never NULL.
    ASSERT_TRUE(
        sink.run("UPDATE t SET b = ?1", std::vector<SqlValue>{SqlValue(std::vector<uint8_t>{})}));
    EXPECT_EQ(journal_of(file),
              (std::vector<std::string>{"0,DELETE FROM operation_property",
                                        "1,INSERT OR REPLACE INTO t VALUES (?1, ?2, ?3, ?4, ?5)",
                                        "2,UPDATE t SET b = ?1"}));
    // The statement without values has no parameter row.
    EXPECT_EQ(file.rows("SELECT seq, idx, typeof(value), value FROM recovery_param WHERE seq >= 0 "
                        "ORDER BY seq, idx"),
              (std::vector<std::string>{"1,0,null,NULL", "1,1,integer,7", "1,2,real,2.5",
                                        "1,3,text,x", "1,4,blob,blob:3", "2,0,blob,blob:0"}));
    EXPECT_EQ(sink.next_seq(), 3);

    // The number is taken before anything is written: a failed statement
    // (its seq is taken) still uses one up.
    JournalSink again(file.db, 2);
    const auto failed = again.run("DELETE FROM x", {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(again.next_seq(), 3);
    ASSERT_TRUE(again.run("DELETE FROM y", {}));
    EXPECT_EQ(journal_of(file).back(), "3,DELETE FROM y");

    // An entry a replay would run only part of is refused before anything
    // is written; semicolons inside quotes and comments are no end.
    const auto two = again.run("DELETE FROM y; DELETE FROM z", {});
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().message(), "Multiple statements provided: DELETE FROM y; DELETE FROM z");
    EXPECT_FALSE(again.run("UPDATE t SET a = ';' ;; ", {}));
    EXPECT_EQ(journal_of(file).back(), "3,DELETE FROM y");
    ASSERT_TRUE(again.run("UPDATE t SET a = ';', \"b;\" = [c;] -- d; e\n; /* f; */ ", {}));

    ASSERT_TRUE(persistence::clear_recovery_journal(file.db));
    EXPECT_TRUE(journal_of(file).empty());
    EXPECT_TRUE(file.rows("SELECT seq FROM recovery_param").empty());
}

// The journal names the file it was written for; a copy of the file (its
// own path and inode) drops the journal when it is opened, while the file
// itself, under its name or moved, keeps it.
TEST(RecoveryJournal, ACopyOfTheFileDropsTheOriginalsJournal) {
    SavedFile file;
    {
        JournalSink sink(file.db, 0);
        ASSERT_TRUE(sink.run("DELETE FROM operation_property", {}));
        ASSERT_TRUE(sink.run("UPDATE project SET name = ?1",
                             std::vector<SqlValue>{SqlValue(std::string("Sign"))}));
    }
    EXPECT_EQ(file.rows("SELECT idx, typeof(value) FROM recovery_param WHERE seq = -1"),
              (std::vector<std::string>{"0,text", "1,integer", "2,integer"}));
    EXPECT_EQ(file.rows("SELECT value FROM recovery_param WHERE seq = -1 AND idx = 0"),
              std::vector<std::string>{std::filesystem::canonical(file.path).string()});
    ASSERT_TRUE(file.db.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    const auto statements = [](const std::filesystem::path& path) {
        auto db = Database::open(path).value();
        auto count = db.prepare("SELECT COUNT(*) FROM recovery_statement").value();
        EXPECT_TRUE(count.step().value());
        return std::get<int64_t>(count.value_at(0).value());
    };

    const std::filesystem::path copy = file.dir.file("copy.vlrn");
    std::filesystem::copy_file(file.path, copy);
    {
        auto db = persistence::open_project_db(copy).value();
        EXPECT_FALSE(persistence::discard_journal_of_another_file(db).value());
    }
    EXPECT_EQ(statements(copy), 0);

    // The file itself, open again and moved.
    EXPECT_TRUE(persistence::open_project_db(file.path).has_value());
    EXPECT_EQ(statements(file.path), 2);
    const std::filesystem::path moved = file.dir.file("moved.vlrn");
    std::filesystem::copy_file(file.path, file.dir.file("kept.vlrn"));
    std::filesystem::rename(file.path, moved);
    EXPECT_TRUE(persistence::open_project_db(moved).has_value());
    EXPECT_EQ(statements(moved), 2);

    // A journal that names no file, as older versions wrote it, stays.
    const std::filesystem::path older = file.dir.file("kept.vlrn");
    {
        auto db = Database::open(older).value();
        ASSERT_TRUE(db.execute("DELETE FROM recovery_param WHERE seq = -1"));
    }
    EXPECT_TRUE(persistence::open_project_db(older).has_value());
    EXPECT_EQ(statements(older), 2);
}

TEST(FileBinding, MatchesOnlyTheSameUnchangedFile) {
    SavedFile file;
    const auto binding = ProjectFileBinding::create(file.path, UuidMap{}, {});
    ASSERT_TRUE(binding->stamp());
    EXPECT_TRUE(binding->matches_file(file.path));
    // The same file by another spelling.
    EXPECT_TRUE(binding->matches_file(file.dir.path() / "." / "p.vlrn"));
    std::filesystem::create_symlink(file.path, file.dir.file("link.vlrn"));
    EXPECT_TRUE(binding->matches_file(file.dir.file("link.vlrn")));

    std::filesystem::copy_file(file.path, file.dir.file("copy.vlrn"));
    EXPECT_FALSE(binding->matches_file(file.dir.file("copy.vlrn")));
    EXPECT_FALSE(binding->matches_file(file.dir.file("missing.vlrn")));

    // Touched: another last-write time, then another size.
    const auto stamp = *binding->stamp();
    std::filesystem::last_write_time(file.path, stamp.last_write + std::chrono::seconds(1));
    EXPECT_FALSE(binding->matches_file(file.path));
    const auto touched = binding->restamped();
    EXPECT_TRUE(touched->matches_file(file.path));
    EXPECT_EQ(touched->path(), binding->path());
    std::ofstream(file.path, std::ios::app) << 'x';
    EXPECT_FALSE(touched->matches_file(file.path));

    // Without a stamp nothing matches.
    const auto unstamped = ProjectFileBinding::create(file.dir.file("gone.vlrn"), UuidMap{}, {});
    EXPECT_FALSE(unstamped->stamp());
    EXPECT_FALSE(unstamped->matches_file(file.dir.file("gone.vlrn")));
}

TEST(SaveUuidMap, NumbersInCollectionOrderAndKeepsBoundIntegers) {
    SmallProject small;
    const UuidMap fresh = build_save_uuid_map(*small.project, nullptr);
    const std::vector<lib_base::Uuid> expected = {small.project->machine()->id,
                                                  uuid(10),
                                                  uuid(11),
                                                  uuid(20),
                                                  uuid(30),
                                                  uuid(31),
                                                  uuid(32),
                                                  uuid(33),
                                                  uuid(34),
                                                  small.group->id(),
                                                  uuid(41),
                                                  uuid(99),
                                                  uuid(42)};
    EXPECT_EQ(fresh.uuids(), expected);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fresh.int_id_of(expected[i]).value(), static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(fresh.next_int_id(), 14);

    // Bound: known UUIDs keep their integers, a new one takes the binding's
    // next integer even past ids of things removed since.
    UuidMap old;
    old.insert(40, uuid(10));
    old.insert(7, uuid(31));
    old.reserve_below(60);
    const auto binding = ProjectFileBinding::create("x.vlrn", old, {});
    const UuidMap bound = build_save_uuid_map(*small.project, binding);
    EXPECT_EQ(bound.int_id_of(uuid(10)).value(), 40);
    EXPECT_EQ(bound.int_id_of(uuid(31)).value(), 7);
    EXPECT_EQ(bound.int_id_of(small.project->machine()->id).value(), 60);
    EXPECT_EQ(bound.int_id_of(uuid(11)).value(), 61);
    EXPECT_EQ(bound.next_int_id(), 60 + static_cast<int64_t>(expected.size()) - 2);
}

struct SaveDir {
    rid_uri::test_support::TempDir dir{"project-save-driver"};
    std::filesystem::path path = dir.file("job.vlrn");
};

TEST(Autosave, RefusesAnotherOrChangedFileWithoutOpeningIt) {
    SaveDir at;
    SmallProject small;
    const auto refused = autosave_project_file(small.project, at.path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(refused.error().message(), at.path.string() + kNotTheFile);
    EXPECT_FALSE(std::filesystem::exists(at.path));

    ASSERT_TRUE(save_project_file(small.project, at.path));
    std::filesystem::copy_file(at.path, at.dir.file("other.vlrn"));
    const std::vector<std::string> other = file_content(at.dir.file("other.vlrn"));
    EXPECT_EQ(autosave_project_file(small.project, at.dir.file("other.vlrn")).error().message(),
              at.dir.file("other.vlrn").string() + kNotTheFile);
    EXPECT_EQ(file_content(at.dir.file("other.vlrn")), other);

    const auto before = std::filesystem::last_write_time(at.path);
    std::filesystem::last_write_time(at.path, before + std::chrono::seconds(2));
    const std::vector<std::string> saved = file_content(at.path);
    EXPECT_EQ(autosave_project_file(small.project, at.path).error().message(),
              at.path.string() + kNotTheFile);
    EXPECT_EQ(file_content(at.path), saved);
}

TEST(Autosave, JournalsTheDifferenceFromTheLastSaveOnly) {
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.path));
    const std::vector<std::string> saved = file_content(at.path);

    // Unchanged since the save: the two legacy deletes only.
    ASSERT_TRUE(autosave_project_file(small.project, at.path));
    EXPECT_EQ(journal_at(at.path),
              (std::vector<std::string>{"0,DELETE FROM operation_property",
                                        "1,DELETE FROM tool_preset_property"}));

    // One edit: that group only. Twice the same journal, from seq 0.
    small.contour->core().set_island_ids({uuid(31)});
    ASSERT_TRUE(autosave_project_file(small.project, at.path));
    const std::vector<std::string> once = journal_with_values(at.path);
    ASSERT_TRUE(autosave_project_file(small.project, at.path));
    EXPECT_EQ(journal_with_values(at.path), once);
    const std::vector<std::string> expected = {
        "0,DELETE FROM operation_island WHERE operation_id = ?1",
        "1,DELETE FROM operation_tab WHERE operation_id = ?1",
        "2,DELETE FROM operation_image WHERE operation_id = ?1",
        "3,DELETE FROM operation_surface_source WHERE operation_id = ?1",
    };
    const std::vector<std::string> journal = journal_at(at.path);
    ASSERT_EQ(journal.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 4), expected);
    EXPECT_TRUE(journal[4].starts_with("4,INSERT OR REPLACE INTO operation ("));
    EXPECT_TRUE(journal[5].starts_with("5,INSERT OR REPLACE INTO operation_island "));
    // Island 99 was in no part: with it gone its uuid_map row goes too.
    EXPECT_EQ(journal[6], "6,DELETE FROM uuid_map WHERE int_id = ?1");
    EXPECT_EQ(journal[7], "7,DELETE FROM operation_property");

    // The saved rows stay as the save left them.
    std::vector<std::string> rows = file_content(at.path);
    std::erase_if(rows, [](const std::string& r) { return r.starts_with("recovery_"); });
    EXPECT_EQ(rows, saved);
}

TEST(Autosave, AfterAnOpenEveryGroupFollowsItsDependentsDeletes) {
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.path));
    {
        // Bound as an open binds: the file's own ids, no digests.
        auto db = persistence::open_project_db(at.path).value();
        const UuidMap map = UuidMap::load(db).value();
        small.project->set_file_binding(ProjectFileBinding::create(
            at.path, map, persistence::collect_file_row_ids(db).value()));
    }
    ASSERT_TRUE(autosave_project_file(small.project, at.path));
    std::vector<std::string> sql;
    for (const std::string& line : journal_at(at.path)) {
        sql.push_back(line.substr(line.find(',') + 1));
    }
    // Each group's writes come right after the deletes of its dependents.
    const std::map<std::string, std::vector<std::string>> dependents = {
        {"tool", {"tool_origin_id"}},
        {"part", {"part_modifier"}},
        {"path", {"path_segment", "path_attribute", "path_modifier", "path_modifier_corner"}},
        {"path_group", {"path_group_member"}},
        {"operation",
         {"operation_island", "operation_tab", "operation_image", "operation_surface_source"}},
        {"project", {"waste_area", "waste_area_path", "keep_out"}},
    };
    std::map<std::string, int> groups;
    for (size_t i = 0; i < sql.size(); ++i) {
        EXPECT_TRUE(sql[i].starts_with("INSERT ") || sql[i].starts_with("UPDATE ") ||
                    sql[i].starts_with("DELETE FROM "))
            << sql[i];
        for (const auto& [table, deps] : dependents) {
            if (!sql[i].starts_with("INSERT OR REPLACE INTO " + table + " (") &&
                !sql[i].starts_with("INSERT INTO " + table + " (")) {
                continue;
            }
            ++groups[table];
            ASSERT_GE(i, deps.size());
            for (size_t d = 0; d < deps.size(); ++d) {
                EXPECT_EQ(sql[i - deps.size() + d], "DELETE FROM " + deps[d] + " WHERE " +
                                                        (table == "project"      ? "project_id"
                                                         : table == "path_group" ? "group_id"
                                                                                 : table + "_id") +
                                                        " = ?1")
                    << table;
            }
        }
    }
    EXPECT_EQ(groups, (std::map<std::string, int>{{"operation", 3},
                                                  {"part", 1},
                                                  {"path", 2},
                                                  {"path_group", 2},
                                                  {"project", 1},
                                                  {"tool", 1}}));
    // The binding took a fresh stamp: the next autosave is accepted.
    EXPECT_TRUE(autosave_project_file(small.project, at.path));
}

TEST(Autosave, RemovedAndNewToolsAndAnIslandOfNoPart) {
    SaveDir at;
    SmallProject small;
    auto spare = test_support::flat_tool(uuid(12), "Spare");
    spare->add_origin_id(uuid(13));
    small.project->add_tool(spare);
    ASSERT_TRUE(save_project_file(small.project, at.path));
    const auto saved = small.project->file_binding();
    const int64_t spare_int =
        build_save_uuid_map(*small.project, saved).int_id_of(uuid(12)).value();
    // The island path no part has is numbered and mapped all the same.
    {
        auto db = Database::open(at.path).value();
        auto stmt = db.prepare("SELECT count(*) FROM uuid_map WHERE uuid = ?1").value();
        ASSERT_TRUE(stmt.bind_text(1, uuid(99).to_string()));
        ASSERT_TRUE(stmt.step().value());
        EXPECT_EQ(std::get<int64_t>(stmt.value_at(0).value()), 1);
    }

    // The same project without the spare tool, and with a new tool.
    SmallProject again(*small.project->machine());
    again.project->add_tool(test_support::flat_tool(uuid(14), "New"));
    again.project->set_file_binding(saved);
    // Its group is another: a new UUID, collected after the tools.
    const UuidMap map = build_save_uuid_map(*again.project, saved);
    ASSERT_TRUE(autosave_project_file(again.project, at.path));
    const std::vector<std::string> journal = journal_with_values(at.path);
    const std::string old = std::to_string(spare_int);
    const auto delete_of = [&](const std::string& sql, const std::string& value) {
        return std::find_if(journal.begin(), journal.end(), [&](const std::string& l) {
            return l.find("|" + sql + "|0|" + value + "|") != std::string::npos;
        });
    };
    const auto tool_row = delete_of("DELETE FROM tool WHERE id = ?1", old);
    const auto origin_rows = delete_of("DELETE FROM tool_origin_id WHERE tool_id = ?1", old);
    ASSERT_NE(tool_row, journal.end());
    ASSERT_NE(origin_rows, journal.end());
    EXPECT_EQ(origin_rows, tool_row + 1);
    EXPECT_NE(delete_of("DELETE FROM uuid_map WHERE int_id = ?1", old), journal.end());

    // The new tool takes the binding's next integer and is written without
    // any delete before it.
    EXPECT_EQ(map.int_id_of(uuid(14)).value(), saved->next_int_id());
    const std::string fresh = std::to_string(saved->next_int_id());
    EXPECT_EQ(delete_of("DELETE FROM tool_origin_id WHERE tool_id = ?1", fresh), journal.end());
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const std::string& l) {
        return l.find("|INSERT OR REPLACE INTO uuid_map (int_id, uuid) VALUES (?1, ?2)|1|" +
                      uuid(14).to_string() + "|") != std::string::npos;
    }));
}

TEST(Autosave, AFailureKeepsThePreviousJournalAndBinding) {
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.path));
    small.drill->core().set_name("Holes 2");
    ASSERT_TRUE(autosave_project_file(small.project, at.path));
    const std::vector<std::string> journal = journal_with_values(at.path);
    const auto binding = small.project->file_binding();

    // A preset without a tool cannot be written: the autosave fails midway.
    small.project->add_tool_preset(
        tool::ToolPreset::create(uuid(21), "Loose", std::nullopt, nullptr, std::nullopt));
    ASSERT_FALSE(autosave_project_file(small.project, at.path));
    EXPECT_EQ(journal_with_values(at.path), journal);
    EXPECT_EQ(small.project->file_binding(), binding);
}

TEST(Autosave, ANewerProgramsFileIsNeitherJournaledNorSavedInPlace) {
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.path));
    {
        auto db = persistence::open_project_db(at.path).value();
        ASSERT_TRUE(db.execute(R"(
            INSERT INTO "flyway_schema_history" ("installed_rank", "version", "description",
                "type", "script", "checksum", "installed_by", "execution_time", "success")
            VALUES (96, '96', 'later', 'SQL', 'V96__later.sql', 5, '', 0, 1),
                   (97, '97', 'later', 'SQL', 'V97__later.sql', 5, '', 0, 1))"));
    }
    small.project->set_file_binding(small.project->file_binding()->restamped());
    small.drill->core().set_name("Holes 2");
    const std::vector<std::string> before = file_content(at.path);
    const std::string newer = at.path.string() +
                              " was written by a newer version of Velloran (schema versions 96, "
                              "97 are unknown here); save the project to a new file to keep its "
                              "changes";
    const auto journaled = autosave_project_file(small.project, at.path);
    ASSERT_FALSE(journaled);
    EXPECT_EQ(journaled.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(journaled.error().message(), newer);
    const auto saved = save_project_file(small.project, at.path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), newer);
    EXPECT_EQ(file_content(at.path), before);

    // Saving it to another file works, and binds the project there.
    ASSERT_TRUE(save_project_file(small.project, at.dir.file("copy.vlrn")));
    EXPECT_TRUE(small.project->file_binding()->matches_file(at.dir.file("copy.vlrn")));
}

TEST(SaveFile, APresetLackingAValueStopsTheSaveBeforeAnyFile) {
    SaveDir at;
    SmallProject small;
    small.project->add_tool_preset(
        test_support::full_preset(uuid(22), "No speed", small.tool, std::nullopt));
    const auto refused = save_project_file(small.project, at.path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message(),
              "Cannot save preset 'No speed': Spindle speed (RPM) is required");
    EXPECT_TRUE(std::filesystem::is_empty(at.dir.path()));
}

// The entity rows a commit touched, by the connection's update hook (the
// journal's deletes take SQLite's truncate path and fire no hook).
std::vector<std::string> touched_rows(Database& db, const Project& project,
                                      const persistence::SharedFileBinding& binding) {
    std::vector<std::string> touched;
    sqlite3_update_hook(
        db.handle(),
        [](void* out, int, const char*, const char* table, sqlite3_int64) {
            static_cast<std::vector<std::string>*>(out)->push_back(table);
        },
        &touched);
    const UuidMap map = build_save_uuid_map(project, binding);
    EXPECT_TRUE(commit_project_tables(db, project, map, binding));
    sqlite3_update_hook(db.handle(), nullptr, nullptr);
    return touched;
}

TEST(SaveFile, InPlaceWritesOnlyWhatChangedAndEmptiesTheJournal) {
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.path));
    const ino_t inode = inode_of(at.path);
    small.drill->core().set_name("Holes 2");
    ASSERT_TRUE(autosave_project_file(small.project, at.path));
    ASSERT_FALSE(journal_at(at.path).empty());

    ASSERT_TRUE(save_project_file(small.project, at.path));
    EXPECT_EQ(inode_of(at.path), inode);
    EXPECT_TRUE(journal_at(at.path).empty());
    EXPECT_TRUE(small.project->file_binding()->matches_file(at.path));

    // Unchanged since: a commit writes no entity row.
    {
        auto db = persistence::open_project_db(at.path).value();
        EXPECT_TRUE(touched_rows(db, *small.project, small.project->file_binding()).empty());
        small.drill->core().set_name("Holes 3");
        EXPECT_EQ(touched_rows(db, *small.project, small.project->file_binding()),
                  std::vector<std::string>{"operation"});
    }
}

TEST(SaveFile, AChangedFileIsReplacedThroughANewFile) {
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.path));
    const std::vector<std::string> saved = file_content(at.path);
    const ino_t inode = inode_of(at.path);
    std::filesystem::last_write_time(
        at.path, std::filesystem::last_write_time(at.path) + std::chrono::seconds(3));
    ASSERT_TRUE(save_project_file(small.project, at.path));
    EXPECT_NE(inode_of(at.path), inode);
    EXPECT_EQ(file_content(at.path), saved);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at.dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // Bound to it again: an autosave right after is accepted.
    EXPECT_TRUE(autosave_project_file(small.project, at.path));
}

TEST(SaveFile, StaleSideFilesOfTheTargetAreGone) {
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.dir.file("first.vlrn")));
    const std::vector<std::string> expected = file_content(at.dir.file("first.vlrn"));
    // Junk where the new file's log and index would be looked for.
    std::ofstream(path_with_suffix(at.path, "-wal")) << std::string(4096, 'w');
    std::ofstream(path_with_suffix(at.path, "-shm")) << std::string(32768, 's');
    ASSERT_TRUE(save_project_file(small.project, at.path));
    EXPECT_FALSE(std::filesystem::exists(path_with_suffix(at.path, "-wal")));
    EXPECT_FALSE(std::filesystem::exists(path_with_suffix(at.path, "-shm")));
    EXPECT_EQ(file_content(at.path), expected);
}

TEST(SaveFile, AFailedMoveLeavesTheTargetAndNoOtherFile) {
    SaveDir at;
    SmallProject small;
    // A folder in the way: the move fails.
    std::filesystem::create_directories(at.path / "inside");
    std::ofstream(path_with_suffix(at.path, "-wal")) << "stale";
    const auto failed = save_project_file(small.project, at.path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CamError::Kind::Storage);
    EXPECT_TRUE(failed.error().message().starts_with("Cannot write " + at.path.string() + ": "))
        << failed.error().message();
    EXPECT_TRUE(std::filesystem::is_directory(at.path / "inside"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(at.dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"job.vlrn"});
    EXPECT_EQ(small.project->file_binding(), nullptr);
}

TEST(SaveFile, TheTargetsCommittedLogIsFoldedInBeforeItGoes) {
    SaveDir at;
    // A target whose last commit lives only in its log, as a process killed
    // before its checkpoint leaves it.
    const std::filesystem::path live = at.dir.file("live.vlrn");
    {
        auto db = Database::open(live).value();
        ASSERT_TRUE(
            db.execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                       "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"));
        ASSERT_TRUE(db.execute("PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES (2);"));
        std::filesystem::copy_file(live, at.path);
        std::filesystem::copy_file(path_with_suffix(live, "-wal"),
                                   path_with_suffix(at.path, "-wal"));
    }
    ASSERT_TRUE(clear_target_side_files(at.path));
    EXPECT_FALSE(std::filesystem::exists(path_with_suffix(at.path, "-wal")));
    EXPECT_FALSE(std::filesystem::exists(path_with_suffix(at.path, "-shm")));
    auto db = Database::open(at.path).value();
    auto stmt = db.prepare("SELECT group_concat(v) FROM t").value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.value_at(0).value(), SqlValue(std::string("1,2")));
}

TEST(SaveFile, SavesAndAutosavesOfOneProjectDoNotInterleave) {
    // An autosave that ended after a save must not put back the binding it
    // read: the next save would then give a new UUID an integer the file
    // already uses.
    SaveDir at;
    SmallProject small;
    ASSERT_TRUE(save_project_file(small.project, at.path));
    std::atomic<bool> stop{false};
    std::thread autosaver([&] {
        while (!stop) {
            (void)autosave_project_file(small.project, at.path);
        }
    });
    for (int i = 0; i < 12; ++i) {
        small.project->add_tool(test_support::flat_tool(lib_base::Uuid::new_v4(), "T"));
        ASSERT_TRUE(save_project_file(small.project, at.path));
    }
    stop = true;
    autosaver.join();
    ASSERT_TRUE(save_project_file(small.project, at.path));
    auto db = Database::open(at.path).value();
    auto stmt = db.prepare(
                      "SELECT count(*), count(DISTINCT uuid), (SELECT count(*) FROM tool) "
                      "FROM uuid_map")
                    .value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.value_at(0).value(), stmt.value_at(1).value());
    EXPECT_EQ(stmt.value_at(2).value(), SqlValue(int64_t{13}));
}

}  // namespace
}  // namespace rid_uri::project::project_save_test
