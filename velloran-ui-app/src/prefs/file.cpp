// preferences.toml on disk: reading it in the file's order, rendering the
// store in its own order (toml++ would sort every table) and writing it
// through "preferences.toml.tmp".

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lib_base/atomic_file.hpp"
#include "lib_base/held.hpp"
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

// Where a value first stands deeper than the nesting limit, found in the
// text before it is parsed: a dotted key or table header of thousands of
// parts, or brackets opened thousands deep, would build (and tear down, one
// call per level) a tree that overflows the stack before it could be looked
// at. Levels are counted as too_deep counts them: a header's and a key's
// parts, an array's elements one below it; strings (quoted keys included)
// and comments count for nothing, so nothing the limit allows is refused.
std::optional<toml::source_position> nested_too_deep(std::string_view text) {
    struct Open {
        bool table = false;
        size_t depth = 0;
    };
    std::vector<Open> open;
    size_t header = 0;       // the levels of the table the lines stand in
    size_t key_parts = 1;    // of the key being read
    bool in_key = true;      // reading a key, not a value
    bool in_header = false;  // between a header's brackets
    bool line_start = true;  // nothing but blanks on the line yet
    toml::source_position at{1, 0};
    const auto base = [&] { return open.empty() ? header : open.back().depth; };
    // The level of the value being read.
    const auto value_depth = [&] {
        return !open.empty() && !open.back().table ? open.back().depth + 1 : base() + key_parts;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        ++at.column;
        const bool first = line_start;
        if (c != ' ' && c != '\t' && c != '\r') {
            line_start = false;
        }
        if (c == '\n') {
            ++at.line;
            at.column = 0;
            line_start = true;
            if (open.empty()) {
                in_key = true;
                key_parts = 1;
            }
        } else if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n') {
                ++i;
            }
        } else if (c == '"' || c == '\'') {
            const bool multi = text.substr(i, 3) == std::string(3, c);
            const size_t close = multi ? 3 : 1;
            const std::string_view closing = text.substr(i, close);
            i += close;
            at.column += close - 1;
            while (i < text.size() && text.substr(i, close) != closing) {
                ++at.column;
                if (text[i] == '\n') {
                    ++at.line;
                    at.column = 0;
                }
                if (c == '"' && text[i] == '\\') {
                    ++i;  // an escaped character, a quote included
                    ++at.column;
                }
                ++i;
            }
            i += close - 1;
            at.column += close;
        } else if (in_header) {
            if (c == '.' && ++key_parts > kMaxSettingsDepth) {
                return toml::source_position{at.line, at.column + 1};
            }
            if (c == ']') {
                header = key_parts;
                if (i + 1 < text.size() && text[i + 1] == ']') {
                    ++header;  // an array of tables: its tables one below it
                    ++i;
                    ++at.column;
                }
                in_header = false;
                key_parts = 1;
            }
        } else if (in_key) {
            if (c == '[' && first && open.empty()) {
                in_header = true;
                key_parts = 1;
                if (i + 1 < text.size() && text[i + 1] == '[') {
                    ++i;
                    ++at.column;
                }
            } else if (c == '.' && base() + ++key_parts > kMaxSettingsDepth) {
                return toml::source_position{at.line, at.column + 1};
            } else if (c == '=') {
                in_key = false;
            } else if (c == '}' && !open.empty()) {
                open.pop_back();  // an empty inline table
                in_key = false;
            }
        } else if (c == '[' || c == '{') {
            const size_t depth = value_depth();
            if (depth > kMaxSettingsDepth) {
                return at;
            }
            open.push_back({c == '{', depth});
            if (c == '{') {
                in_key = true;
                key_parts = 1;
            }
        } else if (c == ',' && !open.empty() && open.back().table) {
            in_key = true;
            key_parts = 1;
        } else if ((c == ']' || c == '}') && !open.empty()) {
            open.pop_back();
        }
    }
    return std::nullopt;
}

std::string too_deep_message(const toml::source_position& at) {
    return fmt::format("a value nests deeper than the limit of {} levels (line {}, column {})",
                       kMaxSettingsDepth, at.line, at.column);
}

std::string too_large_message(uintmax_t bytes) {
    return fmt::format("the file holds {} bytes, more than the limit of {}", bytes,
                       kMaxSettingsBytes);
}

std::filesystem::path temporary_path(const fs::path& target) {
    fs::path temp = target;
    temp.replace_extension("toml.tmp");
    return temp;
}

// Moves the unreadable file aside, under the store's write lock, which
// `write` proves.
std::expected<void, std::string> move_unreadable_aside(const fs::path& target,
                                                       const fs::path& unreadable,
                                                       lib_base::Held<std::mutex> /*write*/) {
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
    if (text.size() > kMaxSettingsBytes) {
        return std::unexpected(too_large_message(text.size()));
    }
    if (std::optional<std::string> bad = tt::non_ascii_outside_strings(text)) {
        return std::unexpected(std::move(*bad));
    }
    if (const std::optional<toml::source_position> at = nested_too_deep(text)) {
        return std::unexpected(too_deep_message(*at));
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
        return std::unexpected(too_deep_message(*at));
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
    const std::unique_lock write_lock(store.write_mutex_);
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
        if (auto moved = move_unreadable_aside(target, *store.unreadable_path_, write_lock);
            !moved) {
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
    std::optional<std::string> unreadable;
    std::error_code size_error;
    const uintmax_t bytes = fs::file_size(path, size_error);
    const bool too_large = !size_error && bytes > kMaxSettingsBytes;
    std::expected<std::string, std::string> text =
        too_large ? std::expected<std::string, std::string>(std::string())
                  : lib_base::read_file(path);
    if (text) {
        // Text that is not UTF-8 is as unreadable as a syntax error, and is
        // kept aside the same way; so is a file too large to be read.
        std::expected<std::vector<SettingsSectionEntry>, std::string> parsed =
            std::unexpected(std::string("the text is not valid UTF-8"));
        if (too_large) {
            parsed = std::unexpected(too_large_message(bytes));
        } else if (lib_base::unicode::is_valid_utf8(*text)) {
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
            unreadable = parsed.error();
        }
    }
    auto store = std::make_shared<SettingsStore>(path, std::move(sections));
    if (unreadable) {
        store->keep_unreadable_file(data_dir / kUnreadableFileName, std::move(*unreadable));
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
