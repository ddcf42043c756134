/*
 * Builds the flat rows of the tool library list, with maker, kind, tool and preset at depths 0 to
 * 3. Tools are grouped by kind, sorted by name, regrouped by maker, filtered by the search words
 * and then written out as rows. The groups hold pointers into the library snapshot, so it has to
 * stay alive until the rows are built. Hidden and favourite marks come from the tool shelf, which
 * is copied first.
 */
#include "velloran_ui_app/controllers/library/list.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "lib_base/unicode.hpp"
#include "property_json.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/preset_readers.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/preset_picker.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;
namespace unicode = lib_base::unicode;
using services::dialogs::ListItem;

constexpr std::string_view kHiddenMark = " (hidden)";
constexpr std::string_view kStar = "\u2605 ";
constexpr std::string_view kMiddleDot = " \u00b7 ";
// The groups every list starts with, in their order; any other kind's
// group follows them in the order the library first holds one.
constexpr std::array<std::string_view, 6> kFirstGroups = {
    "Flat Endmills", "Ball Endmills", "V-Bits", "Tapered Ball", "Burrs", "Lasers"};

// A record without a name reads as an empty one, so it sorts before the named ones.
std::string name_of(const records::JsonValue& properties) {
    return property_json::text(properties, "name").value_or(std::string());
}

// These labels are matched by exact text with kFirstGroups. A label spelled differently there
// would put its tools in a separate group after the six.
std::string group_of(const records::ToolDto& tool) {
    return std::string(tool_kind_group_label(parse_tool_kind(tool.kind)));
}

// The line a search looks in: name, kind, manufacturer as stored, part
// number and diameter, lower-cased.
std::string search_line(const records::ToolDto& tool) {
    std::string line = name_of(tool.properties);
    line.append(" ").append(tool_kind_display_name(parse_tool_kind(tool.kind)));
    line.append(" ").append(
        property_json::text(tool.properties, "manufacturer").value_or(std::string()));
    line.append(" ").append(
        property_json::text(tool.properties, "partNumber").value_or(std::string()));
    line.append(" ");
    if (const auto diameter = property_json::number(tool.properties, "diameter"))
        line.append(format_field_number(*diameter));
    // Lower-cased in the same way as the search words; the two have to agree because the match
    // compares plain text.
    return unicode::to_lowercase(line);
}

// The search's words, lower-cased; none for a text of blanks.
std::vector<std::string> search_words(std::string_view search) {
    std::vector<std::string> words;
    std::string current;
    // exchange empties the current word as it is stored, so a run of blanks adds no empty words.
    const auto flush = [&] {
        if (!current.empty())
            words.push_back(unicode::to_lowercase(std::exchange(current, {})));
    };
    size_t i = 0;
    while (i < search.size()) {
        // One character at a time, so that multi-byte white space splits.
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(search[i]);
        // The lead byte gives the length of a UTF-8 character. U+3000 is E3 80 80: E3 gives 3, so
        // its three bytes reach the blank test together. Any other byte counts as one, so
        // malformed text still moves the loop on.
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        // Keeps the step inside the text when its last character is cut short.
        length = std::min(length, search.size() - i);
        const std::string_view character = search.substr(i, length);
        if (unicode::trim_white_space(character).empty())
            flush();
        else
            current.append(character);
        i += length;
    }
    // The last word has no blank after it, so it is stored here.
    flush();
    return words;
}

// The tools are borrowed from the snapshot, not owned.
struct KindGroup {
    std::string label;
    std::vector<const records::ToolDto*> tools;
};

struct Maker {
    std::string label;
    std::vector<KindGroup> kinds;
};

// Finds the group with this exact label or adds it at the end, which is what keeps groups in the
// order they were met. The reference is good only until the next group is added, so callers use it
// at once.
template <class Groups>
KindGroup& group_named(Groups& groups, const std::string& label) {
    for (KindGroup& group : groups)
        if (group.label == label)
            return group;
    groups.push_back(KindGroup{label, {}});
    return groups.back();
}

