// preferences.toml on disk: reading it in the file's order, rendering the
// store in its own order (toml++ would sort every table) and writing it
// through "preferences.toml.tmp".

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lib_base/atomic_file.hpp"
#include "lib_base/log.hpp"
#include "lib_base/toml_text.hpp"
#include "lib_base/unicode.hpp"
#include "prefs/legacy.hpp"
#include "prefs/setting_node.hpp"

namespace velloran_ui_app::prefs {
namespace {

namespace fs = std::filesystem;
namespace tt = lib_base::toml_text;

using Entry = std::pair<const toml::key*, const toml::node*>;

// A table's entries in the order their keys stand in the text; keys made by
// the program (no source) keep toml++'s order after them.
std::vector<Entry> entries_in_file_order(const toml::table& table) {
    std::vector<Entry> entries;
    for (const auto& [key, node] : table) {
        entries.emplace_back(&key, &node);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const toml::source_position pa = a.first->source().begin;
        const toml::source_position pb = b.first->source().begin;
        const bool a_known = pa.line != 0;
        const bool b_known = pb.line != 0;
        if (a_known != b_known) {
            return a_known;
        }
        return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
    });
    return entries;
}

class Renderer {
  public:
    std::string text;
    std::string error;

    // A value on one line: scalars, arrays and tables as inline tables.
    std::string inline_value(const toml::node& node, std::string_view where) {
        switch (node.type()) {
            case toml::node_type::string: {
                std::optional<std::string> s = tt::basic_string(node.as_string()->get());
                if (!s) {
                    fail(fmt::format("the value of {} is not valid UTF-8 text", where));
                    return "\"\"";
                }
                return std::move(*s);
            }
            case toml::node_type::integer:
                return tt::integer_text(node.as_integer()->get());
            case toml::node_type::floating_point:
                return tt::float_text(node.as_floating_point()->get());
            case toml::node_type::boolean:
                return node.as_boolean()->get() ? "true" : "false";
            case toml::node_type::date:
            case toml::node_type::time:
            case toml::node_type::date_time: {
                std::ostringstream out;
                node.visit([&](const auto& v) {
                    if constexpr (toml::is_date<decltype(v)> || toml::is_time<decltype(v)> ||
                                  toml::is_date_time<decltype(v)>) {
                        out << v;
                    }
                });
                return out.str();
            }
            case toml::node_type::array: {
                std::string out = "[";
                bool first = true;
                for (const toml::node& element : *node.as_array()) {
                    out += first ? "" : ", ";
                    first = false;
                    out += inline_value(element, where);
                }
                return out + "]";
            }
            case toml::node_type::table: {
                std::string out = "{";
                bool first = true;
                for (const auto& [key, value] : entries_in_file_order(*node.as_table())) {
                    out += first ? " " : ", ";
                    first = false;
                    out += fmt::format("{} = {}", key_text(key->str()),
                                       inline_value(*value, key->str()));
                }
                return out + (first ? "}" : " }");
            }
            case toml::node_type::none:
                break;
        }
        return "\"\"";
    }

    std::string key_text(std::string_view key) {
        std::optional<std::string> k = tt::key_text(key);
        if (!k) {
            fail("a key is not valid UTF-8 text");
            return "\"\"";
        }
        return std::move(*k);
    }

    void line(std::string_view key, const toml::node& value, std::string_view where) {
        text += fmt::format("{} = {}\n", key_text(key), inline_value(value, where));
    }

