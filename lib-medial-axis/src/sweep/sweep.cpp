#include "sweep/sweep.hpp"

#include <algorithm>
#include <cmath>

namespace lib_medial_axis {
namespace {

using Error = MedialAxisError;
using Kind = MedialAxisError::Kind;

std::unexpected<Error> fail(Kind kind) {
    return std::unexpected(Error::of(kind));
}

bool end_point_after(const EndPoint& a, const EndPoint& b) {
    // std heap functions keep the largest on top: invert for a min-heap.
    if (a.x != b.x) {
        return a.x > b.x;
    }
    return a.y > b.y;
}

class Sweeper {
  public:
    Sweeper(SweepState& state, VoronoiDiagram& diagram) : s_(state), d_(diagram) {}

    std::expected<void, Error> run();

  private:
    // The new arc's nodes go where the search for the site found the beach
    // line: before node `at` (kNone: at the end).
    std::expected<uint32_t, Error> insert_new_arc(const Site& a1, const Site& a2, Site e,
                                                  uint32_t at);
    std::expected<void, Error> site_event();
    std::expected<void, Error> circle_event();
    std::expected<void, Error> initialise();
    void clear_event(uint32_t node) {
        BeachNode& n = s_.beach.nodes[node];
        if (n.circle_event != kNoEvent) {
            if (n.circle_event < s_.active.size()) {
                s_.active[n.circle_event] = 0;
            }
            n.circle_event = kNoEvent;
        }
    }

