/*
 * Holds one replaceable callback behind a mutex.
 */
#include "lib_bug_report/change_listener.hpp"

namespace lib_bug_report {

void set_change_listener(ChangeListenerSlot& slot, std::function<void()> listener) {
    auto shared = std::make_shared<std::function<void()>>(std::move(listener));
    std::lock_guard lock(slot.mutex);
    slot.listener = std::move(shared);
}

void clear_change_listener(ChangeListenerSlot& slot) {
    std::lock_guard lock(slot.mutex);
    slot.listener.reset();
}

void notify_change_listener(ChangeListenerSlot& slot) {
    std::shared_ptr<std::function<void()>> listener;
    {
        std::lock_guard lock(slot.mutex);
        // The copy keeps the callback alive if another thread clears the slot meanwhile, and
        // calling it unlocked lets it set or clear the slot itself.
        listener = slot.listener;
    }
    if (listener && *listener)
        (*listener)();
}

}  // namespace lib_bug_report
