// Beach-line order and the indexed beach line.

#include "beach_line.hpp"

#include <cmath>

namespace lib_medial_axis {
namespace {

// Starts from zero, so it suits magnitudes: the callers pass absolute values. A NaN fails the
// comparison and is skipped.
double max4(double a, double b, double c, double d) {
    double m = 0.0;
    for (double v : {a, b, c, d}) {
        if (m < v) {
            m = v;
        }
    }
    return m;
}

// `m` is the largest component of the two vectors, so m * m has the scale of their cross product.
// For (1, 0) and (1, 1e-15) the cross product 1e-15 is below 1e-14 and counts as collinear.
// Coincident points give 0 <= 0, collinear too.
Orientation classify(double cross, double m) {
    // Relative only: a turn decides alike at every scale.
    if (std::fabs(cross) <= 1e-14 * (m * m)) {
        return Orientation::Collinear;
    }
    return cross < 0 ? Orientation::Right : Orientation::Left;
}

bool relative_equal(double a, double b) {
    return std::fabs(a - b) <= relative_tolerance(a, b, 1e-12);
}

bool vertical_segment(const Site& s) {
    return s.is_segment() && is_vertical(s, 1e-12);
}

// Distance along the sweep axis from p to the arc of a point site.
double point_distance(double sx, double sy, double px, double py) {
    // Sites behind the sweep line give negative values, and the larger one is nearer to it. Site
    // (0, 0) seen from p = (2, 0) gives 4 / -4 = -1: the arc crosses that height at x = 1, half
    // way between them.
    const double dx = sx - px;
    const double dy = sy - py;
    return (dx * dx + dy * dy) / (2.0 * dx);
}

// The signed distance along the sweep axis to a segment site's arc.
double segdist(const Site& g, double px, double py) {
    // The arc of a vertical segment is half way between it and the sweep line at every height, so
    // py plays no part.
    if (is_vertical(g, 1e-12)) {
        return (g.x0 - px) * 0.5;
    }
    const double a = g.x1 - g.x0;
    const double b = g.y1 - g.y0;
    double k = std::sqrt(a * a + b * b);
    // Both branches compute the same factor, since (k - b)(k + b) = a * a. The sign of b picks the
    // form that adds two positive numbers instead of cancelling them: a = 3, b = -4 gives (5 + 4)
    // / 9 = 1, and b = 4 gives 1 / (4 + 5) = 1/9.
    if (b < 0) {
        k = (k - b) / (a * a);
    } else {
        k = 1.0 / (b + k);
    }
    return k * (a * (py - g.y0) - b * (px - g.x0));
}

// Compares the arc of point site s with that of segment g; `reverse` means that the point is the
// right-hand site of the pair, so the answer flips. Cheap sign tests come first, and the distances
// are computed when those leave the order open.
bool point_segment_predicate(const Site& s, const Site& g, double px, double py, bool reverse) {
    if (orientation(g.x0, g.y0, g.x1, g.y1, px, py) != Orientation::Right) {
        return !g.is_inverse();
    }
    // For a vertical segment the height of p against the point site can settle the order alone:
    // below it with the point on the left, or above it with the point on the right.
    if (is_vertical(g, 1e-12)) {
        if (py < s.y0 && !reverse) {
            return false;
        }
        if (py > s.y0 && reverse) {
            return true;
        }
    } else {
        const double a = g.x1 - g.x0;
        const double b = g.y1 - g.y0;
        const double dx = px - s.x0;
        const double dy = py - s.y0;
        if (orientation_of_vectors(a, b, dx, dy) == Orientation::Left) {
            if (!g.is_inverse()) {
                if (reverse) {
                    return true;
                }
            } else if (!reverse) {
                return false;
            }
        } else {
            // Compares two products without a root or a division. A difference within the
            // tolerance is not trusted and falls through to the distances.
            const double l = a * (dy + dx) * (dy - dx);
            const double r = 2.0 * b * dx * dy;
            if ((l > r) != reverse && !relative_equal(l, r)) {
                return reverse;
            }
        }
    }
    const double d1 = point_distance(s.x0, s.y0, px, py);
    const double d2 = segdist(g, px, py);
    return reverse != (d1 < d2);
}

struct ComparisonY {
    double y;
    int direction;
};

// Gives the height at which a node is compared, taken from whichever of its sites comes later in
// sorted order, and a direction that breaks ties. At equal height a node with the later site on
// its right (-1) sorts before one with it on its left (1); a site paired with itself (0) lies
// between.
ComparisonY comparison_y(const Site& left, const Site& right, bool is_new) {
    if (left.sorted_index == right.sorted_index) {
        return {left.y0, 0};
    }
    if (left.sorted_index > right.sorted_index) {
        if (!is_new && vertical_segment(left)) {
            return {left.y0, 1};
        }
        return {left.y1, 1};
    }
    return {right.y0, -1};
}

}  // namespace

// Turn taken from point 1 through 2 to 3. For (0, 0), (1, 0), (1, 1) the cross product is (-1)(-1)
// - 0 * 0 = 1, a left turn.
Orientation orientation(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double dx1 = x1 - x2;
    const double dy1 = y1 - y2;
    const double dx2 = x2 - x3;
    const double dy2 = y2 - y3;
    const double cross = dx1 * dy2 - dy1 * dx2;
    return classify(cross, max4(std::fabs(dx1), std::fabs(dy1), std::fabs(dx2), std::fabs(dy2)));
}

Orientation orientation_of_vectors(double a, double b, double c, double d) {
    return classify(a * d - b * c, max4(std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)));
}

