#include "rid_uri/loader/dxf_load.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/loader/dxf_document.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/path/convert.hpp"
#include "rid_uri/path/move_to_origin.hpp"

namespace rid_uri::loader {
namespace {

struct End {
    double x;
    double y;
};

// What the chaining joins: a loose line (no path) or an open path of the
// importer, by its two ends.
struct Piece {
    End a;
    End b;
    const lib_polygon::FittedPath* path = nullptr;
    const std::string* layer = nullptr;
};

// A piece as the chain runs through it: forwards, or backwards from its end.
struct Run {
    End start;
    End end;
    std::size_t piece;
    bool reversed;
};

Run forwards(const Piece& p, std::size_t index) {
    return {p.a, p.b, index, false};
}

Run backwards(const Piece& p, std::size_t index) {
    return {p.b, p.a, index, true};
}

bool meet(End p, End q) {
    return std::hypot(p.x - q.x, p.y - q.y) <= kDxfChainTolerance;
}

// A closed chain of straight edges whose area is below this times the
// square of its length encloses nothing: it stays open.
constexpr double kDegenerateAreaRatio = 1e-9;

// Cells four times the tolerance wide. An end is looked for in its own cell
// and, when it lies in the outer three eighths of it along an axis, in the
// neighbour on that side: an end within the tolerance lies no farther than a
// quarter of a cell away, so an eighth is left for the rounding of the
// division. Clamped so that a neighbour's index never overflows.
using Cell = std::pair<int64_t, int64_t>;
constexpr int64_t kCellLimit = int64_t{1} << 62;
constexpr double kCellWidth = 4.0 * kDxfChainTolerance;

int64_t cell_index(double v) {
    return std::clamp(lib_base::saturating_cast<int64_t>(std::floor(v / kCellWidth)), -kCellLimit,
                      kCellLimit);
}

Cell cell_of(End p) {
    return {cell_index(p.x), cell_index(p.y)};
}

// The cells along one axis where ends within the tolerance of `v` may lie:
// its own, and one neighbour when `v` is near that side. Returns how many.
int cells_near(double v, int64_t (&out)[2]) {
    const int64_t own = cell_index(v);
    out[0] = own;
    const double within = v / kCellWidth - std::floor(v / kCellWidth);
    if (within < 0.375) {
        out[1] = own - 1;
        return 2;
    }
    if (within > 0.625) {
        out[1] = own + 1;
        return 2;
    }
    return 1;
}

struct CellHash {
    std::size_t operator()(const Cell& c) const noexcept {
        return std::hash<int64_t>{}(c.first) * 0x9e3779b97f4a7c15ULL ^
               std::hash<int64_t>{}(c.second);
    }
};

// What a document that draws no path holds, for the refusal: its entity
// kinds with their counts, in name order.
std::string holdings(const DxfDocument& document) {
    if (document.entities.empty()) {
        return "no entities";
    }
    std::map<std::string_view, std::size_t> counts;
    for (const DxfEntity& e : document.entities) {
        ++counts[e.name];
    }
    std::string text;
    std::size_t i = 0;
    for (const auto& [kind, count] : counts) {
        if (i > 0) {
            text += i + 1 == counts.size() ? " and " : ", ";
        }
        text += std::to_string(count) + " " + std::string(kind.empty() ? "unnamed" : kind);
        ++i;
    }
    return text + (document.entities.size() == 1 ? " entity" : " entities") +
           ", none of them a line, arc, circle, ellipse, polyline or spline that draws a path";
}

// Appends the run's vertices and edge arcs to `out`. A backward run takes
// the path's vertices in reverse, each arc on the edge it now leaves from,
// with its centre kept and its direction turned. Where two pieces meet, the
// point kept is the earlier one's end, as for lines, unless only the later
// one begins with an arc: then its start, so that arc keeps its exact ends.
// Two arcs that meet off one point are joined by a short line: an arc's
// ends, centre and radius are never moved.
void append_run(lib_polygon::FittedPath& out, const Run& run, const Piece& piece) {
    using lib_polygon::EdgeArc;
    if (piece.path == nullptr) {
        // Drawings may hold many thousands of lines: no copies for them.
        if (out.vertices.empty()) {
            out.vertices.push_back({run.start.x, run.start.y});
            out.edge_arcs.push_back(EdgeArc::straight());
        }
        out.vertices.push_back({run.end.x, run.end.y});
        out.edge_arcs.push_back(EdgeArc::straight());
        return;
    }
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<EdgeArc> arcs;
    if (!run.reversed) {
        vertices = piece.path->vertices;
        arcs = piece.path->edge_arcs;
    } else {
        const auto& v = piece.path->vertices;
        const auto& a = piece.path->edge_arcs;
        const std::size_t count = v.size();
        vertices.assign(v.rbegin(), v.rend());
        arcs.assign(count, EdgeArc::straight());
        for (std::size_t i = 0; i + 1 < count; ++i) {
            arcs[i] = a[count - 2 - i];
            if (!arcs[i].is_straight()) {
                arcs[i].clockwise = !arcs[i].clockwise;
            }
        }
    }
    if (out.vertices.empty()) {
        out.vertices = std::move(vertices);
        out.edge_arcs = std::move(arcs);
        return;
    }
    const bool earlier_ends_straight = !out.edge_arcs[out.edge_arcs.size() - 2].is_active();
    const bool later_starts_straight = !arcs.front().is_active();
    if (!earlier_ends_straight && !later_starts_straight &&
        out.vertices.back() != vertices.front()) {
        // Two arcs that meet within the tolerance but not on one point: a
        // short line bridges them, so that neither moves its end off its
        // circle.
        out.vertices.insert(out.vertices.end(), vertices.begin(), vertices.end());
        out.edge_arcs.insert(out.edge_arcs.end(), arcs.begin(), arcs.end());
        return;
    }
    if (earlier_ends_straight && !later_starts_straight) {
        out.vertices.back() = vertices.front();
    }
    out.edge_arcs.back() = arcs.front();
    out.vertices.insert(out.vertices.end(), vertices.begin() + 1, vertices.end());
    out.edge_arcs.insert(out.edge_arcs.end(), arcs.begin() + 1, arcs.end());
}

// A closed chain ends on its first point: the line at either end takes the
// other end's point, or, where both ends are arcs, a short line closes it.
void close_exactly(lib_polygon::FittedPath& path) {
    auto& v = path.vertices;
    auto& arcs = path.edge_arcs;
    if (v.front() == v.back()) {
        return;
    }
    if (!arcs[arcs.size() - 2].is_active()) {
        v.back() = v.front();
    } else if (!arcs.front().is_active()) {
        v.front() = v.back();
    } else {
        v.push_back(v.front());
        arcs.push_back(lib_polygon::EdgeArc::straight());
    }
}

// Gaps named in the warning of ends left apart.
constexpr std::size_t kNamedGaps = 3;

std::string point_text(double x, double y) {
    const auto rounded = [](double v) {
        return lib_base::format_plain(std::round(v * 1000.0) / 1000.0 + 0.0);
    };
    return "(" + rounded(x) + ", " + rounded(y) + ")";
}

// "2 gaps of 0.1 to 0.3 mm between path ends are left open, at (10, 0),
// (5, 2.5)": pairs of ends of open paths that lie farther apart than the
// chaining joins, yet within a few times that, as a drawing's near misses
// do. Ends far from every other (a line, a text stroke) are meant open.
std::optional<std::string> open_gaps_warning(const std::vector<path::BasePath>& paths) {
    std::vector<End> ends;
    for (const path::BasePath& p : paths) {
        const auto segments = p.segment_span();
        if (p.closed() || segments.empty()) {
            continue;
        }
        ends.push_back({segments.front().start.x, segments.front().start.y});
        ends.push_back({segments.back().end.x, segments.back().end.y});
    }
    const auto cell = [](double v) {
        return lib_base::saturating_cast<int64_t>(std::floor(v / kDxfGapWarningDistance));
    };
    std::unordered_map<Cell, std::vector<std::size_t>, CellHash> grid;
    grid.reserve(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        grid[{cell(ends[i].x), cell(ends[i].y)}].push_back(i);
    }
    std::size_t gaps = 0;
    std::string named;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const End e = ends[i];
        const int64_t cx = cell(e.x);
        const int64_t cy = cell(e.y);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                // Coordinates are checked within ±100000 mm: no overflow.
                const auto it = grid.find({cx + dx, cy + dy});
                if (it == grid.end()) {
                    continue;
                }
                for (const std::size_t j : it->second) {
                    const double d = std::hypot(ends[j].x - e.x, ends[j].y - e.y);
                    if (j <= i || d <= kDxfChainTolerance || d > kDxfGapWarningDistance) {
                        continue;
                    }
                    if (++gaps <= kNamedGaps) {
                        named += (named.empty() ? "" : ", ") + point_text(e.x, e.y);
                    }
                }
            }
        }
    }
    if (gaps == 0) {
        return std::nullopt;
    }
    return std::to_string(gaps) + (gaps == 1 ? " gap" : " gaps") + " of " +
           lib_base::format_shortest(kDxfChainTolerance) + " to " +
           lib_base::format_shortest(kDxfGapWarningDistance) + " mm between path ends " +
           (gaps == 1 ? "is" : "are") + " left open, at " + named +
           (gaps > kNamedGaps ? ", …" : "");
}

