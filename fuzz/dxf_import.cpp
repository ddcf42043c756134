// Fuzz harness of the DXF reader, entity conversion and import. Beyond "no
// crash": a document written back as DXF text reads as the same, complete
// document; each conversion either fails with a message and appends nothing,
// or appends at most one record whose coordinates are finite and, for lines,
// within the coordinate limit; every exact arc has both ends on one circle.
// Blocks round-trip as the entities do. The import of the text is refused with a Load error naming
// the file whenever the reading stopped short of "EOF" (never a part of what came before; a blank
// file as empty), else gives at least one path, each of finite segments, and chaining neither loses
// nor adds an edge: the paths hold one segment per line and per edge of the converted paths, those
// the INSERTs place from blocks included.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib_base/unicode.hpp"
#include "lib_polygon/flatten.hpp"
#include "rid_uri/loader/dxf_document.hpp"
#include "rid_uri/loader/dxf_import.hpp"
#include "rid_uri/loader/dxf_load.hpp"

namespace {

using rid_uri::loader::DxfDocument;
using rid_uri::loader::DxfEntity;
using rid_uri::loader::DxfGroup;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool finite(lib_polygon::Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The document as DXF text, or nothing when a group of code 0 (kept only
// from a section left without its end) cannot be written back.
std::string written(const DxfDocument& doc, bool& writable) {
    std::string out = "0\nSECTION\n2\nHEADER\n";
    for (const auto& [name, value] : doc.header) {
        out += "9\n" + name + "\n1\n" + value + "\n";
    }
    const auto entity = [&](const DxfEntity& e) {
        out.append("0\n").append(e.name).append("\n");
        for (const DxfGroup& g : e.groups) {
            writable = writable && g.code != 0;
            out.append(std::to_string(g.code)).append("\n").append(g.value).append("\n");
        }
    };
    out += "0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n";
    for (const auto& [name, block] : doc.blocks) {
        entity(block.header);
        for (const DxfEntity& e : block.entities) {
            entity(e);
        }
        out += "0\nENDBLK\n";
    }
    out += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (const DxfEntity& e : doc.entities) {
        entity(e);
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

bool same_entity(const DxfEntity& a, const DxfEntity& b) {
    if (a.name != b.name || a.groups.size() != b.groups.size()) {
        return false;
    }
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
        if (a.groups[g].code != b.groups[g].code || a.groups[g].value != b.groups[g].value) {
            return false;
        }
    }
    return true;
}

void check_round_trip(const DxfDocument& doc) {
    bool writable = true;
    const std::string text = written(doc, writable);
    if (!writable) {
        return;
    }
    const DxfDocument again = rid_uri::loader::read_dxf_document(text);
    check(!again.unfinished);
    check(again.header == doc.header);
    check(again.entities.size() == doc.entities.size());
    for (std::size_t i = 0; i < doc.entities.size(); ++i) {
        check(same_entity(doc.entities[i], again.entities[i]));
    }
    check(again.blocks.size() == doc.blocks.size());
    for (const auto& [name, block] : doc.blocks) {
        const auto it = again.blocks.find(name);
        check(it != again.blocks.end() && same_entity(block.header, it->second.header) &&
              block.entities.size() == it->second.entities.size());
        for (std::size_t i = 0; i < block.entities.size(); ++i) {
            check(same_entity(block.entities[i], it->second.entities[i]));
        }
    }
}

void check_path(const rid_uri::loader::DxfPath& p) {
    const auto& v = p.path.vertices;
    const auto& arcs = p.path.edge_arcs;
    check(v.size() >= 2 && arcs.size() == v.size() && arcs.back().is_straight());
    for (std::size_t i = 0; i < v.size(); ++i) {
        check(finite(v[i]));
        if (!arcs[i].is_active()) {
            continue;
        }
        const lib_polygon::Vec2 c = arcs[i].center;
        check(finite(c) && i + 1 < v.size());
        const double r0 = std::hypot(v[i].x - c.x, v[i].y - c.y);
        const double r1 = std::hypot(v[i + 1].x - c.x, v[i + 1].y - c.y);
        // Fitted curves keep their arcs within 0.01 mm of the points.
        check(std::abs(r0 - r1) <= 0.02 + 1e-6 * std::max(r0, r1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DxfDocument doc = rid_uri::loader::read_dxf_document(std::string(text));
    check_round_trip(doc);

    const double scale = rid_uri::loader::dxf_unit_scale(doc);
    check(scale > 0 && std::isfinite(scale));
    lib_polygon::TessellationBudget budget;
    std::vector<rid_uri::loader::DxfPath> paths;
    std::vector<rid_uri::loader::DxfLine> lines;
    for (std::size_t cursor = 0; cursor < doc.entities.size(); ++cursor) {
        const std::size_t before = paths.size() + lines.size();
        const std::size_t at = cursor;
        const auto done =
            rid_uri::loader::import_dxf(doc.entities, cursor, scale, budget, paths, lines);
        check(cursor >= at && cursor < doc.entities.size());
        if (!done) {
            check(!done.error().empty() && paths.size() + lines.size() == before);
            break;
        }
        check(paths.size() + lines.size() <= before + 1);
    }
    for (const auto& line : lines) {
        for (const double c : {line.x1, line.y1, line.x2, line.y2}) {
            check(std::isfinite(c) && std::abs(c) <= rid_uri::loader::kDxfCoordinateLimit);
        }
    }
    for (const auto& p : paths) {
        check_path(p);
    }
    // The whole list, the pieces INSERTs place from the blocks among them:
    // the edges the import must keep.
    const auto geometry = rid_uri::loader::import_dxf_entities(doc.entities, scale, doc.blocks);
    std::size_t edges = 0;
    std::size_t pieces = 0;
    if (geometry) {
        for (const auto& line : geometry->lines) {
            for (const double c : {line.x1, line.y1, line.x2, line.y2}) {
                check(std::isfinite(c) && std::abs(c) <= rid_uri::loader::kDxfCoordinateLimit);
            }
        }
        edges = geometry->lines.size();
        for (const auto& p : geometry->paths) {
            check_path(p);
            edges += p.path.vertices.size() - 1;
        }
        pieces = geometry->lines.size() + geometry->paths.size();
    }

    const auto imported = rid_uri::loader::dxf_text_paths(std::string(text), "fuzz.dxf", size % 2);
    // An empty (or blank) file is refused as such; any other that stops
    // before its "EOF" group, with the reason the reading stopped.
    if (lib_base::unicode::trim_white_space(text).empty()) {
        check(!imported &&
              imported.error().message() == "Nothing to import from 'fuzz.dxf': the file is empty");
    } else if (doc.unfinished) {
        check(!imported && imported.error().message().ends_with(*doc.unfinished));
    }
    if (!imported) {
        check(imported.error().kind() == rid_uri::CamError::Kind::Load &&
              imported.error().message().find("'fuzz.dxf'") != std::string::npos);
        return 0;
    }
    check(!imported->paths.empty());
    std::size_t segments = 0;
    for (const auto& p : imported->paths) {
        segments += p.segments()->size();
        for (const auto& segment : *p.segments()) {
            for (const double c :
                 {segment.start.x, segment.start.y, segment.end.x, segment.end.y}) {
                check(std::isfinite(c));
            }
        }
    }
    // Every edge is kept but those of pieces drawn again exactly over an
    // earlier one, which are left out and said in a warning; a join of two
    // arcs off one point, or a closing between two arcs, adds one short line.
    const bool repeats_left_out =
        std::ranges::any_of(imported->warnings, [](const std::string& warning) {
            return warning.ends_with(" left out: drawn again exactly over an earlier one");
        });
    check(geometry.has_value());
    check(repeats_left_out || segments >= edges);
    check(segments <= edges + pieces);
    return 0;
}
