#pragma once
// The GUI thread's table of one kind of open dialog, by dialog number. The
// owners are destroyed outside the table, so an owner whose destruction
// reaches the table again finds it consistent; a lookup that would reenter a
// lookup in progress finds nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace velloran_qt::dialogs {

template <typename Owner>
class DialogRegistry {
  public:
    // The GUI thread's table; its owners are destroyed when the thread ends.
    static DialogRegistry& on_this_thread() {
        thread_local DialogRegistry registry;
        return registry;
    }

    // Stores `owner`, destroying one already under the number.
    void put(uint64_t number, std::unique_ptr<Owner> owner) {
        std::unique_ptr<Owner> replaced = std::exchange(owners_[number], std::move(owner));
        replaced.reset();
    }

    // Removes and destroys the number's owner, if any.
    void remove(uint64_t number) {
        std::unique_ptr<Owner> removed;
        if (auto it = owners_.find(number); it != owners_.end()) {
            removed = std::move(it->second);
            owners_.erase(it);
        }
        removed.reset();
    }

    // Runs `call` with the number's owner; false (not run) when there is
    // none or a call is already running.
    template <typename Call>
    bool with(uint64_t number, Call&& call) {
        if (busy_)
            return false;
        auto it = owners_.find(number);
        if (it == owners_.end())
            return false;
        busy_ = true;
        struct Release {
            bool& busy;
            ~Release() { busy = false; }
        } release{busy_};
        std::forward<Call>(call)(*it->second);
        return true;
    }

    bool contains(uint64_t number) const { return owners_.contains(number); }

  private:
    std::map<uint64_t, std::unique_ptr<Owner>> owners_;
    bool busy_ = false;
};

}  // namespace velloran_qt::dialogs