// Whether a chain whose ends meet closes: more than one piece, or one
// piece with an arc (an ARC or a polyline drawn nearly round), and never
// as a path that encloses nothing (a line drawn there and back).
bool closes(const std::deque<Run>& chain, const std::vector<Piece>& all) {
    if (!meet(chain.back().end, chain.front().start)) {
        return false;
    }
    bool curved = false;
    for (const Run& run : chain) {
        const lib_polygon::FittedPath* path = all[run.piece].path;
        if (path != nullptr) {
            for (const lib_polygon::EdgeArc& arc : path->edge_arcs) {
                curved = curved || arc.is_active();
            }
        }
    }
    if (chain.size() == 1 && !curved) {
        return false;
    }
    if (curved) {
        return true;
    }
    // Shoelace area and length of the chain's points, closed.
    double area = 0.0;
    double length = 0.0;
    End previous = chain.back().end;
    const auto add = [&](End p) {
        area += previous.x * p.y - p.x * previous.y;
        length += std::hypot(p.x - previous.x, p.y - previous.y);
        previous = p;
    };
    for (const Run& run : chain) {
        const lib_polygon::FittedPath* path = all[run.piece].path;
        if (path == nullptr) {
            add(run.start);
            add(run.end);
            continue;
        }
        const auto& v = path->vertices;
        for (std::size_t k = 0; k < v.size(); ++k) {
            const auto& p = v[run.reversed ? v.size() - 1 - k : k];
            add({p.x, p.y});
        }
    }
    return std::fabs(area) / 2.0 > kDegenerateAreaRatio * length * length;
}

