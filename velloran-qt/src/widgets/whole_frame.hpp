#pragma once
// A frame drawn whole at a fractional scale (1.25, 1.5). Qt paints a widget
// into the device pixels from round(left × scale) to round(right × scale),
// and the style draws a one-pixel frame line on the frame's logical edge;
// at a fractional scale that line falls partly outside those pixels, or
// under the viewport, so that a side of the field is missing. Which sides go
// depends on where the field lies, so a field can look cut open on its left
// at one place and on its right at another.

class QFrame;

namespace velloran_qt::widgets {

// Draws `area`'s frame again, on top of its children, in the outermost
// device pixels the area covers: one pixel wide on every side, whatever the
// scale and the place. The pixels between that line and the area's children
// take the area's background, which covers the style's own, misplaced
// lines; at a whole scale Qt's frame is left as it is.
void keep_frame_whole(QFrame& area);

}  // namespace velloran_qt::widgets
