#include "rid_uri/loader/dxf_load.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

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

struct Line {
    End a;
    End b;
    Line reversed() const { return {b, a}; }
};

bool meet(End p, End q) {
    return std::hypot(p.x - q.x, p.y - q.y) <= kDxfChainTolerance;
}

// Cells twice the tolerance wide: two ends that meet lie in the same or
// neighbouring cells, whatever the rounding of the division. Clamped so that
// a neighbour's index never overflows.
using Cell = std::pair<int64_t, int64_t>;
constexpr int64_t kCellLimit = int64_t{1} << 62;

Cell cell_of(End p) {
    const auto axis = [](double v) {
        return std::clamp(
            lib_base::saturating_cast<int64_t>(std::floor(v / (2.0 * kDxfChainTolerance))),
            -kCellLimit, kCellLimit);
    };
    return {axis(p.x), axis(p.y)};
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

}  // namespace

std::vector<DxfPath> chain_dxf_lines(std::vector<DxfLine> lines) {
    const std::size_t n = lines.size();
    std::vector<Line> all;
    all.reserve(n);
    for (const DxfLine& l : lines) {
        all.push_back({{l.x1, l.y1}, {l.x2, l.y2}});
    }
    // Every line under the cells of its two ends.
    std::unordered_map<Cell, std::vector<std::size_t>, CellHash> grid;
    for (std::size_t i = 0; i < n; ++i) {
        const Cell a = cell_of(all[i].a);
        const Cell b = cell_of(all[i].b);
        grid[a].push_back(i);
        if (b != a) {
            grid[b].push_back(i);
        }
    }
    const auto take = [&](std::size_t i) {
        for (const Cell& cell : {cell_of(all[i].a), cell_of(all[i].b)}) {
            auto& members = grid[cell];
            std::erase(members, i);
        }
    };
    // The remaining line of lowest index with an end that meets `p` or `q`
    // (n when none does): the one a scan of the remaining lines in order
    // would join first.
    const auto first_touching = [&](End p, End q) {
        std::size_t best = n;
        for (const End& e : {p, q}) {
            const Cell centre = cell_of(e);
            for (int64_t dx = -1; dx <= 1; ++dx) {
                for (int64_t dy = -1; dy <= 1; ++dy) {
                    const auto it = grid.find({centre.first + dx, centre.second + dy});
                    if (it == grid.end()) {
                        continue;
                    }
                    for (const std::size_t i : it->second) {
                        if (i < best && (meet(all[i].a, e) || meet(all[i].b, e))) {
                            best = i;
                        }
                    }
                }
            }
        }
        return best;
    };

    std::vector<DxfPath> chains;
    std::vector<bool> used(n, false);
    for (std::size_t first = 0; first < n; ++first) {
        if (used[first]) {
            continue;
        }
        std::deque<Line> chain{all[first]};
        used[first] = true;
        take(first);
        for (;;) {
            const End start = chain.front().a;
            const End end = chain.back().b;
            const std::size_t i = first_touching(end, start);
            if (i == n) {
                break;
            }
            const Line& l = all[i];
            if (meet(l.a, end)) {
                chain.push_back(l);
            } else if (meet(l.b, end)) {
                chain.push_back(l.reversed());
            } else if (meet(l.b, start)) {
                chain.push_front(l);
            } else {
                chain.push_front(l.reversed());
            }
            used[i] = true;
            take(i);
        }
        DxfPath out;
        out.path.vertices.push_back({chain.front().a.x, chain.front().a.y});
        for (const Line& l : chain) {
            out.path.vertices.push_back({l.b.x, l.b.y});
        }
        out.path.edge_arcs.assign(out.path.vertices.size(), lib_polygon::EdgeArc::straight());
        out.closed = chain.size() > 1 && meet(chain.back().b, chain.front().a);
        chains.push_back(std::move(out));
    }
    return chains;
}

CamResult<std::vector<path::BasePath>> dxf_text_paths(std::string text, const std::string& name,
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
    std::vector<DxfPath> polylines = std::move(geometry->paths);
    for (DxfPath& chain : chain_dxf_lines(std::move(geometry->lines))) {
        polylines.push_back(std::move(chain));
    }
    std::vector<path::BasePath> paths;
    paths.reserve(polylines.size());
    for (const DxfPath& polyline : polylines) {
        // The points as an open run: a closed polyline repeats its first one.
        auto segments = path::path_segments_from_polygon(polyline.path, /*closed=*/false);
        if (!segments) {
            // An arc no path holds (a radius beyond the paths' limit).
            return std::unexpected(CamError::load("Invalid coordinate or entity in DXF file '" +
                                                  name + "': " + segments.error().message()));
        }
        paths.emplace_back(lib_base::Uuid::new_v4(), std::nullopt, std::move(*segments),
                           polyline.closed);
    }
    if (paths.empty()) {
        return std::unexpected(CamError::load("Nothing to import from '" + name + "': it holds " +
                                              holdings(document)));
    }
    if (!preserve_position) {
        paths = path::move_paths_to_origin(std::move(paths));
    }
    return paths;
}

CamResult<std::vector<std::shared_ptr<part::Part>>> load_dxf_part(const std::filesystem::path& path,
                                                                  bool preserve_position) {
    const std::string name = path_file_name(path).value_or("");
    auto text = read_import_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto paths = dxf_text_paths(std::move(*text), name, preserve_position);
    if (!paths) {
        return std::unexpected(std::move(paths.error()));
    }
    auto part = part_from_drawing(import_name_from_path(path), std::move(*paths));
    if (!part) {
        return std::unexpected(std::move(part.error()));
    }
    return std::vector<std::shared_ptr<part::Part>>{std::move(*part)};
}

}  // namespace rid_uri::loader
