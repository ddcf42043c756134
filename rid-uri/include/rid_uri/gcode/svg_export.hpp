#pragma once
// A project drawn as one SVG document in millimetres: the stock outline, the
// area the enabled operations cut, the parts' paths and the generated
// toolpath, each a named group.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::gcode {

enum class SvgLayer : uint8_t { Parts = 0, Toolpaths = 1, CutArea = 2 };
std::string_view to_string(SvgLayer layer);  // "parts", "toolpaths", "cut_area"
std::optional<SvgLayer> parse_svg_layer(std::string_view word);

// The stroke and fill of every part path, the stroke width of every layer
// and of the stock outline, and the stock's colour are written as given
// (escaped); an empty colour leaves its attribute out.
struct SvgExportOptions {
    // Which layers are drawn; order and repeats do not matter.
    std::vector<SvgLayer> layers{SvgLayer::Parts};
    std::string stroke_color = "#000000";
    double stroke_width = 0.25;  // mm
    std::string fill_color = "none";
    bool stock_outline = false;
    std::string stock_color = "#CCCCCC";

    // The options with these layers; an empty list draws the parts.
    SvgExportOptions with_layers(std::vector<SvgLayer> layers) const;
};

// The document, in this order inside the group "content": the stock
// rectangle, the group "cut-area" (the union of the enabled operations'
// footprints), a group "part-" + name per part, and the group "toolpaths"
// with one group "toolpath-t" + number per run of one tool. The work origin
// sits at the project's XY zero from the stock's front-left corner, with a
// 5 mm margin round the stock and Y pointing down. An operation whose
// footprint fails ends the export with its error. Changes nothing; each
// project read is a snapshot under its owner's lock.
[[nodiscard]] CamResult<std::string> export_svg(const project::Project& project,
                                                const SvgExportOptions& options);

}  // namespace rid_uri::gcode
