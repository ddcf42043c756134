#pragma once
// The shape reader: one element of a parsed SVG document (rect, line,
// circle, ellipse, polygon, polyline, path) becomes millimetre outlines
// appended to the import context as items.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "lib_svg/items.hpp"
#include "lib_svg/path_data.hpp"
#include "lib_svg/xml_document.hpp"

namespace lib_svg {

// The largest magnitude of an imported coordinate, mm.
inline constexpr double kMaxSvgCoordinate = 100000.0;

// Converts the element `element` of `doc`, whose lower-case local name is
// `name`, under its full transform; other names append nothing.
[[nodiscard]] std::expected<void, SvgError> svg_to_geometry(SvgImportContext& context,
                                                            std::string_view name,
                                                            const XmlDocument& doc,
                                                            std::size_t element,
                                                            const SvgMatrix& transform);

// A length attribute in user units: a trailing run of letters and '%' is
// the unit; an absolute unit (px, in, cm, mm, Q, pt, pc, any letter case)
// is converted at 96 user units to the inch, as a CSS pixel is, and any
// other (%, em, ex) is dropped unconverted. Absent, empty or unreadable
// values give 0.
double parse_svg_length(const std::string* value);

// Fails for NaN, infinity, or a coordinate beyond kMaxSvgCoordinate.
[[nodiscard]] std::expected<lib_polygon::Vec2, SvgError> check_svg_point(double x, double y);
[[nodiscard]] std::expected<lib_polygon::Vec2, SvgError> map_svg_point(lib_polygon::Vec2 p,
                                                                       const SvgMatrix& transform,
                                                                       double units_per_mm);

// A closed outline through the points (mm), its first vertex repeated at
// the end; nothing when there are no points or they all lie within 0.01 of
// the first.
[[nodiscard]] std::expected<std::optional<SvgOutline>, SvgError> closed_outline(
    const std::vector<lib_polygon::Vec2>& points, double tolerance);

[[nodiscard]] std::expected<std::optional<SvgOutline>, SvgError> ellipse_outline(
    double cx, double cy, double rx, double ry, const SvgMatrix& transform, double tolerance,
    double units_per_mm, lib_polygon::TessellationBudget& budget);

}  // namespace lib_svg
