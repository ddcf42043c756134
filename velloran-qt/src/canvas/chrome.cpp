/*
 * Turns the canvas content into flat lists of coloured primitives and labels: an underlay with the
 * background, grid, machine area and stock, and an overlay with markers, rulers, origin axes and
 * the rubber band. chrome_of runs the helpers in a fixed order, each appending to the same lists,
 * so the ruler bands come after the markers and the ticks after the bands. World positions pass
 * through one zoom-and-pan mapping, with a mirrored form for the things that follow the viewed
 * side. The ruler functions pick a 1, 2, 5 step whose labels fit, and the same scale then places
 * the ticks and formats their numbers.
 */
#include "velloran_qt/canvas/chrome.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <utility>

#include "lib_base/number_text.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_ui_canvas/levels/ruler.hpp"

namespace velloran_qt::canvas {
namespace {

constexpr Rgba kManualTab{255, 238, 0, 255};
constexpr Rgba kAutoTab{255, 179, 0, 255};
constexpr Rgba kCornerMarker{64, 196, 255, 255};
constexpr Rgba kAxisX{255, 0, 0, 255};
constexpr Rgba kAxisY{0, 128, 0, 255};
constexpr Rgba kBandFill{255, 204, 0, 32};
constexpr Rgba kBandEdge{255, 204, 0, 255};

constexpr double kTabRadius = 4.0;
constexpr double kCornerMarkerRadius = 5.0;
constexpr double kCornerMarkerThickness = 2.0;

// Packs alpha into the top byte, then red, green and blue: {255, 179, 0, 255} becomes 0xFFFFB300.
// The widening to uint32_t comes before the shift because a byte would otherwise be promoted to
// int, which 255 << 24 does not fit.
uint32_t argb(Rgba c) {
    return (uint32_t{c[3]} << 24) | (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
}

// Reads red from the lowest byte and alpha from the highest, so 0xFF0000FF gives {255, 0, 0, 255}.
// This is a different layout from the one argb() writes, so the two are not inverses.
Rgba from_word(uint32_t word) {
    return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>((word >> 8) & 0xFF),
            static_cast<uint8_t>((word >> 16) & 0xFF), static_cast<uint8_t>(word >> 24)};
}

// Maps world to screen coordinates. World y grows upwards and screen y downwards, hence the minus:
// with zoom 2 and pan_y 100, world y 10 lands at 80. Mirror 1 reflects x about the axis and mirror
// 2 reflects y, while other values change nothing; with an axis at 50, world x 10 is drawn where
// 90 would be.
struct Screen {
    double zoom;
    double pan_x;
    double pan_y;
    int32_t mirror;
    double axis;

