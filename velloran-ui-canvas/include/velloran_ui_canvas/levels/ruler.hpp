#pragma once
// The ticks of the canvas's two screen rulers as overlay lines and labels.
// The canvas chooses the ticks (their step and texts); this turns them into
// primitives in screen pixels, y pointing down. The records are plain so the
// canvas's chrome can take them into its own overlay lists.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velloran_ui_canvas::levels {

// The width of the left ruler's band: its ticks stand at the band's right
// edge.
inline constexpr double kRulerBandWidth = 25.0;
inline constexpr double kLabelledTickLength = 8.0;
inline constexpr double kUnlabelledTickLength = 4.0;

// One tick; a labelled tick is a major one.
struct RulerTick {
    std::optional<std::string> label;
    double position = 0.0;  // pixels along the ruler
};

// `colour` is the canvas's colour word (bytes R, G, B, A in memory).
struct OverlayLine {
    uint32_t colour = 0;
    double width = 1.0;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    friend bool operator==(const OverlayLine&, const OverlayLine&) = default;
};

// A filled rectangle from its top-left corner (x, y), y pointing down.
struct OverlayRect {
    uint32_t colour = 0;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

// One shape of an overlay list: a line or a filled rectangle.
using OverlayShape = std::variant<OverlayLine, OverlayRect>;

struct OverlayLabel {
    std::string text;
    double x = 0.0;
    double y = 0.0;
    uint8_t flag = 0;  // 1 for a vertical label
    friend bool operator==(const OverlayLabel&, const OverlayLabel&) = default;
};

// The shapes in drawing order and the labels drawn over them.
struct OverlayList {
    std::vector<OverlayShape> shapes;
    std::vector<OverlayLabel> labels;
};

// Appends one line of width 1 per tick (8 px labelled, 4 px not) and one
// label per labelled tick, in tick order. A horizontal ruler's ticks hang
// from `base` downwards; a vertical ruler's stand at the right edge of its
// band and ignore `base`. The colours are 0xAARRGGBB and leave as the
// canvas's colour word.
void ruler_tick_primitives(OverlayList& overlay, std::vector<RulerTick> ticks, bool vertical,
                           double base, uint32_t unlabelled_colour, uint32_t labelled_colour);

}  // namespace velloran_ui_canvas::levels
