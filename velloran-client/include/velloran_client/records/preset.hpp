#pragma once
// What the tool library editors read out of a tool preset's "properties"
// object: its display name, its entry strategy and its list of materials.
// Lenient: a member of another JSON type counts as missing.

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_client/records/read_error.hpp"

namespace velloran_client::records {

struct PresetEntryStrategy {
    std::string type;                  // "plunge", "ramp", "slot", "helix" as stored
    std::optional<double> ramp_angle;  // degrees
    friend bool operator==(const PresetEntryStrategy&, const PresetEntryStrategy&) = default;
};

// The "name" member when it is a string.
std::optional<std::string> preset_name(const JsonValue& properties);

// The "entryStrategy" object's "type" (a string as it is, any other value
// but null as its compact JSON text) and its "ramp_angle" when a number;
// none without an object or without a non-null "type".
std::optional<PresetEntryStrategy> preset_entry_strategy(const JsonValue& properties);

// The items of a comma-separated list (a preset's "materials"), each trimmed
// of Unicode white space, empty ones skipped, produced in order as the
// range is walked. The items point into the text, which must outlive them.
class CommaList {
  public:
    class iterator {
      public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;

        iterator() = default;
        std::string_view operator*() const { return item_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            advance();
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.done_ == b.done_ && (a.done_ || a.rest_.data() == b.rest_.data());
        }

      private:
        friend class CommaList;
        explicit iterator(std::string_view text) : rest_(text), done_(false) { advance(); }
        void advance();

        std::string_view rest_;  // the text after the current item
        std::string_view item_;
        bool more_ = true;  // a piece is still to be cut from rest_
        bool done_ = true;
    };

    explicit CommaList(std::optional<std::string_view> text) : text_(text) {}
    iterator begin() const { return text_ ? iterator(*text_) : iterator(); }
    iterator end() const { return iterator(); }

  private:
    std::optional<std::string_view> text_;
};

inline CommaList split_comma_list(std::optional<std::string_view> text) {
    return CommaList(text);
}

}  // namespace velloran_client::records
