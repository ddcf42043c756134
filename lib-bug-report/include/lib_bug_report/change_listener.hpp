#pragma once
// How a dialog model tells its open dialog that its page changed: a shared
// holder of one optional listener with its own lock.
//
// Concurrency: the slot's lock is held only to store, remove or take a
// reference to the listener; the listener is called without it, so it may
// set or clear the slot's listener itself. A listener may be called from any
// thread.

#include <functional>
#include <memory>
#include <mutex>

namespace lib_bug_report {

struct ChangeListenerSlot {
    std::mutex mutex;
    std::shared_ptr<std::function<void()>> listener;
};

// Stores the listener, replacing (and releasing) the one held before.
void set_change_listener(ChangeListenerSlot& slot, std::function<void()> listener);
// Removes and releases the listener; the slot is empty afterwards.
void clear_change_listener(ChangeListenerSlot& slot);
// Calls the listener, if one is set, outside the slot's lock.
void notify_change_listener(ChangeListenerSlot& slot);

}  // namespace lib_bug_report
