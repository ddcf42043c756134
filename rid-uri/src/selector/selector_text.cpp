/*
 * Turns a stored one-line selector text into a PathSelector and back. Clauses are parted by ';',
 * key and value by the first ':', and the pairs of a tag clause by '|'. Parsed pairs go through a
 * TagListWriter, which keeps a hash index beside the caller's vector, so a repeated key overwrites
 * its entry instead of adding one. The index holds positions in that vector, so nothing else may
 * add, remove or reorder entries while a writer is in use.
 */
#include "rid_uri/selector/selector_text.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "lib_base/unicode.hpp"

namespace rid_uri::selector {
namespace {

// The clause keys of the stored text.
constexpr std::string_view kIncludeKey = "inc";
constexpr std::string_view kExcludeKey = "exc";
// Read by both the parser and the writer; the row order is the order in which pattern clauses are
// written.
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

size_t key_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

void parse_tags_into(std::string_view value, TagListWriter& writer) {
    // Bars plus one is an upper bound on the puts: "a=1|b=2|x" reserves 3 and puts 2. No put in
    // the loop then has to rebuild the index.
    writer.reserve(static_cast<size_t>(std::count(value.begin(), value.end(), '|')) + 1);
    split_at(value, '|', [&](std::string_view item) {
        const size_t eq = item.find('=');
        // Pieces with no '=' or an empty key are dropped. The first '=' splits, so "a=b=c" stores
        // "b=c" under a.
        if (eq == std::string_view::npos || eq == 0) {
            return;
        }
        writer.put(item.substr(0, eq), item.substr(eq + 1));
    });
}

}  // namespace

TagListWriter::TagListWriter(std::vector<TagPattern>& list) : list_(list) {
    rebuild(2 * list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const size_t hash = key_hash(list[i].first);
        Slot& slot = slot_for(list[i].first, hash);
        // The first entry of a key is the one a put replaces.
        if (slot.entry == 0) {
            // Positions are stored plus one, because entry 0 marks a free slot.
            slot = {hash, i + 1};
            ++keys_;
        }
    }
}

void TagListWriter::reserve(size_t puts) {
    const size_t needed = list_.size() + puts;
    if (list_.capacity() < needed) {
        // Growing to at least double keeps repeated tag clauses from copying the list at each one.
        list_.reserve(std::max(needed, 2 * list_.capacity()));
    }
    if (slots_.size() < 2 * (keys_ + puts)) {
        rebuild(2 * (keys_ + puts));
    }
}

// Linear probing: returns the slot of the key, or the free slot where it belongs. The mask needs a
// power-of-two table, and the loop ends because at least half the slots are free on entry. With 16
// slots, hash 35 starts at slot 3.
TagListWriter::Slot& TagListWriter::slot_for(std::string_view key, size_t hash) {
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        Slot& slot = slots_[s];
        if (slot.entry == 0 || (slot.hash == hash && list_[slot.entry - 1].first == key)) {
            return slot;
        }
    }
}

// Rounds up to a power of two, at least 16, so 40 becomes 64. Slots are refiled by their saved
// hash without reading the keys.
void TagListWriter::rebuild(size_t slots) {
    size_t size = 16;
    while (size < slots) {
        size *= 2;
    }
    const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    const size_t mask = size - 1;
    for (const Slot& filed : old) {
        if (filed.entry == 0) {
            continue;
        }
        // The keys filed are distinct: the first free slot is the place.
        size_t s = filed.hash & mask;
        while (slots_[s].entry != 0) {
            s = (s + 1) & mask;
        }
        slots_[s] = filed;
    }
}

void TagListWriter::put(std::string_view key, std::string_view value) {
    const size_t hash = key_hash(key);
    Slot& slot = slot_for(key, hash);
    if (slot.entry != 0) {
        list_[slot.entry - 1].second.assign(value);
        return;
    }
    list_.emplace_back(std::string(key), std::string(value));
    // Fill the slot before any rebuild, which replaces the table this reference points into.
    slot = {hash, list_.size()};
    if (++keys_ * 2 > slots_.size()) {
        rebuild(2 * slots_.size());
    }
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

// Only blank text gives nullopt; text without a known clause gives an empty selector.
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
                // A later clause with the same key wins, and "ni:" sets an empty string, not an
                // absent pattern.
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

// The prefix "inc" with (a, 1) and (b, 2) gives "inc:a=1|b=2".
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

// Absent parts are left out, so an empty selector gives an empty text, which parses back as
// nullopt.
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