    // "[header]" and the plain keys of a table, then each sub-table under a
    // header of its own, depth first. The walk keeps its own stack, one
    // frame per open table, so the text grows by each header once.
    void table(std::string header, std::vector<Entry> entries) {
        struct Open {
            std::string header;
            std::vector<Entry> entries;
            size_t next = 0;
        };
        std::vector<Open> open;
        auto start = [&](std::string h, std::vector<Entry> e) {
            if (!text.empty()) {
                text += "\n";
            }
            text += "[" + h + "]\n";
            for (const auto& [key, value] : e) {
                if (!value->is_table()) {
                    line(key->str(), *value, key->str());
                }
            }
            open.push_back({std::move(h), std::move(e)});
        };
        start(std::move(header), std::move(entries));
        while (!open.empty()) {
            Open& top = open.back();
            while (top.next < top.entries.size() && !top.entries[top.next].second->is_table()) {
                ++top.next;
            }
            if (top.next == top.entries.size()) {
                open.pop_back();
                continue;
            }
            const auto [key, value] = top.entries[top.next++];
            std::string sub = top.header + "." + key_text(key->str());
            start(std::move(sub), entries_in_file_order(*value->as_table()));
        }
    }

    void fail(std::string message) {
        if (error.empty()) {
            error = std::move(message);
        }
    }
};

// Where the first value nested deeper than the limit stands (tables and
// arrays below the root, a section being the first level), found without
// recursion: the position of its key, or of the array that holds it.
std::optional<toml::source_position> too_deep(const toml::table& root) {
    struct Pending {
        const toml::node* node;
        size_t depth;
        toml::source_position at;
    };
    std::vector<Pending> pending{{&root, 0, {}}};
    while (!pending.empty()) {
        const Pending here = pending.back();
        pending.pop_back();
        if (here.depth > kMaxSettingsDepth) {
            return here.at;
        }
        if (const toml::table* table = here.node->as_table()) {
            for (const auto& [key, child] : *table) {
                pending.push_back({&child, here.depth + 1, key.source().begin});
            }
        } else if (const toml::array* array = here.node->as_array()) {
            for (const toml::node& child : *array) {
                pending.push_back({&child, here.depth + 1, array->source().begin});
            }
        }
    }
    return std::nullopt;
}

std::filesystem::path temporary_path(const fs::path& target) {
    fs::path temp = target;
    temp.replace_extension("toml.tmp");
    return temp;
}

// Writes under the store's write lock; the caller holds it.
std::expected<void, std::string> move_unreadable_aside(const fs::path& target,
                                                       const fs::path& unreadable) {
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        return {};
    }
    fs::rename(target, unreadable, ec);
    if (ec) {
        return std::unexpected(fmt::format("cannot keep the unreadable {} as {}: {}",
                                           target.string(), unreadable.string(), ec.message()));
    }
    return {};
}

}  // namespace

