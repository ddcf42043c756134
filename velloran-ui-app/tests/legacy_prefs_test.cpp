// The earlier generation's prefs.xml files taken over on the first start.

#include <fstream>

#include <gtest/gtest.h>

#include "prefs/legacy.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"

namespace velloran_ui_app::legacy_prefs_test {
namespace {

namespace fs = std::filesystem;
using namespace velloran_ui_app::prefs;
using lib_service::testing::slurp;
using lib_service::testing::TempDir;
using Pairs = std::vector<std::pair<std::string, std::string>>;

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string prefs_xml(std::string_view entries) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!DOCTYPE map SYSTEM \"http://java.sun.com/dtd/preferences.dtd\">\n"
        "<map MAP_XML_VERSION=\"1.0\">\n{}</map>\n",
        entries);
}

TEST(LegacyPrefsXml, EntriesAreScannedAsText) {
    const Pairs pairs = parse_legacy_prefs_xml(
        prefs_xml("  <entry key=\"a\" value=\"1\"/>\n"
                  "  <entry key=\"esc\" value=\"&amp;lt;&lt;&gt;&quot;&apos;&amp;\"/>\n"
                  "  <entry key=\"no-value\"/>\n"
                  "  <entry value=\"no key\"/>\n"
                  "  <entry key=\"open\" value=\"unclosed/>\n"
                  "  <entry key=\"a\" value=\"2\"/>\n"
                  "  <entry key=\"last\" value=\"at the end\""));
    EXPECT_EQ(pairs,
              (Pairs{{"a", "1"}, {"esc", "&lt;<>\"'&"}, {"a", "2"}, {"last", "at the end"}}));
    EXPECT_TRUE(parse_legacy_prefs_xml("<entry>key=\"a\" value=\"b\"").empty());
}

TEST(LegacyPrefsXml, RecentFilesFollowTheCountInIndexOrder) {
    const Pairs pairs = {{"recentFile_2", "/c.vlrn"},
                         {"recentFile_0", "/a.vlrn"},
                         {"recentFile_0", "/ignored.vlrn"},
                         {"recentFile_02", "/x.vlrn"},
                         {"recentFile_3", "/beyond.vlrn"}};
    EXPECT_EQ(legacy_recent_files(pairs, 3), (std::vector<std::string>{"/a.vlrn", "/c.vlrn"}));
    EXPECT_TRUE(legacy_recent_files(pairs, 0).empty());
    // A count as large as 64 bits allow is no loop of that length.
    EXPECT_EQ(legacy_recent_files(pairs, UINT64_MAX).size(), 3u);
}

class LegacyImport : public ::testing::Test {
  protected:
    fs::path node() const { return dir_.path() / "legacy" / kLegacyNodePath; }
    void application(std::string_view entries) {
        put(node() / "application" / "service" / "prefs.xml", prefs_xml(entries));
    }
    std::shared_ptr<SettingsStore> load() {
        return load_settings_store(dir_.path() / "data", dir_.path() / "legacy");
    }
    TempDir dir_;
};

TEST_F(LegacyImport, RecentFileCountsThatDoNotParseGiveNoFiles) {
    for (const char* count : {"-1", "abc", "", " 2", "18446744073709551616"}) {
        application(
            fmt::format("<entry key=\"recentFileCount\" value=\"{}\"/>"
                        "<entry key=\"recentFile_0\" value=\"/a.vlrn\"/>",
                        count));
        SettingsStore store(std::nullopt, {});
        import_legacy_preferences(store, dir_.path() / "legacy");
        EXPECT_TRUE(store.get_setting("recent", "files").has_value()) << count;
        EXPECT_TRUE(store.setting_string_list("recent", "files").empty()) << count;
    }
    application(
        "<entry key=\"recentFileCount\" value=\"+3\"/><entry key=\"recentFile_0\" value=\"/a\"/>"
        "<entry key=\"recentFile_2\" value=\"/c\"/><entry key=\"recentFileCount\" value=\"0\"/>");
    SettingsStore store(std::nullopt, {});
    import_legacy_preferences(store, dir_.path() / "legacy");
    EXPECT_EQ(store.setting_string_list("recent", "files"), (std::vector<std::string>{"/a", "/c"}));
}

// The first start: the known keys come over as strings, the typed readers
// turn them into values, and the file is written at once.
TEST_F(LegacyImport, FirstStartTakesThePreferencesOverAndWritesTheFile) {
    put(node() / "preferences" / "prefs.xml",
        prefs_xml("<entry key=\"theme\" value=\"light\"/>\n"
                  "<entry key=\"gridSpacing\" value=\"2.5\"/>\n"
                  "<entry key=\"showRapids\" value=\"false\"/>\n"
                  "<entry key=\"outlineHeight\" value=\"300\"/>\n"
                  "<entry key=\"somethingElse\" value=\"x\"/>\n"
                  "<entry key=\"gridSpacing\" value=\"3.5\"/>\n"
                  "<entry key=\"lastFileDirectory\" value=\"C:\\cam &amp; co\"/>\n"));
    application(
        "<entry key=\"recentFileCount\" value=\"2\"/><entry key=\"recentFile_1\" value=\"/b\"/>");
    const auto store = load();
    const Preferences p = read_preferences(*store);
    EXPECT_EQ(p.theme, Theme::Light);
    EXPECT_EQ(p.grid_spacing, 3.5);
    EXPECT_FALSE(p.show_rapids);
    EXPECT_EQ(p.outline_height, 300);
    EXPECT_EQ(read_window_state(*store).last_file_directory, "C:\\cam & co");
    EXPECT_EQ(slurp(dir_.path() / "data" / "preferences.toml"),
              "[preferences]\n"
              "theme = \"light\"\n"
              "gridSpacing = \"3.5\"\n"
              "showRapids = \"false\"\n"
              "outlineHeight = \"300\"\n"
              "lastFileDirectory = \"C:\\\\cam & co\"\n"
              "\n"
              "[recent]\n"
              "files = [\"/b\"]\n");
    // Only while preferences.toml does not exist.
    put(node() / "preferences" / "prefs.xml", prefs_xml("<entry key=\"theme\" value=\"dark\"/>"));
    EXPECT_EQ(read_preferences(*load()).theme, Theme::Light);
}

TEST_F(LegacyImport, WithoutLegacyFilesAnEmptyFileIsWritten) {
    const auto store = load();
    EXPECT_TRUE(store->sections().empty());
    EXPECT_EQ(slurp(dir_.path() / "data" / "preferences.toml"), "");
}

}  // namespace
}  // namespace velloran_ui_app::legacy_prefs_test
