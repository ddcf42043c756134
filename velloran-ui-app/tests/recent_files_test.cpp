// The recent-files list on files in a temporary folder.

#include <fstream>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"

namespace velloran_ui_app::recent_files_test {
namespace {

namespace fs = std::filesystem;
using namespace velloran_ui_app::controllers::file;
using lib_service::testing::slurp;
using lib_service::testing::TempDir;

// Each test gets its own temporary folder, store and controller, so counts and lists start fresh.
// The folder is declared first and so outlives the store and controller built on it.
class RecentFiles : public ::testing::Test {
  protected:
    RecentFiles() {
        store = prefs::load_settings_store(dir.path() / "data", dir.path() / "no-legacy");
        // The scheduler, tabs and view are null: the recent-files functions called here have to
        // work with only the settings section and the task context.
        controller = std::make_shared<FileController>(
            FileControllerParts{.recent_section = prefs::SettingsSection("recent", store),
                                .tasks = std::make_shared<tasks::TaskContext>(),
                                .delay_scheduler = nullptr,
                                .tabs = nullptr,
                                .view = nullptr});
        controller->recent_listener.set([this] { ++changes; });
    }
    // The stream is a temporary that closes at the end of its statement, so the file exists on
    // disk before its path is returned. Tests need that, because a missing file is not remembered.
    fs::path file(const std::string& name) {
        const fs::path path = dir.path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    std::vector<fs::path> list() {
        // The copy is made under the controller's mutex, so the caller compares a stable list
        // after the lock is gone.
        std::lock_guard lock(controller->recent_mutex);
        return controller->recent_files;
    }

    TempDir dir;
    std::shared_ptr<prefs::SettingsStore> store;
    std::shared_ptr<FileController> controller;
    int changes = 0;
};

TEST(PathNormalisation, DotsFoldAndComponentsCompareExactly) {
    EXPECT_EQ(normalize_path("/a/./b/../c/"), fs::path("/a/c"));
    // A ".." at the root has nowhere to go and is dropped; the relative path in the next check is
    // first joined to the current folder.
    EXPECT_EQ(normalize_path("/../../a"), fs::path("/a"));
    EXPECT_EQ(normalize_path("rel/x/.."), fs::current_path() / "rel");
    EXPECT_TRUE(same_path(normalize_path("/p/sub/../f.vlrn"), normalize_path("/p/./f.vlrn")));
    EXPECT_FALSE(same_path("/p/F.vlrn", "/p/f.vlrn"));
    EXPECT_FALSE(same_path("/p/f", "/p/f/g"));
}

TEST_F(RecentFiles, NewestFirstOnceEachAtMostTenAndSaved) {
    // The folder has to be real, because the system resolves "sub/.." on disk only when "sub"
    // exists.
    fs::create_directories(dir.path() / "sub");
    std::vector<fs::path> files;
    for (int i = 0; i < 11; ++i)
        files.push_back(file("f" + std::to_string(i) + ".vlrn"));
    remember_recent_file(*controller, files[0]);
    remember_recent_file(*controller, files[1]);
    // The same file again, named through "." and "..": one entry, first.
    remember_recent_file(*controller, dir.path() / "sub" / ".." / "." / "f0.vlrn");
    EXPECT_EQ(list(), (std::vector<fs::path>{files[0], files[1]}));
    for (int i = 2; i < 11; ++i)
        remember_recent_file(*controller, files[i]);
    ASSERT_EQ(list().size(), 10u);
    EXPECT_EQ(list()[0], files[10]);
    // f0 was remembered after f1, so f1 fell off the end.
    EXPECT_EQ(list()[9], files[0]);
    // Two first entries, the repeat of f0 and the nine of f2 to f10 make 2 + 1 + 9 = 12: moving an
    // entry to the front counts as a change too.
    EXPECT_EQ(changes, 12);
    // A second store read from the same folder shows what reached the disk, not what the first
    // store holds in memory.
    const auto reread = prefs::load_settings_store(dir.path() / "data", dir.path());
    const auto saved = read_recent_files(*reread, "recent");
    EXPECT_EQ(saved, list());

    // A file that does not exist changes nothing and saves nothing.
    const std::string before = slurp(dir.path() / "data" / "preferences.toml");
    remember_recent_file(*controller, dir.path() / "missing.vlrn");
    EXPECT_EQ(list().size(), 10u);
    EXPECT_EQ(changes, 12);
    EXPECT_EQ(slurp(dir.path() / "data" / "preferences.toml"), before);
}

TEST_F(RecentFiles, PruningDropsVanishedFilesAndClearingEmptiesTheList) {
    const fs::path a = file("a.vlrn");
    const fs::path b = file("b.vlrn");
    remember_recent_file(*controller, a);
    remember_recent_file(*controller, b);
    fs::remove(a);
    // Taking the snapshot does the pruning: a is gone from disk, so only b is returned, and the
    // saved list read back next has lost it too.
    EXPECT_EQ(recent_files_snapshot(*controller), std::vector<fs::path>{b});
    EXPECT_EQ(
        read_recent_files(*prefs::load_settings_store(dir.path() / "data", dir.path()), "recent"),
        std::vector<fs::path>{b});
    clear_recent_files(*controller);
    EXPECT_TRUE(list().empty());
    // Remembering a and b accounts for two changes, which leaves exactly one for the pruning and
    // the clearing together.
    EXPECT_EQ(changes, 3);
    EXPECT_NE(slurp(dir.path() / "data" / "preferences.toml").find("files = []"),
              std::string::npos);
}

}  // namespace
}  // namespace velloran_ui_app::recent_files_test
