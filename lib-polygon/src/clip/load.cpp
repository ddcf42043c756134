// Loading rings into the engine: y-snapping, ring construction, splitting of
// arcs at their top and bottom points, and marking of local extremes.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "clip/engine.hpp"
#include "finite_input.hpp"
#include "lib_base/saturate.hpp"

namespace lib_polygon::clip {

namespace {

constexpr double kSnapDistance = 1e-9;
// Cells of 2e-9, found by a product with their inverse: it orders heights as
// the quotient does, and a value's cell only has to be the one the search
// for its neighbours looks in.
constexpr double kCellsPerUnit = 5e8;

uint64_t slot_hash(int64_t key) {
    const uint64_t h = static_cast<uint64_t>(key) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 32);
}

// lib_base::to_i64(std::floor(v)) without the call to floor for the values
// that fit (a truncation moved down for negative fractions).
int64_t floor_to_i64(double v) {
    if (!(v > -9.2e18 && v < 9.2e18)) {
        return lib_base::to_i64(std::floor(v));
    }
    const auto k = static_cast<int64_t>(v);
    return static_cast<double>(k) > v ? k - 1 : k;
}

bool same_total(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) {
        return true;
    }
    return detail::total_order_key(a) == detail::total_order_key(b);
}

bool within_tol(double ax, double ay, double bx, double by) {
    return std::fabs(ax - bx) < kTol && std::fabs(ay - by) < kTol;
}

}  // namespace

SnapTable::SnapTable() : keys_(64, 0), heads_(64, -1), used_(64, 0) {
    values_.reserve(64);
    chain_.reserve(64);
}

