// A save or autosave killed at a random moment leaves the file whole: its
// tables hold either what they held before or what the save wrote, never a
// mix, and a journal committed before the kill is there afterwards. A child
// process saves the project and is killed by SIGKILL. By default the project
// has 1,000 paths and 30 saves are killed, enough for the kills to land all
// through the save in well under a minute under the sanitizers; with
// VELLORAN_FULL_SIZE set (as `make stress` does) it has 10,000 paths and 200
// saves are killed.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "project_save_support.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/project_save.hpp"

extern char** environ;

namespace rid_uri::project::project_save_kill_test {
namespace {

using persistence::Database;
using persistence::SqlValue;

struct Size {
    int parts;
    int paths_per_part;
    int runs;
};

Size test_size() {
    const char* full = std::getenv("VELLORAN_FULL_SIZE");
    if (full != nullptr && *full != '\0' && std::string_view(full) != "0")
        return {10, 1000, 200};
    return {4, 250, 30};
}

std::shared_ptr<part::BasePart> part_of(int index, int path_count) {
    part::PathMap paths;
    for (int i = 0; i < path_count; ++i) {
        const lib_base::Uuid id = lib_base::Uuid::new_v4();
        paths.emplace(id, test_support::square_path(id, 12.0 * i, "P" + std::to_string(i)));
    }
    return std::make_shared<part::BasePart>(lib_base::Uuid::new_v4(),
                                            "Part " + std::to_string(index), std::move(paths));
}

// The file's tables but the migration history (which holds times), as one
// order-free sum of one digest per row; and whether SQLite finds it whole.
struct FileState {
    uint64_t rows = 0;
    bool whole = false;
    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState state_of(const std::filesystem::path& path) {
    FileState state;
    auto db = Database::open(path).value();
    auto check = db.prepare("PRAGMA integrity_check").value();
    state.whole = check.step().value() &&
                  check.value_at(0).value() == SqlValue(std::string("ok")) && !check.step().value();
    std::vector<std::string> tables;
    {
        auto stmt = db.prepare(
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                          "LIKE 'sqlite_%' AND name != 'flyway_schema_history'")
                        .value();
        while (stmt.step().value()) {
            tables.push_back(std::get<std::string>(stmt.value_at(0).value()));
        }
    }
    for (const std::string& table : tables) {
        // The journal's rows that name its file hold the inode, which each
        // copy of a start file changes: they say where, not what.
        const std::string where = table == "recovery_param" ? " WHERE seq >= 0" : "";
        auto stmt = db.prepare("SELECT * FROM \"" + table + "\"" + where).value();
        while (stmt.step().value()) {
            std::vector<SqlValue> values;
            for (int c = 0; c < stmt.column_count(); ++c) {
                values.push_back(stmt.value_at(c).value());
            }
            persistence::RowDigest digest;
            EXPECT_TRUE(persistence::digest_statement(digest, table, values));
            state.rows += digest.finish();
        }
    }
    return state;
}

void remove_all_but(const std::filesystem::path& dir, const std::vector<std::string>& keep) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (std::find(keep.begin(), keep.end(), entry.path().filename()) == keep.end()) {
            std::filesystem::remove(entry.path());
        }
    }
}

// The threads of this process.
size_t thread_count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Set in the start of the program that runs the test alone.
constexpr const char* kAloneVariable = "VELLORAN_SAVE_KILL_ALONE";

// Runs this test alone in a fresh start of this program, where it is the
// process's only thread; the exit code of that start.
int run_in_a_process_of_its_own() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), filter.data(), nullptr};
    std::vector<std::string> env_text{std::string(kAloneVariable) + "=1"};
    for (char** e = environ; *e != nullptr; ++e)
        env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SaveKill, AKilledSaveLeavesTheOldOrTheNewFileNeverAMix) {
    // The saves are forked from this process, which must then have no other
    // thread. Where earlier tests of this program left some (a whole program
    // run in one process), the test runs in a start of the program that
    // runs it alone.
    if (thread_count() != 1) {
        ASSERT_EQ(std::getenv(kAloneVariable), nullptr)
            << "the program started to run this test alone has " << thread_count()
            << " threads before it";
        ASSERT_EQ(run_in_a_process_of_its_own(), 0)
            << "the test failed in its own process (its output is above)";
        return;
    }
    rid_uri::test_support::TempDir dir{"save-kill"};
    const std::filesystem::path work = dir.file("work.vlrn");
    const std::filesystem::path pristine = dir.file("pristine.vlrn");
    const std::filesystem::path pristine_journal = dir.file("pristine-journal.vlrn");

    const Size size = test_size();
    // The children are forked from this process, so it must have no other
    // thread: a thread holding the allocator's lock at the fork leaves the
    // child waiting for it forever. Automatic generation stays off.
    test_support::SmallProject fixture{Machine::create("Router"), false};
    std::vector<std::shared_ptr<part::BasePart>> parts;
    for (int i = 0; i < size.parts; ++i) {
        parts.push_back(part_of(i, size.paths_per_part));
        fixture.project->add_part(parts.back());
    }
    ASSERT_TRUE(save_project_file(fixture.project, work));
    const persistence::SharedFileBinding saved = fixture.project->file_binding();
    std::filesystem::copy_file(work, pristine);
    // A committed journal of an earlier autosave.
    fixture.drill->core().set_name("Holes 2");
    ASSERT_TRUE(autosave_project_file(fixture.project, work));
    std::filesystem::copy_file(work, pristine_journal);

    // The project as the killed saves write it: a part gone, another new,
    // an operation renamed.
    fixture.project->remove_part(*parts.front());
    fixture.project->add_part(part_of(size.parts, size.paths_per_part));
    fixture.drill->core().set_name("Holes 3");

    struct Mode {
        std::string name;
        std::filesystem::path start;
        bool bound;
        std::function<CamResult<void>()> save;
        FileState before;
        FileState after;
        std::chrono::microseconds took{};
    };
    std::vector<Mode> modes = {
        {"in place",
         pristine,
         true,
         [&] { return save_project_file(fixture.project, work); },
         {},
         {},
         {}},
        {"new file",
         pristine,
         false,
         [&] { return save_project_file(fixture.project, work); },
         {},
         {},
         {}},
        {"autosave",
         pristine_journal,
         true,
         [&] { return autosave_project_file(fixture.project, work); },
         {},
         {},
         {}},
    };
    const auto start_from = [&](const Mode& mode) {
        remove_all_but(dir.path(), {"pristine.vlrn", "pristine-journal.vlrn"});
        std::filesystem::copy_file(mode.start, work);
        fixture.project->set_file_binding(mode.bound ? saved->restamped() : nullptr);
    };
    // Runs the mode's save in a child process; kills it after `delay` when
    // one is given. Whether the child finished the save.
    const auto in_child = [](const Mode& mode, std::optional<std::chrono::microseconds> delay) {
        EXPECT_EQ(thread_count(), 1u) << "a fork from a threaded process may hang in the child";
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(mode.save() ? 0 : 3);
        }
        EXPECT_GE(child, 0);
        if (delay) {
            std::this_thread::sleep_for(*delay);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << mode.name;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // Each mode once to its end, timed as the killed runs will run.
    for (Mode& mode : modes) {
        start_from(mode);
        mode.before = state_of(work);
        start_from(mode);
        const auto begun = std::chrono::steady_clock::now();
        ASSERT_TRUE(in_child(mode, std::nullopt)) << mode.name;
        mode.took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - begun);
        mode.after = state_of(work);
        ASSERT_TRUE(mode.before.whole && mode.after.whole) << mode.name;
        ASSERT_NE(mode.before, mode.after) << mode.name;
    }

    std::mt19937 random(79);
    int killed_before = 0;
    int killed_after = 0;
    for (int run = 0; run < size.runs; ++run) {
        const Mode& mode = modes[static_cast<size_t>(run) % modes.size()];
        start_from(mode);
        // Mostly inside the save's own time; every fifth kill comes up to
        // twice as late, so that some saves finish even on a loaded machine.
        const int64_t took = mode.took.count();
        const bool late = run % 5 == 4;
        std::uniform_int_distribution<int64_t> within(late ? took : 0,
                                                      late ? 2 * took : took * 11 / 10);
        const auto delay = std::chrono::microseconds(within(random));
        in_child(mode, delay);
        const FileState now = state_of(work);
        ASSERT_TRUE(now.whole) << mode.name << " run " << run;
        ASSERT_TRUE(now == mode.before || now == mode.after) << mode.name << " run " << run;
        (now == mode.before ? killed_before : killed_after) += 1;
    }
    // Both outcomes were met, so the kills landed inside the saves.
    EXPECT_GT(killed_before, size.runs / 4);
    EXPECT_GT(killed_after, size.runs / 20);
}

}  // namespace
}  // namespace rid_uri::project::project_save_kill_test
