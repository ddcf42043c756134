// Loading rings into the engine: y-snapping, ring construction, splitting of
// arcs at their top and bottom points, and marking of local extremes.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include "clip/engine.hpp"
#include "clip/value_sort.hpp"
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

// A table starts without cells: they are made, kFirstCells of them, when
// snap first needs them, so that a table made for a run (or emptied for the
// next, see clear) allocates nothing until then.
constexpr size_t kFirstCells = 64;

void SnapTable::clear() {
    SnapTable fresh;
    const auto keep = [](auto& from, auto& to) {
        from.clear();
        from.swap(to);
    };
    keep(keys_, fresh.keys_);
    keep(heads_, fresh.heads_);
    keep(used_, fresh.used_);
    keep(values_, fresh.values_);
    keep(chain_, fresh.chain_);
    keep(entries_, fresh.entries_);
    keep(entry_scratch_, fresh.entry_scratch_);
    keep(bucket_counts_, fresh.bucket_counts_);
    keep(spare_keys_, fresh.spare_keys_);
    keep(spare_heads_, fresh.spare_heads_);
    keep(spare_used_, fresh.spare_used_);
    *this = std::move(fresh);
}

size_t SnapTable::kept_bytes() const {
    return keys_.capacity() * sizeof(int64_t) + heads_.capacity() * sizeof(int32_t) +
           used_.capacity() + values_.capacity() * sizeof(double) +
           chain_.capacity() * sizeof(int32_t) +
           (entries_.capacity() + entry_scratch_.capacity()) * sizeof(Entry) +
           bucket_counts_.capacity() * sizeof(uint32_t) + spare_keys_.capacity() * sizeof(int64_t) +
           spare_heads_.capacity() * sizeof(int32_t) + spare_used_.capacity();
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
    // The cells are made when snap first needs them: a load that snap_all
    // takes whole needs none.
    reserved_ += values;
    values_.reserve(values_.size() + values);
}

void SnapTable::index_recorded() {
    if (reserved_ == 0 && indexed_ == values_.size() && !keys_.empty()) {
        return;
    }
    // Heights often repeat (coordinates rounded to a grid), so the cells
    // get room for half of those reserved: the table then doubles once at
    // most.
    const size_t waiting = values_.size() - indexed_;
    size_t count = keys_.empty() ? kFirstCells : keys_.size();
    while (count < 2 * (used_count_ + waiting + reserved_ / 2) + 2) {
        count *= 2;
    }
    if (count != keys_.size()) {
        rehash(count);
    }
    chain_.reserve(values_.size() + reserved_);
    reserved_ = 0;
    for (size_t i = indexed_; i < values_.size(); ++i) {
        insert(i);
    }
}

void SnapTable::insert(size_t i) {
    if (keys_.size() < 2 * used_count_ + 2) {
        grow();
    }
    const int64_t k = floor_to_i64(values_[i] * kCellsPerUnit);
    const size_t slot = probe(k);
    if (used_[slot] == 0) {
        used_[slot] = 1;
        keys_[slot] = k;
        heads_[slot] = -1;
        ++used_count_;
    }
    chain_.push_back(heads_[slot]);
    heads_[slot] =
        i > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(i);
    indexed_ = i + 1;
}

void SnapTable::grow() {
    rehash(keys_.empty() ? kFirstCells : keys_.size() * 2);
}

void SnapTable::rehash(size_t count) {
    if (used_count_ == 0) {
        // Nothing to move: the cells are made in the room there is.
        keys_.assign(count, 0);
        heads_.assign(count, -1);
        used_.assign(count, 0);
        return;
    }
    // The cells move to the spare lists (the room of the last rehash) and
    // are put back into the room that those leave.
    std::vector<int64_t>& keys = spare_keys_;
    std::vector<int32_t>& heads = spare_heads_;
    std::vector<uint8_t>& used = spare_used_;
    keys.swap(keys_);
    heads.swap(heads_);
    used.swap(used_);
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
    index_recorded();
    return snap_indexed(y);
}

