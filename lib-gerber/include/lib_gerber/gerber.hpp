#pragma once
// Reading one Gerber layer (RS-274X with X2 attributes): a copper layer
// becomes the polygons of its copper, clear objects cut out in file order; a board
// outline becomes paths with exact arcs. Coordinates stay in the file's own
// frame, in millimetres, so that copper and drill layers line up.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib_gerber/gerber_error.hpp"
#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_gerber {

// Kept sorted by key: "layer", "net", "role".
using Attributes = std::map<std::string, std::string>;

// One connected copper area: its outer boundary, counter-clockwise with
// straight edges, and the clockwise rings of the voids inside it. The copper
// of a layer is the union of its dark objects, whatever their nets, each
// clear object removing what was drawn before it; a shape's net is the one
// net named by the objects it holds.
struct CopperShape {
    std::string name;
    lib_polygon::Polygon polygon;
    std::vector<lib_polygon::Polygon> holes;
    Attributes attributes;
};

// One drawn chain of the board outline. Slot i describes the edge from
// vertex i to vertex i + 1: Active for an exact arc, Straight otherwise; the
// last slot is always Straight. A closed chain keeps its closing vertex.
struct OutlinePath {
    std::string name;
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<lib_polygon::EdgeArc> edge_arcs;
    Attributes attributes;
    bool closed = false;
};

struct GerberItems {
    struct Copper {
        std::vector<CopperShape> shapes;
    };
    struct Outline {
        std::vector<OutlinePath> paths;
    };

    std::variant<Copper, Outline> items;

    const Copper* copper() const { return std::get_if<Copper>(&items); }
    const Outline* outline() const { return std::get_if<Outline>(&items); }
};

struct GerberLayer {
    GerberItems items;
    // D03 flashes met while no aperture was selected; they drew nothing.
    uint64_t flashes_without_aperture = 0;
    // What the file holds that the reader did not draw, one line per kind
    // and reason with its count: "3 flashes of aperture D12 skipped: macro
    // primitive 9 is not supported".
    std::vector<std::string> warnings;
    // Whether any statement draws or flashes (D01 or D03): a file without
    // one holds no Gerber drawing at all.
    bool draws = false;
    // Where a file that no M02 (nor the older M00) ends stops: the last line
    // that holds anything. Such a file is cut short, and what it lost is not
    // known; none when the file is ended.
    std::optional<uint64_t> ends_early_at;
};

// The warning of a file that states no unit (no %MO, G70 or G71): it is
// read in inches, the format's default, as other Gerber readers do.
inline constexpr char kNoUnitWarning[] =
    "the file states no unit (no %MO statement): it is read in inches, the Gerber default";

// The memory one layer may take, in bytes: what it draws is held until the
// end and then united, and both are counted against this budget before
// anything is drawn or repeated.
inline constexpr uint64_t kLayerBudgetBytes = uint64_t{2} << 30;
// What one drawn vertex costs from its drawing to the end of the union, in
// bytes: its own 16, its share of the polygon that holds it, and the
// sweep's edges, boxes and output rings. Measured as the peak allocation
// per vertex: 30 to 85 on boards, 175 to 181 on small macro files, and 175
// to 197 on piles of copies of a 4096-gon, the most where every pile is
// united at once on a machine with a core for each; rounded up.
inline constexpr uint64_t kBytesPerDrawnVertex = 224;

// Reads one whole Gerber file given as UTF-8 text. Fails at the first number
// that cannot be read or lies out of range, naming the statement and its
// line, and when the copper cannot be united; a failed parse returns
// nothing of the layer.
[[nodiscard]] std::expected<GerberLayer, GerberError> parse_gerber(std::string_view text);

// The file's statements: line breaks dropped, "*" ending each, and a "%" in
// front of those read while the extended flag (toggled by "%") is on.
std::vector<std::string> split_statements(std::string_view text);

}  // namespace lib_gerber
