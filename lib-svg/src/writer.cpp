/*
 * Builds an SVG document as text. Group and shape calls append to body_ at an indent set by the
 * number of open groups, and finish() wraps the body in the XML header and root element. Each
 * begin_group needs its end_group before finish() will succeed. Calls that fail return an SvgError
 * before writing anything, so the body stays as it was.
 */
#include "lib_svg/writer.hpp"

#include <cmath>
#include <numbers>

#include "lib_svg/number.hpp"

namespace lib_svg {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

void append_point(std::string& out, Vec2 p) {
    write_svg_number(out, p.x);
    out += ' ';
    write_svg_number(out, p.y);
}

// " A r r 0 large sweep x y" for the arc about `arc.center` from `from` to `to`.
void append_arc(std::string& out, Vec2 from, Vec2 to, const EdgeArc& arc) {
    const double r = lib_polygon::length(from - arc.center);
    // The raw angle difference is brought to the sign of the arc's direction, so its size tells a
    // large arc from a small one. About the origin from (1, 0) to (0, 1), a counterclockwise arc
    // turns pi/2 and writes large 0; a clockwise one turns -3pi/2 and writes large 1.
    double t = std::atan2(to.y - arc.center.y, to.x - arc.center.x) -
               std::atan2(from.y - arc.center.y, from.x - arc.center.x);
    if (arc.clockwise && t > 0) {
        t -= 2 * std::numbers::pi;
    } else if (!arc.clockwise && t < 0) {
        t += 2 * std::numbers::pi;
    }
    out += " A ";
    write_svg_number(out, r);
    out += ' ';
    write_svg_number(out, r);
    out += " 0 ";
    out += std::abs(t) > std::numbers::pi ? '1' : '0';
    out += ' ';
    // SVG's sweep flag is 1 for a growing angle, which is the direction this code treats as not
    // clockwise.
    out += arc.clockwise ? '0' : '1';
    out += ' ';
    append_point(out, to);
}

}  // namespace

SvgWriter::SvgWriter(double width, double height) : width_(width), height_(height) {
    body_.reserve(256);
}

void SvgWriter::indent(std::size_t level) {
    // One level is added because everything sits inside the root element: level 0 gets two spaces.
    body_.append(2 * (level + 1), ' ');
}

// Escapes the value one character at a time, without recognising entities already in it: "&lt;"
// comes out as "&amp;lt;". The name is written as given.
void SvgWriter::text_attribute(std::string_view name, std::string_view value) {
    body_ += ' ';
    body_ += name;
    body_ += "=\"";
    for (const char c : value) {
        switch (c) {
            case '"':
                body_ += "&quot;";
                break;
            case '&':
                body_ += "&amp;";
                break;
            case '<':
                body_ += "&lt;";
                break;
            case '>':
                body_ += "&gt;";
                break;
            default:
                body_ += c;
        }
    }
    body_ += '"';
}

SvgWriter& SvgWriter::number_attribute(std::string_view name, double value) {
    body_ += ' ';
    body_ += name;
    body_ += "=\"";
    write_svg_number(body_, value);
    body_ += '"';
    return *this;
}

void SvgWriter::style_attributes(const SvgStyle& style) {
    auto text = [this](std::string_view name, const std::optional<std::string>& v) {
        // An empty string counts as unset and writes no attribute. The numeric settings are
        // written whenever they are present, as a zero opacity has a meaning of its own.
        if (v && !v->empty()) {
            text_attribute(name, *v);
        }
    };
    text("fill", style.fill);
    if (style.fill_opacity) {
        number_attribute("fill-opacity", *style.fill_opacity);
    }
    text("stroke", style.stroke);
    if (style.stroke_width) {
        number_attribute("stroke-width", *style.stroke_width);
    }
    text("stroke-dasharray", style.stroke_dasharray);
    text("stroke-linecap", style.stroke_linecap);
    text("stroke-linejoin", style.stroke_linejoin);
}