double SnapTable::snap_indexed(double y) {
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
        values_.push_back(y);
        insert(values_.size() - 1);
    }
    last_ = result;
    if (result == y) {
        // +0 wins over −0.
        return detail::total_less(result, y) ? y : result;
    }
    return result;
}

void SnapTable::snap_all(std::span<double> ys) {
    // A value snaps only onto a recorded one within kSnapDistance, so in the
    // list of the new values and the recorded ones, sorted, a gap of at
    // least that (as the subtraction rounds, which is monotone in both
    // values) parts values that never meet: the runs between such gaps can
    // be taken one at a time. A run of copies of one value is the common
    // case: each copy snaps onto that value, which is recorded unless it
    // was. A run of several values (or of +0 and −0) goes through snap,
    // its values in the order given: snap of one after the other meets the
    // same recorded values of the run in the same order, and the others
    // only fail its tests. Sorting costs about what one probe of the cells
    // per value did, and no cells are made for the values of a load that
    // never needs them.
    constexpr uint32_t kRecorded = std::numeric_limits<uint32_t>::max();
    if (ys.size() >= kRecorded) {
        for (double& y : ys) {
            y = snap(y);
        }
        return;
    }
    entries_.clear();
    entries_.reserve(ys.size() + values_.size());
    for (size_t i = 0; i < ys.size(); ++i) {
        entries_.push_back({ys[i], static_cast<uint32_t>(i)});
    }
    for (const double v : values_) {
        entries_.push_back({v, kRecorded});
    }
    if (!sort_by_value(entries_, entry_scratch_, bucket_counts_,
                       [](const Entry& e) { return e.y; })) {
        for (double& y : ys) {
            y = snap(y);
        }
        return;
    }
    const size_t m = entries_.size();
    for (size_t i = 0; i < m;) {
        size_t j = i + 1;
        while (j < m && entries_[j].y - entries_[j - 1].y < kSnapDistance) {
            ++j;
        }
        const double v = entries_[i].y;
        if (detail::total_order_key(v) == detail::total_order_key(entries_[j - 1].y)) {
            bool recorded = false;
            for (size_t k = i; k < j; ++k) {
                const uint32_t at = entries_[k].at;
                if (at == kRecorded) {
                    recorded = true;
                } else {
                    ys[at] = v;
                }
            }
            if (!recorded) {
                values_.push_back(v);
            }
        } else {
            const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(i);
            const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(j);
            std::sort(first, last, [](const Entry& a, const Entry& b) { return a.at < b.at; });
            index_recorded();
            for (auto e = first; e != last && e->at != kRecorded; ++e) {
                ys[e->at] = snap_indexed(e->y);
            }
        }
        i = j;
    }
}

uint32_t Engine::successor(uint32_t n) {
    const RingNode& r = node(n);
    return (r.flags & kArcSplit) != 0 || r.alt_next == kNil ? r.next : r.alt_next;
}

uint32_t Engine::predecessor(uint32_t n) {
    const RingNode& r = node(n);
    return (r.flags & kArcSplit) != 0 || r.alt_prev == kNil ? r.prev : r.alt_prev;
}