// True when the break between the left and right arcs lies below (px, py), which puts the node
// before that point. With two point sites at the same x and heights 0 and 4, the break is at 2, so
// py = 3 gives 0 + 4 < 6, true.
bool distance_predicate(const Site& left, const Site& right, double px, double py) {
    const bool left_point = left.is_point();
    const bool right_point = right.is_point();
    if (left_point && right_point) {
        // The point site further right has the narrower arc around its own height. A p on the
        // outer side of that height needs no distances.
        if (left.x0 > right.x0) {
            if (py <= left.y0) {
                return false;
            }
        } else if (left.x0 < right.x0) {
            if (py >= right.y0) {
                return true;
            }
        } else {
            return left.y0 + right.y0 < 2.0 * py;
        }
        return point_distance(left.x0, left.y0, px, py) <
               point_distance(right.x0, right.y0, px, py);
    }
    if (left_point) {
        return point_segment_predicate(left, right, px, py, false);
    }
    if (right_point) {
        return point_segment_predicate(right, left, px, py, true);
    }
    // A segment paired with itself has the segment's own line as its break, so the side of the
    // line decides; a collinear p gives false.
    if (left.sorted_index == right.sorted_index) {
        return orientation(left.x0, left.y0, left.x1, left.y1, px, py) == Orientation::Left;
    }
    return segdist(left, px, py) < segdist(right, px, py);
}

// Orders two nodes through the later site of each, represented by its lexicographically smaller
// end. When those ends differ in x, the break of the node with the smaller x is tested against the
// other end; the second case is the mirrored question, hence the negation. Ends at about the same
// x are compared by height.
bool beach_line_key_less(const Site& left1, const Site& right1, const Site& left2,
                         const Site& right2) {
    const Site& s1 = left1.sorted_index > right1.sorted_index ? left1 : right1;
    const Site& s2 = left2.sorted_index > right2.sorted_index ? left2 : right2;
    auto point_of = [](const Site& s, double& x, double& y) {
        if (s.x0 < s.x1 || (s.x0 == s.x1 && s.y0 <= s.y1)) {
            x = s.x0;
            y = s.y0;
        } else {
            x = s.x1;
            y = s.y1;
        }
    };
    double q1x = 0, q1y = 0, q2x = 0, q2y = 0;
    point_of(s1, q1x, q1y);
    point_of(s2, q2x, q2y);
    if (!relative_equal(q1x, q2x)) {
        if (q1x < q2x) {
            return distance_predicate(left1, right1, q2x, q2y);
        }
        return !distance_predicate(left2, right2, q1x, q1y);
    }
    // Both nodes have the same later site, so the direction separates its two sides when the
    // heights agree.
    if (s1.sorted_index == s2.sorted_index) {
        const ComparisonY y1 = comparison_y(left1, right1, true);
        const ComparisonY y2 = comparison_y(left2, right2, true);
        if (!relative_equal(y1.y, y2.y)) {
            return y1.y < y2.y;
        }
        return y1.direction < y2.direction;
    }
    if (s1.sorted_index < s2.sorted_index) {
        const ComparisonY y1 = comparison_y(left1, right1, false);
        const ComparisonY y2 = comparison_y(left2, right2, true);
        if (!relative_equal(y1.y, y2.y)) {
            return y1.y < y2.y;
        }
        // Tie between an older node and a newer one: an older segment sorts after, an older point
        // goes by its direction. The last return of this function mirrors this rule, so swapping
        // the two nodes swaps the answer.
        return s1.is_segment() ? false : y1.direction < 0;
    }
    const ComparisonY y1 = comparison_y(left1, right1, true);
    const ComparisonY y2 = comparison_y(left2, right2, false);
    if (!relative_equal(y1.y, y2.y)) {
        return y1.y < y2.y;
    }
    return s2.is_segment() ? true : y2.direction > 0;
}

