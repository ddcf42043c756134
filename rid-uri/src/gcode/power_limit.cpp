#include "rid_uri/gcode/power_limit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "lib_base/saturate.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"

namespace rid_uri::gcode {

namespace {

using toolpath::plan::CuttingGroup;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

constexpr uint8_t kLaserSegment = 1;
// Added before a raised power is rounded down, so k · p landing a hair
// under a whole number keeps that number.
constexpr double kSpeedUpEpsilon = 1e-9;
// A speed-up factor must exceed this to raise anything.
constexpr double kSpeedUpThreshold = 1.0;

bool fits_i32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

// Every kind that moves with the beam on, tool changes included.
bool is_cutting(MoveType type) {
    switch (type) {
        case MoveType::Rapid:
        case MoveType::Dwell:
        case MoveType::Comment:
        case MoveType::SpindleSpeed:
        case MoveType::Coolant:
        case MoveType::Pause:
            return false;
        default:
            return true;
    }
}

bool keeps_position(MoveType type) {
    switch (type) {
        case MoveType::Dwell:
        case MoveType::Comment:
        case MoveType::SpindleSpeed:
        case MoveType::Coolant:
        case MoveType::Pause:
            return true;
        default:
            return false;
    }
}

// The laser's full power: the first group whose tool is a laser.
std::optional<double> full_power(std::span<const CuttingGroup> groups,
                                 const project::ToolList& tools) {
    for (const CuttingGroup& group : groups) {
        if (!group.tool_id) {
            continue;
        }
        const tool::SharedTool found = project::find_tool(tools, *group.tool_id);
        if (!found) {
            continue;
        }
        if (const auto* laser = found->as<tool::LaserTool>()) {
            return static_cast<double>(laser->spec().max_power);
        }
    }
    return std::nullopt;
}

// p raised by k, rounded down, kept within [p, full]. Callers make sure
// p ≤ full.
int64_t raised_power(double k, int64_t p, double full) {
    int64_t raised = lib_base::to_i64(std::floor(k * static_cast<double>(p) + kSpeedUpEpsilon));
    if (!fits_i32(raised)) {
        raised = p;
    }
    const double kept = std::clamp(static_cast<double>(raised), static_cast<double>(p), full);
    return static_cast<int64_t>(kept);
}

void speed_up_fastest(Toolpath& segment, std::span<const CuttingGroup> groups, double full,
                      double feed_cap) {
    std::set<std::array<uint8_t, 16>> fastest;
    for (const CuttingGroup& group : groups) {
        if (group.laser_speed == toolpath::plan::kFastestLaserSpeed && group.operation_id) {
            fastest.insert(group.operation_id->bytes());
        }
    }
    if (fastest.empty()) {
        return;
    }
    auto& moves = segment.moves;
    for (auto& span : segment.group_spans) {
        if (!span.operation_id || !fastest.contains(*span.operation_id)) {
            continue;
        }
        if (span.end_move < span.first_move || span.end_move > moves.size() ||
            span.end_move == span.first_move) {
            continue;
        }
        // A span planned above the laser's full power has no room to be
        // raised into; it stays as planned.
        if (span.power && static_cast<double>(*span.power) > full) {
            continue;
        }
        const auto first = moves.begin() + static_cast<std::ptrdiff_t>(span.first_move);
        const auto end = moves.begin() + static_cast<std::ptrdiff_t>(span.end_move);
        uint32_t top_power = 0;
        double top_feed = 0.0;
        for (auto it = first; it != end; ++it) {
            if (!is_cutting(it->type) || !it->power) {
                continue;
            }
            top_power = std::max(top_power, *it->power);
            if (*it->power > 0 && it->feed_rate > top_feed) {
                top_feed = it->feed_rate;
            }
        }
        if (top_power < 1) {
            continue;
        }
        double k = full / static_cast<double>(top_power);
        if (feed_cap > 0.0 && top_feed > 0.0) {
            const double by_feed = feed_cap / top_feed;
            if (!std::isnan(by_feed)) {
                k = std::min(k, by_feed);
            }
        }
        // A move above full power makes k < 1, so everything raised below
        // lies at or under full power.
        if (!(k > kSpeedUpThreshold)) {
            continue;
        }
        for (auto it = first; it != end; ++it) {
            if (!is_cutting(it->type) || !it->power || *it->power == 0) {
                continue;
            }
            const int64_t p = *it->power;
            const int64_t raised = raised_power(k, p, full);
            it->power = static_cast<uint32_t>(raised);
            it->feed_rate = it->feed_rate * static_cast<double>(raised) / static_cast<double>(p);
        }
        if (span.power && *span.power > 0) {
            const int64_t p = *span.power;
            const int64_t raised = raised_power(k, p, full);
            span.power = static_cast<int32_t>(raised);
            span.h_feed_rate =
                span.h_feed_rate * static_cast<double>(raised) / static_cast<double>(p);
        }
    }
}

// Seconds a move takes by its own length and feed, before the estimate.
double nominal_seconds(const ToolMove& move, const Point3D& last) {
    auto at_feed = [&](double length) {
        return move.feed_rate > 0.0 ? length / move.feed_rate * 60.0 : 0.0;
    };
    switch (move.type) {
        case MoveType::Dwell:
            return toolpath::plan::dwell_seconds(move.dwell_time_ms);
        case MoveType::Rapid:
            return distance_3d(last, move.target) / kAssumedRapidFeed * 60.0;
        case MoveType::ArcCw:
        case MoveType::ArcCcw:
            if (move.arc_center) {
                const auto arc = toolpath::plan::arc_sweep(last, move.target, *move.arc_center,
                                                           move.type == MoveType::ArcCw);
                return at_feed(arc.length(move.target.z - last.z));
            }
            return at_feed(distance_3d(last, move.target));
        case MoveType::Linear:
        case MoveType::Traverse:
        case MoveType::ToolChange:
            return at_feed(distance_3d(last, move.target));
        default:
            return 0.0;
    }
}

void limit_power(Toolpath& segment, std::span<const double> estimated, double full) {
    std::vector<ToolMove> limited;
    limited.reserve(segment.moves.size());
    double credit = kPowerCreditCap;
    Point3D last;
    for (size_t i = 0; i < segment.moves.size(); ++i) {
        const ToolMove& move = segment.moves[i];
        double t = nominal_seconds(move, last);
        if (std::isnan(t) || estimated[i] > t) {
            t = estimated[i];
        }
        if (!keeps_position(move.type)) {
            last = move.target;
        }
        const bool earns = move.type == MoveType::Rapid || !(t > 0.0) || !move.power ||
                           *move.power < 1 || move.type == MoveType::Comment ||
                           move.type == MoveType::SpindleSpeed || move.type == MoveType::Coolant ||
                           move.type == MoveType::Pause;
        if (earns) {
            credit = std::min(credit + kAllowedPowerFraction * t, kPowerCreditCap);
            limited.push_back(move);
            continue;
        }
        const double p = *move.power;
        const double heat = t * std::min(p, full) / full;
        const double allowance = kAllowedPowerFraction * t;
        const double excess = heat - allowance;
        if (move.type == MoveType::Dwell) {
            // A dwell cannot be slowed; it only spends headroom.
            credit = std::min(std::max(credit - excess, 0.0), kPowerCreditCap);
            limited.push_back(move);
            continue;
        }
        if (excess <= credit) {
            credit = std::min(credit - excess, kPowerCreditCap);
            limited.push_back(move);
            continue;
        }
        // Lowering power and feed together keeps the heat and lengthens the
        // move, which raises its allowance: p1 is the power at which it
        // fits the credit, p2 the one below which the feed drops under the
        // minimum.
        const int64_t p1 = lib_base::to_i64(std::floor(p * allowance / (heat - credit)));
        const int64_t p2 = lib_base::to_i64(std::ceil(p * kMinimumSlowedFeed / move.feed_rate));
        int64_t lowered = std::max(p1, p2);
        if (!fits_i32(lowered)) {
            lowered = *move.power;
        }
        const int64_t before = lowered;
        lowered = std::min<int64_t>(lowered, *move.power);
        if (before < 1) {
            lowered = 1;
        }
        ToolMove slowed = move;
        slowed.power = static_cast<uint32_t>(lowered);
        slowed.feed_rate = move.feed_rate * static_cast<double>(lowered) / p;
        credit =
            std::min(std::max(credit + allowance * p / static_cast<double>(lowered) - heat, 0.0),
                     kPowerCreditCap);
        limited.push_back(std::move(slowed));
    }
    segment.moves = std::move(limited);
}

}  // namespace

void apply_laser_power_limit(Toolpath& segment, std::span<const CuttingGroup> groups,
                             const project::ToolList& tools, const project::Machine& machine) {
    if (segment.kind != kLaserSegment || !machine.laser_power_limit) {
        return;
    }
    const std::optional<double> full = full_power(groups, tools);
    if (!full) {
        return;
    }
    const double feed_cap =
        machine.max_cutting_rate > 0.0 ? machine.max_cutting_rate : machine.max_feed_rate;
    speed_up_fastest(segment, groups, *full, feed_cap);

    std::vector<double> estimated(segment.moves.size(), 0.0);
    toolpath::plan::estimate_move_times(segment.moves, project::motion_limits(machine), estimated);
    if (!(*full > 0.0)) {
        return;
    }
    limit_power(segment, estimated, *full);
}

}  // namespace rid_uri::gcode
