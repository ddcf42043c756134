#pragma once
// The one-line text form in which a project file keeps a path selector:
// clauses "key:value" separated by ";". Keys ni, ne, pi, pe set the name and
// part-name patterns; inc and exc add "tag=value" items, separated by "|",
// to the include and exclude tag lists. There is no escaping: a pattern
// cannot hold ";" and a tag key cannot hold "=" or "|".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/selector/path_selector.hpp"

namespace rid_uri::selector {

// None for an empty or blank text. Otherwise every clause in order: a clause
// without ":" or with another key is skipped; a later pattern clause
// replaces an earlier one; tag clauses accumulate. The value after the first
// ":" is taken untrimmed.
std::optional<PathSelector> parse_selector_predicate(std::string_view text);

// The stored text of a selector, read back by parse_selector_predicate: the
// clauses inc and exc (each when its list is not empty), then ni, ne, pi and
// pe (each when set), joined by ";". Keys, values and patterns are copied
// unchanged; a selector with nothing set gives the empty text.
std::string path_selector_text(const PathSelector& selector);

// A tag clause: the prefix, ":", then each pair as key "=" value, joined by
// "|".
std::string selector_clause_text(std::string_view prefix, std::span<const TagPattern> tags);

// Adds or replaces entries of a tag list through an index of its keys, so
// that many puts stay linear in the list's length. The list must not be
// changed by anything else while the writer lives.
class TagListWriter {
  public:
    explicit TagListWriter(std::vector<TagPattern>& list);

    // Makes room for `puts` more new keys at once, so that a long run of
    // puts neither moves the list nor rebuilds the index as it grows.
    void reserve(size_t puts);

    // An entry with exactly this key (byte for byte) gets the value and keeps
    // its place; otherwise (key, value) is appended.
    void put(std::string_view key, std::string_view value);

  private:
    // The index is one flat table probed linearly from a key's hash: a
    // slot holds the hash and the position of the key's first entry, plus
    // one (0 marks a free slot). The table is kept at most half full.
    struct Slot {
        size_t hash = 0;
        size_t entry = 0;
    };

    // The slot of `key`, or the free slot where it belongs.
    Slot& slot_for(std::string_view key, size_t hash);
    // Re-files every key into a table of at least `slots` slots (a power
    // of two, at least 16).
    void rebuild(size_t slots);

    std::vector<TagPattern>& list_;
    std::vector<Slot> slots_;
    size_t keys_ = 0;
};

// A blank value changes nothing. Otherwise every "|"-separated item with a
// non-empty key before its first "=" is put; items without "=" or with an
// empty key are skipped; the tag value may be empty and may hold "=".
void parse_tag_list(std::string_view value, std::vector<TagPattern>& list);

// One add-or-replace as TagListWriter::put does it.
void put_tag(std::vector<TagPattern>& list, std::string_view key, std::string_view value);

}  // namespace rid_uri::selector
