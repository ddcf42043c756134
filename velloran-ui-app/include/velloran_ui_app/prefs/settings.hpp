#pragma once
// The per-user settings file, preferences.toml in the data directory: one
// TOML document of sections ("preferences", "recent", "toolShelf"), each a
// table of keys. The store keeps what it read in the file's order, sections
// and keys this program does not know included, appends new keys at the end
// of their section and writes the whole document back on every save.
//
// Concurrency: one mutex guards the table; every operation holds it only for
// its own read or change, so each is atomic against the others. Writing
// renders the text under the lock and touches the disk after releasing it.
// Any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_ui_app::prefs {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::prefs";
inline constexpr std::string_view kFileLogTarget = "velloran_ui_app::prefs::file";

inline constexpr std::string_view kPreferencesSection = "preferences";
inline constexpr std::string_view kRecentSection = "recent";
inline constexpr std::string_view kToolShelfSection = "toolShelf";

inline constexpr std::string_view kSettingsFileName = "preferences.toml";
// Where an unreadable settings file is kept before the first save replaces
// it, so a hand edit with one typo does not cost every setting.
inline constexpr std::string_view kUnreadableFileName = "preferences.toml.bad";
// How deep tables and arrays may nest in the file, a section being the
// first level. The program's own settings nest far less; a deeper file is
// read as unreadable, since each level costs the written file a header as
// long as the path to it.
inline constexpr size_t kMaxSettingsDepth = 16;
// The largest settings file read. The program's own settings take a few
// kilobytes; a larger file is read as unreadable without being read whole.
inline constexpr size_t kMaxSettingsBytes = 1024 * 1024;

// One TOML value of the file (string, integer, float, boolean, date-time,
// array or table). Immutable: copies share it.
class SettingValue {
  public:
    struct Node;

    static SettingValue string(std::string text);
    static SettingValue integer(int64_t value);
    static SettingValue floating(double value);
    static SettingValue boolean(bool value);
    static SettingValue string_list(std::span<const std::string> texts);

    const std::string* as_string() const;
    std::optional<int64_t> as_integer() const;
    std::optional<double> as_float() const;
    std::optional<bool> as_bool() const;
    bool is_array() const;
    bool is_table() const;
    // The string elements of an array, in order, others skipped; empty for
    // any other value.
    std::vector<std::string> string_elements() const;

    // The value's TOML node (src only).
    const Node& node() const { return *node_; }
    explicit SettingValue(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  private:
    std::shared_ptr<const Node> node_;
};

// One section of the document: its name, then either a plain value (a file
// whose section is not a table) or its keys in order.
struct SettingsSectionEntry {
    std::string name;
    std::optional<SettingValue> plain;
    std::vector<std::pair<std::string, SettingValue>> keys;
};

class SettingsStore {
  public:
    // Held in memory only when `path` is none: writing it does nothing.
    SettingsStore(std::optional<std::filesystem::path> path,
                  std::vector<SettingsSectionEntry> sections);

    const std::optional<std::filesystem::path>& path() const { return path_; }

    // Sets the key, replacing an earlier value in place; a missing section
    // is created, a section that is not a table becomes an empty one first.
    void set_setting(std::string_view section, std::string_view key, SettingValue value);
    void set_setting_string_list(std::string_view section, std::string_view key,
                                 std::span<const std::string> texts);
    // A copy of the value, or none. Makes the section a table as
    // set_setting does, so it is written as one at the next save.
    std::optional<SettingValue> get_setting(std::string_view section, std::string_view key);
    // The string elements of an array value, others skipped; empty when the
    // key is missing or not an array.
    std::vector<std::string> setting_string_list(std::string_view section, std::string_view key);
    // setting_string_list without repeats, in ascending byte order.
    std::set<std::string> setting_string_set(std::string_view section, std::string_view key);
    // A float as it is, an integer as the same number, a string in decimal
    // float syntax (no blanks); otherwise `fallback`.
    double setting_f64(std::string_view section, std::string_view key, double fallback);
    // A boolean, or the exact strings "true" and "false"; otherwise
    // `fallback`.
    bool setting_bool(std::string_view section, std::string_view key, bool fallback);
    // An integer, or a string of an optional sign and decimal digits that
    // fits 64 bits; otherwise (floats included) `fallback`.
    int64_t setting_i64(std::string_view section, std::string_view key, int64_t fallback);

