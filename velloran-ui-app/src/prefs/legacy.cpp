/*
 * Takes settings over from Java preferences files by scanning their XML as plain text, without an
 * XML parser. import_legacy_preferences reads two files: entries of the first go into the store as
 * strings if their key is in a fixed list, and the second yields the recent files.
 * parse_legacy_prefs_xml turns either text into pairs through attribute and unescape, and
 * legacy_recent_files filters and orders the numbered ones. If one file cannot be read or is not
 * valid UTF-8, the other is still imported.
 */
#include "prefs/legacy.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>

#include "lib_base/atomic_file.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_ui_app::prefs {
namespace {

// The keys that read_preferences and read_window_state look up, in the same spelling. The
// generation keys are left out, so the import does not touch them.
constexpr std::array<std::string_view, 18> kImportedKeys = {
    "theme",           "windowX",           "windowY",
    "showRapids",      "startCount",        "gridSpacing",
    "windowWidth",     "mainDivider",       "windowHeight",
    "rightDivider",    "outlineHeight",     "showToolpaths",
    "defaultStockX",   "defaultStockY",     "defaultStockZ",
    "windowMaximized", "lastFileDirectory", "updateCheckEnabled",
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again:
    // "&amp;amp;" becomes "&amp;" and stays so. `from` must not be empty, since an empty text
    // matches everywhere.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "&amp;" last, so "&amp;lt;" reads as the text "&lt;".
std::string unescape(std::string text) {
    replace_all(text, "&lt;", "<");
    replace_all(text, "&gt;", ">");
    replace_all(text, "&quot;", "\"");
    replace_all(text, "&apos;", "'");
    replace_all(text, "&amp;", "&");
    return text;
}

// The text between the quotes of ` name="..."` in the tag.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // The leading space keeps `key` from matching the tail of a longer name. In `<entry
    // key="windowX"` the opening is found at 6, and the value runs from 12 up to the quote at 19.
    const std::string opening = " " + std::string(name) + "=\"";
    const size_t at = tag.find(opening);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t begin = at + opening.size();
    const size_t end = tag.find('"', begin);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return unescape(std::string(tag.substr(begin, end - begin)));
}

// An optional "+", then digits only, within 64 bits.
uint64_t parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // Zero stands for text that is no count and for a number above 64 bits; legacy_recent_files
    // then yields no paths, as no index is below it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    uint64_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    return ec == std::errc() && end == text.data() + text.size() ? count : 0;
}

std::optional<std::string> read_utf8(const std::filesystem::path& path) {
    auto text = lib_base::read_file(path);
    if (!text || !lib_base::unicode::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return std::move(*text);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_legacy_prefs_xml(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    constexpr std::string_view kOpen = "<entry ";
    size_t at = text.find(kOpen);
    while (at != std::string_view::npos) {
        const size_t close = text.find('>', at);
        // An unclosed last tag runs to the end of the text; the next search starts there, finds
        // nothing and ends the loop.
        const size_t end = close == std::string_view::npos ? text.size() : close;
        const std::string_view tag = text.substr(at, end - at);
        std::optional<std::string> key = attribute(tag, "key");
        std::optional<std::string> value = attribute(tag, "value");
        if (key && value) {
            pairs.emplace_back(std::move(*key), std::move(*value));
        }
        at = text.find(kOpen, end);
    }
    return pairs;
}

std::vector<std::string> legacy_recent_files(
    const std::vector<std::pair<std::string, std::string>>& pairs, uint64_t count) {
    // Walks the pairs rather than the indices: a count read from the file
    // may be as large as 64 bits allow.
    constexpr std::string_view kPrefix = "recentFile_";
    // Sorted by number, so 10 comes after 2, which an order by key text would reverse. The
    // pointers lead into `pairs`, which outlives the map.
    std::map<uint64_t, const std::string*> by_index;
    for (const auto& [key, value] : pairs) {
        if (!key.starts_with(kPrefix)) {
            continue;
        }
        const std::string_view digits = std::string_view(key).substr(kPrefix.size());
        // Only the index's own decimal form ("7", not "07" or "+7").
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
            (digits.size() > 1 && digits.front() == '0')) {
            continue;
        }
        uint64_t index = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (ec != std::errc() || end != digits.data() + digits.size() || index >= count) {
            continue;
        }
        by_index.try_emplace(index, &value);
    }
    std::vector<std::string> paths;
    paths.reserve(by_index.size());
    for (const auto& [index, value] : by_index) {
        paths.push_back(*value);
    }
    return paths;
}

void import_legacy_preferences(SettingsStore& store, const std::filesystem::path& legacy_root) {
    const std::filesystem::path node = legacy_root / kLegacyNodePath;
    if (std::optional<std::string> text = read_utf8(node / "preferences" / "prefs.xml")) {
        for (auto& [key, value] : parse_legacy_prefs_xml(*text)) {
            if (std::find(kImportedKeys.begin(), kImportedKeys.end(), key) != kImportedKeys.end()) {
                // Stored as text whatever the setting's type; the store's typed readers convert it
                // later. A repeated key overwrites the earlier value, so here the last entry wins,
                // unlike with the recent files.
                store.set_setting(kPreferencesSection, key, SettingValue::string(std::move(value)));
            }
        }
    }
    if (std::optional<std::string> text =
            read_utf8(node / "application" / "service" / "prefs.xml")) {
        const auto pairs = parse_legacy_prefs_xml(*text);
        auto count_pair = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) {
            return pair.first == "recentFileCount";
        });
        const uint64_t count = count_pair != pairs.end() ? parse_count(count_pair->second) : 0;
        // Set even when the list is empty, which replaces a list already in the store.
        store.set_setting_string_list(kRecentSection, "files", legacy_recent_files(pairs, count));
    }
}

}  // namespace velloran_ui_app::prefs
