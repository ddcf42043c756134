// The store's table operations and the typed readers.

#include <algorithm>
#include <charconv>
#include <iterator>

#include "lib_base/number_text.hpp"
#include "lib_base/toml_text.hpp"
#include "lib_base/unicode.hpp"
#include "prefs/setting_node.hpp"

namespace velloran_ui_app::prefs {
namespace {

using Keys = std::vector<std::pair<std::string, SettingValue>>;

// A linear scan over keys kept in the order they were added; the iterator must not be used once
// `keys` has grown.
Keys::iterator find_key(Keys& keys, std::string_view key) {
    return std::find_if(keys.begin(), keys.end(),
                        [&](const auto& entry) { return entry.first == key; });
}

// An optional "+" or "-", then decimal digits only, within 64 bits.
std::optional<int64_t> parse_signed_decimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = text;
    // One sign at most is removed, so "+-5" fails the digit check below and "-" alone leaves
    // nothing to parse.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Parsed with its minus sign, so the most negative value fits.
    const std::string_view number = negative ? text : digits;
    int64_t value = 0;
    // from_chars takes no "+", which is why a positive number is passed without its sign.
    // 9223372036854775808 is out of range and gives nullopt, while the same digits after a minus
    // fit.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

SettingsStore::SettingsStore(std::optional<std::filesystem::path> path,
                             std::vector<SettingsSectionEntry> sections)
    : path_(std::move(path)), sections_(std::move(sections)) {}

// The caller must hold mutex_, and the reference is valid only until sections_ grows. A missing
// section is added, for reads through get_setting as well, so looking up a key can leave an empty
// section behind.
SettingsSectionEntry& SettingsStore::table_section(std::string_view name) {
    auto it = std::find_if(sections_.begin(), sections_.end(),
                           [&](const SettingsSectionEntry& s) { return s.name == name; });
    if (it == sections_.end()) {
        sections_.push_back(SettingsSectionEntry{std::string(name), std::nullopt, {}});
        return sections_.back();
    }
    // An entry holding a plain value is turned into an empty table, dropping that value, since the
    // callers work on `keys`.
    if (it->plain) {
        it->plain.reset();
        it->keys.clear();
    }
    return *it;
}

// Changes memory only; saving to the file is a separate step. An existing key is replaced in place
// and keeps its position, and a new one goes to the end.
void SettingsStore::set_setting(std::string_view section, std::string_view key,
                                SettingValue value) {
    std::lock_guard lock(mutex_);
    Keys& keys = table_section(section).keys;
    if (auto it = find_key(keys, key); it != keys.end()) {
        it->second = std::move(value);
        return;
    }
    keys.emplace_back(std::string(key), std::move(value));
}

void SettingsStore::set_setting_string_list(std::string_view section, std::string_view key,
                                            std::span<const std::string> texts) {
    set_setting(section, key, SettingValue::string_list(texts));
}

std::optional<SettingValue> SettingsStore::get_setting(std::string_view section,
                                                       std::string_view key) {
    std::lock_guard lock(mutex_);
    Keys& keys = table_section(section).keys;
    if (auto it = find_key(keys, key); it != keys.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::vector<std::string> SettingsStore::setting_string_list(std::string_view section,
                                                            std::string_view key) {
    const std::optional<SettingValue> value = get_setting(section, key);
    // A missing key, a value that is no array and an empty array look the same to the caller.
    return value ? value->string_elements() : std::vector<std::string>{};
}

std::set<std::string> SettingsStore::setting_string_set(std::string_view section,
                                                        std::string_view key) {
    std::vector<std::string> texts = setting_string_list(section, key);
    // The texts are a local copy, so they can be moved out; the set sorts them and drops
    // duplicates.
    return std::set<std::string>(std::make_move_iterator(texts.begin()),
                                 std::make_move_iterator(texts.end()));
}

// Tries a TOML float, then an integer, then text, the form in which imported legacy values are
// stored. No range is applied, so a caller that needs one checks the result itself, as
// read_preferences does for the stock sizes.
double SettingsStore::setting_f64(std::string_view section, std::string_view key, double fallback) {
    const std::optional<SettingValue> value = get_setting(section, key);
    if (!value) {
        return fallback;
    }
    if (const std::optional<double> number = value->as_float()) {
        return *number;
    }
    if (const std::optional<int64_t> integer = value->as_integer()) {
        // Through the decimal text, so a large integer rounds correctly.
        return lib_base::parse_decimal(lib_base::toml_text::integer_text(*integer))
            .value_or(fallback);
    }
    if (const std::string* text = value->as_string()) {
        return lib_base::parse_decimal_or_non_finite(*text).value_or(fallback);
    }
    return fallback;
}

bool SettingsStore::setting_bool(std::string_view section, std::string_view key, bool fallback) {
    const std::optional<SettingValue> value = get_setting(section, key);
    if (!value) {
        return fallback;
    }
    if (const std::optional<bool> flag = value->as_bool()) {
        return *flag;
    }
    if (const std::string* text = value->as_string()) {
        // Only these two exact words count: "TRUE", "1" or the integer 1 give the fallback.
        if (*text == "true") {
            return true;
        }
        if (*text == "false") {
            return false;
        }
    }
    return fallback;
}

// A TOML float is not rounded: 280.0 gives the fallback, as does the text "280.0", while the text
// "+280" gives 280.
int64_t SettingsStore::setting_i64(std::string_view section, std::string_view key,
                                   int64_t fallback) {
    const std::optional<SettingValue> value = get_setting(section, key);
    if (!value) {
        return fallback;
    }
    if (const std::optional<int64_t> integer = value->as_integer()) {
        return *integer;
    }
    if (const std::string* text = value->as_string()) {
        return parse_signed_decimal(*text).value_or(fallback);
    }
    return fallback;
}

// A copy, so the caller can walk the sections without holding the lock.
std::vector<SettingsSectionEntry> SettingsStore::sections() const {
    std::lock_guard lock(mutex_);
    return sections_;
}

void SettingsStore::keep_unreadable_file(std::filesystem::path unreadable_path,
                                         std::string reason) {
    {
        std::lock_guard lock(mutex_);
        // `unreadable_path` is copied here because it is moved from below; with the two blocks
        // swapped, the notice would get a moved-from path. mutex_ and write_mutex_ are taken one
        // after the other, not nested.
        unreadable_ =
            Unreadable{path_.value_or(std::filesystem::path()), std::move(reason), unreadable_path};
    }
    std::lock_guard lock(write_mutex_);
    unreadable_path_ = std::move(unreadable_path);
}

std::optional<SettingsStore::Unreadable> SettingsStore::unreadable() const {
    std::lock_guard lock(mutex_);
    return unreadable_;
}

std::optional<UnreadableNotice> unreadable_settings_notice(const SettingsStore& store) {
    const std::optional<SettingsStore::Unreadable> unreadable = store.unreadable();
    if (!unreadable)
        return std::nullopt;
    // A file name need not be valid UTF-8, so both paths are converted before they go into the
    // message.
    const std::string file = lib_base::unicode::lossy_utf8(unreadable->file.string());
    const std::string kept = lib_base::unicode::lossy_utf8(unreadable->kept_as.string());
    std::string informative = "Velloran could not read " + file;
    // The reason should bring no full stop of its own: "invalid date" ends the sentence as ":
    // invalid date.", and an empty reason leaves just ".".
    informative += unreadable->reason.empty() ? "." : ": " + unreadable->reason + ".";
    informative += " The file is kept as " + kept +
                   ", unchanged; mend it and put it back under its name to use its settings "
                   "again, or delete it.";
    return UnreadableNotice{"Velloran started with its default settings.", std::move(informative)};
}

}  // namespace velloran_ui_app::prefs
