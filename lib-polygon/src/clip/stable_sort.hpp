#pragma once
// The boolean engine's own stable sort. Its comparison carries a tolerance
// and is not transitive, so the exact sequence of comparisons decides the
// result: run detection with binary insertion below 32 elements, a top-down
// merge from 32 on. Do not replace it with std::stable_sort.

#include <cstddef>
#include <utility>
#include <vector>

namespace lib_polygon::clip {

namespace sort_detail {

// Merges through `scratch` (room for n), shared by every level: the same
// comparisons in the same order as a merge into a buffer of its own.
template <class T, class Before>
void merge_sort(T* v, size_t n, Before& before, T* scratch) {
    if (n < 2) {
        return;
    }
    const size_t half = n / 2;
    merge_sort(v, half, before, scratch);
    merge_sort(v + half, n - half, before, scratch);
    size_t out = 0;
    size_t l = 0;
    size_t r = half;
    while (l < half && r < n) {
        if (before(v[r], v[l])) {
            scratch[out++] = std::move(v[r++]);
        } else {
            scratch[out++] = std::move(v[l++]);
        }
    }
    while (l < half) {
        scratch[out++] = std::move(v[l++]);
    }
    while (r < n) {
        scratch[out++] = std::move(v[r++]);
    }
    for (size_t i = 0; i < n; ++i) {
        v[i] = std::move(scratch[i]);
    }
}

template <class T, class Before>
void insertion_sort(T* v, size_t n, Before& before) {
    size_t run = 1;
    if (before(v[1], v[0])) {
        while (run < n && before(v[run], v[run - 1])) {
            ++run;
        }
        for (size_t i = 0, j = run - 1; i < j; ++i, --j) {
            std::swap(v[i], v[j]);
        }
    } else {
        while (run < n && !before(v[run], v[run - 1])) {
            ++run;
        }
    }
    for (size_t i = run; i < n; ++i) {
        size_t lo = 0;
        size_t hi = i;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (before(v[i], v[mid])) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        T moving = std::move(v[i]);
        for (size_t k = i; k > lo; --k) {
            v[k] = std::move(v[k - 1]);
        }
        v[lo] = std::move(moving);
    }
}

}  // namespace sort_detail

// `scratch` is working room the caller may keep between sorts.
template <class T, class Before>
void stable_sort(std::vector<T>& v, Before before, std::vector<T>& scratch) {
    const size_t n = v.size();
    if (n < 2) {
        return;
    }
    if (n < 32) {
        sort_detail::insertion_sort(v.data(), n, before);
        return;
    }
    if (scratch.size() < n) {
        scratch.resize(n);
    }
    sort_detail::merge_sort(v.data(), n, before, scratch.data());
}

template <class T, class Before>
void stable_sort(std::vector<T>& v, Before before) {
    std::vector<T> scratch;
    stable_sort(v, before, scratch);
}

}  // namespace lib_polygon::clip