// A stable sort of the group's tools by lower-cased name, each key made once.
void sort_by_name(std::vector<const records::ToolDto*>& tools) {
    if (tools.size() < 2)
        return;
    std::vector<std::string> keys;
    keys.reserve(tools.size());
    for (const records::ToolDto* tool : tools)
        keys.push_back(unicode::to_lowercase(name_of(tool->properties)));
    // Positions are sorted instead of tools, so each key stays with its tool. Names "b", "A", "a"
    // give keys "b", "a", "a" and the order 1, 2, 0, which is "A", "a", "b".
    std::vector<size_t> order(tools.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::ranges::stable_sort(order, [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<const records::ToolDto*> sorted;
    sorted.reserve(tools.size());
    for (size_t i : order)
        sorted.push_back(tools[i]);
    tools = std::move(sorted);
}

ListItem row(std::string id, std::string text, uint64_t depth, bool bold, bool italic) {
    ListItem item = services::dialogs::list_item_new(id, text);
    item.depth = depth;
    item.bold = bold;
    item.italic = italic;
    return item;
}

}  // namespace

// A missing and a blank manufacturer share one label. Names that differ only in outer blanks fall
// under one maker, but names that differ in case stay two makers.
std::string tool_maker_label(const records::ToolDto& tool) {
    const auto maker = property_json::text(tool.properties, "manufacturer");
    if (!maker)
        return std::string(kNoManufacturer);
    const std::string_view trimmed = unicode::trim_white_space(*maker);
    return trimmed.empty() ? std::string(kNoManufacturer) : std::string(trimmed);
}

std::string preset_line(const records::ToolPresetDto& preset) {
    std::string materials = preset_picker::preset_materials_label(preset);
    const std::string name = name_of(preset.properties);
    // A preset named after its material (the shipped library's are) reads
    // the name once.
    if (unicode::to_lowercase(unicode::trim_white_space(name)) == unicode::to_lowercase(materials))
        return materials;
    return materials + std::string(kMiddleDot) + name;
}

std::vector<ListItem> tool_library_rows(const velloran_client::library::LibrarySnapshot& library,
                                        const ToolShelf& shelf, std::string_view search) {
    // Tools by kind group: the six fixed groups first, others as met.
    std::vector<KindGroup> groups;
    for (std::string_view label : kFirstGroups)
        groups.push_back(KindGroup{std::string(label), {}});
    for (const records::ToolDto& tool : library.tools)
        group_named(groups, group_of(tool)).tools.push_back(&tool);
    // The six groups were added up front to fix their order, so those without a tool have to go
    // again.
    std::erase_if(groups, [](const KindGroup& group) { return group.tools.empty(); });
    for (KindGroup& group : groups)
        sort_by_name(group.tools);

    // Regrouped by maker: a maker's kinds keep the group order above.
    std::vector<Maker> makers;
    // Walking group by group, with the tools already sorted, gives each maker its kinds in group
    // order and its tools by name without another sort.
    for (const KindGroup& group : groups) {
        for (const records::ToolDto* tool : group.tools) {
            const std::string label = tool_maker_label(*tool);
            auto maker = std::ranges::find(makers, label, &Maker::label);
            if (maker == makers.end()) {
                makers.push_back(Maker{label, {}});
                // Adding a maker may move the whole vector, so the iterator is taken again.
                maker = std::prev(makers.end());
            }
            group_named(maker->kinds, group.label).tools.push_back(tool);
        }
    }
    std::ranges::stable_sort(makers, [](const Maker& a, const Maker& b) {
        const bool a_none = a.label == kNoManufacturer;
        const bool b_none = b.label == kNoManufacturer;
        // Tools without a manufacturer go last. Two such labels compare as equal, because a sort
        // needs an order in which nothing comes before itself.
        if (a_none || b_none)
            return !a_none && b_none;
        return unicode::to_lowercase(a.label) < unicode::to_lowercase(b.label);
    });

    const std::vector<std::string> words = search_words(search);
    // A blank search gives no words and keeps every tool.
    if (!words.empty()) {
        for (Maker& maker : makers) {
            for (KindGroup& kind : maker.kinds)
                std::erase_if(kind.tools, [&](const records::ToolDto* tool) {
                    const std::string line = search_line(*tool);
                    // Each word has to occur somewhere in the line, in any order and also inside a
                    // longer word: "60" finds a part number 1600. Preset names are not part of the
                    // line.
                    return !std::ranges::all_of(words, [&](const std::string& word) {
                        return line.find(word) != std::string::npos;
                    });
                });
            // Emptied kinds go before emptied makers, since a maker is dropped by having no kinds
            // left. No heading then stands without a tool.
            std::erase_if(maker.kinds, [](const KindGroup& kind) { return kind.tools.empty(); });
        }
        std::erase_if(makers, [](const Maker& maker) { return maker.kinds.empty(); });
    }

    std::vector<ListItem> rows;
    for (const Maker& maker : makers) {
        // Hidden entries stay in the list and only carry the mark.
        const bool maker_hidden = shelf.hidden_makers.contains(maker.label);
        rows.push_back(row(*library_item_id(MakerSelection{maker.label}),
                           maker.label + (maker_hidden ? std::string(kHiddenMark) : std::string()),
                           0, true, false));
        for (const KindGroup& kind : maker.kinds) {
            // Kinds are hidden by label alone, so hiding one hides it under each maker. The kind
            // heading shows only its own mark, not its maker's.
            const bool kind_hidden = shelf.hidden_kinds.contains(kind.label);
            rows.push_back(
                row(*library_item_id(KindSelection{maker.label, kind.label}),
                    kind.label + (kind_hidden ? std::string(kHiddenMark) : std::string()), 1, true,
                    false));
            for (const records::ToolDto* tool : kind.tools) {
                // A tool counts as hidden through its maker, its kind or its own id, and its row
                // is marked for any of the three.
                const bool hidden =
                    maker_hidden || kind_hidden || shelf.hidden_tools.contains(tool->id);
                std::string text =
                    shelf.favourites.contains(tool->id) ? std::string(kStar) : std::string();
                text.append(name_of(tool->properties))
                    .append(" (")
                    .append(tool_kind_display_name(parse_tool_kind(tool->kind)))
                    .append(")");
                if (hidden)
                    text.append(kHiddenMark);
                rows.push_back(row(*library_item_id(ToolSelection{tool->id}), std::move(text), 2,
                                   false, hidden));

                // The presets are copied so that sorting them leaves the shared snapshot alone.
                std::vector<records::ToolPresetDto> presets;
                for (const records::ToolPresetDto& preset : library.tool_presets)
                    if (preset.tool_id == tool->id)
                        presets.push_back(preset);
                preset_picker::sort_presets_for_display(presets);
                for (const records::ToolPresetDto& preset : presets)
                    rows.push_back(row(*library_item_id(PresetSelection{preset.id}),
                                       preset_line(preset), 3, false, true));
            }
        }
    }
    return rows;
}

std::vector<ListItem> build_tool_library_list(const OptionalConnection& connection,
                                              const SharedToolShelf* shelf,
                                              std::string_view search) {
    // Without a shelf the sets are empty: nothing is hidden and nothing is starred.
    const ToolShelf sets = shelf ? tool_shelf_copy(*shelf) : ToolShelf{};
    if (!connection || !*connection || !(*connection)->library)
        return {};
    // Held in a local so that the records the groups point to live until the rows are done.
    const velloran_client::library::SharedSnapshot snapshot =
        velloran_client::library::library_snapshot(*(*connection)->library->core());
    if (!snapshot)
        return {};
    return tool_library_rows(*snapshot, sets, search);
}

}  // namespace velloran_ui_app::controllers::library