    double x(double wx) const { return pan_x + zoom * wx; }
    double y(double wy) const { return pan_y - zoom * wy; }
    // The point as drawn while the back of a two-sided job is viewed.
    double mirrored_x(double wx) const { return x(mirror == 1 ? 2.0 * axis - wx : wx); }
    double mirrored_y(double wy) const { return y(mirror == 2 ? 2.0 * axis - wy : wy); }
};

void line(std::vector<OverlayPrimitive>& out, Rgba colour, double width, double x0, double y0,
          double x1, double y1) {
    out.push_back({colour, ChromeLine{width, x0, y0, x1, y1}});
}

void rect(std::vector<OverlayPrimitive>& out, Rgba colour, double x, double y, double w, double h) {
    out.push_back({colour, ChromeRect{x, y, w, h}});
}

// The four edges from corner (x0, y0) round to (x1, y1).
void outline(std::vector<OverlayPrimitive>& out, Rgba colour, double width, double x0, double y0,
             double x1, double y1) {
    line(out, colour, width, x0, y0, x1, y0);
    line(out, colour, width, x1, y0, x1, y1);
    line(out, colour, width, x1, y1, x0, y1);
    line(out, colour, width, x0, y1, x0, y0);
}

// Lines at start, start + step, ... while below `end`; fmod keeps the
// pan's sign, so a negative pan starts off the canvas.
void grid_lines(std::vector<OverlayPrimitive>& out, Rgba colour, double width, double step,
                double pan_x, double pan_y, double w, double h) {
    // The remainder keeps the lines in phase with the world origin: a pan of 130 with step 50
    // starts at 30 and goes on to 80 and 130, the origin itself. The step must be positive, which
    // grid() checks first.
    for (double x = std::fmod(pan_x, step); x < w; x += step) {
        line(out, colour, width, x, 0.0, x, h);
    }
    for (double y = std::fmod(pan_y, step); y < h; y += step) {
        line(out, colour, width, 0.0, y, w, y);
    }
}

void grid(std::vector<OverlayPrimitive>& out, const CanvasContent& content, double w, double h) {
    const CanvasView& view = content.view;
    const double major = view.zoom * content.grid_spacing;
    // Not positive, or not a number: no grid (and no endless loop).
    if (!(major > 0.0) || !std::isfinite(major) || !std::isfinite(view.pan_x) ||
        !std::isfinite(view.pan_y)) {
        return;
    }
    const double minor = major / 5.0;
    // Five minor cells make a major one. Once zooming out brings the minor lines closer than the
    // minimum, they are left out and only the major grid remains.
    if (minor >= kMinorGridMinStep) {
        grid_lines(out, content.colours.minor_grid, 0.5, minor, view.pan_x, view.pan_y, w, h);
    }
    grid_lines(out, content.colours.major_grid, 1.0, major, view.pan_x, view.pan_y, w, h);
}

void machine_area(std::vector<OverlayPrimitive>& out, const CanvasContent& content,
                  const Screen& screen) {
    if (!content.machine_area) {
        return;
    }
    const auto [area_w, area_h] = *content.machine_area;
    const Rgba colour = content.colours.machine_area;
    // The machine area uses the plain mapping, so it stays put when the stock and the markers are
    // mirrored.
    const double x0 = screen.x(0.0);
    const double y0 = screen.y(0.0);
    const double x1 = screen.x(area_w);
    const double y1 = screen.y(area_h);
    outline(out, colour, 1.0, x0, y0, x1, y1);
    // Capped at half of each side, so the marks from two neighbouring corners can meet but not
    // overlap on a small area.
    const double k = std::min({kCornerMarkMax, std::abs(x1 - x0) / 2.0, std::abs(y1 - y0) / 2.0});
    constexpr double kMark = 2.5;
    // The signs point each mark along the edges into the rectangle. They rely on y0 being the
    // lower edge on screen and so the larger y, which holds for a positive area height and zoom.
    line(out, colour, kMark, x0, y0, x0 + k, y0);
    line(out, colour, kMark, x0, y0, x0, y0 - k);
    line(out, colour, kMark, x1, y0, x1 - k, y0);
    line(out, colour, kMark, x1, y0, x1, y0 - k);
    line(out, colour, kMark, x1, y1, x1 - k, y1);
    line(out, colour, kMark, x1, y1, x1, y1 + k);
    line(out, colour, kMark, x0, y1, x0 + k, y1);
    line(out, colour, kMark, x0, y1, x0, y1 + k);
}

// The ticks of world values v whose screen position `at(v)` lies in
// [lo, hi], walking from `start` until a major tick reaches `far`.
template <class At, class Beyond>
std::vector<levels::RulerTick> ruler_ticks(const RulerScale& scale, double start, double lo,
                                           double hi, At at, Beyond beyond) {
    std::vector<levels::RulerTick> ticks;
    const double step = scale.step;
    // A step that is zero, negative or not finite could not walk towards the end of the range, so
    // such a scale gives no ticks.
    if (!std::isfinite(start) || !(step > 0.0) || !std::isfinite(step)) {
        return ticks;
    }
    const auto in_range = [&](double g) { return g >= lo && g <= hi; };
    // The start may lie before the visible range: its own tick is then dropped, but the minor
    // ticks that follow it can still show. The direction of travel on screen depends on `at`, so
    // the caller supplies the matching stop test.
    for (double v = start;; v += step) {
        const double g = at(v);
        if (beyond(g) || !std::isfinite(g)) {
            break;
        }
        if (in_range(g)) {
            ticks.push_back({ruler_text(v, scale), g});
        }
        // Four unlabelled ticks split each step into fifths: from 20 with step 10 they stand at
        // 22, 24, 26 and 28. Each is tested against the range by itself, since a step may straddle
        // an edge.
        double minor = v;
        for (int i = 1; i < 5; ++i) {
            minor += step / 5.0;
            const double m = at(minor);
            if (in_range(m)) {
                ticks.push_back({std::nullopt, m});
            }
        }
        // A step lost in the value's rounding would never move on.
        if (v + step == v) {
            break;
        }
    }
    return ticks;
}

void take_ticks(CanvasChrome& chrome, std::vector<levels::RulerTick> ticks, bool vertical,
                double base, const CanvasPalette& colours) {
    levels::OverlayList list;
    levels::ruler_tick_primitives(list, std::move(ticks), vertical, base, argb(colours.minor_tick),
                                  argb(colours.major_tick));
    take_overlay_list(chrome, std::move(list));
}

// The next ruler step up the 1, 2, 5 sequence.
double next_step(double step) {
    const double p = std::pow(10.0, std::floor(std::log10(step)));
    const double q = step / p;
    return q < 1.5 ? 2.0 * p : (q < 3.5 ? 5.0 * p : 10.0 * p);
}

// The pixels a number takes along its ruler: its quads' extent once the
// labels' atlas exists, before that (the first frame) a generous guess.
double text_extent(const std::string& text, const CanvasContent& content) {
    if (content.glyph_atlas)
        return lib_qt::label_extent(text, *content.glyph_atlas);
    return kEstimatedLabelAdvance * static_cast<double>(text.size());
}

void rulers(CanvasChrome& chrome, const CanvasContent& content, double w, double h) {
    const CanvasView& view = content.view;
    const double z = view.zoom;
    const double px = view.pan_x;
    const double py = view.pan_y;
    // The world values each ruler spans.
    const std::array<double, 4> ends{(kRulerBand - px) / z, (w - px) / z,
                                     (py - (h - kRulerBand)) / z, py / z};
    // Both rulers share one scale, chosen from the ends of both ranges, so their steps and
    // decimals agree.
    const RulerScale scale =
        label_scale(z, ends, [&](const std::string& text) { return text_extent(text, content); });

    // Ordered with min and max so that the range stays valid on a canvas narrower than the ruler
    // band.
    const double h_lo = std::min(w, kRulerBand);
    const double h_hi = std::max(w, kRulerBand);
    // Rounded down to a multiple of the step, so ticks fall on round world values. If the left end
    // is at 37 and the step is 10, the walk starts at 30 and the minor tick at 38 is still found.
    const double h_start = scale.step * std::floor((kRulerBand - px) / z / scale.step);
    take_ticks(chrome,
               ruler_ticks(
                   scale, h_start, h_lo, h_hi, [&](double v) { return px + z * v; },
                   [&](double g) { return g >= h_hi; }),
               false, h - kRulerBand, content.colours);

    const double v_lo = std::min(h - kRulerBand, 0.0);
    const double v_hi = std::max(h - kRulerBand, 0.0);
    // Starts from the world value at the bottom of the ruler. Screen y falls as the value rises,
    // so this walk ends at the low bound, where the horizontal one ends at the high bound.
    const double v_start = scale.step * std::floor((py - (h - kRulerBand)) / z / scale.step);
    take_ticks(chrome,
               ruler_ticks(
                   scale, v_start, v_lo, v_hi, [&](double v) { return py - z * v; },
                   [&](double g) { return g <= v_lo; }),
               true, h - kRulerBand, content.colours);
}

void rubber_band(std::vector<OverlayPrimitive>& out, const CanvasPointerState& pointer) {
    const auto* band = std::get_if<GestureRubberBand>(&pointer.gesture);
    if (band == nullptr) {
        return;
    }
    // The drag can run in any direction, so the corners are sorted before the fill and the edges
    // use them.
    const double x0 = std::min(band->ax, band->bx);
    const double y0 = std::min(band->ay, band->by);
    const double x1 = std::max(band->ax, band->bx);
    const double y1 = std::max(band->ay, band->by);
    rect(out, kBandFill, x0, y0, std::abs(band->bx - band->ax), std::abs(band->by - band->ay));
    const auto dashed = [&](double ax, double ay, double bx, double by) {
        const double length = std::hypot(bx - ax, by - ay);
        // A band with no width or height has edges of length zero, which would divide by zero
        // below.
        if (!(length > 0.0)) {
            return;
        }
        const double ux = (bx - ax) / length;
        const double uy = (by - ay) / length;
        for (double u = 0.0; u < length; u += kDashPeriod) {
            // The last dash is cut at the corner, and each edge starts its pattern afresh.
            const double e = std::min(u + kDashLength, length);
            line(out, kBandEdge, 1.0, ax + ux * u, ay + uy * u, ax + ux * e, ay + uy * e);
        }
    };
    dashed(x0, y0, x1, y0);
    dashed(x1, y0, x1, y1);
    dashed(x1, y1, x0, y1);
    dashed(x0, y1, x0, y0);
}

}  // namespace

// Takes the world length of the target pixel step and rounds it down to 1, 2 or 5 times a power of
// ten: 37 splits into 10 and 3.7 and gives 20. A zoom of zero or below gives a step that is not
// finite, for which ruler_ticks() returns nothing.
RulerScale ruler_scale(double zoom) {
    const double r = kRulerTargetStep / zoom;
    const double p = std::pow(10.0, std::floor(std::log10(r)));
    const double q = r / p;
    return ruler_scale_of_step(q < 2.0 ? p : (q < 5.0 ? 2.0 * p : 5.0 * p));
}

// Starts from the step that suits the zoom alone and climbs until the widest label and its gap fit
// between two major ticks. `extent` must measure in the same pixels that `zoom` produces.
RulerScale label_scale(double zoom, std::span<const double> ends,
                       const std::function<double(const std::string&)>& extent) {
    RulerScale scale = ruler_scale(zoom);
    // Each step up the sequence at least doubles the room, so a handful
    // of steps covers any number a ruler can show.
    for (int tries = 0; tries < 64 && std::isfinite(scale.step) && scale.step > 0.0; ++tries) {
        // The widest numbers stand at the ends of the ranges: the most
        // digits, and the sign of a negative end.
        double widest = 0.0;
        for (double end : ends) {
            if (!std::isfinite(end))
                continue;
            // The multiples on both sides of an end are measured, because rounding outwards can
            // add a digit: an end at 95 with step 10 also measures 100.
            for (double v : {std::floor(end / scale.step), std::ceil(end / scale.step)})
                widest = std::max(widest, extent(ruler_text(v * scale.step, scale)));
        }
        // Compares pixels with pixels. At zoom 2 a step of 10 has 20 pixels; if label and gap need
        // 35, the next step of 20 gives 40 and the search stops.
        if (scale.step * zoom >= widest + kLabelGap)
            break;
        scale = ruler_scale_of_step(next_step(scale.step));
    }
    return scale;
}

RulerScale ruler_scale_of_step(double step) {
    RulerScale scale;
    scale.step = step;
    // The slight increase keeps a step that rounding left just under a limit, such as 0.1, from
    // gaining a needless decimal. A step of 0.05 is below 1.0 and 0.1 only, so it gets two
    // decimals.
    const double s = scale.step * 1.000000001;
    int precision = 0;
    for (double limit : {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001}) {
        if (s < limit) {
            ++precision;
        }
    }
    scale.precision = precision;
    // Half a unit of the last shown decimal: 0.005 for two decimals.
    scale.zero_threshold = 0.5 * std::pow(10.0, -precision);
    return scale;
}

std::string ruler_text(double value, const RulerScale& scale) {
    // Rounding in the tick walk can leave a tiny remainder at the origin. This shows it as a plain
    // 0, without decimals or a minus sign.
    if (std::abs(value) < scale.zero_threshold) {
        return "0";
    }
    return lib_base::format_fixed_half_up(value, scale.precision);
}

// The list is taken by value so that the label texts can be moved out of it. A shape that is
// neither a line nor a rectangle adds nothing.
void take_overlay_list(CanvasChrome& chrome, levels::OverlayList list) {
    for (const levels::OverlayShape& shape : list.shapes) {
        if (const auto* l = std::get_if<levels::OverlayLine>(&shape)) {
            line(chrome.overlay, from_word(l->colour), l->width, l->x0, l->y0, l->x1, l->y1);
        } else if (const auto* r = std::get_if<levels::OverlayRect>(&shape)) {
            rect(chrome.overlay, from_word(r->colour), r->x, r->y, r->width, r->height);
        }
    }
    for (levels::OverlayLabel& label : list.labels) {
        chrome.labels.push_back({std::move(label.text), label.x, label.y, label.flag == 1});
    }
}

CanvasChrome chrome_of(const CanvasContent& content) {
    CanvasChrome chrome;
    const CanvasView& view = content.view;
    const double w = view.width;
    const double h = view.height;
    // Written as negated comparisons so that a size that is not a number also returns the empty
    // chrome.
    if (!(w > 0.0) || !(h > 0.0)) {
        return chrome;
    }
    const CanvasPalette& colours = content.colours;
    const Screen screen{view.zoom, view.pan_x, view.pan_y, view.applied_mirror,
                        view.applied_mirror_axis};

    rect(chrome.underlay, colours.background, 0.0, 0.0, w, h);
    grid(chrome.underlay, content, w, h);
    machine_area(chrome.underlay, content, screen);
    if (content.stock) {
        const auto [x0, y0, x1, y1] = *content.stock;
        // Mirroring can swap left and right or top and bottom; the outline joins the corners in
        // either order.
        outline(chrome.underlay, colours.stock, 1.5, screen.mirrored_x(x0), screen.mirrored_y(y0),
                screen.mirrored_x(x1), screen.mirrored_y(y1));
    }

    for (const TabMarker& tab : content.tab_markers) {
        chrome.overlay.push_back(
            {tab.manual ? kManualTab : kAutoTab,
             ChromeDisc{kTabRadius, screen.mirrored_x(tab.x), screen.mirrored_y(tab.y)}});
    }
    for (const CanvasPoint& marker : content.corner_markers) {
        chrome.overlay.push_back(
            {kCornerMarker,
             ChromeAnnulus{kCornerMarkerRadius, kCornerMarkerThickness, screen.mirrored_x(marker.x),
                           screen.mirrored_y(marker.y)}});
    }
    // Added after the markers and before the ticks, so the bands can cover markers that run under
    // a ruler without hiding the numbers. The square where the bands meet gets the plain
    // background.
    rect(chrome.overlay, colours.ruler_band, kRulerBand, h - kRulerBand, w - kRulerBand,
         kRulerBand);
    rect(chrome.overlay, colours.ruler_band, 0.0, 0.0, kRulerBand, h - kRulerBand);
    rect(chrome.overlay, colours.background, 0.0, h - kRulerBand, kRulerBand, kRulerBand);
    rulers(chrome, content, w, h);
    line(chrome.overlay, colours.separator, 1.0, kRulerBand, 0.0, kRulerBand, h);
    line(chrome.overlay, colours.separator, 1.0, 0.0, h - kRulerBand, w, h - kRulerBand);
    // The length is a world length, so the axes grow with the zoom. They start at the pan, which
    // is where world (0, 0) lands, and are not mirrored.
    const double axis = kOriginAxisLength * view.zoom;
    line(chrome.overlay, kAxisX, 2.0, view.pan_x, view.pan_y, view.pan_x + axis, view.pan_y);
    line(chrome.overlay, kAxisY, 2.0, view.pan_x, view.pan_y, view.pan_x, view.pan_y - axis);
    rubber_band(chrome.overlay, content.pointer);
    return chrome;
}

CanvasChrome build_canvas_chrome(const std::shared_ptr<CanvasState>& state) {
    // The refresh runs before the lock is taken here; the chrome is then built under a single
    // lock, so all its parts describe the same content.
    refresh_canvas_sources(state);
    auto content = state->lock();
    return chrome_of(*content);
}

}  // namespace velloran_qt::canvas
