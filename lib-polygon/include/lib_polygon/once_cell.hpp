#pragma once
// A cell that is filled once, by its first reader, and read without a lock
// afterwards. Values shared between worker threads keep their derived data in
// such cells: concurrent first readers wait for the one that builds.

#include <atomic>
#include <mutex>
#include <utility>

namespace lib_polygon {

template <class T>
class OnceCell {
  public:
    OnceCell() = default;
    // A copy carries the built value along (it is a pure function of the
    // owner's contents, which are copied with it).
    OnceCell(const OnceCell& other) {
        if (const T* value = other.value_.load(std::memory_order_acquire)) {
            value_.store(new T(*value), std::memory_order_relaxed);
        }
    }
    OnceCell(OnceCell&& other) noexcept
        : value_(other.value_.exchange(nullptr, std::memory_order_acq_rel)) {}
    OnceCell& operator=(const OnceCell& other) {
        if (this != &other) {
            OnceCell copy(other);
            swap(copy);
        }
        return *this;
    }
    OnceCell& operator=(OnceCell&& other) noexcept {
        if (this != &other) {
            delete value_.exchange(other.value_.exchange(nullptr, std::memory_order_acq_rel),
                                   std::memory_order_acq_rel);
        }
        return *this;
    }
    ~OnceCell() { delete value_.load(std::memory_order_relaxed); }

    // The value, built by `build()` on the first call.
    template <class Build>
    const T& get_or_init(Build&& build) const {
        if (const T* value = value_.load(std::memory_order_acquire)) {
            return *value;
        }
        std::lock_guard lock(mutex_);
        const T* value = value_.load(std::memory_order_relaxed);
        if (value == nullptr) {
            T* built = new T(std::forward<Build>(build)());
            value_.store(built, std::memory_order_release);
            value = built;
        }
        return *value;
    }

    bool is_built() const { return value_.load(std::memory_order_acquire) != nullptr; }

  private:
    void swap(OnceCell& other) noexcept {
        T* mine = value_.load(std::memory_order_relaxed);
        value_.store(other.value_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.value_.store(mine, std::memory_order_relaxed);
    }

    mutable std::atomic<T*> value_{nullptr};
    mutable std::mutex mutex_;
};

}  // namespace lib_polygon
