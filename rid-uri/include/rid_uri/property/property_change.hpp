#pragma once
// Change events of the model objects. Every editable object owns one
// PropertyChangeSupport; a setter stores its value, releases the object's own
// lock and then fires an event named by the property's camelCase key.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "lib_base/uuid.hpp"

namespace rid_uri::property {

// The handle of one registration; each support numbers its own from 0 up.
struct ListenerId {
    uint64_t value = 0;
    friend auto operator<=>(const ListenerId&, const ListenerId&) = default;
};

// "ListenerId(3)".
std::string debug_string(ListenerId id);

// An immutable, shared, type-erased value carried by an event. A listener
// recovers it by asking for the type it expects.
class SharedValue {
  public:
    template <typename T>
    static SharedValue make(T value) {
        return SharedValue(std::make_shared<const T>(std::move(value)), typeid(T));
    }
    // A value already shared, without a copy (a picture of many megabytes).
    template <typename T>
    static SharedValue share(std::shared_ptr<const T> value) {
        return SharedValue(std::move(value), typeid(T));
    }

    // The value when it is of type T, else nullptr.
    template <typename T>
    const T* get() const {
        return *type_ == typeid(T) ? static_cast<const T*>(ptr_.get()) : nullptr;
    }
    const std::type_info& type() const { return *type_; }

  private:
    SharedValue(std::shared_ptr<const void> ptr, const std::type_info& type)
        : ptr_(std::move(ptr)), type_(&type) {}

    std::shared_ptr<const void> ptr_;
    const std::type_info* type_;
};

struct PropertyChangeEvent {
    std::string name;
    std::optional<SharedValue> old_value;
    std::optional<SharedValue> new_value;
};

using PropertyChangeListener = std::function<void(const PropertyChangeEvent&)>;

class PropertyChangeSupport {
  public:
    PropertyChangeSupport() = default;
    PropertyChangeSupport(const PropertyChangeSupport&) = delete;
    PropertyChangeSupport& operator=(const PropertyChangeSupport&) = delete;

    // Registers a listener for events of one name, or of every name when the
    // filter is absent. The listener may be called from any thread.
    ListenerId add_listener(std::optional<std::string> filter, PropertyChangeListener listener);
    // Removes every registration with this id; an unknown id does nothing.
    void remove_listener(ListenerId id);

    // Delivers the event to every matching listener, in registration order,
    // on the calling thread, with no lock held during the calls. A listener
    // registered during delivery is not called for this event.
    void fire(const PropertyChangeEvent& event) const;

    // Typed fires: suppressed only when both values are present and equal.
    // Doubles compare numerically (NaN never equal, 0.0 equals -0.0).
    void fire_f64_change(std::string_view name, std::optional<double> old_value,
                         std::optional<double> new_value) const;
    void fire_bool_change(std::string_view name, std::optional<bool> old_value,
                          std::optional<bool> new_value) const;
    void fire_integer_change(std::string_view name, std::optional<int32_t> old_value,
                             std::optional<int32_t> new_value) const;
    // The one-byte side value of the contour kinds; always named "side".
    void fire_side_change(std::optional<uint8_t> old_value, std::optional<uint8_t> new_value) const;
    void fire_uuid_change(std::string_view name, std::optional<lib_base::Uuid> old_value,
                          std::optional<lib_base::Uuid> new_value) const;
    // Always named "islandIds"; lists are equal only element by element in order.
    void fire_island_ids_change(std::optional<std::vector<lib_base::Uuid>> old_value,
                                std::optional<std::vector<lib_base::Uuid>> new_value) const;
    void fire_text_change(std::string_view name, std::optional<std::string> old_value,
                          std::optional<std::string> new_value) const;

    // The number of registrations (for diagnostics and tests).
    size_t listener_count() const;

  private:
    struct Entry {
        std::optional<std::string> filter;
        std::shared_ptr<const PropertyChangeListener> listener;
        ListenerId id;
    };

    template <typename T>
    void fire_typed(std::string_view name, std::optional<T> old_value,
                    std::optional<T> new_value) const;

    mutable std::mutex mutex_;
    std::vector<Entry> listeners_;
    uint64_t next_id_ = 0;
};

// "PropertyChangeSupport": the debug form shows nothing of the list.
std::string debug_string(const PropertyChangeSupport& support);

// The first half of every setter that fires: swaps the field for the new
// value under the owner's lock and answers the old value, so that the caller
// fires with no lock held.
template <typename Mutex, typename T, typename U>
T exchange_locked(Mutex& mutex, T& field, U&& value) {
    std::lock_guard lock(mutex);
    return std::exchange(field, std::forward<U>(value));
}

}  // namespace rid_uri::property