SvgWriter& SvgWriter::begin_group(std::string_view id, const SvgStyle& style) {
    // Indents before the count goes up, while end_group lowers the count before it indents, so
    // both tags line up.
    indent(open_groups_);
    body_ += "<g";
    if (!id.empty()) {
        text_attribute("id", id);
    }
    style_attributes(style);
    body_ += ">\n";
    ++open_groups_;
    return *this;
}

std::expected<void, SvgError> SvgWriter::end_group() {
    if (open_groups_ == 0) {
        return std::unexpected(SvgError::invalid_state("endGroup with no open group"));
    }
    --open_groups_;
    indent(open_groups_);
    body_ += "</g>\n";
    return {};
}

// Needs at least one vertex, which path() checks first. The slot at index i belongs to the edge
// leaving vertex i, and the last vertex's slot to the closing edge.
void SvgWriter::path_data(const SvgPathGeometry& geometry, bool closed) {
    const auto& v = geometry.vertices;
    const auto& arcs = geometry.edge_arcs;
    auto arc_of = [&arcs](std::size_t i) -> const EdgeArc* {
        // The arc list may be shorter than the vertex list; edges without a slot are straight.
        return i < arcs.size() && arcs[i].is_active() ? &arcs[i] : nullptr;
    };
    body_ += "M ";
    append_point(body_, v[0]);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        if (const EdgeArc* arc = arc_of(i)) {
            append_arc(body_, v[i], v[i + 1], *arc);
        } else {
            body_ += " L ";
            append_point(body_, v[i + 1]);
        }
    }
    if (closed) {
        // Z draws a straight closing edge: an arc there is written first.
        if (const EdgeArc* arc = arc_of(v.size() - 1); arc != nullptr && v.size() > 1) {
            append_arc(body_, v.back(), v.front(), *arc);
        }
        body_ += " Z";
    }
}

std::expected<void, SvgError> SvgWriter::path(const SvgPathGeometry& geometry, bool closed,
                                              const SvgStyle& style) {
    if (geometry.vertices.empty()) {
        return std::unexpected(SvgError::invalid_argument("path geometry has no vertices"));
    }
    indent(open_groups_);
    body_ += "<path";
    style_attributes(style);
    body_ += " d=\"";
    path_data(geometry, closed);
    body_ += "\"/>\n";
    return {};
}

SvgWriter& SvgWriter::rect(double x, double y, double width, double height, const SvgStyle& style) {
    indent(open_groups_);
    body_ += "<rect";
    number_attribute("x", x);
    number_attribute("y", y);
    number_attribute("width", width);
    number_attribute("height", height);
    style_attributes(style);
    body_ += "/>\n";
    return *this;
}

SvgWriter& SvgWriter::line(double x1, double y1, double x2, double y2, const SvgStyle& style) {
    indent(open_groups_);
    body_ += "<line";
    number_attribute("x1", x1);
    number_attribute("y1", y1);
    number_attribute("x2", x2);
    number_attribute("y2", y2);
    style_attributes(style);
    body_ += "/>\n";
    return *this;
}

std::expected<std::string, SvgError> SvgWriter::finish() {
    // With a group still open the document would not be well formed. The body is kept, so the
    // caller can end the groups and call again.
    if (open_groups_ != 0) {
        return std::unexpected(SvgError::invalid_state(
            std::to_string(open_groups_) + " group(s) left open; call endGroup() to close them"));
    }
    std::string out;
    out.reserve(body_.size() + 330);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"";
    out += kSvgNamespace;
    out += "\" width=\"";
    write_svg_number(out, width_);
    out += "mm\" height=\"";
    write_svg_number(out, height_);
    // The viewBox repeats the size given in mm, which makes one user unit one millimetre.
    out += "mm\" viewBox=\"0 0 ";
    write_svg_number(out, width_);
    out += ' ';
    write_svg_number(out, height_);
    out += "\">\n";
    out += body_;
    out += "</svg>\n";
    // Leaves the writer ready for a new drawing of the same size; calling finish() again at once
    // gives a document with no elements.
    body_.clear();
    return out;
}

}  // namespace lib_svg
