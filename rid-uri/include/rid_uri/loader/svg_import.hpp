#pragma once
// SVG drawings read into machine-coordinate paths: the document parsed,
// viewBox and size read, the element tree walked under the composed
// transforms, every outline made a path, Y flipped up and, unless the
// drawing keeps its place, the whole moved to the origin.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_svg/items.hpp"
#include "lib_svg/path_data.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::loader {

// The most bytes an SVG file may hold (see the import budgets in the
// module's README).
inline constexpr std::uint64_t kMaxSvgFileBytes = std::uint64_t{64} << 20;

// One imported path and its enclosing labelled groups, outermost first.
struct SvgPathGroups {
    std::vector<lib_svg::SvgGroupRef> groups;
    lib_base::Uuid path_id;
};

struct ImportedSvg {
    // In the order the paths were made.
    std::vector<SvgPathGroups> path_groups;
    std::unordered_map<lib_base::Uuid, path::PathPtr> paths;
    // The text elements the drawing shows, left out: a text's glyphs come
    // from the viewer's fonts, and no path of the file draws them.
    std::size_t text_elements = 0;
    // The image elements the drawing shows, left out: a picture draws no
    // path.
    std::size_t image_elements = 0;
    // Shapes that a clip-path or a mask (their own or an enclosing group's
    // or placing <use>'s) cuts down or hides in the drawing: imported whole.
    std::size_t clipped_shapes = 0;
    // Shapes that display:none hides (their own or an enclosing element's,
    // a hidden layer's): imported all the same.
    std::size_t hidden_shapes = 0;
};

// Every failure is Load: "Failed to load SVG file '" + the file name + "': "
// and the reason, or "Invalid coordinate or dimension in SVG file '…': …"
// when an outline cannot become segments; a document that draws no path is
// refused with "Nothing to import from '…': it holds N elements and no
// shape that draws a path".
[[nodiscard]] CamResult<ImportedSvg> import_svg(const std::filesystem::path& path,
                                                bool preserve_position);

// import_svg of a file's bytes already read; `name` is the file name the
// messages give.
[[nodiscard]] CamResult<ImportedSvg> import_svg_bytes(std::string_view bytes,
                                                      const std::string& name,
                                                      bool preserve_position);

// The path with every point (x, y) moved to (x, height − y) and Z dropped;
// arcs keep their circle and turn the other way. Fails for a coordinate
// that comes out NaN or infinite.
[[nodiscard]] CamResult<path::BasePath> flip_svg_path(const path::BasePath& path, double height);

// The product A × B (B applied first).
lib_svg::SvgMatrix multiply(const lib_svg::SvgMatrix& a, const lib_svg::SvgMatrix& b);

// A `transform` attribute: matrix, translate, scale, rotate, skewX and skewY
// in order; anything that is not a well-formed function is skipped a
// character at a time.
lib_svg::SvgMatrix parse_svg_transform(std::string_view text);

}  // namespace rid_uri::loader
