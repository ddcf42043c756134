// The settings store on files in a temporary folder: defaults, the typed
// readers, the order of a written document, the preferences controller's
// saves and the unreadable file kept aside.

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::settings_test {
namespace {

namespace fs = std::filesystem;
using namespace velloran_ui_app::prefs;
using lib_service::testing::CapturedLog;
using lib_service::testing::slurp;
using lib_service::testing::TempDir;

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The store's own records: other suites' threads may still log meanwhile.
std::vector<std::string> prefs_lines(const CapturedLog& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines()) {
        if (line.find(" velloran_ui_app::prefs") != std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

std::string describe(const Preferences& p) {
    return fmt::format(
        "grid {} theme {} outline {} rapids {} toolpaths {} stock {} {} {} update {} "
        "execution {} auto {} debounce {}",
        p.grid_spacing, to_string(p.theme), p.outline_height, p.show_rapids, p.show_toolpaths,
        p.default_stock_x, p.default_stock_y, p.default_stock_z, p.update_check_enabled,
        p.generation_execution, p.generation_auto, p.generation_debounce_ms);
}

class SettingsFile : public ::testing::Test {
  protected:
    fs::path file() const { return dir_.path() / "data" / "preferences.toml"; }
    fs::path legacy() const { return dir_.path() / "legacy"; }
    std::shared_ptr<SettingsStore> load() {
        return load_settings_store(dir_.path() / "data", legacy());
    }
    TempDir dir_;
};

// What the "preferences" section reads as: the defaults with the case's
// change, whatever type or range the file holds.
TEST_F(SettingsFile, ReadersTurnFileValuesIntoPreferences) {
    const struct {
        const char* text;
        std::function<void(Preferences&)> expected;
    } cases[] = {
        {"", [](Preferences&) {}},
        {"theme = \"dark\"", [](Preferences& p) { p.theme = Theme::Dark; }},
        {"theme = \"light\"", [](Preferences& p) { p.theme = Theme::Light; }},
        {"theme = \"Dark\"", [](Preferences&) {}},
        {"theme = 2", [](Preferences&) {}},
        {"outlineHeight = 10", [](Preferences& p) { p.outline_height = 60; }},
        {"outlineHeight = 5000", [](Preferences& p) { p.outline_height = 2000; }},
        {"outlineHeight = 3000000000", [](Preferences&) {}},
        {"outlineHeight = \"+300\"", [](Preferences& p) { p.outline_height = 300; }},
        {"outlineHeight = 300.0", [](Preferences&) {}},
        {"outlineHeight = \" 300\"", [](Preferences&) {}},
        {"generationDebounceMs = -1", [](Preferences&) {}},
        {"generationDebounceMs = \"250\"", [](Preferences& p) { p.generation_debounce_ms = 250; }},
        {"defaultStockZ = 0", [](Preferences&) {}},
        {"defaultStockZ = -3.5", [](Preferences&) {}},
        {"defaultStockX = 7", [](Preferences& p) { p.default_stock_x = 7; }},
        {"gridSpacing = -1.0", [](Preferences& p) { p.grid_spacing = -1; }},
        {"gridSpacing = \"2.5\"", [](Preferences& p) { p.grid_spacing = 2.5; }},
        {"gridSpacing = \"2.5 \"", [](Preferences&) {}},
        {"gridSpacing = 9007199254740993",
         [](Preferences& p) { p.grid_spacing = 9007199254740992.0; }},
        {"showRapids = \"yes\"", [](Preferences&) {}},
        {"showRapids = \"false\"", [](Preferences& p) { p.show_rapids = false; }},
        {"showToolpaths = false", [](Preferences& p) { p.show_toolpaths = false; }},
        {"generationExecution = \"serial\"",
         [](Preferences& p) { p.generation_execution = "serial"; }},
        {"generationExecution = 1", [](Preferences&) {}},
        {"generationAuto = true", [](Preferences& p) { p.generation_auto = true; }},
        {"updateCheckEnabled = \"false\"", [](Preferences& p) { p.update_check_enabled = false; }},
    };
    for (const auto& c : cases) {
        put(file(), fmt::format("[preferences]\n{}\n", c.text));
        const auto store = load();
        Preferences expected;
        c.expected(expected);
        const Preferences read = read_preferences(*store);
        EXPECT_TRUE(same_preferences(read, expected))
            << c.text << "\n read     " << describe(read) << "\n expected " << describe(expected);
        // A value of the wrong type stays in the file as it was.
        EXPECT_EQ(slurp(file()), fmt::format("[preferences]\n{}\n", c.text));
    }
}

TEST_F(SettingsFile, WindowStateHasItsDefaultsAndReadsImportedStrings) {
    put(file(),
        "[preferences]\nwindowX = \"12.5\"\nwindowMaximized = \"true\"\nstartCount = 4\n"
        "lastFileDirectory = \"/home/u/cam\"\n");
    const auto store = load();
    const WindowState w = read_window_state(*store);
    EXPECT_EQ(w.window_x, 12.5);
    EXPECT_EQ(w.window_y, -1.0);
    EXPECT_EQ(w.window_width, 1280.0);
    EXPECT_EQ(w.window_height, 800.0);
    EXPECT_EQ(w.main_divider, 0.7);
    EXPECT_EQ(w.right_divider, 0.35);
    EXPECT_TRUE(w.window_maximized);
    EXPECT_EQ(w.start_count, 4);
    EXPECT_EQ(w.last_file_directory, "/home/u/cam");

    PreferencesController controller(SettingsSection("preferences", store),
                                     read_preferences(*store), w);
    EXPECT_EQ(controller.count_start(), 5);
    EXPECT_NE(slurp(file()).find("startCount = 5\n"), std::string::npos);
}

TEST_F(SettingsFile, NoFileGivesDefaultsAndWritesOneAtOnce) {
    const auto store = load();
    EXPECT_TRUE(same_preferences(read_preferences(*store), Preferences{}));
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(slurp(file()), "");
    EXPECT_FALSE(fs::exists(file().parent_path() / "preferences.toml.tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
              1);
}

// The temporary name is the format's own: a folder standing in its way makes
// the write fail naming it, and the old file stays.
TEST_F(SettingsFile, WritesThroughTheNamedTemporaryFile) {
    put(file(), "[preferences]\ngridSpacing = 4.0\n");
    const auto store = load();
    fs::create_directories(file().parent_path() / "preferences.toml.tmp");
    store->set_setting("preferences", "gridSpacing", SettingValue::floating(8));
    const auto written = write_settings_file(*store);
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find("preferences.toml.tmp"), std::string::npos) << written.error();
    EXPECT_EQ(slurp(file()), "[preferences]\ngridSpacing = 4.0\n");
    fs::remove(file().parent_path() / "preferences.toml.tmp");
    ASSERT_TRUE(write_settings_file(*store).has_value());
    EXPECT_EQ(slurp(file()), "[preferences]\ngridSpacing = 8.0\n");
}

TEST_F(SettingsFile, UnknownSectionsAndKeysKeepTheFileOrderAndNewKeysGoLast) {
    put(file(),
        "# a hand edit\n"
        "[zeta]\n"
        "b = 1\n"
        "a = [1, \"two\", 3.5]\n"
        "\n"
        "[preferences]\n"
        "zKey = \"keep\"\n"
        "gridSpacing = 5.0\n"
        "aKey = 1979-05-27T07:32:00Z\n"
        "inline = { y = 1, x = \"\\u00e9\" }\n"
        "\n"
        "[zeta.sub]\n"
        "q = true\n"
        "\n"
        "[\"odd name\"]\n"
        "\"key with space\" = -7\n");
    const auto store = load();
    PreferencesController controller(SettingsSection("preferences", store),
                                     read_preferences(*store), read_window_state(*store));
    controller.set_grid_spacing(6.5);
    store->set_setting("toolShelf", "favourites",
                       SettingValue::string_list(std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(write_settings_file(*store).has_value());
    EXPECT_EQ(slurp(file()),
              "[zeta]\n"
              "b = 1\n"
              "a = [1, \"two\", 3.5]\n"
              "\n"
              "[zeta.sub]\n"
              "q = true\n"
              "\n"
              "[preferences]\n"
              "zKey = \"keep\"\n"
              "gridSpacing = 6.5\n"
              "aKey = 1979-05-27T07:32:00Z\n"
              "theme = \"system\"\n"
              "outlineHeight = 280\n"
              "showRapids = true\n"
              "showToolpaths = true\n"
              "defaultStockX = 100.0\n"
              "defaultStockY = 100.0\n"
              "defaultStockZ = 20.0\n"
              "updateCheckEnabled = true\n"
              "generationExecution = \"parallel\"\n"
              "generationAuto = false\n"
              "generationDebounceMs = 1000\n"
              "\n"
              // A table in a section, inline in the file, is written under a
              // header of its own after the section's other keys.
              "[preferences.inline]\n"
              "y = 1\n"
              "x = \"é\"\n"
              "\n"
              "[\"odd name\"]\n"
              "\"key with space\" = -7\n"
              "\n"
              "[toolShelf]\n"
              "favourites = [\"a\", \"b\"]\n");
    // And the text reads back as the same store.
    const auto again = load();
    EXPECT_EQ(again->render().value(), store->render().value());
}

TEST_F(SettingsFile, PlainValueSectionBecomesAnEmptyTable) {
    put(file(), "preferences = 5\nrecent = \"x\"\n");
    const auto store = load();
    EXPECT_TRUE(same_preferences(read_preferences(*store), Preferences{}));
    EXPECT_TRUE(store->setting_string_list("recent", "files").empty());
    ASSERT_TRUE(write_settings_file(*store).has_value());
    EXPECT_EQ(slurp(file()), "[preferences]\n\n[recent]\n");
}

// The list and set readers of one key: strings only, from arrays only; the
// set sorted by bytes (capitals first, UTF-8 after ASCII) without repeats.
TEST_F(SettingsFile, StringListsAndSetsReadOnlyTheStringsOfAnArray) {
    put(file(),
        "[toolShelf]\n"
        "mixed = [\"b\", 3, \"a\", true, [\"nested\"]]\n"
        "repeats = [\"oak\", \"Oak\", \"\u00e9\", \"MDF\", \"oak\", \"\"]\n"
        "single = \"oak\"\n"
        "table = { a = \"x\" }\n");
    const auto store = load();
    struct Case {
        std::string_view key;
        std::vector<std::string> list;
        std::vector<std::string> set;
    };
    const Case cases[] = {
        {"mixed", {"b", "a"}, {"a", "b"}},
        {"repeats",
         {"oak", "Oak", "\u00e9", "MDF", "oak", ""},
         {"", "MDF", "Oak", "oak", "\u00e9"}},
        {"single", {}, {}},
        {"table", {}, {}},
        {"missing", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store->setting_string_list("toolShelf", c.key), c.list) << c.key;
        const std::set<std::string> set = store->setting_string_set("toolShelf", c.key);
        EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), c.set) << c.key;
    }
}

// Reading a section that is missing, or that is a plain value, leaves an
// empty table of that name: at the end when it was missing, in place of
// the value otherwise.
TEST_F(SettingsFile, ReadingASectionMakesItATable) {
    put(file(), "toolShelf = \"favourites\"\n\n[recent]\nfiles = [\"/a.vlrn\"]\n");
    const auto store = load();
    EXPECT_TRUE(store->setting_string_set("toolShelf", "favourites").empty());
    EXPECT_TRUE(store->setting_string_set("preferences", "favourites").empty());
    ASSERT_TRUE(write_settings_file(*store).has_value());
    EXPECT_EQ(slurp(file()), "[toolShelf]\n\n[recent]\nfiles = [\"/a.vlrn\"]\n\n[preferences]\n");
}

TEST_F(SettingsFile, SettersSaveAndNotifyOnlyOnChange) {
    put(file(), "[preferences]\ngridSpacing = 10.0\n");
    const auto store = load();
    PreferencesController controller(SettingsSection("preferences", store),
                                     read_preferences(*store), read_window_state(*store));
    int calls = 0;
    controller.set_listener([&] { ++calls; });
    const std::string before = slurp(file());

    controller.set_grid_spacing(10.0);          // the same value
    controller.set_grid_spacing(0.0);           // not above 0
    controller.set_grid_spacing(std::nan(""));  // not above 0
    controller.set_default_stock(50, 50, -1);   // one not above 0
    controller.set_theme(Theme::System);
    controller.set_outline_height(280);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(slurp(file()), before);

    controller.set_outline_height(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller.current_preferences().outline_height, 60);
    controller.set_default_stock(50, 60, 7);
    EXPECT_EQ(calls, 2);
    const auto reread = load();
    const Preferences p = read_preferences(*reread);
    EXPECT_EQ(p.outline_height, 60);
    EXPECT_EQ(p.default_stock_y, 60);
    EXPECT_EQ(p.default_stock_z, 7);

    // The update-check flag always saves and never notifies.
    fs::remove(file());
    controller.set_update_check_enabled(true);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(fs::exists(file()));
}

// One typo in a hand edit: the store starts from the defaults with one
// warning, and the first save keeps the user's text as preferences.toml.bad
// (replacing an older one) before writing the new file.
TEST_F(SettingsFile, UnparsableFileIsKeptAsBadAtTheFirstSave) {
    const std::string broken = "[preferences]\ngridSpacing = = 4\ntheme = \"dark\"\n";
    put(file(), broken);
    const fs::path bad = file().parent_path() / "preferences.toml.bad";
    put(bad, "an older one");
    std::shared_ptr<SettingsStore> store;
    std::vector<std::string> lines;
    {
        CapturedLog log;
        store = load();
        lines = prefs_lines(log);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("WARN velloran_ui_app::prefs::file: ignoring unreadable "
                             "preferences " +
                             file().string() + ": "))
        << lines[0];
    EXPECT_NE(lines[0].find(bad.string()), std::string::npos) << lines[0];
    EXPECT_TRUE(same_preferences(read_preferences(*store), Preferences{}));
    EXPECT_EQ(slurp(file()), broken);
    EXPECT_EQ(slurp(bad), "an older one");

    store->set_setting("recent", "files",
                       SettingValue::string_list(std::vector<std::string>{"/a.vlrn"}));
    save_settings(*store, "recent files");
    EXPECT_EQ(slurp(bad), broken);
    EXPECT_EQ(slurp(file()), "[preferences]\n\n[recent]\nfiles = [\"/a.vlrn\"]\n");
    // Only once: a later save leaves the kept file alone.
    save_settings(*store, "recent files");
    EXPECT_EQ(slurp(bad), broken);

    // What the window tells the user names the file, why, and where it is
    // kept, after the save as before it; a store that read its file has
    // nothing to tell.
    const auto notice = unreadable_settings_notice(*store);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->text, "Velloran started with its default settings.");
    const std::string& said = notice->informative;
    EXPECT_TRUE(said.starts_with("Velloran could not read " + file().string() + ": ")) << said;
    EXPECT_NE(said.find("The file is kept as " + bad.string() + ", unchanged"), std::string::npos)
        << said;
    EXPECT_FALSE(unreadable_settings_notice(*load()).has_value());
}

TEST_F(SettingsFile, NonAsciiBareKeyIsUnreadableNotACrash) {
    put(file(), "[preferences]\nGröße = 1\n");
    CapturedLog log;
    const auto store = load();
    EXPECT_TRUE(same_preferences(read_preferences(*store), Preferences{}));
    const auto lines = prefs_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("non-ASCII"), std::string::npos);
}

// A key nested thousands of levels deep would be written back with a header
// per level, each as long as the path to it: past the limit the file is
// unreadable, set aside at the first save and replaced by a small one. At the
// limit it reads and writes back as it was.
TEST_F(SettingsFile, NestingPastTheLimitIsUnreadable) {
    const auto dotted = [](size_t levels) {
        std::string key = "preferences";
        for (size_t i = 1; i < levels; ++i) {
            key += ".a";
        }
        return key + " = 1\n";
    };
    const std::string at_limit = dotted(kMaxSettingsDepth);
    const auto parsed = parse_settings_text(at_limit);
    ASSERT_TRUE(parsed) << parsed.error();
    const SettingsStore held(std::nullopt, *parsed);
    const auto rendered = held.render();
    ASSERT_TRUE(rendered) << rendered.error();
    const auto again = parse_settings_text(*rendered);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(SettingsStore(std::nullopt, *again).render(), rendered);

    const auto past = parse_settings_text(dotted(kMaxSettingsDepth + 1));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "a value nests deeper than the limit of 16 levels (line 1, column 43)");

    const std::string deep = dotted(20000);
    put(file(), deep);
    std::shared_ptr<SettingsStore> store;
    std::vector<std::string> lines;
    {
        CapturedLog log;
        store = load();
        lines = prefs_lines(log);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ignoring unreadable preferences"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("deeper than the limit of 16 levels"), std::string::npos) << lines[0];
    EXPECT_TRUE(same_preferences(read_preferences(*store), Preferences{}));
    save_settings(*store, "preferences");
    EXPECT_EQ(slurp(file().parent_path() / "preferences.toml.bad"), deep);
    EXPECT_EQ(slurp(file()), "[preferences]\n");
}

// A dotted key or a table header of tens of thousands of parts, arrays and
// inline tables thousands of levels deep (trees whose building or tearing
// down, one call per level, would run out of stack), and a file larger than
// the limit: each is refused before it is parsed (or read), so the window
// starts, with the file set aside at the first save.
TEST_F(SettingsFile, DeepBracketsAndHugeFilesAreUnreadableBeforeParsing) {
    const auto nested = [](std::string_view open, std::string_view close, size_t levels) {
        std::string text = "[preferences]\nkey = ";
        for (size_t i = 0; i < levels; ++i) {
            text += open;
        }
        for (size_t i = 0; i < levels; ++i) {
            text += close;
        }
        return text + "\n";
    };
    // Within the limit the parsed tree decides, as before; brackets and
    // dots in strings, quoted keys and comments count for nothing, nor do
    // a number's.
    const auto allowed = parse_settings_text(nested("[", "]", kMaxSettingsDepth - 1));
    EXPECT_TRUE(allowed) << allowed.error();
    const auto quoted = parse_settings_text(
        "[preferences]\n# " + std::string(40, '[') + "\nk = \"" + std::string(40, '[') +
        "\"\nm = '''" + std::string(40, '{') + "'''\n\"" + std::string(40, '.') +
        "\" = 1.5\n[p.\"" + std::string(40, '.') + "\"]\nq = { r.s = [1.25, { t = 2 }] }\n");
    EXPECT_TRUE(quoted) << quoted.error();
    const auto past = parse_settings_text(nested("[", "]", kMaxSettingsDepth));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "a value nests deeper than the limit of 16 levels (line 2, column 22)");

    struct Case {
        std::string what;
        std::string text;
        std::string says;
    };
    const auto parts = [](std::string_view head, size_t levels, std::string_view tail) {
        std::string text(head);
        for (size_t i = 1; i < levels; ++i) {
            text += ".a";
        }
        return text + std::string(tail);
    };
    const std::vector<Case> cases = {
        {"a key of 50,000 parts", parts("a", 50000, " = 1\n"),
         "deeper than the limit of 16 levels"},
        {"a header of 50,000 parts", parts("[a", 50000, "]\nk = 1\n"),
         "deeper than the limit of 16 levels"},
        {"50,000 arrays", nested("[", "]", 50000), "deeper than the limit of 16 levels"},
        {"30,000 inline tables", nested("{a=", "}", 30000), "deeper than the limit of 16 levels"},
        {"an unclosed array", "a = " + std::string(100000, '['),
         "deeper than the limit of 16 levels"},
        {"a file past the size limit",
         "[preferences]\nnotes = \"" + std::string(kMaxSettingsBytes, 'x') + "\"\n",
         "more than the limit of 1048576"},
    };
    for (const Case& c : cases) {
        put(file(), c.text);
        std::shared_ptr<SettingsStore> store;
        std::vector<std::string> lines;
        {
            CapturedLog log;
            store = load();
            lines = prefs_lines(log);
        }
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find("ignoring unreadable preferences"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << c.what << ": " << lines[0];
        EXPECT_TRUE(same_preferences(read_preferences(*store), Preferences{})) << c.what;
        save_settings(*store, "preferences");
        EXPECT_EQ(slurp(file().parent_path() / "preferences.toml.bad"), c.text) << c.what;
        EXPECT_EQ(slurp(file()), "[preferences]\n") << c.what;
        std::filesystem::remove(file().parent_path() / "preferences.toml.bad");
    }
}

TEST(SettingsStore, HeldInMemoryWritesNothing) {
    SettingsStore store(std::nullopt, {});
    store.set_setting("preferences", "gridSpacing", SettingValue::floating(3));
    EXPECT_TRUE(write_settings_file(store).has_value());
    EXPECT_EQ(store.setting_f64("preferences", "gridSpacing", 0), 3);
    EXPECT_EQ(store.setting_i64("preferences", "gridSpacing", -5), -5);
    store.set_setting_string_list("recent", "files", std::vector<std::string>{"x", "y"});
    store.set_setting("recent", "mixed", SettingValue::string("not a list"));
    EXPECT_EQ(store.setting_string_list("recent", "files"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(store.setting_string_list("recent", "mixed").empty());
    EXPECT_TRUE(store.setting_string_list("recent", "missing").empty());
    EXPECT_EQ(store.setting_i64("s", "k", 9), 9);
    store.set_setting("s", "k", SettingValue::string("-9223372036854775808"));
    EXPECT_EQ(store.setting_i64("s", "k", 9), INT64_MIN);
    store.set_setting("s", "k", SettingValue::string("9223372036854775808"));
    EXPECT_EQ(store.setting_i64("s", "k", 9), 9);
}

// Saves from several threads at once (one temporary name for all): every
// write lands whole and the file ends with the last values.
TEST(SettingsConcurrency, ConcurrentSavesLeaveAWholeFile) {
    TempDir dir;
    const auto store = load_settings_store(dir.path(), dir.path() / "no-legacy");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                store->set_setting("counts", fmt::format("t{}", t), SettingValue::integer(i));
                if (auto written = write_settings_file(*store); !written) {
                    ADD_FAILURE() << written.error();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto reread = load_settings_store(dir.path(), dir.path() / "no-legacy");
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(reread->setting_i64("counts", fmt::format("t{}", t), -1), 39);
    }
}

}  // namespace
}  // namespace velloran_ui_app::settings_test
