#pragma once
// The beach line of the sweep: bisectors of neighbouring sites in order from
// bottom to top, as a doubly linked list of nodes that keep their indices
// for the whole sweep, and the order of their keys.

#include <cstdint>
#include <vector>

#include "site.hpp"
#include "voronoi_diagram.hpp"

namespace lib_medial_axis {

inline constexpr uint64_t kNoEvent = UINT64_MAX;

enum class Orientation : uint8_t { Right, Collinear, Left };

// The turn p1 -> p2 -> p3 with the tolerance max(1e-30, 1e-14 M^2).
Orientation orientation(double x1, double y1, double x2, double y2, double x3, double y3);
// The turn of the free vectors (a, b) and (c, d): a d - b c.
Orientation orientation_of_vectors(double a, double b, double c, double d);

struct BeachNode {
    uint32_t edge = kNone;
    uint64_t circle_event = kNoEvent;
    uint32_t prev = kNone;
    uint32_t next = kNone;
    Site left;
    Site right;
    bool removed = false;
};

// Whether key (left1, right1) lies below key (left2, right2).
bool beach_line_key_less(const Site& left1, const Site& right1, const Site& left2,
                         const Site& right2);
// Whether the horizontal line through (px, py) meets the right site's arc
// before the left site's.
bool distance_predicate(const Site& left, const Site& right, double px, double py);

// The list, with a skip index over it: searches that walk the list from the
// head for the first node failing a test take logarithmic time, and give the
// same node as the walk wherever the test holds for a prefix of the list.
class BeachLine {
  public:
    BeachLine() {
        for (uint32_t& t : top_head_) {
            t = kNone;
        }
    }

    std::vector<BeachNode> nodes;
    uint32_t head = kNone;
    uint32_t tail = kNone;
    size_t live = 0;

    // The first node, from the head, for which beach_line_key_less(node key,
    // (left, right)) does not hold; kNone past the tail.
    uint32_t find_position(const Site& left, const Site& right);
    // Inserts a node before the first node whose key lies above the new key
    // (at the end when none does) and returns its index.
    uint32_t insert(const Site& left, const Site& right, uint32_t edge);
    // The same node, where the caller expects it before `hint` (kNone: at
    // the end): two comparisons confirm the place instead of a search, which
    // runs only when they do not.
    uint32_t insert_before(const Site& left, const Site& right, uint32_t edge, uint32_t hint);
    void remove(uint32_t node);
    // Room for `count` nodes and their index links at once, so that the
    // stores are not copied as they grow through a sweep.
    void reserve(size_t count);
    // Marks every live node removed and empties the line.
    void clear();

    bool valid(uint32_t node) const noexcept { return node < nodes.size() && !nodes[node].removed; }

    // Checks every indexed search against a walk from the head (tests).
    bool verify_search = false;
    bool search_mismatch = false;

  private:
    static constexpr int kMaxLevel = 20;

    template <typename Pred>
    uint32_t search(Pred pred, uint32_t* update);
    template <typename Pred>
    uint32_t walk(Pred pred) const;
    // The update list of a search that stops before `before`, whose
    // predecessor in the list is `prev`, from the links alone.
    void predecessors(uint32_t prev, uint32_t* update) const;
    uint32_t link(const Site& left, const Site& right, uint32_t edge, uint32_t before,
                  const uint32_t* update);

    uint32_t up_next(uint32_t node, int level) const {
        return links_[base_[node] + 2 * (level - 1)];
    }
    uint32_t up_prev(uint32_t node, int level) const {
        return links_[base_[node] + 2 * (level - 1) + 1];
    }
    uint32_t& up_next_ref(uint32_t node, int level) {
        return links_[base_[node] + 2 * (level - 1)];
    }
    uint32_t& up_prev_ref(uint32_t node, int level) {
        return links_[base_[node] + 2 * (level - 1) + 1];
    }
    uint32_t next_at(uint32_t node, int level) const {
        if (node == kNone) {
            return level == 0 ? head : top_head_[level];
        }
        return level == 0 ? nodes[node].next : up_next(node, level);
    }

    uint32_t random_height();

    std::vector<uint8_t> height_;
    std::vector<uint32_t> base_;
    std::vector<uint32_t> links_;
    uint32_t top_head_[kMaxLevel] = {};
    int levels_ = 1;
    uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace lib_medial_axis
