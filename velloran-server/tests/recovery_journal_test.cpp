// The recovery journal questions on real project files, and the project
// store's load and save.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "test_support.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/core/recovery/recovery_journal.hpp"

namespace velloran_server::recovery_journal_test {
namespace {

using core::recovery::empty_recovery_journal;
using core::recovery::recovery_journal_has_changes;
using core::recovery::RecoveryJournalState;
using rid_uri::persistence::Database;

constexpr std::string_view kRecovery = core::recovery::kRecoveryTarget;

// A count of 0 runs the whole migration table. A positive count keeps only that many leading
// entries, so the file stays at an older schema, as `open_migrated(old, 40)` needs. The count must
// not exceed the size of the table.
Database open_migrated(const std::filesystem::path& path, size_t migrations = 0) {
    auto db = rid_uri::persistence::open_project_db(path).value();
    auto table = rid_uri::persistence::project_migrations();
    if (migrations > 0)
        table = table.first(migrations);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // returns the database.
    EXPECT_TRUE(rid_uri::persistence::run_migrations(db, table));
    return db;
}

// Gives the first column of the first row, which must be an integer. The file is opened plainly,
// with no migrations run, so that counting the history rows of an older file does not itself bring
// that file up to date.
int64_t count(const std::filesystem::path& path, const std::string& sql) {
    auto db = Database::open(path).value();
    auto stmt = db.prepare(sql).value();
    EXPECT_TRUE(stmt.step().value());
    return std::get<int64_t>(stmt.value_at(0).value());
}

// Journal rows as an autosave leaves them: `statements` statements, the
// first `with_params` of them with two parameters each.
void write_journal(const std::filesystem::path& path, int statements, int with_params) {
    // Creates the file where there is none yet. A failed ASSERT below leaves only this function;
    // the calling test goes on with whatever rows were written.
    auto db = open_migrated(path);
    for (int seq = 1; seq <= statements; ++seq) {
        ASSERT_TRUE(db.execute("INSERT INTO recovery_statement (seq, sql) VALUES (" +
                               std::to_string(seq) + ", 'UPDATE project SET notes = ?1')"));
        // The statement row is already in, so a statement beyond `with_params` has no parameter
        // rows at all. With (3, 3) the file gets 3 statement rows and 6 parameter rows, with (2,
        // 0) just 2 statement rows.
        if (seq > with_params)
            continue;
        for (int idx = 1; idx <= 2; ++idx) {
            ASSERT_TRUE(db.execute("INSERT INTO recovery_param (seq, idx, value) VALUES (" +
                                   std::to_string(seq) + ", " + std::to_string(idx) + ", 'v')"));
        }
    }
}

// Binary mode keeps line ends as they are on disk, which an exact comparison needs. A file that
// cannot be opened reads as an empty string.
std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RecoveryJournal, AnswersWhatTheFileHolds) {
    testing::ScratchDir dir("journal");
    testing::CapturedLog log;

    const auto missing = dir.file("missing.vlrn");
    // SQLite by default creates the file it is asked to open, so both calls have to leave an
    // absent path absent; the check below would find a stray empty file.
    EXPECT_EQ(recovery_journal_has_changes(missing), RecoveryJournalState::NoChanges);
    empty_recovery_journal(missing);
    EXPECT_FALSE(std::filesystem::exists(missing));

    const auto clean = dir.file("clean.vlrn");
    { auto db = open_migrated(clean); }
    // Taken after the block above has closed its connection, so the bytes are settled. Neither the
    // question nor the emptying may then change a single byte of a current file with an empty
    // journal.
    const std::string before = bytes_of(clean);
    EXPECT_EQ(recovery_journal_has_changes(clean), RecoveryJournalState::NoChanges);
    empty_recovery_journal(clean);
    EXPECT_EQ(bytes_of(clean), before);

    // Statements count, parameters or not.
    const auto bare = dir.file("bare.vlrn");
    write_journal(bare, 2, 0);
    EXPECT_EQ(recovery_journal_has_changes(bare), RecoveryJournalState::HasChanges);
    // An absent file, an empty journal and a filled one are all ordinary answers, so none of them
    // may warn.
    EXPECT_TRUE(log.lines().empty());

    // A file that exists but is no database is unreadable, not clean: an
    // open must not go on as if there were nothing to recover.
    const auto text = dir.file("notes.vlrn");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(text) << "not a project, only some words in a text file\n";
    EXPECT_EQ(recovery_journal_has_changes(text), RecoveryJournalState::Unreadable);
    empty_recovery_journal(text);
    EXPECT_EQ(bytes_of(text), "not a project, only some words in a text file\n");
    const auto warnings = log.lines_of(kRecovery);
    // One warning comes from the question and one from the emptying. Both say "could not read", as
    // the emptying of such a file fails before it gets to a deletion; a failed deletion is worded
    // differently.
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& line : warnings)
        EXPECT_TRUE(
            line.starts_with("WARN velloran_server::core::recovery: could not read the "
                             "recovery journal of " +
                             text.string() + ": "))
            << line;
}

