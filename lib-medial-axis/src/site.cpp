/*
 * Turns each input segment into point sites for its two ends and one segment site, in the order
 * the sweep meets them. build_sites collects the sites, sorts them with site_less, drops repeats
 * and only then numbers them, so sorted_index matches the position in the returned list. A segment
 * site runs from its smaller end to its larger, by x and then y.
 */
#include "site.hpp"

#include <algorithm>

namespace lib_medial_axis {

bool site_less(const Site& a, const Site& b) {
    if (a.x0 != b.x0) {
        return a.x0 < b.x0;
    }
    const bool b_vertical = is_vertical(b, 1e-12);
    if (a.is_point()) {
        if (b.is_point()) {
            return a.y0 < b.y0;
        }
        if (b_vertical) {
            return a.y0 <= b.y0;
        }
        return true;
    }
    const bool a_vertical = is_vertical(a, 1e-12);
    // A point b passes is_vertical too, so a vertical segment precedes it only with a strictly
    // lower y0; at equal y0 the <= above puts the point first.
    if (b_vertical) {
        return a_vertical && a.y0 < b.y0;
    }
    if (a_vertical) {
        return true;
    }
    if (a.y0 != b.y0) {
        return a.y0 < b.y0;
    }
    // Common start: the steeper segment first.
    const double dax = a.x1 - a.x0;
    const double day = a.y1 - a.y0;
    const double dbx = b.x1 - b.x0;
    const double dby = b.y1 - b.y0;
    const double c = day * dbx - dax * dby;
    double m = 0.0;
    for (double v : {std::fabs(dax), std::fabs(day), std::fabs(dbx), std::fabs(dby)}) {
        if (m < v) {
            m = v;
        }
    }
    return c > 1e-14 * (m * m);
}

std::vector<Site> build_sites(std::span<const InputSegment> segments) {
    std::vector<Site> sites;
    sites.reserve(segments.size() * 3);
    for (size_t i = 0; i < segments.size(); ++i) {
        const InputSegment& s = segments[i];
        sites.push_back(
            {s.x0, s.y0, s.x0, s.y0, 0, i, static_cast<uint32_t>(SiteCategory::SegmentStart)});
        sites.push_back(
            {s.x1, s.y1, s.x1, s.y1, 0, i, static_cast<uint32_t>(SiteCategory::SegmentEnd)});
        if (s.x0 < s.x1 || (s.x0 == s.x1 && s.y0 < s.y1)) {
            sites.push_back({s.x0, s.y0, s.x1, s.y1, 0, i,
                             static_cast<uint32_t>(SiteCategory::InitialSegment)});
        } else {
            sites.push_back({s.x1, s.y1, s.x0, s.y0, 0, i,
                             static_cast<uint32_t>(SiteCategory::ReverseSegment)});
        }
    }
    stable_merge_sort(sites, site_less);

    std::vector<Site> kept;
    kept.reserve(sites.size());
    for (const Site& s : sites) {
        if (!kept.empty()) {
            const Site& p = kept.back();
            // Only the last kept site is compared, which relies on the sort bringing equal sites
            // together. The first of them stays, with its initial_index and flags.
            if (same_point(p.x0, p.y0, s.x0, s.y0) && same_point(p.x1, p.y1, s.x1, s.y1)) {
                continue;
            }
        }
        kept.push_back(s);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        kept[i].sorted_index = i;
    }
    return kept;
}

}  // namespace lib_medial_axis
