#pragma once
// A proof that the caller holds a lock, for a function whose precondition
// is "the caller holds `m`": it takes a Held<M> (the lock in either mode)
// or a HeldExclusive<M> (the write side), which only a locked
// std::unique_lock or std::shared_lock of such a mutex makes, so the
// precondition is checked where the call is written instead of stated in a
// comment. A function that can name the mutex checks it is the one held
// (`check`, a sanitizer-tree check). The proof is a pointer: pass it by
// value, and never keep it beyond the call.

#include <concepts>
#include <mutex>
#include <shared_mutex>

#include "lib_base/check.hpp"

namespace lib_base {

template <class Mutex>
class HeldExclusive {
  public:
    // Implicit: the lock is its own proof where the call is written.
    HeldExclusive(
        const std::unique_lock<Mutex>& lock) noexcept  // NOLINT(google-explicit-constructor)
        : mutex_(lock.mutex()) {
        VELLORAN_SANITIZER_CHECK(lock.owns_lock(), "a lock proof of a lock not held");
    }

    // The proof is of `mutex`.
    void check(const Mutex& mutex) const noexcept {
        VELLORAN_SANITIZER_CHECK(mutex_ == &mutex, "a lock proof of another mutex");
    }
    const Mutex* mutex() const noexcept { return mutex_; }

  private:
    const Mutex* mutex_;
};

template <class Mutex>
class Held {
  public:
    Held(const std::unique_lock<Mutex>& lock) noexcept  // NOLINT(google-explicit-constructor)
        : mutex_(lock.mutex()) {
        VELLORAN_SANITIZER_CHECK(lock.owns_lock(), "a lock proof of a lock not held");
    }
    Held(const std::shared_lock<Mutex>& lock) noexcept  // NOLINT(google-explicit-constructor)
        requires requires(Mutex& m) {
        m.lock_shared();
    } : mutex_(lock.mutex()) {
        VELLORAN_SANITIZER_CHECK(lock.owns_lock(), "a lock proof of a lock not held");
    }
    // The write side proves the lock held.
    Held(HeldExclusive<Mutex> exclusive) noexcept  // NOLINT(google-explicit-constructor)
        : mutex_(exclusive.mutex()) {}

    void check(const Mutex& mutex) const noexcept {
        VELLORAN_SANITIZER_CHECK(mutex_ == &mutex, "a lock proof of another mutex");
    }
    const Mutex* mutex() const noexcept { return mutex_; }

  private:
    const Mutex* mutex_;
};

}  // namespace lib_base
