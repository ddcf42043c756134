#pragma once
// Thread-safe containers that tell their listeners about every change: an
// Observable holds one value, an ObservableList an ordered list whose
// listeners hear each insertion, removal and replacement on its own.
// reconcile brings a list in line with a fresh whole list by such single
// changes, so listeners see only what changed.
//
// Concurrency: any thread may read, change, subscribe and unsubscribe. A
// container has two mutexes, its data's and its listeners', and never holds
// both; listeners run on the thread that made the change, in subscription
// order, after the data lock was released and with no lock of the kit held,
// so a listener may read and change the same container (its nested changes
// are notified inside its own call). Every read hands out a copy. A list
// operation is atomic; reconcile is a sequence of them.
//
// A listener that throws stops the notification of that change: the
// listeners after it are not called, the exception reaches the code that made
// the change, and the container already holds the change.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lib_ui_kit {

using SubscriptionId = uint64_t;

// The next id of the process: 1 first, then always higher, shared by every
// container so that ids never repeat or collide.
SubscriptionId next_subscription_id();

// The listeners of one container, in the order they were added.
template <typename Arg>
class ListenerRegistry {
  public:
    using Listener = std::function<void(const Arg&)>;

    SubscriptionId subscribe(Listener listener) {
        auto shared = std::make_shared<const Listener>(std::move(listener));
        const SubscriptionId id = next_subscription_id();
        std::lock_guard lock(mutex_);
        entries_.emplace_back(id, std::move(shared));
        return id;
    }

    void unsubscribe(SubscriptionId id) {
        std::vector<std::shared_ptr<const Listener>> removed;
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](auto& entry) {
            if (entry.first != id)
                return false;
            // Dropped after the lock, in case the listener's captures do
            // anything on destruction.
            removed.push_back(std::move(entry.second));
            return true;
        });
    }

    // Calls the listeners registered now with `arg`: one added meanwhile is
    // not called, one removed meanwhile still is (its copy keeps it alive).
    void notify(const Arg& arg) const {
        std::vector<std::shared_ptr<const Listener>> listeners;
        {
            std::lock_guard lock(mutex_);
            listeners.reserve(entries_.size());
            for (const auto& entry : entries_)
                listeners.push_back(entry.second);
        }
        for (const auto& listener : listeners)
            (*listener)(arg);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<SubscriptionId, std::shared_ptr<const Listener>>> entries_;
};

enum class ListChangeKind : uint8_t { Inserted = 0, Removed = 1, Updated = 2 };

// One change of a list. Inserted: `item` now stands at `index` and the items
// from there on moved up by one. Removed: the item at `index` is gone (it is
// not passed) and the later ones moved down. Updated: the item at `index`
// was replaced by `item`.
template <typename T>
struct ListChange {
    ListChangeKind kind = ListChangeKind::Inserted;
    uint64_t index = 0;
    // The change's own copy; none for a removal.
    std::optional<T> item;

    static ListChange inserted(uint64_t index, T item) {
        return {ListChangeKind::Inserted, index, std::move(item)};
    }
    static ListChange removed(uint64_t index) {
        return {ListChangeKind::Removed, index, std::nullopt};
    }
    static ListChange updated(uint64_t index, T item) {
        return {ListChangeKind::Updated, index, std::move(item)};
    }
    friend bool operator==(const ListChange&, const ListChange&) = default;
};

template <typename T>
class ObservableList {
  public:
    using Change = ListChange<T>;
    using Listener = typename ListenerRegistry<Change>::Listener;

    size_t len() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    std::optional<T> get(size_t index) const {
        std::lock_guard lock(mutex_);
        if (index >= items_.size())
            return std::nullopt;
        return items_[index];
    }

    std::vector<T> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

    void push(T item) {
        size_t index = 0;
        std::optional<T> copy;
        {
            std::lock_guard lock(mutex_);
            index = items_.size();
            copy.emplace(item);
            items_.push_back(std::move(item));
        }
        listeners_.notify(Change::inserted(index, std::move(*copy)));
    }

    // Inserts at the smaller of `index` and the length.
    void insert(size_t index, T item) {
        std::optional<T> copy;
        {
            std::lock_guard lock(mutex_);
            index = std::min(index, items_.size());
            copy.emplace(item);
            items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
        }
        listeners_.notify(Change::inserted(index, std::move(*copy)));
    }

