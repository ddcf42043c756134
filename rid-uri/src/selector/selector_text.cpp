#include "rid_uri/selector/selector_text.hpp"

#include <utility>

#include "lib_base/unicode.hpp"

namespace rid_uri::selector {
namespace {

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
        if (key == "ni") {
            selector.name_include = std::string(value);
        } else if (key == "ne") {
            selector.name_exclude = std::string(value);
        } else if (key == "pi") {
            selector.part_name_include = std::string(value);
        } else if (key == "pe") {
            selector.part_name_exclude = std::string(value);
        } else if (key == "inc" || key == "exc") {
            if (!blank(value)) {
                parse_tags_into(value, key == "inc" ? include : exclude);
            }
        }
    });
    return selector;
}

}  // namespace rid_uri::selector