size_t SnapTable::probe(int64_t key) const {
    const size_t mask = keys_.size() - 1;
    size_t slot = static_cast<size_t>(slot_hash(key)) & mask;
    while (used_[slot] != 0 && keys_[slot] != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void SnapTable::reserve(size_t values) {
    // Heights often repeat (coordinates rounded to a grid), so the cells
    // get room for half of them: the table then doubles once at most.
    size_t count = keys_.size();
    while (count < 2 * (used_count_ + values / 2) + 2) {
        count *= 2;
    }
    if (count != keys_.size()) {
        rehash(count);
    }
    values_.reserve(values_.size() + values);
    chain_.reserve(chain_.size() + values);
}

void SnapTable::grow() {
    rehash(keys_.size() * 2);
}

void SnapTable::rehash(size_t count) {
    std::vector<int64_t> keys = std::move(keys_);
    std::vector<int32_t> heads = std::move(heads_);
    std::vector<uint8_t> used = std::move(used_);
    keys_.assign(count, 0);
    heads_.assign(count, -1);
    used_.assign(count, 0);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (used[i] == 0) {
            continue;
        }
        const size_t slot = probe(keys[i]);
        used_[slot] = 1;
        keys_[slot] = keys[i];
        heads_[slot] = heads[i];
    }
}

double SnapTable::snap(double y) {
    if (same_total(y, last_)) {
        return y;
    }
    bool has_below = false;
    bool has_above = false;
    double below = 0.0;
    double above = 0.0;
    const int64_t k0 = floor_to_i64((y - kSnapDistance) * kCellsPerUnit);
    const int64_t k1 = floor_to_i64((y + kSnapDistance) * kCellsPerUnit);
    for (int64_t k = k0;; ++k) {
        const size_t slot = probe(k);
        if (used_[slot] != 0) {
            for (int32_t i = heads_[slot]; i >= 0; i = chain_[static_cast<size_t>(i)]) {
                const double v = values_[static_cast<size_t>(i)];
                if (detail::total_less(y, v)) {
                    if (!has_above || detail::total_less(v, above)) {
                        above = v;
                        has_above = true;
                    }
                } else if (!has_below || detail::total_less(below, v)) {
                    below = v;
                    has_below = true;
                }
            }
        }
        if (k >= k1) {
            break;
        }
    }

    double result = y;
    if (has_below && y - below < kSnapDistance) {
        result = below;
    } else if (has_above && above - y < kSnapDistance) {
        result = above;
    } else {
        if (keys_.size() < 2 * used_count_ + 2) {
            grow();
        }
        const int64_t k = floor_to_i64(y * kCellsPerUnit);
        const size_t slot = probe(k);
        if (used_[slot] == 0) {
            used_[slot] = 1;
            keys_[slot] = k;
            heads_[slot] = -1;
            ++used_count_;
        }
        const size_t i = values_.size();
        values_.push_back(y);
        chain_.push_back(heads_[slot]);
        heads_[slot] = i > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                           ? -1
                           : static_cast<int32_t>(i);
    }
    last_ = result;
    if (result == y) {
        // +0 wins over −0.
        return detail::total_less(result, y) ? y : result;
    }
    return result;
}

uint32_t Engine::successor(uint32_t n) {
    const RingNode& r = node(n);
    return (r.flags & kArcSplit) != 0 || r.alt_next == kNil ? r.next : r.alt_next;
}

uint32_t Engine::predecessor(uint32_t n) {
    const RingNode& r = node(n);
    return (r.flags & kArcSplit) != 0 || r.alt_prev == kNil ? r.prev : r.alt_prev;
}

void Engine::add_paths(std::span<const Polygon> polygons, PathRole role) {
    // One ring node per vertex (arcs split at their extremes add a few):
    // room for them at once, rather than growing the list many times over
    // (and still geometrically when paths are added one at a time).
    size_t needed = nodes_.size();
    for (const Polygon& p : polygons) {
        needed += p.vertices().size();
    }
    if (needed > nodes_.capacity()) {
        nodes_.reserve(std::max(needed, 2 * nodes_.capacity()));
    }
    // At most one new height per vertex: the snap table sized for them at
    // once rather than doubled (and filled again) many times over.
    snap_.reserve(needed - nodes_.size());
    for (const Polygon& p : polygons) {
        const size_t ring = rings_loaded_++;
        if (auto refused = detail::check_finite(p, ring)) {
            if (!error_) {
                error_ = std::move(refused);
            }
            continue;
        }
        add_polygon(p, role);
    }
}

void Engine::add_polygon(const Polygon& polygon, PathRole role) {
    const auto& v = polygon.vertices();
    const size_t n = v.size();
    if (n < 2) {
        return;
    }
    const auto slot_arc = [&](size_t i) {
        const EdgeArc a = polygon.edge_arc(i);
        if (!a.is_active()) {
            return SegmentArc::straight();
        }
        arcs_loaded_ = true;
        return SegmentArc::arc(a.center, a.clockwise);
    };
    const auto append = [&](Vec2 p) {
        const uint32_t index = next_index(nodes_);
        RingNode r;
        r.x = p.x;
        r.y = p.y;
        nodes_.push_back(r);
        x_extent_ = std::fabs(p.x) > x_extent_ ? std::fabs(p.x) : x_extent_;
        return index;
    };

    const uint32_t first = append(snap_y(v[0].x, v[0].y));
    uint32_t last = first;
    for (size_t i = 1; i < n; ++i) {
        const Vec2 p = snap_y(v[i].x, v[i].y);
        if (within_tol(p.x, p.y, node(last).x, node(last).y)) {
            continue;
        }
        const uint32_t added = append(p);
        node(added).prev = last;
        node(last).next = added;
        node(last).arc = slot_arc(i - 1);
        last = added;
    }
    if (last == first) {
        return;
    }
    if (within_tol(node(last).x, node(last).y, node(first).x, node(first).y)) {
        last = node(last).prev;
    } else {
        node(last).arc = slot_arc(n - 1);
    }
    node(last).next = first;
    node(first).prev = last;
    if (last == first) {
        return;
    }

    // Split arcs at their top and bottom so that every edge is monotone in y.
    uint32_t current = first;
    do {
        const uint32_t following = node(current).next;
        if (node(current).arc.is_arc()) {
            const RingNode s = node(current);
            const RingNode e = node(following);
            const Vec2 c = s.arc.center;
            const double r2 = (s.x - c.x) * (s.x - c.x) + (s.y - c.y) * (s.y - c.y);
            if (r2 <= 1e-18) {
                node(current).arc = SegmentArc::straight();
            } else {
                const double r = std::sqrt(r2);
                const double as = std::atan2(s.y - c.y, s.x - c.x);
                const double sweep = sweep_angle({s.x, s.y}, {e.x, e.y}, c, s.arc.clockwise);
                struct Candidate {
                    Vec2 p;
                    double d;
                };
                Candidate found[2];
                int count = 0;
                const double angles[2] = {std::numbers::pi / 2, 3 * std::numbers::pi / 2};
                for (double theta : angles) {
                    const Vec2 p{c.x + r * std::cos(theta), c.y + r * std::sin(theta)};
                    const double d = angular_distance(as, theta, s.arc.clockwise ? -1.0 : 1.0);
                    if (!(std::fabs(sweep) + 1e-9 >= d)) {
                        continue;
                    }
                    if (within_tol(p.x, p.y, s.x, s.y) || within_tol(p.x, p.y, e.x, e.y)) {
                        continue;
                    }
                    found[count++] = {p, d};
                }
                if (count == 2 && !(found[1].d > found[0].d)) {
                    std::swap(found[0], found[1]);
                }
                uint32_t prev = current;
                for (int i = 0; i < count; ++i) {
                    const uint32_t m = append(snap_y(found[i].p.x, found[i].p.y));
                    node(m).arc = s.arc;
                    node(m).flags = kArcSplit;
                    node(m).prev = prev;
                    if (i == 0) {
                        node(current).alt_next = m;
                    } else {
                        node(prev).next = m;
                    }
                    prev = m;
                }
                if (count > 0) {
                    node(prev).next = following;
                    node(following).alt_prev = prev;
                }
            }
        }
        current = following;
    } while (current != first);

    // Mark the local extremes along ring traversal.
    const double fy = node(first).y;
    uint32_t p = predecessor(first);
    while (true) {
        if (p == first) {
            return;  // a flat ring plays no part
        }
        if (!same_level(node(p).y, fy)) {
            break;
        }
        p = predecessor(p);
    }
    const bool initially_descending = node(p).y > fy;
    bool descending = initially_descending;
    uint32_t h = first;
    while (true) {
        const uint32_t g = successor(h);
        if (g == first) {
            break;
        }
        RingNode& hn = node(h);
        const double gy = node(g).y;
        const bool level = same_level(gy, hn.y);
        if (!level && gy > hn.y && descending) {
            hn.flags |= kLocalMin;
            descending = false;
        } else if (!level && gy < hn.y && !descending) {
            if ((hn.flags & kLocalMax) == 0) {
                hn.flags |= kLocalMax;
                local_maxima_.push_back({h, role});
            }
            descending = true;
        }
        h = g;
    }
    if (descending != initially_descending) {
        RingNode& k = node(h);
        if (initially_descending) {
            if ((k.flags & kLocalMax) == 0) {
                k.flags |= kLocalMax;
                local_maxima_.push_back({h, role});
            }
        } else {
            k.flags |= kLocalMin;
        }
    }
}

}  // namespace lib_polygon::clip
