#pragma once
// The canvas's furniture, drawn in screen pixels every frame: background,
// millimetre grid, machine area, stock, tab and dogbone corner markers, the
// two rulers with their numbers, the origin axes and the rubber band. Plain
// primitives here; the overlay converter turns them into triangles and the
// labels into glyph quads.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib_qt/glyph_atlas.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_canvas/levels/ruler.hpp"

namespace velloran_qt::canvas {

inline constexpr double kRulerBand = 25.0;
inline constexpr double kRulerTargetStep = 80.0;   // px
inline constexpr double kMinorGridMinStep = 4.0;   // px: finer minor lines are left out
inline constexpr double kOriginAxisLength = 50.0;  // mm
inline constexpr double kCornerMarkMax = 14.0;     // px
inline constexpr double kDashLength = 4.0;         // px
inline constexpr double kDashPeriod = 8.0;         // px
// The free pixels between two ruler numbers, and the advance a number's
// character is taken to have before the labels' font was measured.
inline constexpr double kLabelGap = 6.0;               // px
inline constexpr double kEstimatedLabelAdvance = 8.0;  // px

// Screen pixels, y down.
struct ChromeLine {
    double width = 1.0;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    friend bool operator==(const ChromeLine&, const ChromeLine&) = default;
};
struct ChromeRect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    friend bool operator==(const ChromeRect&, const ChromeRect&) = default;
};
struct ChromeDisc {
    double radius = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    friend bool operator==(const ChromeDisc&, const ChromeDisc&) = default;
};
struct ChromeAnnulus {
    double radius = 0.0;
    double thickness = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    friend bool operator==(const ChromeAnnulus&, const ChromeAnnulus&) = default;
};

struct OverlayPrimitive {
    Rgba colour{};
    std::variant<ChromeLine, ChromeRect, ChromeDisc, ChromeAnnulus> shape;
    friend bool operator==(const OverlayPrimitive&, const OverlayPrimitive&) = default;
};

struct CanvasChrome {
    std::vector<OverlayPrimitive> underlay;  // below the level layers
    std::vector<OverlayPrimitive> overlay;   // above them
    std::vector<lib_qt::CanvasLabel> labels;
};

// A ruler's step for a zoom: 1, 2 or 5 times a power of ten millimetres,
// 32 to 80 px apart, with the decimals its numbers are printed with and the
// magnitude below which a number reads "0".
struct RulerScale {
    double step = 0.0;
    int precision = 0;
    double zero_threshold = 0.5;
};
[[nodiscard]] RulerScale ruler_scale(double zoom);
// The scale of a step of 1, 2 or 5 times a power of ten millimetres.
[[nodiscard]] RulerScale ruler_scale_of_step(double step);
// The rulers' scale: `ruler_scale`, or the first larger step of the
// sequence at which the widest number of the ranges ending at `ends`
// (world values), measured by `extent` in pixels, leaves kLabelGap to the
// next one: labels never overlap, whatever the zoom and the font.
[[nodiscard]] RulerScale label_scale(double zoom, std::span<const double> ends,
                                     const std::function<double(const std::string&)>& extent);

// The ruler number of a world value.
[[nodiscard]] std::string ruler_text(double value, const RulerScale& scale);

// Appends an overlay list to the chrome's overlay and labels: every shape
// in its order, lines and filled rectangles in their colour words, then the
// labels.
void take_overlay_list(CanvasChrome& chrome, velloran_ui_canvas::levels::OverlayList list);

// The chrome of one frame from the state's content, lock held; nothing
// when the canvas has no area.
[[nodiscard]] CanvasChrome chrome_of(const CanvasContent& content);

// Brings the project sources up to date, then builds the chrome under the
// state's lock. GUI thread.
[[nodiscard]] CanvasChrome build_canvas_chrome(const std::shared_ptr<CanvasState>& state);

}  // namespace velloran_qt::canvas
