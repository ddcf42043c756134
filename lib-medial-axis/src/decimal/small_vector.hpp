/*
 * Keeps its elements behind data_, which points either at the object's own inline_ array or at a
 * heap block that the object owns; on_heap tells the two apart by that pointer. Because data_ can
 * point into the object itself, copies go through assign and moves through steal instead of
 * copying members. Growth goes through grow, and pointers, iterators and spans taken before it are
 * then stale.
 */
#pragma once
// A growable list of trivially copyable values that keeps its first N
// elements in place and moves to a heap block (growing by doubling) beyond,
// so that the ordinary decimal arithmetic allocates nothing.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>

namespace lib_medial_axis::decimal {

template <typename T, size_t N>
class SmallVector {
    // Elements are moved with memcpy and dropped without running destructors, which only such
    // types allow.
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    SmallVector() noexcept : data_(inline_) {}
    explicit SmallVector(size_t count, T value = T{}) : SmallVector() { resize(count, value); }
    SmallVector(std::initializer_list<T> values) : SmallVector() {
        reserve(values.size());
        for (const T& v : values) {
            data_[size_++] = v;
        }
    }
    SmallVector(const SmallVector& other) : SmallVector() { assign(other.data_, other.size_); }
    SmallVector(SmallVector&& other) noexcept : SmallVector() { steal(other); }
    SmallVector& operator=(const SmallVector& other) {
        // Without this test self-assignment would lose the contents, since size_ is cleared before
        // other.size_ is read.
        if (this != &other) {
            size_ = 0;
            assign(other.data_, other.size_);
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            // Frees the block held now; steal overwrites data_ and would leak it.
            release();
            steal(other);
        }
        return *this;
    }
    ~SmallVector() { release(); }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bool on_heap() const noexcept { return data_ != inline_; }
    size_t capacity() const noexcept { return capacity_; }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    T& operator[](size_t i) noexcept {
        assert(i < size_);
        return data_[i];
    }
    const T& operator[](size_t i) const noexcept {
        assert(i < size_);
        return data_[i];
    }
    // The list must not be empty: size_ - 1 would wrap around. The same holds for pop_back.
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }
    std::span<const T> span() const noexcept { return {data_, size_}; }

    // Taking the value by copy keeps it valid when it comes from this list and grow frees the old
    // block.
    void push_back(T value) {
        if (size_ == capacity_) {
            grow(static_cast<size_t>(capacity_) * 2);
        }
        data_[size_++] = value;
    }
    void pop_back() noexcept { --size_; }
    // Keeps the storage and capacity for reuse.
    void clear() noexcept { size_ = 0; }
    void reserve(size_t count) {
        if (count > capacity_) {
            grow(std::max(count, static_cast<size_t>(capacity_) * 2));
        }
    }
    void resize(size_t count, T value = T{}) {
        reserve(count);
        for (size_t i = size_; i < count; ++i) {
            data_[i] = value;
        }
        size_ = static_cast<uint32_t>(count);
    }

  private:
    void assign(const T* values, size_t count) {
        reserve(count);
        // May read past count in the source. The callers pass another list's storage, which has
        // room for N elements whether inline or on the heap, so the read stays inside it.
        if (count <= N && data_ == inline_ && count * 2 > N) {
            // A fixed-size copy compiles to a few vector moves.
            std::memcpy(inline_, values, N * sizeof(T));
        } else if (count != 0) {
            std::memcpy(data_, values, count * sizeof(T));
        }
        size_ = static_cast<uint32_t>(count);
    }
    // Expects this object to own no heap block. A heap block changes hands by pointer; inline
    // elements have to be copied.
    void steal(SmallVector& other) noexcept {
        if (other.on_heap()) {
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
        } else {
            data_ = inline_;
            capacity_ = N;
            size_ = other.size_;
            for (uint32_t i = 0; i < size_; ++i) {
                inline_[i] = other.inline_[i];
            }
        }
        // The source must let go of the block, or both destructors would free it.
        other.data_ = other.inline_;
        other.size_ = 0;
        other.capacity_ = N;
    }
    void release() noexcept {
        if (on_heap()) {
            ::operator delete(data_);
        }
        data_ = inline_;
        capacity_ = N;
        size_ = 0;
    }
    // The new block is allocated before anything changes, so an allocation that throws leaves the
    // list as it was.
    void grow(size_t capacity) {
        T* block = static_cast<T*>(::operator new(capacity * sizeof(T)));
        if (size_ != 0) {
            std::memcpy(block, data_, size_ * sizeof(T));
        }
        if (on_heap()) {
            ::operator delete(data_);
        }
        data_ = block;
        capacity_ = static_cast<uint32_t>(capacity);
    }

    T* data_;
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    // Not initialised by the constructors; only the first size_ elements behind data_ hold values.
    T inline_[N];
};

}  // namespace lib_medial_axis::decimal
