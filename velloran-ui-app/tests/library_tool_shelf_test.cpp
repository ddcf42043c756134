// The tool shelf on preferences files in a temporary folder: loading, each
// change stored and saved at once, a failed save only logged, and clones
// sharing one shelf.

#include <barrier>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/library/tool_shelf.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::library_tool_shelf_test {
namespace {

namespace fs = std::filesystem;
using namespace controllers::library;
using lib_service::testing::CapturedLog;
using lib_service::testing::slurp;
using lib_service::testing::TempDir;

using Texts = std::set<std::string>;

class ToolShelfFile : public ::testing::Test {
  protected:
    fs::path file() const { return dir_.path() / "data" / "preferences.toml"; }
    void put(std::string_view text) const {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    // The window's start-up: the store, then the shelf on its section.
    ToolShelfHandle load() {
        store_ = prefs::load_settings_store(dir_.path() / "data", dir_.path() / "legacy");
        return load_tool_shelf(
            prefs::SettingsSection(std::string(prefs::kToolShelfSection), store_));
    }

    TempDir dir_;
    std::shared_ptr<prefs::SettingsStore> store_;
};

TEST_F(ToolShelfFile, NoTableLoadsEmptySetsAndTheFirstChangeWritesOneKey) {
    put("[preferences]\ngridSpacing = 4.0\n");
    const ToolShelfHandle shelf = load();
    EXPECT_EQ(tool_shelf_copy(*shelf.shelf), ToolShelf{});
    // Loading alone writes nothing.
    EXPECT_EQ(slurp(file()), "[preferences]\ngridSpacing = 4.0\n");

    shelf_set_member(shelf, ShelfMember::Favourites, "tool-b", true);
    EXPECT_EQ(slurp(file()),
              "[preferences]\ngridSpacing = 4.0\n\n[toolShelf]\nfavourites = [\"tool-b\"]\n");
    EXPECT_EQ(tool_shelf_copy(*shelf.shelf).favourites, Texts{"tool-b"});
}

// Stored arrays: strings only, sorted by bytes, once each; anything else
// under a key is an empty set. A change stores only its own key, sorted,
// and leaves the other keys and unknown ones where they stand.
TEST_F(ToolShelfFile, StoredArraysLoadAsSortedSetsOfTheirStrings) {
    put("[toolShelf]\n"
        "hiddenMakers = [\"Zed\", \"Acme\", \"Zed\", 4, \"acme\"]\n"
        "favourites = \"tool-a\"\n"
        "note = \"kept\"\n"
        "hiddenKinds = [\"V-Bits\", 1.5, true]\n"
        "hiddenTools = [\"t2\", \"t1\", \"t2\"]\n");
    const ToolShelfHandle shelf = load();
    const ToolShelf loaded = tool_shelf_copy(*shelf.shelf);
    EXPECT_EQ(loaded.favourites, Texts{});
    EXPECT_EQ(loaded.hidden_tools, (Texts{"t1", "t2"}));
    EXPECT_EQ(loaded.hidden_kinds, Texts{"V-Bits"});
    EXPECT_EQ(loaded.hidden_makers, (Texts{"Acme", "Zed", "acme"}));

    shelf_set_member(shelf, ShelfMember::HiddenMakers, "Bits & Co", true);
    EXPECT_EQ(slurp(file()),
              "[toolShelf]\n"
              "hiddenMakers = [\"Acme\", \"Bits & Co\", \"Zed\", \"acme\"]\n"
              "favourites = \"tool-a\"\n"
              "note = \"kept\"\n"
              "hiddenKinds = [\"V-Bits\", 1.5, true]\n"
              "hiddenTools = [\"t2\", \"t1\", \"t2\"]\n");

    // A hidden kind is its group label, whatever maker it stands under.
    shelf_set_member(shelf, ShelfMember::HiddenKinds, tool_kind_group_label(ToolKind::DragEngraver),
                     true);
    shelf_set_member(shelf, ShelfMember::HiddenTools, "t2", false);
    shelf_set_member(shelf, ShelfMember::Favourites, "tool-a", true);
    EXPECT_EQ(slurp(file()),
              "[toolShelf]\n"
              "hiddenMakers = [\"Acme\", \"Bits & Co\", \"Zed\", \"acme\"]\n"
              "favourites = [\"tool-a\"]\n"
              "note = \"kept\"\n"
              "hiddenKinds = [\"Drag Engravers\", \"V-Bits\"]\n"
              "hiddenTools = [\"t1\"]\n");
}

// Adding what is there and removing what is not change nothing but still
// store the key and save the file.
TEST_F(ToolShelfFile, EveryCallSavesEvenWithoutAChange) {
    put("[toolShelf]\nfavourites = [\"t1\"]\n");
    const ToolShelfHandle shelf = load();
    const std::string hand_edit = "[toolShelf]\nfavourites = [\"edited by hand\"]\n";
    const struct {
        ShelfMember member;
        bool present;
        std::string expected;
    } cases[] = {
        {ShelfMember::Favourites, true, "[toolShelf]\nfavourites = [\"t1\"]\n"},
        {ShelfMember::HiddenTools, false, "[toolShelf]\nfavourites = [\"t1\"]\nhiddenTools = []\n"},
    };
    for (const auto& c : cases) {
        put(hand_edit);
        shelf_set_member(shelf, c.member, c.member == ShelfMember::Favourites ? "t1" : "t9",
                         c.present);
        EXPECT_EQ(slurp(file()), c.expected);
    }
    EXPECT_EQ(tool_shelf_copy(*shelf.shelf).favourites, Texts{"t1"});
    EXPECT_EQ(tool_shelf_copy(*shelf.shelf).hidden_tools, Texts{});
}

// A file that cannot be written: the warning names the shelf, the file
// keeps its old text, and the shelf and the store keep the change, which
// reaches the file with the next successful save.
TEST_F(ToolShelfFile, AFailedSaveIsOnlyLoggedAndTheChangeStays) {
    put("[toolShelf]\nfavourites = [\"t1\"]\n");
    const ToolShelfHandle shelf = load();
    const fs::path blocker = file().parent_path() / "preferences.toml.tmp";
    fs::create_directories(blocker);
    std::vector<std::string> lines;
    {
        CapturedLog log;
        shelf_set_member(shelf, ShelfMember::Favourites, "t2", true);
        for (const std::string& line : log.lines())
            if (line.find(" velloran_ui_app::") != std::string::npos)
                lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("WARN velloran_ui_app::prefs::file: failed to save the tool shelf: "))
        << lines[0];
    EXPECT_EQ(slurp(file()), "[toolShelf]\nfavourites = [\"t1\"]\n");
    EXPECT_EQ(tool_shelf_copy(*shelf.shelf).favourites, (Texts{"t1", "t2"}));
    EXPECT_EQ(store_->setting_string_list("toolShelf", "favourites"),
              (std::vector<std::string>{"t1", "t2"}));

    fs::remove(blocker);
    prefs::save_settings(*store_, "the preferences");
    EXPECT_EQ(slurp(file()), "[toolShelf]\nfavourites = [\"t1\", \"t2\"]\n");
}

TEST_F(ToolShelfFile, ClonesShareOneShelfAndOneStore) {
    put("");
    const ToolShelfHandle shelf = load();
    const ToolShelfHandle clone = shelf;
    shelf_set_member(clone, ShelfMember::HiddenTools, "t1", true);
    shelf_set_member(shelf, ShelfMember::Favourites, "t1", true);
    const ToolShelf seen = tool_shelf_copy(*shelf.shelf);
    EXPECT_EQ(seen, tool_shelf_copy(*clone.shelf));
    EXPECT_EQ(seen.hidden_tools, Texts{"t1"});
    EXPECT_EQ(seen.favourites, Texts{"t1"});
    EXPECT_EQ(slurp(file()), "[toolShelf]\nhiddenTools = [\"t1\"]\nfavourites = [\"t1\"]\n");
}

// Threads changing one member at the same moment, round after round: after
// each round the stored list is the shelf's set, so no thread stored an
// older copy after a newer one, and a fresh load at the end gives the same
// shelf.
TEST(ToolShelfConcurrency, SimultaneousChangesStoreTheLatestSet) {
    TempDir dir;
    auto store = prefs::load_settings_store(dir.path() / "data", dir.path() / "legacy");
    const auto section = [](std::shared_ptr<prefs::SettingsStore> s) {
        return prefs::SettingsSection(std::string(prefs::kToolShelfSection), std::move(s));
    };
    const ToolShelfHandle shelf = load_tool_shelf(section(store));
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    // The test thread takes part in both, so it reads between rounds.
    std::barrier start(kThreads + 1);
    std::barrier finish(kThreads + 1);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const ToolShelfHandle mine = shelf;
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                const std::string id = "t" + std::to_string(t) + "-" + std::to_string(round);
                shelf_set_member(mine, ShelfMember::Favourites, id, true);
                finish.arrive_and_wait();
            }
        });
    }
    int mismatches = 0;
    for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        finish.arrive_and_wait();
        const std::set<std::string> favourites = tool_shelf_copy(*shelf.shelf).favourites;
        EXPECT_EQ(favourites.size(), size_t((round + 1) * kThreads));
        const std::vector<std::string> stored =
            store->setting_string_list(prefs::kToolShelfSection, "favourites");
        mismatches += stored != std::vector<std::string>(favourites.begin(), favourites.end());
    }
    threads.clear();
    EXPECT_EQ(mismatches, 0);
    auto again = prefs::load_settings_store(dir.path() / "data", dir.path() / "legacy");
    EXPECT_EQ(tool_shelf_copy(*load_tool_shelf(section(again)).shelf),
              tool_shelf_copy(*shelf.shelf));
}

}  // namespace
}  // namespace velloran_ui_app::library_tool_shelf_test