    SweepState& s_;
    VoronoiDiagram& d_;
};

std::expected<uint32_t, Error> Sweeper::insert_new_arc(const Site& a1, const Site& a2, Site e,
                                                       uint32_t at) {
    if (d_.cells.empty()) {
        d_.add_cell(a2);
    }
    d_.add_cell(e);
    if (a2.sorted_index >= d_.cells.size() || e.sorted_index >= d_.cells.size()) {
        return fail(Kind::MissingCell);
    }
    auto pair = d_.insert_new_edge(a2, e);
    if (!pair) {
        return std::unexpected(pair.error());
    }
    const auto [h1, h2] = *pair;
    const bool segment = e.is_segment();
    // Each node lies just below the one inserted before it.
    uint32_t above = s_.beach.insert_before(segment ? e.inverted() : e, a2, h2, at);
    if (segment) {
        above = s_.beach.insert_before(e, e.inverted(), kNone, above);
        s_.end_points.push_back({e.x1, e.y1, above});
        std::push_heap(s_.end_points.begin(), s_.end_points.end(), end_point_after);
    }
    return s_.beach.insert_before(a1, e, h1, above);
}

std::expected<void, Error> Sweeper::initialise() {
    const std::vector<Site>& sites = s_.sites;
    if (sites.empty()) {
        return {};
    }
    if (sites.size() == 1) {
        d_.add_cell(sites[0]);
        s_.next_site = 1;
        return {};
    }
    const double first_x = sites[0].x0;
    size_t k = 0;
    while (k < sites.size()) {
        const Site& s = sites[k];
        if (!(std::fabs(s.x0 - first_x) < relative_tolerance(s.x0, first_x, 1e-10)) ||
            !is_vertical(s, 1e-10)) {
            break;
        }
        ++k;
    }
    if (k <= 1) {
        auto n = insert_new_arc(sites[0], sites[0], sites[1], kNone);
        if (!n) {
            return std::unexpected(n.error());
        }
        s_.next_site = 2;
        return {};
    }
    // A column of vertical sites: parallel bisectors instead of one arc.
    for (size_t i = 1; i < k; ++i) {
        if (d_.cells.empty()) {
            d_.add_cell(sites[i - 1]);
        }
        d_.add_cell(sites[i]);
        if (sites[i - 1].sorted_index >= d_.cells.size() ||
            sites[i].sorted_index >= d_.cells.size()) {
            return fail(Kind::MissingCell);
        }
        auto pair = d_.insert_new_edge(sites[i - 1], sites[i]);
        if (!pair) {
            return std::unexpected(pair.error());
        }
        s_.beach.insert(sites[i - 1], sites[i], pair->first);
    }
    s_.next_site = k;
    return {};
}

std::expected<void, Error> Sweeper::site_event() {
    const std::vector<Site>& sites = s_.sites;
    const size_t first = s_.next_site;
    const Site& s = sites[first];
    size_t last = first + 1;
    if (s.is_point()) {
        while (!s_.end_points.empty() &&
               same_point(s_.end_points.front().x, s_.end_points.front().y, s.x0, s.y0)) {
            const uint32_t node = s_.end_points.front().node;
            std::pop_heap(s_.end_points.begin(), s_.end_points.end(), end_point_after);
            s_.end_points.pop_back();
            if (!s_.beach.valid(node)) {
                return fail(Kind::StaleNode);
            }
            s_.beach.remove(node);
        }
    } else {
        while (last < sites.size() && sites[last].is_segment() &&
               same_point(sites[last].x0, sites[last].y0, s.x0, s.y0)) {
            ++last;
        }
    }
    s_.next_site = last;

    uint32_t right = s_.beach.find_position(s, s);
    for (size_t i = first; i < last; ++i) {
        Site e = sites[i];
        if (right == kNone) {
            const uint32_t t = s_.beach.tail;
            if (t == kNone) {
                return fail(Kind::EmptyBeachLine);
            }
            if (!s_.beach.valid(t)) {
                return fail(Kind::StaleNode);
            }
            const Site tl = s_.beach.nodes[t].left;
            const Site tr = s_.beach.nodes[t].right;
            auto n = insert_new_arc(tr, tr, e, kNone);
            if (!n) {
                return std::unexpected(n.error());
            }
            if (auto r = activate_circle_event(s_, tl, tr, e, *n); !r) {
                return r;
            }
            right = *n;
        } else if (right == s_.beach.head) {
            if (!s_.beach.valid(right)) {
                return fail(Kind::StaleNode);
            }
            const Site rl = s_.beach.nodes[right].left;
            const Site rr = s_.beach.nodes[right].right;
            auto n = insert_new_arc(rl, rl, e, right);
            if (!n) {
                return std::unexpected(n.error());
            }
            if (e.is_segment()) {
                e.invert();
            }
            if (auto r = activate_circle_event(s_, e, rl, rr, right); !r) {
                return r;
            }
            right = *n;
        } else {
            if (!s_.beach.valid(right)) {
                return fail(Kind::StaleNode);
            }
            clear_event(right);
            const uint32_t l = s_.beach.nodes[right].prev;
            if (l == kNone) {
                return fail(Kind::EmptyBeachLine);
            }
            if (!s_.beach.valid(l)) {
                return fail(Kind::StaleNode);
            }
            const Site ll = s_.beach.nodes[l].left;
            const Site lr = s_.beach.nodes[l].right;
            const Site rl = s_.beach.nodes[right].left;
            const Site rr = s_.beach.nodes[right].right;
            auto n = insert_new_arc(lr, rl, e, right);
            if (!n) {
                return std::unexpected(n.error());
            }
            if (auto r = activate_circle_event(s_, ll, lr, e, *n); !r) {
                return r;
            }
            if (e.is_segment()) {
                e.invert();
            }
            if (auto r = activate_circle_event(s_, e, rl, rr, right); !r) {
                return r;
            }
            right = *n;
        }
    }
    return {};
}

std::expected<void, Error> Sweeper::circle_event() {
    const CircleQueueEntry top = s_.circles.pop();
    if (top.node >= s_.beach.nodes.size() || s_.beach.nodes[top.node].removed) {
        return fail(Kind::StaleNode);
    }
    const auto node = static_cast<uint32_t>(top.node);
    if (top.id < s_.active.size()) {
        s_.active[top.id] = 0;
    }
    const uint32_t prev = s_.beach.nodes[node].prev;
    if (prev == kNone) {
        return {};
    }
    if (!s_.beach.valid(prev)) {
        return fail(Kind::StaleNode);
    }
    if (s_.beach.nodes[prev].edge == kNone) {
        return {};
    }
    const Site site1 = s_.beach.nodes[prev].left;
    Site site3 = s_.beach.nodes[node].right;
    if (site1.is_point() && site3.is_segment() &&
        same_point(site3.x1, site3.y1, site1.x0, site1.y0)) {
        site3.invert();
    }
    if (s_.beach.nodes[node].edge == kNone) {
        return fail(Kind::MissingEdge);
    }
    clear_event(prev);
    s_.beach.nodes[prev].right = site3;
    auto pair = d_.insert_new_edge_at_vertex(site1, site3, top.x, top.y, s_.beach.nodes[prev].edge,
                                             s_.beach.nodes[node].edge);
    if (!pair) {
        return std::unexpected(pair.error());
    }
    s_.beach.nodes[prev].edge = pair->first;
    const uint32_t next = s_.beach.nodes[node].next;
    s_.beach.remove(node);

    const uint32_t prev_prev = s_.beach.nodes[prev].prev;
    if (prev_prev != kNone && prev != s_.beach.head) {
        if (!s_.beach.valid(prev_prev)) {
            return fail(Kind::StaleNode);
        }
        const Site left = s_.beach.nodes[prev_prev].left;
        if (auto r = activate_circle_event(s_, left, site1, site3, prev); !r) {
            return r;
        }
    }
    if (next != kNone) {
        if (!s_.beach.valid(next)) {
            return fail(Kind::StaleNode);
        }
        clear_event(next);
        const Site right = s_.beach.nodes[next].right;
        if (auto r = activate_circle_event(s_, site1, site3, right, next); !r) {
            return r;
        }
    }
    return {};
}

std::expected<void, Error> Sweeper::run() {
    if (auto r = initialise(); !r) {
        return r;
    }
    const std::vector<Site>& sites = s_.sites;
    if (sites.size() <= 1) {
        return {};
    }
    auto drop_inactive = [&] {
        while (!s_.circles.empty()) {
            const uint64_t id = s_.circles.top().id;
            if (id < s_.active.size() && s_.active[id] != 0) {
                break;
            }
            s_.circles.pop();
        }
    };
    while (s_.next_site < sites.size() || !s_.circles.empty()) {
        bool take_site = false;
        if (s_.next_site < sites.size()) {
            if (s_.circles.empty()) {
                take_site = true;
            } else {
                const double x0 = sites[s_.next_site].x0;
                const double lower_x = s_.circles.top().lower_x;
                take_site = lower_x - x0 > relative_tolerance(x0, lower_x, 1e-12);
            }
        }
        auto r = take_site ? site_event() : circle_event();
        if (!r) {
            return r;
        }
        drop_inactive();
    }
    s_.beach.clear();
    return {};
}

}  // namespace

std::expected<void, MedialAxisError> sweep(std::vector<Site> sites, CircleMode mode,
                                           VoronoiDiagram& diagram, uint64_t& exact_fallbacks,
                                           SweepChecks* checks) {
    SweepState state;
    state.sites = std::move(sites);
    state.mode = mode;
    // Each point site adds two beach-line nodes, each segment site three.
    size_t nodes = 0;
    for (const Site& s : state.sites) {
        nodes += s.is_segment() ? 3 : 2;
    }
    state.beach.reserve(nodes);
    diagram.reserve_for_sites(state.sites.size());
    if (checks != nullptr && checks->verify_searches) {
        state.beach.verify_search = true;
        diagram.verify_vertex_search = true;
    }
    auto r = Sweeper(state, diagram).run();
    exact_fallbacks = state.exact_fallbacks;
    if (checks != nullptr) {
        checks->mismatch = state.beach.search_mismatch || diagram.vertex_search_mismatch;
    }
    return r;
}

}  // namespace lib_medial_axis
