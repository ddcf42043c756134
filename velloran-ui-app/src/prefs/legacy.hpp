#pragma once
// The earlier product generation kept its settings in the Java preferences
// store: prefs.xml files of key/value entries under ~/.java/.userPrefs. The
// first start without a preferences.toml takes its preferences and recent
// files over.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::prefs {

// The earlier generation's package path, under which the Java preferences
// API filed its nodes.
inline constexpr std::string_view kLegacyNodePath = "com/velloran";

// The (key, value) attribute pairs of the file's entry tags, in document
// order, duplicates included. A plain text scan: a tag missing either
// attribute (or its closing quote) is skipped.
std::vector<std::pair<std::string, std::string>> parse_legacy_prefs_xml(std::string_view text);

// The values of "recentFile_0" .. "recentFile_<count-1>", in index order,
// each the first pair of its key; indices without one are skipped.
std::vector<std::string> legacy_recent_files(
    const std::vector<std::pair<std::string, std::string>>& pairs, uint64_t count);

// Copies the known preferences (as strings) and the recent files into the
// store; missing or unreadable files are skipped. Writes nothing to disk.
void import_legacy_preferences(SettingsStore& store, const std::filesystem::path& legacy_root);

}  // namespace velloran_ui_app::prefs