TEST(RecoveryJournal, TheQuestionMigratesAnOlderFile) {
    testing::ScratchDir dir("journal");
    const auto old = dir.file("old.vlrn");
    { auto db = open_migrated(old, 40); }
    EXPECT_EQ(count(old, "SELECT COUNT(*) FROM flyway_schema_history"), 40);
    // The question is not a pure read for an older file: the history goes from 40 rows to the full
    // table. The answer is still NoChanges, since migrating adds no journal rows.
    EXPECT_EQ(recovery_journal_has_changes(old), RecoveryJournalState::NoChanges);
    EXPECT_EQ(count(old, "SELECT COUNT(*) FROM flyway_schema_history"),
              static_cast<int64_t>(rid_uri::persistence::project_migrations().size()));
}

TEST(RecoveryJournal, EmptyingIsOneTransaction) {
    testing::ScratchDir dir("journal");
    testing::CapturedLog log;
    const auto path = dir.file("p.vlrn");
    // Three statements with two parameters each. The parameter rows are needed here, as a SQLite
    // delete trigger fires per deleted row and would stay silent on an empty table.
    write_journal(path, 3, 3);
    {
        // The second deletion fails: the first must not stay done.
        auto db = Database::open(path).value();
        // The trigger is stored in the file, so it also acts on the connection the emptying opens
        // for itself. ABORT undoes only the failing statement and leaves earlier ones of the
        // transaction standing, so the statement rows come back only if the whole transaction is
        // rolled back.
        ASSERT_TRUE(
            db.execute("CREATE TRIGGER keep_params BEFORE DELETE ON recovery_param "
                       "BEGIN SELECT RAISE(ABORT, 'parameters are kept'); END"));
    }
    empty_recovery_journal(path);
    EXPECT_EQ(count(path, "SELECT COUNT(*) FROM recovery_statement"), 3);
    EXPECT_EQ(count(path, "SELECT COUNT(*) FROM recovery_param"), 6);
    const auto warnings = log.lines_of(kRecovery);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(
        "WARN velloran_server::core::recovery: could not empty the recovery journal of " +
        path.string() + ": "))
        << warnings[0];
    // The database's own reason must follow the fixed text, or the log would not tell why the
    // emptying failed.
    EXPECT_NE(warnings[0].find("parameters are kept"), std::string::npos) << warnings[0];

    {
        auto db = Database::open(path).value();
        ASSERT_TRUE(db.execute("DROP TRIGGER keep_params"));
    }
    // The failed attempt must leave nothing behind that blocks a second one.
    empty_recovery_journal(path);
    EXPECT_EQ(count(path, "SELECT COUNT(*) FROM recovery_statement"), 0);
    EXPECT_EQ(count(path, "SELECT COUNT(*) FROM recovery_param"), 0);
    EXPECT_EQ(recovery_journal_has_changes(path), RecoveryJournalState::NoChanges);
    // Still the one warning of the failed attempt: a successful emptying logs nothing.
    EXPECT_EQ(log.lines_of(kRecovery).size(), 1u);
}

TEST(ProjectStore, LoadsWhatASaveWroteAndNamesThePathOnFailure) {
    testing::ScratchDir dir("store");
    const core::projects::ProjectStore store;
    const auto path = dir.file("p.vlrn");
    auto project = testing::new_project("Shelf");
    project->set_notes("kept");
    ASSERT_TRUE(store.save(project, path));
    const auto loaded = store.load(path);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ((*loaded)->name(), "Shelf");
    EXPECT_EQ((*loaded)->notes(), "kept");
    // Loading ties the project to the file it came from.
    ASSERT_TRUE((*loaded)->file_binding());
    EXPECT_TRUE((*loaded)->file_binding()->matches_file(path));

    const auto missing = dir.file("missing.vlrn");
    const auto not_found = store.load(missing);
    ASSERT_FALSE(not_found);
    EXPECT_EQ(not_found.error().kind(), rid_uri::CamError::Kind::Storage);
    EXPECT_EQ(not_found.error().message(), "project load failed: " + missing.string() +
                                               " (File not found: " + missing.string() + ")");
    // A failed load must not leave an empty database at the path.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const auto text = dir.file("notes.vlrn");
    std::ofstream(text) << "plain words\n";
    const auto refused = store.load(text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), rid_uri::CamError::Kind::Storage);
    const std::string& message = refused.error().message();
    EXPECT_TRUE(message.starts_with("project load failed: " + text.string() + " (")) << message;
    EXPECT_TRUE(message.ends_with(")")) << message;
    // The message must be longer than the same text with empty parentheses, which proves that a
    // reason stands between them without fixing its wording.
    EXPECT_GT(message.size(), ("project load failed: " + text.string() + " ()").size());
}

}  // namespace
}  // namespace velloran_server::recovery_journal_test
