#include "rid_uri/loader/dxf_load.hpp"

#include <cmath>
#include <deque>
#include <map>
#include <utility>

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
    std::deque<Line> remaining;
    for (const DxfLine& l : lines) {
        remaining.push_back({{l.x1, l.y1}, {l.x2, l.y2}});
    }
    std::vector<DxfPath> chains;
    while (!remaining.empty()) {
        std::deque<Line> chain{remaining.front()};
        remaining.pop_front();
        for (bool joined = true; joined;) {
            joined = false;
            for (auto it = remaining.begin(); it != remaining.end(); ++it) {
                const End start = chain.front().a;
                const End end = chain.back().b;
                if (meet(it->a, end)) {
                    chain.push_back(*it);
                } else if (meet(it->b, end)) {
                    chain.push_back(it->reversed());
                } else if (meet(it->b, start)) {
                    chain.push_front(*it);
                } else if (meet(it->a, start)) {
                    chain.push_front(it->reversed());
                } else {
                    continue;
                }
                remaining.erase(it);
                joined = true;
                break;
            }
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