// --- the indexed list -------------------------------------------------------

uint32_t BeachLine::random_height() {
    // xorshift: the heights only shape the index, never a result.
    uint32_t h = 1;
    // A further level needs both low bits to be zero, one chance in four, so about 3/4 of the
    // nodes have height 1 and 3/16 height 2. The state must not be zero: xorshift would stay there
    // and give every node the full height.
    for (;;) {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 7;
        rng_ ^= rng_ << 17;
        if ((rng_ & 3) != 0 || h >= kMaxLevel) {
            break;
        }
        ++h;
    }
    return h;
}

// Finds the first node that fails `pred`, or kNone when none does. `pred` must hold for a leading
// run of the list and fail from there on, because the upper levels skip nodes untested. When
// given, `update` receives the last passing node on each level, with kNone standing for the place
// before the head.
template <typename Pred>
uint32_t BeachLine::search(Pred pred, uint32_t* update) {
    uint32_t cur = kNone;  // before the head
    for (int level = kMaxLevel - 1; level >= 0; --level) {
        if (level < levels_) {
            for (;;) {
                const uint32_t nxt = next_at(cur, level);
                if (nxt == kNone || !pred(nxt)) {
                    break;
                }
                cur = nxt;
            }
        }
        if (update != nullptr) {
            update[level] = cur;
        }
    }
    return cur == kNone ? head : nodes[cur].next;
}

// Linear counterpart of the search, used to check its answer when verify_search is set.
template <typename Pred>
uint32_t BeachLine::walk(Pred pred) const {
    uint32_t n = head;
    while (n != kNone && pred(n)) {
        n = nodes[n].next;
    }
    return n;
}

// Returns the first node not less than the key, or kNone past the end. Among keys 1, 2, 2, 3 a
// search for 2 stops at the first 2.
uint32_t BeachLine::find_position(const Site& left, const Site& right) {
    auto pred = [&](uint32_t n) {
        return beach_line_key_less(nodes[n].left, nodes[n].right, left, right);
    };
    const uint32_t found = search(pred, nullptr);
    if (verify_search && found != walk(pred)) {
        search_mismatch = true;
    }
    return found;
}

uint32_t BeachLine::insert(const Site& left, const Site& right, uint32_t edge) {
    // The comparison is turned round, so equal keys are passed and the new node goes after them: a
    // new 2 among 1, 2, 2, 3 lands before the 3.
    auto pred = [&](uint32_t n) {
        return !beach_line_key_less(left, right, nodes[n].left, nodes[n].right);
    };
    uint32_t update[kMaxLevel];
    const uint32_t before = search(pred, update);
    if (verify_search && before != walk(pred)) {
        search_mismatch = true;
    }
    return link(left, right, edge, before, update);
}

// Fills the same array as the search but without comparing keys, by climbing from `prev`. The node
// found on one level is the starting point for the next, and once the walk runs off the front the
// remaining levels get kNone.
void BeachLine::predecessors(uint32_t prev, uint32_t* update) const {
    uint32_t cur = prev;
    for (int level = 0; level < kMaxLevel; ++level) {
        if (level >= levels_) {
            update[level] = kNone;
            continue;
        }
        // The nearest node at or before `cur` that reaches this level; every
        // node on the level below is linked there, so the walk goes back on
        // that level.
        while (level > 0 && cur != kNone && height_[cur] <= level) {
            cur = level == 1 ? nodes[cur].prev : up_prev(cur, level - 1);
        }
        update[level] = cur;
    }
}

