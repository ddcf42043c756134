#pragma once
// The sites of the segment Voronoi sweep: every input segment and its two
// end points.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "lib_medial_axis/input_segment.hpp"

namespace lib_medial_axis {

enum class SiteCategory : uint32_t {
    SegmentStart = 1,
    SegmentEnd = 2,
    InitialSegment = 8,
    ReverseSegment = 9,
};

inline constexpr uint32_t kCategoryMask = 0x1F;
inline constexpr uint32_t kSegmentCategoryBit = 8;
inline constexpr uint32_t kInverseFlag = 32;

// Bit pattern of a double with every NaN as the one quiet NaN.
inline uint64_t canonical_bits(double v) noexcept {
    return std::isnan(v) ? std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN())
                         : std::bit_cast<uint64_t>(v);
}

// Point equality by bit patterns (every NaN equal, -0 and +0 different).
inline bool same_point(double ax, double ay, double bx, double by) noexcept {
    return canonical_bits(ax) == canonical_bits(bx) && canonical_bits(ay) == canonical_bits(by);
}

// max(1e-30, k max(|a|, |b|)).
inline double relative_tolerance(double a, double b, double k) noexcept {
    const double m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    const double t = k * m;
    return t > 1e-30 ? t : 1e-30;
}

struct Site {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    // Position in the sorted site list, and the index of the site's cell.
    uint64_t sorted_index = 0;
    // The input segment the site comes from.
    uint64_t initial_index = 0;
    // Bits 0 to 4: the category; bit 5: inverted.
    uint32_t flags = 0;

    bool is_point() const noexcept { return same_point(x0, y0, x1, y1); }
    bool is_segment() const noexcept { return !is_point(); }
    bool is_inverse() const noexcept { return (flags & kInverseFlag) != 0; }
    uint32_t category() const noexcept { return flags & kCategoryMask; }

    // Swaps the two ends and toggles the inverse flag.
    void invert() noexcept {
        std::swap(x0, x1);
        std::swap(y0, y1);
        flags ^= kInverseFlag;
    }
    Site inverted() const noexcept {
        Site s = *this;
        s.invert();
        return s;
    }
    InputSegment as_segment() const noexcept { return {x0, y0, x1, y1}; }
};

// Whether a site runs along the sweep line direction within the relative
// tolerance k (points always do).
inline bool is_vertical(const Site& s, double k) noexcept {
    return std::fabs(s.x0 - s.x1) < relative_tolerance(s.x0, s.x1, k);
}

// The order in which the sweep meets the sites.
bool site_less(const Site& a, const Site& b);

// Three sites per input segment, sorted (stable), exact duplicates dropped,
// sorted indices set.
std::vector<Site> build_sites(std::span<const InputSegment> segments);

// A stable merge sort that stays in bounds whatever the comparison does
// (tolerant comparisons are not transitive in every case).
template <typename T, typename Less>
void stable_merge_sort(std::vector<T>& items, Less less) {
    const size_t n = items.size();
    std::vector<T> buffer(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo;
            size_t j = mid;
            size_t k = lo;
            while (i < mid && j < hi) {
                // Take from the right run only when it strictly precedes.
                if (less(items[j], items[i])) {
                    buffer[k++] = items[j++];
                } else {
                    buffer[k++] = items[i++];
                }
            }
            while (i < mid) {
                buffer[k++] = items[i++];
            }
            while (j < hi) {
                buffer[k++] = items[j++];
            }
        }
        items.swap(buffer);
    }
}

}  // namespace lib_medial_axis
