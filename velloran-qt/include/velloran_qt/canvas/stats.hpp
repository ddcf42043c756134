#pragma once
// Short-window frame statistics: frames counted while they come at most
// 250 ms apart and the window is younger than a second, then one debug
// line with the rate, the drawing times and the widget paints.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "velloran_qt/canvas/state.hpp"

namespace velloran_qt::canvas {

inline constexpr std::chrono::milliseconds kStatsMaxGap{250};
inline constexpr std::chrono::seconds kStatsMaxAge{1};

// Counts one presented frame drawn in `drawing` at `now`, with `paints`
// widget paints so far. Returns the report of the window this frame closed,
// when that window held at least two frames.
[[nodiscard]] std::optional<std::string> count_canvas_frame(
    CanvasStats& stats, std::chrono::steady_clock::time_point now, std::chrono::nanoseconds drawing,
    uint64_t paints);

}  // namespace velloran_qt::canvas