std::expected<std::vector<SettingsSectionEntry>, std::string> parse_settings_text(
    std::string_view text) {
    if (std::optional<std::string> bad = tt::non_ascii_outside_strings(text)) {
        return std::unexpected(std::move(*bad));
    }
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        const toml::source_position at = e.source().begin;
        return std::unexpected(
            fmt::format("{} (line {}, column {})", e.description(), at.line, at.column));
    }
    if (const std::optional<toml::source_position> at = too_deep(root)) {
        return std::unexpected(
            fmt::format("a value nests deeper than the limit of {} levels (line {}, column {})",
                        kMaxSettingsDepth, at->line, at->column));
    }
    std::vector<SettingsSectionEntry> sections;
    for (const auto& [key, node] : entries_in_file_order(root)) {
        SettingsSectionEntry section{std::string(key->str()), std::nullopt, {}};
        if (const toml::table* table = node->as_table()) {
            for (const auto& [k, v] : entries_in_file_order(*table)) {
                section.keys.emplace_back(std::string(k->str()), value_from_node(*v));
            }
        } else {
            section.plain = value_from_node(*node);
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

std::expected<std::string, std::string> SettingsStore::render() const {
    std::lock_guard lock(mutex_);
    Renderer out;
    // Plain values belong to the root table, which TOML writes before the
    // first header.
    for (const SettingsSectionEntry& section : sections_) {
        if (section.plain) {
            out.line(section.name, *section.plain->node().value, section.name);
        }
    }
    for (const SettingsSectionEntry& section : sections_) {
        if (section.plain) {
            continue;
        }
        if (!out.text.empty()) {
            out.text += "\n";
        }
        out.text += "[" + out.key_text(section.name) + "]\n";
        std::vector<std::pair<std::string, const toml::table*>> tables;
        for (const auto& [key, value] : section.keys) {
            const toml::node& node = *value.node().value;
            if (const toml::table* table = node.as_table()) {
                tables.emplace_back(key, table);
            } else {
                out.line(key, node, fmt::format("{}.{}", section.name, key));
            }
        }
        for (const auto& [key, table] : tables) {
            out.table(out.key_text(section.name) + "." + out.key_text(key),
                      entries_in_file_order(*table));
        }
    }
    if (!out.error.empty()) {
        return std::unexpected(std::move(out.error));
    }
    return std::move(out.text);
}

std::expected<void, std::string> write_settings_file(SettingsStore& store) {
    if (!store.path_) {
        return {};
    }
    const fs::path& target = *store.path_;
    // One writer at a time, rendering inside its turn: the fixed temporary
    // name must not be shared, and the last write holds the latest table.
    std::lock_guard write_lock(store.write_mutex_);
    std::expected<std::string, std::string> text = store.render();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            return std::unexpected(
                fmt::format("cannot create {}: {}", target.parent_path().string(), ec.message()));
        }
    }
    if (store.unreadable_path_) {
        if (auto moved = move_unreadable_aside(target, *store.unreadable_path_); !moved) {
            return moved;
        }
        store.unreadable_path_.reset();
    }
    return lib_base::write_file_atomic(target, *text, {.temporary = temporary_path(target)});
}

void save_settings(SettingsStore& store, std::string_view what) {
    if (auto written = write_settings_file(store); !written) {
        lib_base::log::warn(kFileLogTarget, "failed to save {}: {}", what, written.error());
    }
}

std::filesystem::path default_legacy_root() {
    const char* home = std::getenv("HOME");
    const fs::path base = home != nullptr && *home != '\0' ? fs::path(home) : fs::path();
    return base / ".java" / ".userPrefs";
}

std::shared_ptr<SettingsStore> load_settings_store(const fs::path& data_dir,
                                                   const fs::path& legacy_root) {
    const fs::path path = data_dir / kSettingsFileName;
    std::vector<SettingsSectionEntry> sections;
    bool unreadable = false;
    if (auto text = lib_base::read_file(path)) {
        // Text that is not UTF-8 is as unreadable as a syntax error, and is
        // kept aside the same way.
        std::expected<std::vector<SettingsSectionEntry>, std::string> parsed =
            std::unexpected(std::string("the text is not valid UTF-8"));
        if (lib_base::unicode::is_valid_utf8(*text)) {
            parsed = parse_settings_text(*text);
        }
        if (parsed) {
            sections = std::move(*parsed);
        } else {
            const fs::path bad = data_dir / kUnreadableFileName;
            lib_base::log::warn(kFileLogTarget,
                                "ignoring unreadable preferences {}: {} (it is kept as {} when "
                                "the preferences are next saved)",
                                path.string(), parsed.error(), bad.string());
            unreadable = true;
        }
    }
    auto store = std::make_shared<SettingsStore>(path, std::move(sections));
    if (unreadable) {
        store->keep_unreadable_file(data_dir / kUnreadableFileName);
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        import_legacy_preferences(*store, legacy_root);
        if (auto written = write_settings_file(*store); !written) {
            lib_base::log::warn(kLogTarget, "cannot write preferences {}: {}", path.string(),
                                written.error());
        }
    }
    return store;
}

std::shared_ptr<SettingsStore> load_settings_store(const fs::path& data_dir) {
    return load_settings_store(data_dir, default_legacy_root());
}

}  // namespace velloran_ui_app::prefs