// An exact repeat of a piece: a line with the same two ends, or a path with
// the same vertices and arcs, either way round.
struct PieceKey {
    End low;
    End high;
    std::size_t count = 0;
};

bool before(End a, End b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

PieceKey key_of(End a, End b, std::size_t count) {
    return before(b, a) ? PieceKey{b, a, count} : PieceKey{a, b, count};
}

struct PieceKeyHash {
    std::size_t operator()(const PieceKey& k) const noexcept {
        std::size_t hash = k.count;
        // + 0.0 makes -0.0 hash as 0.0, which it equals.
        for (const double c : {k.low.x + 0.0, k.low.y + 0.0, k.high.x + 0.0, k.high.y + 0.0}) {
            hash ^= std::hash<double>{}(c) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        }
        return hash;
    }
};

struct PieceKeyEqual {
    bool operator()(const PieceKey& a, const PieceKey& b) const noexcept {
        return a.count == b.count && a.low.x == b.low.x && a.low.y == b.low.y &&
               a.high.x == b.high.x && a.high.y == b.high.y;
    }
};

bool same_path(const DxfPath& a, const DxfPath& b) {
    if (a.closed != b.closed) {
        return false;
    }
    const auto& va = a.path.vertices;
    const auto& vb = b.path.vertices;
    const auto& ea = a.path.edge_arcs;
    const auto& eb = b.path.edge_arcs;
    if (va.size() != vb.size() || ea.size() != eb.size() || ea.size() != va.size()) {
        return false;
    }
    if (va == vb && ea == eb) {
        return true;
    }
    // Drawn the other way round: vertices reversed, each arc on the edge it
    // now leaves from, turned.
    const std::size_t n = va.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!(va[i] == vb[n - 1 - i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const lib_polygon::EdgeArc& x = ea[i];
        const lib_polygon::EdgeArc& y = eb[n - 2 - i];
        if (x.is_active() != y.is_active() ||
            (x.is_active() && (!(x.center == y.center) || x.clockwise == y.clockwise))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t drop_duplicate_pieces(std::vector<DxfPath>& paths, std::vector<DxfLine>& lines) {
    std::size_t dropped = 0;
    {
        std::unordered_map<PieceKey, bool, PieceKeyHash, PieceKeyEqual> seen;
        seen.reserve(lines.size());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const DxfLine& l = lines[i];
            if (!seen.emplace(key_of({l.x1, l.y1}, {l.x2, l.y2}, 0), true).second) {
                ++dropped;
                continue;
            }
            if (kept != i) {
                lines[kept] = std::move(lines[i]);
            }
            ++kept;
        }
        lines.resize(kept);
    }
    std::unordered_map<PieceKey, std::vector<std::size_t>, PieceKeyHash, PieceKeyEqual> seen;
    seen.reserve(paths.size());
    std::vector<bool> repeated(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& v = paths[i].path.vertices;
        if (v.empty()) {
            continue;
        }
        std::vector<std::size_t>& same_ends =
            seen[key_of({v.front().x, v.front().y}, {v.back().x, v.back().y}, v.size())];
        for (const std::size_t j : same_ends) {
            if (same_path(paths[j], paths[i])) {
                repeated[i] = true;
                break;
            }
        }
        if (repeated[i]) {
            ++dropped;
        } else {
            same_ends.push_back(i);
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!repeated[i]) {
            if (kept != i) {
                paths[kept] = std::move(paths[i]);
            }
            ++kept;
        }
    }
    paths.resize(kept);
    return dropped;
}

std::vector<std::optional<std::string>> dxf_path_names(const std::vector<DxfPath>& paths) {
    std::map<std::string, std::size_t> on_layer;
    for (const DxfPath& path : paths) {
        if (!path.layer.empty() && path.layer != kDxfDefaultLayer) {
            ++on_layer[path.layer];
        }
    }
    std::vector<std::optional<std::string>> names;
    names.reserve(paths.size());
    std::set<std::string> taken;
    std::map<std::string, std::size_t> numbered;
    for (const DxfPath& path : paths) {
        const auto layer = on_layer.find(path.layer);
        if (layer == on_layer.end()) {
            names.emplace_back(std::nullopt);
            continue;
        }
        std::string name = path.layer;
        // A layer of several paths numbers them; a number a layer's own name
        // already holds is passed over.
        if (layer->second > 1 || taken.contains(name)) {
            std::size_t& next = numbered[path.layer];
            do {
                name = path.layer + " " + std::to_string(++next);
            } while (taken.contains(name));
        }
        taken.insert(name);
        names.emplace_back(std::move(name));
    }
    return names;
}

std::vector<DxfPath> chain_dxf_lines(std::vector<DxfLine> lines) {
    return chain_dxf_paths({}, std::move(lines));
}

std::vector<DxfPath> chain_dxf_paths(std::vector<DxfPath> paths, std::vector<DxfLine> lines) {
    // Pieces in the order the scan prefers them: the open paths in entity
    // order, then the lines.
    std::vector<Piece> all;
    std::vector<std::optional<std::size_t>> piece_of_path(paths.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const auto& v = paths[p].path.vertices;
        if (paths[p].closed || v.size() < 2) {
            continue;
        }
        piece_of_path[p] = all.size();
        all.push_back({{v.front().x, v.front().y},
                       {v.back().x, v.back().y},
                       &paths[p].path,
                       &paths[p].layer});
    }
    const std::size_t first_line = all.size();
    for (const DxfLine& l : lines) {
        all.push_back({{l.x1, l.y1}, {l.x2, l.y2}, nullptr, &l.layer});
    }
    const std::size_t n = all.size();
    // Every piece under the cells of its two ends, each cell's pieces in
    // index order, all cells in one sorted array (no allocation per cell).
    // Pieces taken are passed over, and a cell drops them once they are as
    // many as those left, so that a join costs the few pieces near the
    // chain's ends, never a walk over all of them or over the taken ones.
    struct Entry {
        Cell cell;
        std::size_t piece;
    };
    std::vector<Entry> entries;
    entries.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Cell a = cell_of(all[i].a);
        const Cell b = cell_of(all[i].b);
        entries.push_back({a, i});
        if (b != a) {
            entries.push_back({b, i});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        return x.cell != y.cell ? x.cell < y.cell : x.piece < y.piece;
    });
    std::vector<std::size_t> pieces(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        pieces[k] = entries[k].piece;
    }
    // Per cell: its range of `pieces` (the end shrinks as taken ones are
    // dropped) and how many of the range are taken.
    struct Bucket {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t taken = 0;
    };
    std::vector<Bucket> buckets;
    std::unordered_map<Cell, std::size_t, CellHash> bucket_of;
    bucket_of.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k == 0 || entries[k].cell != entries[k - 1].cell) {
            bucket_of.emplace(entries[k].cell, buckets.size());
            buckets.push_back({k, k, 0});
        }
        buckets.back().end = k + 1;
    }
    entries.clear();
    entries.shrink_to_fit();
    std::vector<bool> used(n, false);
    // Marks the piece taken; a cell as many of whose pieces are taken as
    // are left drops them.
    const auto drop_taken = [&](Cell c) {
        Bucket& bucket = buckets[bucket_of.find(c)->second];
        if (++bucket.taken * 2 < bucket.end - bucket.begin) {
            return;
        }
        std::size_t kept = bucket.begin;
        for (std::size_t k = bucket.begin; k < bucket.end; ++k) {
            if (!used[pieces[k]]) {
                pieces[kept++] = pieces[k];
            }
        }
        bucket.end = kept;
        bucket.taken = 0;
    };
    const auto take = [&](std::size_t i) {
        used[i] = true;
        const Cell a = cell_of(all[i].a);
        const Cell b = cell_of(all[i].b);
        drop_taken(a);
        if (b != a) {
            drop_taken(b);
        }
    };
    // The remaining piece of lowest index with an end that meets `p` or `q`
    // (n when none does): the one a scan of the remaining pieces in order
    // would join first.
    const auto first_touching = [&](End p, End q) {
        std::size_t best = n;
        for (const End& e : {p, q}) {
            int64_t xs[2];
            int64_t ys[2];
            const int nx = cells_near(e.x, xs);
            const int ny = cells_near(e.y, ys);
            for (int ix = 0; ix < nx; ++ix) {
                for (int iy = 0; iy < ny; ++iy) {
                    const auto it = bucket_of.find({xs[ix], ys[iy]});
                    if (it == bucket_of.end()) {
                        continue;
                    }
                    const Bucket& bucket = buckets[it->second];
                    for (std::size_t k = bucket.begin; k < bucket.end; ++k) {
                        const std::size_t i = pieces[k];
                        if (i >= best) {
                            break;
                        }
                        if (!used[i] && (meet(all[i].a, e) || meet(all[i].b, e))) {
                            best = i;
                            break;
                        }
                    }
                }
            }
        }
        return best;
    };

    const auto chain_from = [&](std::size_t first) {
        std::deque<Run> chain{forwards(all[first], first)};
        take(first);
        for (;;) {
            const End start = chain.front().start;
            const End end = chain.back().end;
            const std::size_t i = first_touching(end, start);
            if (i == n) {
                break;
            }
            const Piece& p = all[i];
            if (meet(p.a, end)) {
                chain.push_back(forwards(p, i));
            } else if (meet(p.b, end)) {
                chain.push_back(backwards(p, i));
            } else if (meet(p.b, start)) {
                chain.push_front(forwards(p, i));
            } else {
                chain.push_front(backwards(p, i));
            }
            take(i);
        }
        DxfPath out;
        // Named after the piece it started from.
        out.layer = *all[first].layer;
        for (const Run& run : chain) {
            append_run(out.path, run, all[run.piece]);
        }
        out.closed = closes(chain, all);
        if (out.closed) {
            close_exactly(out.path);
        }
        return out;
    };

    // Closed paths stay where they are; an open one starts a chain there
    // unless an earlier chain took it; the chains of the lines left follow.
    std::vector<DxfPath> chains;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        if (!piece_of_path[p]) {
            chains.push_back(std::move(paths[p]));
        } else if (!used[*piece_of_path[p]]) {
            chains.push_back(chain_from(*piece_of_path[p]));
        }
    }
    for (std::size_t first = first_line; first < n; ++first) {
        if (!used[first]) {
            chains.push_back(chain_from(first));
        }
    }
    return chains;
}

