#include "rid_uri/selector/selector_text.hpp"

#include <string>
#include <utility>

#include "lib_base/unicode.hpp"

namespace rid_uri::selector {
namespace {

// The clause keys of the stored text.
constexpr std::string_view kIncludeKey = "inc";
constexpr std::string_view kExcludeKey = "exc";
constexpr std::pair<std::string_view, std::optional<std::string> PathSelector::*> kPatternKeys[] = {
    {"ni", &PathSelector::name_include},
    {"ne", &PathSelector::name_exclude},
    {"pi", &PathSelector::part_name_include},
    {"pe", &PathSelector::part_name_exclude},
};

bool blank(std::string_view text) {
    return lib_base::unicode::trim_white_space(text).empty();
}

// Calls `each` with every piece of `text` between separators, empty pieces
// included (n separators give n + 1 pieces).
template <typename Each>
void split_at(std::string_view text, char separator, Each each) {
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            each(text.substr(from));
            return;
        }
        each(text.substr(from, at - from));
        from = at + 1;
    }
}

void parse_tags_into(std::string_view value, TagListWriter& writer) {
    split_at(value, '|', [&](std::string_view item) {
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            return;
        }
        writer.put(item.substr(0, eq), item.substr(eq + 1));
    });
}

}  // namespace

TagListWriter::TagListWriter(std::vector<TagPattern>& list) : list_(list) {
    index_.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // The first entry of a key is the one a put replaces.
        index_.emplace(list[i].first, i);
    }
}

void TagListWriter::put(std::string_view key, std::string_view value) {
    if (const auto it = index_.find(key); it != index_.end()) {
        list_[it->second].second.assign(value);
        return;
    }
    index_.emplace(std::string(key), list_.size());
    list_.emplace_back(std::string(key), std::string(value));
}

void parse_tag_list(std::string_view value, std::vector<TagPattern>& list) {
    if (blank(value)) {
        return;
    }
    TagListWriter writer(list);
    parse_tags_into(value, writer);
}

void put_tag(std::vector<TagPattern>& list, std::string_view key, std::string_view value) {
    for (TagPattern& entry : list) {
        if (entry.first == key) {
            entry.second.assign(value);
            return;
        }
    }
    list.emplace_back(std::string(key), std::string(value));
}

std::optional<PathSelector> parse_selector_predicate(std::string_view text) {
    if (blank(text)) {
        return std::nullopt;
    }
    PathSelector selector;
    // One writer per list for the whole text: repeated tag clauses
    // accumulate without rebuilding the index.
    TagListWriter include(selector.include_tags);
    TagListWriter exclude(selector.exclude_tags);
    split_at(text, ';', [&](std::string_view clause) {
        const size_t colon = clause.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        const std::string_view key = clause.substr(0, colon);
        const std::string_view value = clause.substr(colon + 1);
        for (const auto& [pattern_key, field] : kPatternKeys) {
            if (key == pattern_key) {
                selector.*field = std::string(value);
                return;
            }
        }
        if (key == kIncludeKey || key == kExcludeKey) {
            if (!blank(value)) {
                parse_tags_into(value, key == kIncludeKey ? include : exclude);
            }
        }
    });
    return selector;
}

std::string selector_clause_text(std::string_view prefix, std::span<const TagPattern> tags) {
    std::string out(prefix);
    out += ':';
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) {
            out += '|';
        }
        out += tags[i].first;
        out += '=';
        out += tags[i].second;
    }
    return out;
}

std::string path_selector_text(const PathSelector& selector) {
    std::string out;
    const auto clause = [&out](std::string text) {
        if (!out.empty()) {
            out += ';';
        }
        out += text;
    };
    if (!selector.include_tags.empty()) {
        clause(selector_clause_text(kIncludeKey, selector.include_tags));
    }
    if (!selector.exclude_tags.empty()) {
        clause(selector_clause_text(kExcludeKey, selector.exclude_tags));
    }
    for (const auto& [key, field] : kPatternKeys) {
        if (const std::optional<std::string>& pattern = selector.*field) {
            clause(std::string(key) + ":" + *pattern);
        }
    }
    return out;
}

}  // namespace rid_uri::selector