// Inserts before `hint`, with kNone meaning at the end, after testing just the two neighbours. A
// hint that is no longer valid or is in the wrong place costs a full search but does not misplace
// the node.
uint32_t BeachLine::insert_before(const Site& left, const Site& right, uint32_t edge,
                                  uint32_t hint) {
    auto pred = [&](uint32_t n) {
        return !beach_line_key_less(left, right, nodes[n].left, nodes[n].right);
    };
    if (hint != kNone && !valid(hint)) {
        return insert(left, right, edge);
    }
    const uint32_t prev = hint == kNone ? tail : nodes[hint].prev;
    // The walk's answer is the first node failing the test, which is `hint`
    // when the test fails there and holds just before it.
    if ((hint != kNone && pred(hint)) || (prev != kNone && !pred(prev))) {
        return insert(left, right, edge);
    }
    if (verify_search && hint != walk(pred)) {
        search_mismatch = true;
    }
    uint32_t update[kMaxLevel];
    predecessors(prev, update);
    return link(left, right, edge, hint, update);
}

uint32_t BeachLine::link(const Site& left, const Site& right, uint32_t edge, uint32_t before,
                         const uint32_t* update) {
    // The new index addresses `nodes`, `height_` and `base_` alike, so the three must grow
    // together. The push may move the nodes in memory: indices stay good, references into `nodes`
    // do not.
    const auto x = static_cast<uint32_t>(nodes.size());
    BeachNode node;
    node.edge = edge;
    node.left = left;
    node.right = right;
    nodes.push_back(node);
    const uint32_t h = random_height();
    height_.push_back(static_cast<uint8_t>(h));
    base_.push_back(static_cast<uint32_t>(links_.size()));
    // A pair of links for each level above the first, starting at base_[x]: height 3 takes four
    // entries, height 1 none.
    for (uint32_t l = 1; l < h; ++l) {
        links_.push_back(kNone);
        links_.push_back(kNone);
    }
    // Levels that were unused until now have kNone in `update`, so the node becomes their first.
    if (static_cast<int>(h) > levels_) {
        levels_ = static_cast<int>(h);
    }

    // Level 0: the beach line itself.
    const uint32_t p = update[0];
    nodes[x].prev = p;
    nodes[x].next = before;
    if (p == kNone) {
        head = x;
    } else {
        nodes[p].next = x;
    }
    if (before == kNone) {
        tail = x;
    } else {
        nodes[before].prev = x;
    }
    for (int level = 1; level < static_cast<int>(h); ++level) {
        const uint32_t q = update[level];
        // Read before the links of q or the level's head are overwritten, as the rest of the chain
        // is reached through them.
        const uint32_t after = q == kNone ? top_head_[level] : up_next(q, level);
        up_prev_ref(x, level) = q;
        up_next_ref(x, level) = after;
        if (q == kNone) {
            top_head_[level] = x;
        } else {
            up_next_ref(q, level) = x;
        }
        if (after != kNone) {
            up_prev_ref(after, level) = x;
        }
    }
    ++live;
    return x;
}

// For 1000 nodes about 667 links are expected and 750 reserved; a taller run of heights just makes
// the vector grow.
void BeachLine::reserve(size_t count) {
    nodes.reserve(count);
    height_.reserve(count);
    base_.reserve(count);
    // A node's height is one more than a geometric count with ratio 1/4:
    // a third of a level above the first on average, two links each.
    links_.reserve(count - count / 4);
}

// Unlinks the node but keeps its slot, so other indices do not shift. `x` must still be linked: on
// a removed node both neighbours are kNone, which would wipe head and tail and count `live` down
// twice.
void BeachLine::remove(uint32_t x) {
    BeachNode& n = nodes[x];
    if (n.prev == kNone) {
        head = n.next;
    } else {
        nodes[n.prev].next = n.next;
    }
    if (n.next == kNone) {
        tail = n.prev;
    } else {
        nodes[n.next].prev = n.prev;
    }
    // Heights include the level of the list itself, so a node of height 1 skips this loop.
    for (int level = 1; level < height_[x]; ++level) {
        const uint32_t p = up_prev(x, level);
        const uint32_t q = up_next(x, level);
        if (p == kNone) {
            top_head_[level] = q;
        } else {
            up_next_ref(p, level) = q;
        }
        if (q != kNone) {
            up_prev_ref(q, level) = p;
        }
        up_prev_ref(x, level) = kNone;
        up_next_ref(x, level) = kNone;
    }
    n.prev = kNone;
    n.next = kNone;
    n.removed = true;
    --live;
}

void BeachLine::clear() {
    for (uint32_t n = head; n != kNone;) {
        // Saved first, because the link is wiped below and the loop would end after one node.
        const uint32_t next = nodes[n].next;
        nodes[n].removed = true;
        nodes[n].prev = kNone;
        nodes[n].next = kNone;
        n = next;
    }
    head = kNone;
    tail = kNone;
    live = 0;
}

}  // namespace lib_medial_axis
