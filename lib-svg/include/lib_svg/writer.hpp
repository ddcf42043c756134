#pragma once
// Writes an SVG document: an indented body of groups, paths, rectangles and
// lines inside a root whose size is given in millimetres.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/vec2.hpp"
#include "lib_svg/svg_error.hpp"

namespace lib_svg {

// Presentation attributes, each written only when present (a text one only
// when not empty).
struct SvgStyle {
    std::optional<std::string> fill;
    std::optional<double> fill_opacity;
    std::optional<std::string> stroke;
    std::optional<double> stroke_width;
    std::optional<std::string> stroke_dasharray;
    std::optional<std::string> stroke_linecap;
    std::optional<std::string> stroke_linejoin;
};

// A path in document coordinates. Slot i describes the edge from vertex i to
// vertex i + 1 (the closing edge for the last vertex of a closed path); a
// missing slot or one that is not an active arc is a straight edge.
struct SvgPathGeometry {
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<lib_polygon::EdgeArc> edge_arcs;
};

class SvgWriter {
  public:
    SvgWriter(double width, double height);

    // `<g` with the id (when not empty) and the style; opens a group.
    SvgWriter& begin_group(std::string_view id, const SvgStyle& style);
    // Closes the innermost group; fails when none is open.
    [[nodiscard]] std::expected<void, SvgError> end_group();
    // Fails, leaving the body as it was, when the geometry has no vertex.
    [[nodiscard]] std::expected<void, SvgError> path(const SvgPathGeometry& geometry, bool closed,
                                                     const SvgStyle& style);
    SvgWriter& rect(double x, double y, double width, double height, const SvgStyle& style);
    SvgWriter& line(double x1, double y1, double x2, double y2, const SvgStyle& style);
    // One number attribute inside the element being written.
    SvgWriter& number_attribute(std::string_view name, double value);

    std::size_t open_groups() const { return open_groups_; }

    // The whole document; fails, changing nothing, while groups are open.
    [[nodiscard]] std::expected<std::string, SvgError> finish();

  private:
    void indent(std::size_t level);
    void text_attribute(std::string_view name, std::string_view value);
    void style_attributes(const SvgStyle& style);
    void path_data(const SvgPathGeometry& geometry, bool closed);

    std::string body_;
    double width_;
    double height_;
    std::size_t open_groups_ = 0;
};

}  // namespace lib_svg