    // Replaces the item at `index`; beyond the end the item is dropped and
    // nothing is notified.
    void set(size_t index, T item) {
        std::optional<T> copy;
        {
            std::lock_guard lock(mutex_);
            if (index >= items_.size())
                return;
            copy.emplace(item);
            items_[index] = std::move(item);
        }
        listeners_.notify(Change::updated(index, std::move(*copy)));
    }

    // Removes the item at `index`; beyond the end nothing happens.
    void remove(size_t index) {
        std::optional<T> removed;
        {
            std::lock_guard lock(mutex_);
            if (index >= items_.size())
                return;
            removed.emplace(std::move(items_[index]));
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        }
        listeners_.notify(Change::removed(index));
        // The item is dropped after the listeners have returned.
    }

    // Makes the list equal to `incoming` (whose keys are unique) by single
    // changes, each notified on its own, in three phases:
    // 1. every item whose key is not incoming is removed, highest index
    //    first;
    // 2. at each position i in turn: when the item there has another key (or
    //    there is none), the incoming item's key is looked up in the list,
    //    removed where found, and the incoming item inserted at i; when the
    //    keys match and the items differ, the item at i is set; an equal
    //    item is left alone;
    // 3. items beyond the incoming length are removed from the end.
    // `key_of` gives an item's key (text, compared byte for byte); `equal`
    // compares two items of the same key.
    template <typename KeyOf, typename Equal>
    void reconcile(std::span<const T> incoming, KeyOf key_of, Equal equal) {
        remove_gone(incoming, key_of);
        for (size_t i = 0; i < incoming.size(); ++i)
            place(i, incoming[i], key_of, equal);
        const size_t m = incoming.size();
        for (size_t n = len(); n > m; n = len())
            remove(n - 1);
    }

    SubscriptionId subscribe(Listener listener) {
        return listeners_.subscribe(std::move(listener));
    }
    void unsubscribe(SubscriptionId id) { listeners_.unsubscribe(id); }

  private:
    template <typename KeyOf>
    void remove_gone(std::span<const T> incoming, KeyOf& key_of) {
        std::unordered_set<std::string> keys;
        keys.reserve(incoming.size());
        for (const T& item : incoming)
            keys.emplace(std::string_view(key_of(item)));
        for (size_t index = len(); index-- > 0;) {
            const std::optional<T> item = get(index);
            if (!item)
                continue;  // the list shrank meanwhile
            if (incoming.empty() || !keys.contains(std::string(std::string_view(key_of(*item)))))
                remove(index);
        }
    }

    template <typename KeyOf, typename Equal>
    void place(size_t i, const T& incoming, KeyOf& key_of, Equal& equal) {
        const std::optional<T> current = get(i);
        if (!current || std::string_view(key_of(*current)) != std::string_view(key_of(incoming))) {
            move_or_insert(i, incoming, key_of);
            return;
        }
        if (equal(*current, incoming))
            return;
        set(i, incoming);
    }

    template <typename KeyOf>
    void move_or_insert(size_t i, const T& incoming, KeyOf& key_of) {
        std::optional<size_t> found;
        {
            const std::vector<T> all = items();
            const auto wanted = key_of(incoming);
            for (size_t j = 0; j < all.size(); ++j) {
                if (std::string_view(key_of(all[j])) == std::string_view(wanted)) {
                    found = j;
                    break;
                }
            }
        }
        if (found)
            remove(*found);
        insert(i, incoming);
    }

    mutable std::mutex mutex_;
    std::vector<T> items_;
    ListenerRegistry<Change> listeners_;
};

template <typename T>
class Observable {
  public:
    using Listener = typename ListenerRegistry<T>::Listener;

    explicit Observable(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Stores a value that differs from the stored one and notifies every
    // listener with a copy of it; an equal value changes nothing.
    void set(T value) {
        std::optional<T> copy;
        {
            std::lock_guard lock(mutex_);
            if (value == value_)
                return;
            value_ = std::move(value);
            copy.emplace(value_);
        }
        listeners_.notify(*copy);
    }

    SubscriptionId subscribe(Listener listener) {
        return listeners_.subscribe(std::move(listener));
    }
    void unsubscribe(SubscriptionId id) { listeners_.unsubscribe(id); }

  private:
    mutable std::mutex mutex_;
    T value_;
    ListenerRegistry<T> listeners_;
};

}  // namespace lib_ui_kit
