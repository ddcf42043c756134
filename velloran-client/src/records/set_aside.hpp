#pragma once
// The one walk of a record whose object also carries another record's keys
// at its own level: the record's own keys are read as they come, the
// members that the carried record knows are set aside (from text, buffered
// once as values that keep every member as written), the rest are skipped;
// after the walk the carried record is read from the set-aside members. So
// a fault in one of the record's own values is found during the walk, and
// one in a carried value only after it, wherever it stands.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records::detail {

// The members a text walk set aside, keys and values owned.
class SetAsideBuffer {
  public:
    JsonValue& add(std::string_view key) {
        members_.emplace_back(std::string(key), JsonValue());
        return members_.back().second;
    }
    std::vector<SetAsideEntry> entries() const {
        std::vector<SetAsideEntry> out;
        out.reserve(members_.size());
        for (const auto& [key, value] : members_) {
            out.push_back(SetAsideEntry{key, &value});
        }
        return out;
    }

  private:
    std::vector<std::pair<std::string, JsonValue>> members_;
};

// Walks the object the reader stands at; anything else fails expecting
// `expecting`. `own(in, key, taken)` reads the value of a key of the record
// itself and sets `taken`, or leaves `taken` false for any other key. Then
// the carried record is read into `carried_record`; its faults are placed
// where the reader stands, after the object.
template <class Own>
bool read_text_setting_aside(TextReader& in, std::string_view expecting, const RecordSpec& carried,
                             void* carried_record, Own&& own) {
    if (in.peek() != '{') {
        return in.invalid_type(expecting);
    }
    if (!in.begin_object()) {
        return false;
    }
    SetAsideBuffer aside;
    bool more = true;
    std::string_view key;
    for (bool first = true;; first = false) {
        if (!in.next_key(first, key, more)) {
            return false;
        }
        if (!more) {
            break;
        }
        bool taken = false;
        if (!own(in, key, taken)) {
            return false;
        }
        if (taken) {
            continue;
        }
        // Members the carried record does not know would be dropped unread:
        // they are only checked to be well-formed.
        const bool kept = find_field_index(carried, key).has_value();
        if (!(kept ? in.read_buffered(aside.add(key)) : in.skip_value())) {
            return false;
        }
    }
    ValueReader values;
    const auto entries = aside.entries();
    if (!read_record_entries(values, entries, carried, carried_record)) {
        return in.fail(values.error().message);
    }
    return true;
}

// The same walk over a parsed object, whose members are set aside in place.
template <class Own>
bool read_value_setting_aside(ValueReader& in, const JsonValue& value, std::string_view expecting,
                              const RecordSpec& carried, void* carried_record, Own&& own) {
    if (!value.is_object()) {
        return in.invalid_type(value, expecting);
    }
    if (!in.enter()) {
        return false;
    }
    std::vector<SetAsideEntry> aside;
    for (const auto& [key, item] : value.items()) {
        bool taken = false;
        if (!own(in, key, item, taken)) {
            return false;
        }
        if (!taken) {
            aside.push_back(SetAsideEntry{key, &item});
        }
    }
    if (!read_record_entries(in, aside, carried, carried_record)) {
        return false;
    }
    in.leave();
    return true;
}

}  // namespace velloran_client::records::detail
