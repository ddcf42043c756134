#pragma once
// A sort of records by a double each, in the IEEE 754 total order, for lists
// whose values lie about evenly between their smallest and their largest (the
// heights of a beam's crossings, of the loaded vertices). The records are
// spread over one bucket each on average by their value's place in that
// range (a bucket's values only grow with its index), and an insertion pass
// over the whole then puts each bucket in order. That is three passes over
// the records with few mispredicted branches, where a comparison sort of
// such values mispredicts about once per comparison. A bucket that takes
// more than a few records (values bunched together) is sorted by comparison
// first, so that no list costs more than a comparison sort would.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "numeric.hpp"

namespace lib_polygon::clip {

// Sorts `items` by value(item) upward in the total order, with `scratch` and
// `counts` as working room; records of one value in any order. False, with
// `items` as they were, when a value is not finite.
template <class T, class Value>
bool sort_by_value(std::vector<T>& items, std::vector<T>& scratch, std::vector<uint32_t>& counts,
                   Value value) {
    const size_t n = items.size();
    if (n < 2) {
        return n == 0 || std::isfinite(value(items[0]));
    }
    double lo = value(items[0]);
    double hi = lo;
    // v − v is NaN for an infinite or NaN value, else 0: summed without a
    // branch per record.
    double nonfinite = 0.0;
    for (const T& t : items) {
        const double v = value(t);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        nonfinite += v - v;
    }
    if (std::isnan(nonfinite)) {
        return false;
    }
    const size_t buckets = n;
    const double top = static_cast<double>(buckets - 1);
    double scale = hi > lo ? top / (hi - lo) : 0.0;
    if (!std::isfinite(scale)) {
        scale = 0.0;  // a range below the double range's resolution: one bucket
    }
    // The bucket of a value: only grows with it (v − lo ≥ 0, a product and a
    // truncation that are monotone), and is at most the last.
    const auto bucket = [lo, scale, top](double v) {
        const double t = (v - lo) * scale;
        return static_cast<size_t>(t < top ? t : top);
    };
    counts.assign(buckets + 1, 0);
    for (const T& t : items) {
        ++counts[bucket(value(t)) + 1];
    }
    bool bunched = false;
    for (size_t b = 0; b < buckets; ++b) {
        bunched = bunched | (counts[b + 1] > 16);
        counts[b + 1] += counts[b];
    }
    scratch.resize(n);
    for (const T& t : items) {
        scratch[counts[bucket(value(t))]++] = t;
    }
    // counts[b] is now the end of bucket b.
    const auto before = [&](const T& a, const T& b) {
        return detail::total_order_key(value(a)) < detail::total_order_key(value(b));
    };
    if (bunched) {
        size_t start = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const size_t end = counts[b];
            if (end - start > 16) {
                std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(start),
                          scratch.begin() + static_cast<std::ptrdiff_t>(end), before);
            }
            start = end;
        }
    }
    // Each record is out of order only among the others of its bucket.
    for (size_t i = 1; i < n; ++i) {
        if (!before(scratch[i], scratch[i - 1])) {
            continue;
        }
        const T moved = scratch[i];
        size_t j = i;
        do {
            scratch[j] = scratch[j - 1];
            --j;
        } while (j > 0 && before(moved, scratch[j - 1]));
        scratch[j] = moved;
    }
    items.swap(scratch);
    return true;
}

}  // namespace lib_polygon::clip
