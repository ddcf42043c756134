/*
 * Gathers canvas frame timings into windows and turns each finished window into one line of text.
 * The caller keeps the CanvasStats and passes it in for each frame; text comes back only when a
 * frame closes a window of at least two frames. The closing frame is not part of that text but
 * opens the next window.
 */
#include "velloran_qt/canvas/stats.hpp"

#include <algorithm>

#include "lib_base/number_text.hpp"

namespace velloran_qt::canvas {
namespace {

using std::chrono::nanoseconds;

// A clock that runs backwards counts as no time at all.
nanoseconds since(std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::time_point then) {
    return std::max(nanoseconds{0}, std::chrono::duration_cast<nanoseconds>(now - then));
}

double millis(nanoseconds d) {
    return static_cast<double>(d.count()) / 1e6;
}

std::string report(const CanvasStats& stats, uint64_t paints) {
    // The span ends at the last counted frame, not at the closing one, so an idle gap does not
    // lower the rate.
    const double span =
        static_cast<double>(since(stats.last_frame, *stats.window_start).count()) / 1e9;
    const double rate = span > 0.0 ? stats.frames / span : 0.0;
    // The caller reports only from two frames up, so this never divides by zero. Drawing times of
    // 2 ms and 4 ms give a mean of 3.00 and a worst of 4.00.
    const double mean = millis(stats.total_drawing) / stats.frames;
    // The paint counter is unsigned, so one that is below its starting value counts as 0 instead
    // of wrapping. From 100 to 130 gives 30.
    const uint64_t painted = paints >= stats.paints_at_start ? paints - stats.paints_at_start : 0;
    return "canvas: " + std::to_string(stats.frames) + " frames at " +
           lib_base::format_fixed_half_up(rate, 0) + "/s, drawing " +
           lib_base::format_fixed_half_up(mean, 2) + " ms mean, " +
           lib_base::format_fixed_half_up(millis(stats.worst_drawing), 2) + " ms worst, " +
           std::to_string(painted) + " widget paints";
}

void start_window(CanvasStats& stats, std::chrono::steady_clock::time_point now,
                  nanoseconds drawing, uint64_t paints) {
    stats.window_start = now;
    stats.last_frame = now;
    stats.frames = 1;
    stats.total_drawing = drawing;
    stats.worst_drawing = drawing;
    stats.paints_at_start = paints;
}

}  // namespace

std::optional<std::string> count_canvas_frame(CanvasStats& stats,
                                              std::chrono::steady_clock::time_point now,
                                              nanoseconds drawing, uint64_t paints) {
    if (!stats.window_start) {
        start_window(stats, now, drawing, paints);
        return std::nullopt;
    }
    // A gap of exactly kStatsMaxGap keeps the window open, while an age of exactly kStatsMaxAge
    // closes it.
    const bool closes = since(now, stats.last_frame) > kStatsMaxGap ||
                        since(now, *stats.window_start) >= kStatsMaxAge;
    if (!closes) {
        stats.last_frame = now;
        stats.frames += 1;
        stats.total_drawing += drawing;
        stats.worst_drawing = std::max(stats.worst_drawing, drawing);
        return std::nullopt;
    }
    std::optional<std::string> text;
    // The text must be made before start_window overwrites the figures it is made from.
    if (stats.frames >= 2) {
        text = report(stats, paints);
    }
    start_window(stats, now, drawing, paints);
    return text;
}

}  // namespace velloran_qt::canvas
