/*
 * Turns ruler ticks into overlay primitives, giving each tick a line and adding a text label for
 * those that carry one.
 */
#include "velloran_ui_canvas/levels/ruler.hpp"

#include <utility>

#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_ui_canvas::levels {

// For a vertical ruler `base` is not read, because the ticks hang off the band's edge. The ticks
// are taken by value so that their label texts can be moved out.
void ruler_tick_primitives(OverlayList& overlay, std::vector<RulerTick> ticks, bool vertical,
                           double base, uint32_t unlabelled_colour, uint32_t labelled_colour) {
    const uint32_t unlabelled = canvas_colour_word(unlabelled_colour);
    const uint32_t labelled = canvas_colour_word(labelled_colour);
    // Each tick adds exactly one shape, while the number of labels is not known yet.
    overlay.shapes.reserve(overlay.shapes.size() + ticks.size());
    for (RulerTick& tick : ticks) {
        const bool has_label = tick.label.has_value();
        const double length = has_label ? kLabelledTickLength : kUnlabelledTickLength;
        const double g = tick.position;
        OverlayLine line{.colour = has_label ? labelled : unlabelled, .width = 1.0};
        // A vertical ruler's ticks end at kRulerBandWidth and grow back from it, so a longer tick
        // starts further left.
        if (vertical) {
            line.x0 = kRulerBandWidth - length;
            line.y0 = g;
            line.x1 = kRulerBandWidth;
            line.y1 = g;
        } else {
            line.x0 = g;
            line.y0 = base;
            line.x1 = g;
            line.y1 = base + length;
        }
        overlay.shapes.emplace_back(line);
        if (!has_label) {
            continue;
        }
        OverlayLabel label{.text = std::move(*tick.label),
                           .flag = vertical ? uint8_t{1} : uint8_t{0}};
        if (vertical) {
            label.x = 0.0;
            label.y = g - 2.0;
        } else {
            label.x = g + 2.0;
            label.y = base + 4.0;
        }
        overlay.labels.push_back(std::move(label));
    }
}

}  // namespace velloran_ui_canvas::levels