CamResult<DxfPaths> dxf_text_paths(std::string text, const std::string& name,
                                   bool preserve_position) {
    if (lib_base::unicode::trim_white_space(text).empty()) {
        return std::unexpected(
            CamError::load("Nothing to import from '" + name + "': the file is empty"));
    }
    const DxfDocument document = read_dxf_document(std::move(text));
    // A file cut short would import as the drawing before the cut: refused.
    if (document.unfinished) {
        return std::unexpected(
            CamError::load("Cannot import '" + name + "': " + *document.unfinished));
    }
    auto geometry = import_dxf_entities(document.entities, dxf_unit_scale(document));
    if (!geometry) {
        return std::unexpected(CamError::load("Invalid coordinate or entity in DXF file '" + name +
                                              "': " + geometry.error()));
    }
    const std::size_t zero_sweep_arcs = geometry->zero_sweep_arcs;
    const std::size_t duplicates = drop_duplicate_pieces(geometry->paths, geometry->lines);
    const std::vector<DxfPath> polylines =
        chain_dxf_paths(std::move(geometry->paths), std::move(geometry->lines));
    const std::vector<std::optional<std::string>> names = dxf_path_names(polylines);
    DxfPaths out;
    out.paths.reserve(polylines.size());
    for (std::size_t index = 0; index < polylines.size(); ++index) {
        const DxfPath& polyline = polylines[index];
        // The points as an open run: a closed polyline repeats its first one.
        auto segments = path::path_segments_from_polygon(polyline.path, /*closed=*/false);
        if (!segments) {
            // An arc no path holds (a radius beyond the paths' limit).
            return std::unexpected(CamError::load("Invalid coordinate or entity in DXF file '" +
                                                  name + "': " + segments.error().message()));
        }
        out.paths.emplace_back(lib_base::Uuid::new_v4(), names[index], std::move(*segments),
                               polyline.closed);
    }
    if (out.paths.empty()) {
        return std::unexpected(CamError::load("Nothing to import from '" + name + "': it holds " +
                                              holdings(document)));
    }
    if (!preserve_position) {
        out.paths = path::move_paths_to_origin(std::move(out.paths));
    }
    if (duplicates > 0) {
        out.warnings.push_back(std::to_string(duplicates) +
                               (duplicates == 1 ? " piece is" : " pieces are") +
                               " left out: drawn again exactly over an earlier one");
    }
    if (auto gaps = open_gaps_warning(out.paths)) {
        out.warnings.push_back(std::move(*gaps));
    }
    if (zero_sweep_arcs > 0) {
        out.warnings.push_back(std::to_string(zero_sweep_arcs) +
                               (zero_sweep_arcs == 1 ? " ARC is left out: its ends are"
                                                     : " ARCs are left out: their ends are") +
                               " one point short of a full turn");
    }
    return out;
}

CamResult<LoadedParts> load_dxf_part(const std::filesystem::path& path, bool preserve_position) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto paths = dxf_text_paths(std::move(*text), name, preserve_position);
    if (!paths) {
        return std::unexpected(std::move(paths.error()));
    }
    auto part = part_from_drawing(import_name_from_path(path), std::move(paths->paths));
    if (!part) {
        return std::unexpected(std::move(part.error()));
    }
    return LoadedParts{{std::move(*part)}, std::move(paths->warnings)};
}

}  // namespace rid_uri::loader