    // The document as it would be written now; the error names a value that
    // has no TOML form (text that is not UTF-8).
    std::expected<std::string, std::string> render() const;

    // A copy of the sections, in order.
    std::vector<SettingsSectionEntry> sections() const;

    // Set by the loading when the file on disk did not parse (`reason` says
    // why): the next write first moves it to `unreadable_path`.
    void keep_unreadable_file(std::filesystem::path unreadable_path, std::string reason = {});
    // What the loading could not read, for the user: the file, the reason
    // and where it is kept; none when the file read (or there was none).
    // It stays after the file is moved aside.
    struct Unreadable {
        std::filesystem::path file;
        std::string reason;
        std::filesystem::path kept_as;
    };
    std::optional<Unreadable> unreadable() const;

  private:
    friend std::expected<void, std::string> write_settings_file(SettingsStore& store);

    SettingsSectionEntry& table_section(std::string_view name);

    const std::optional<std::filesystem::path> path_;
    mutable std::mutex mutex_;
    std::vector<SettingsSectionEntry> sections_;
    // Guarded by write_mutex_: the unreadable file still to move aside.
    std::mutex write_mutex_;
    std::optional<std::filesystem::path> unreadable_path_;
    // Guarded by mutex_.
    std::optional<Unreadable> unreadable_;
};

// The words of the box that tells the user, once at start, that the
// settings file could not be read and was set aside: the text and the
// informative text; none when the store read its file.
struct UnreadableNotice {
    std::string text;
    std::string informative;
};
std::optional<UnreadableNotice> unreadable_settings_notice(const SettingsStore& store);

// A handle on one section of a store.
class SettingsSection {
  public:
    SettingsSection(std::string name, std::shared_ptr<SettingsStore> store)
        : name_(std::move(name)), store_(std::move(store)) {}
    const std::string& name() const { return name_; }
    const std::shared_ptr<SettingsStore>& store() const { return store_; }

  private:
    std::string name_;
    std::shared_ptr<SettingsStore> store_;
};

// Writes the whole document to the store's path through
// "preferences.toml.tmp" (the target's extension replaced by "toml.tmp"),
// creating missing folders; success without writing for a store held in
// memory. A store that read an unreadable file moves that file to its
// ".bad" name first (replacing an older one).
[[nodiscard]] std::expected<void, std::string> write_settings_file(SettingsStore& store);

// write_settings_file; a failure is logged as the warning "failed to save
// {what}: {error}" and otherwise ignored.
void save_settings(SettingsStore& store, std::string_view what);

// Reads a TOML document into sections, each table's keys in the order the
// text has them; the parser's error when it does not parse.
[[nodiscard]] std::expected<std::vector<SettingsSectionEntry>, std::string> parse_settings_text(
    std::string_view text);

// The folder of the earlier product generation's preferences: the home
// folder joined with ".java/.userPrefs", or that relative path when the home
// folder is unknown.
std::filesystem::path default_legacy_root();

// The window's store at start-up: reads data_dir/preferences.toml (empty
// when it cannot be read; empty with a warning when it does not parse), and
// when the file does not exist imports the legacy preferences from
// `legacy_root` and writes the file at once.
std::shared_ptr<SettingsStore> load_settings_store(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& legacy_root);
std::shared_ptr<SettingsStore> load_settings_store(const std::filesystem::path& data_dir);

}  // namespace velloran_ui_app::prefs
