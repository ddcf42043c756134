#pragma once
// The findings of a generated job that are reported once per key (the
// operation, or none, and what it met): the first record of each key in
// the order met, and how many records share it. One pass, no rescans.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rid_uri::check {

struct PlaceKey {
    bool has_operation = false;
    // Zero when there is no operation, so that two keys without one match.
    std::array<uint8_t, 16> operation{};
    // What was met: a keep-out's id, or a contact's kind in byte 0.
    std::array<uint8_t, 16> other{};
    friend bool operator==(const PlaceKey&, const PlaceKey&) = default;
};

struct PlaceKeyHash {
    std::size_t operator()(const PlaceKey& key) const noexcept;
};

// Holds pointers into the caller's lists: they must outlive it.
template <typename Record>
class FirstPlaces {
  public:
    void add(const PlaceKey& key, const Record& record) {
        const auto [it, inserted] = index_.try_emplace(key, firsts_.size());
        if (inserted) {
            firsts_.push_back(Entry{&record, 1});
        } else {
            ++firsts_[it->second].count;
        }
    }
    std::size_t size() const { return firsts_.size(); }
    // The first record of each key with its count, in the order first met.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (const Entry& entry : firsts_) {
            visit(*entry.record, entry.count);
        }
    }

  private:
    struct Entry {
        const Record* record;
        std::size_t count;
    };
    std::unordered_map<PlaceKey, std::size_t, PlaceKeyHash> index_;
    std::vector<Entry> firsts_;
};

}  // namespace rid_uri::check
