/*
 * Builds and classifies cutting groups, and answers small questions about tool radius and clearing
 * order names. The factories check their input and return a group or an error, the uniform pulse
 * form leaving its checks to the per-point one. No type tag is set: the kind is worked out from
 * which fields are filled.
 */
#include "rid_uri/toolpath/plan/cutting_group.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace rid_uri::toolpath::plan {
namespace {

// A name's position is its enum value for both printing and parsing, so the order here must follow
// the enum's.
constexpr std::array<std::string_view, 3> kClearingOrderNames{"INSIDE_OUT", "OUTSIDE_IN",
                                                              "OPTIMAL"};

CamError bad_pulses() {
    return CamError::invalid_argument(
        "Pulses need at least one point and a positive time for each");
}

}  // namespace

// Only depths below 0 widen the tool: tip radius 1 and growth 0.5 give 2 at z = -2, but 1 at z =
// 3.
double ToolShape::radius_at(double z) const {
    return z < 0.0 ? tip_radius + -z * radius_growth : tip_radius;
}

double ToolShape::radius_above_flutes(double flute_length,
                                      std::optional<double> shank_radius) const {
    // The negated test sends a NaN length to the tip radius, as it does zero or less.
    const double top =
        !(flute_length > 0.0) ? tip_radius : tip_radius + flute_length * radius_growth;
    // Written so that a NaN shank leaves the flutes' top.
    return shank_radius && *shank_radius > top ? *shank_radius : top;
}

std::string_view to_string(ClearingOrder order) {
    return kClearingOrderNames[static_cast<size_t>(order)];
}

std::span<const std::string_view> clearing_order_names() {
    return kClearingOrderNames;
}

// The match is exact, so "optimal" gives nullopt.
std::optional<ClearingOrder> parse_clearing_order(std::string_view name) {
    for (size_t i = 0; i < kClearingOrderNames.size(); ++i) {
        if (kClearingOrderNames[i] == name) {
            return static_cast<ClearingOrder>(i);
        }
    }
    return std::nullopt;
}

CamResult<CuttingGroup> CuttingGroup::create(std::vector<CuttingPath> paths) {
    if (paths.empty()) {
        return std::unexpected(
            CamError::invalid_argument("CuttingGroup requires at least one path"));
    }
    CuttingGroup group;
    group.paths = std::move(paths);
    return group;
}

CamResult<CuttingGroup> CuttingGroup::from_pulses(std::vector<Point3D> points,
                                                  std::vector<int64_t> times) {
    if (points.empty() || times.size() != points.size() ||
        std::any_of(times.begin(), times.end(), [](int64_t t) { return t < 1; })) {
        return std::unexpected(bad_pulses());
    }
    CuttingGroup group;
    group.pulses = PulseSet{std::move(points), std::move(times)};
    return group;
}

CamResult<CuttingGroup> CuttingGroup::from_uniform_pulses(std::vector<Point3D> points,
                                                          uint64_t time_ms) {
    // A time beyond the signed range is still a positive time.
    const auto time = static_cast<int64_t>(
        std::min<uint64_t>(time_ms, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
    // Sized before the points are moved away; no points or a zero time is rejected by from_pulses.
    std::vector<int64_t> times(points.size(), time);
    return from_pulses(std::move(points), std::move(times));
}

CuttingGroup::Kind CuttingGroup::kind() const {
    // The order sets precedence: a pause message outranks paths, and paths outrank pulses.
    if (pause_message) {
        return Kind::Pause;
    }
    if (!paths.empty()) {
        return Kind::Path;
    }
    return pulses ? Kind::Pulse : Kind::Empty;
}

bool CuttingGroup::has_cut_settings() const {
    // Written so that a NaN feed fails too.
    return entry_strategy.has_value() && h_feed_rate > 0.0 && v_feed_rate > 0.0;
}

}  // namespace rid_uri::toolpath::plan
