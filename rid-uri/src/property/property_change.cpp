/*
 * Keeps a list of listeners under a mutex and delivers property change events to those whose
 * filter matches. The typed fire functions drop a change between two equal values, box what
 * remains through fire_typed and hand the event to fire. Delivery works on a snapshot taken under
 * the lock, so the list may change while listeners run.
 */
#include "rid_uri/property/property_change.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace rid_uri::property {

std::string debug_string(ListenerId id) {
    return fmt::format("ListenerId({})", id.value);
}

std::string debug_string(const PropertyChangeSupport&) {
    return "PropertyChangeSupport";
}

// A listener registered without a filter hears every event; otherwise the filter must equal the
// event name exactly. The callable is held through a shared pointer, so a snapshot copies a
// pointer instead of the callable and keeps it alive after removal.
ListenerId PropertyChangeSupport::add_listener(std::optional<std::string> filter,
                                               PropertyChangeListener listener) {
    auto shared = std::make_shared<const PropertyChangeListener>(std::move(listener));
    std::lock_guard lock(mutex_);
    // The id is drawn under the lock, so two threads registering at once get different ones.
    const ListenerId id{next_id_++};
    listeners_.push_back(Entry{std::move(filter), std::move(shared), id});
    return id;
}

// An unknown id removes nothing. A delivery already under way may still call the removed listener,
// since its snapshot was taken earlier.
void PropertyChangeSupport::remove_listener(ListenerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

size_t PropertyChangeSupport::listener_count() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

void PropertyChangeSupport::fire(const PropertyChangeEvent& event) const {
    // The snapshot stays empty (and unallocated) when nothing matches; the
    // listeners run after the lock is released so they may fire, register or
    // remove on this support themselves.
    std::vector<std::shared_ptr<const PropertyChangeListener>> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : listeners_) {
            if (!e.filter || *e.filter == event.name) {
                snapshot.push_back(e.listener);
            }
        }
    }
    // Listeners run on the calling thread in order of registration. An exception from one of them
    // leaves this loop, and the later ones are not called.
    for (auto& listener : snapshot) {
        (*listener)(event);
        // Gives up the snapshot's reference at once, so a listener that removed itself can be
        // destroyed before the next one runs.
        listener.reset();
    }
}

// An absent value stays unset in the event, so a listener can tell "no value" from a value such as
// 0 or an empty string.
template <typename T>
void PropertyChangeSupport::fire_typed(std::string_view name, std::optional<T> old_value,
                                       std::optional<T> new_value) const {
    PropertyChangeEvent event;
    event.name = std::string(name);
    if (old_value) {
        event.old_value = SharedValue::make<T>(std::move(*old_value));
    }
    if (new_value) {
        event.new_value = SharedValue::make<T>(std::move(*new_value));
    }
    fire(event);
}

// The change is dropped only when both values are present and equal: 2.0 to 2.0 is silent, while
// unset to 2.0 fires, and so does unset to unset. The other typed functions follow the same rule.
void PropertyChangeSupport::fire_f64_change(std::string_view name, std::optional<double> old_value,
                                            std::optional<double> new_value) const {
    // Numeric equality: NaN never equals, 0.0 equals -0.0.
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    fire_typed(name, old_value, new_value);
}

void PropertyChangeSupport::fire_bool_change(std::string_view name, std::optional<bool> old_value,
                                             std::optional<bool> new_value) const {
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    fire_typed(name, old_value, new_value);
}

void PropertyChangeSupport::fire_integer_change(std::string_view name,
                                                std::optional<int32_t> old_value,
                                                std::optional<int32_t> new_value) const {
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    fire_typed(name, old_value, new_value);
}

// The property name is fixed here, so a filter must be "side" to catch it.
void PropertyChangeSupport::fire_side_change(std::optional<uint8_t> old_value,
                                             std::optional<uint8_t> new_value) const {
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    fire_typed("side", old_value, new_value);
}

void PropertyChangeSupport::fire_uuid_change(std::string_view name,
                                             std::optional<lib_base::Uuid> old_value,
                                             std::optional<lib_base::Uuid> new_value) const {
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    fire_typed(name, old_value, new_value);
}

// Vector equality depends on order, so the same ids in a different order count as a change. The
// values are moved only after the comparison has read them.
void PropertyChangeSupport::fire_island_ids_change(
    std::optional<std::vector<lib_base::Uuid>> old_value,
    std::optional<std::vector<lib_base::Uuid>> new_value) const {
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    fire_typed("islandIds", std::move(old_value), std::move(new_value));
}

void PropertyChangeSupport::fire_text_change(std::string_view name,
                                             std::optional<std::string> old_value,
                                             std::optional<std::string> new_value) const {
    if (old_value && new_value && *old_value == *new_value) {
        return;
    }
    fire_typed(name, std::move(old_value), std::move(new_value));
}

}  // namespace rid_uri::property