bool Engine::recycle() {
    // Every store whose room is kept (any other starts anew).
    const auto stores = [](Engine& e) {
        return std::tie(e.nodes_, e.local_maxima_, e.edges_, e.intersections_, e.sort_scratch_,
                        e.by_height_, e.bucket_counts_, e.height_order_, e.crossing_order_,
                        e.ending_, e.points_, e.rings_, e.horizontal_segments_, e.horizontal_joins_,
                        e.load_heights_, e.load_starts_, e.scanlines_, e.next_end_, e.popped_ends_,
                        e.x_stamp_, e.quiet_ends_, e.maxima_keys_, e.maxima_sorted_,
                        e.straight_points_, e.straight_starts_, e.ring_vertices_, e.ring_slots_);
    };
    const auto mine = stores(*this);
    size_t bytes = snap_.kept_bytes();
    std::apply([&](const auto&... s) { ((bytes += s.capacity() * sizeof(s[0])), ...); }, mine);
    for (const GatheredRing& g : clean_batch_) {
        bytes += g.room.capacity() * sizeof(Vec2);
    }
    bytes += merge_room_.kept_bytes();
    if (bytes > kRecycledEngineBytes) {
        return false;
    }
    // A new engine takes over the emptied stores: every other member is
    // as a new engine's, whatever this run left in it.
    Engine fresh;
    const auto theirs = stores(fresh);
    const auto hand_over = [&]<size_t... I>(std::index_sequence<I...>) {
        ((std::get<I>(mine).clear(), std::get<I>(mine).swap(std::get<I>(theirs))), ...);
    };
    hand_over(std::make_index_sequence<std::tuple_size_v<decltype(mine)>>{});
    for (size_t i = 0; i < kCleanBatch; ++i) {
        // A gathered ring's room is written before it is read.
        fresh.clean_batch_[i].room.swap(clean_batch_[i].room);
    }
    // (The merge sets what it reads in its room.)
    fresh.merge_room_ = std::move(merge_room_);
    snap_.clear();
    fresh.snap_ = std::move(snap_);
    *this = std::move(fresh);
    return true;
}

void Engine::add_paths(std::span<const Polygon> polygons, PathRole role) {
    // One ring node per vertex (arcs split at their extremes add a few):
    // room for them at once, rather than growing the list many times over
    // (and still geometrically when paths are added one at a time).
    size_t needed = nodes_.size();
    bool arcs = false;
    for (const Polygon& p : polygons) {
        needed += p.vertices().size();
        arcs = arcs || p.has_active_arcs();
    }
    if (needed > nodes_.capacity()) {
        nodes_.reserve(std::max(needed, 2 * nodes_.capacity()));
    }
    const size_t vertices = needed - nodes_.size();
    // Rings with arcs snap the heights of their arcs' extremes between
    // their vertices', and a short list after a long load would sort the
    // values recorded so far again: those snap one height at a time, the
    // others all at once (the same heights). Sorting a few dozen heights
    // costs less than making and probing the cells for them; only a load
    // of a handful goes one at a time.
    if (arcs || vertices < 16 || vertices < snap_.recorded()) {
        // At most one new height per vertex: the snap table sized for them
        // at once rather than doubled (and filled again) many times over.
        snap_.reserve(vertices);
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
        return;
    }
    // The heights of the rings that load (finite, of two vertices or more),
    // one after the other; a refused ring's start is kNil.
    load_heights_.clear();
    load_heights_.reserve(vertices);
    load_starts_.clear();
    for (const Polygon& p : polygons) {
        const size_t ring = rings_loaded_++;
        const auto& v = p.vertices();
        const size_t start = load_heights_.size();
        // Finite unless a product with 0 is NaN.
        double probe = 0.0;
        for (const Vec2 q : v) {
            probe += 0 * q.x + 0 * q.y;
            load_heights_.push_back(q.y);
        }
        if (std::isnan(probe) || p.has_flattened_arcs()) {
            if (auto refused = detail::check_finite(p, ring)) {
                if (!error_) {
                    error_ = std::move(refused);
                }
                load_heights_.resize(start);
                load_starts_.push_back(kNil);
                continue;
            }
        }
        if (v.size() < 2) {
            load_heights_.resize(start);
        }
        load_starts_.push_back(static_cast<uint32_t>(start));
    }
    snap_.reserve(load_heights_.size());
    snap_.snap_all(load_heights_);
    for (size_t r = 0; r < polygons.size(); ++r) {
        if (load_starts_[r] != kNil) {
            add_polygon(polygons[r], role, load_heights_.data() + load_starts_[r]);
        }
    }
}

void Engine::add_polygon(const Polygon& polygon, PathRole role, const double* heights) {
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

    const auto snapped = [&](size_t i) {
        return heights != nullptr ? Vec2{v[i].x, heights[i]} : snap_y(v[i].x, v[i].y);
    };
    const uint32_t first = append(snapped(0));
    uint32_t last = first;
    for (size_t i = 1; i < n; ++i) {
        const Vec2 p = snapped(i);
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
