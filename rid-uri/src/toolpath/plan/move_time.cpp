#include "rid_uri/toolpath/plan/move_time.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace rid_uri::toolpath::plan {

namespace {

constexpr double kFallbackFeed = 5000.0;       // mm/min, when the machine has none
constexpr double kChordDeviation = 0.002;      // mm between an arc and its pieces
constexpr double kMaxArcPieces = 1'000'000.0;  // pieces of one arc at most
constexpr double kMinLength = 1e-9;            // mm; shorter pieces and moves take no time
constexpr double kMinComponent = 1e-9;         // direction part that engages an axis
constexpr double kStraightThrough = 0.999999;  // junction cosine of a straight line
constexpr double kJunctionDeviation = 0.01;    // mm
constexpr double kLongestDwell = 2147483.647;  // s

bool is_motion(MoveType type) {
    switch (type) {
        case MoveType::Rapid:
        case MoveType::Linear:
        case MoveType::Traverse:
        case MoveType::ArcCw:
        case MoveType::ArcCcw:
            return true;
        default:
            return false;
    }
}

bool is_arc(const ToolMove& move) {
    return (move.type == MoveType::ArcCw || move.type == MoveType::ArcCcw) &&
           move.arc_center.has_value();
}

double max_feed(const MotionLimits& limits) {
    return limits.max_feed_rate > 0.0 ? limits.max_feed_rate : kFallbackFeed;
}

// mm/s. Rapids always run at the machine's top feed.
double cruise_speed(const ToolMove& move, const MotionLimits& limits) {
    if (move.type != MoveType::Rapid && move.feed_rate > 0.0) {
        return move.feed_rate / 60.0;
    }
    return max_feed(limits) / 60.0;
}

// The acceleration along a unit direction: the least axis acceleration over
// its share of the direction, over the axes it engages. None when an engaged
// axis cannot accelerate or nothing limits it.
std::optional<double> acceleration_along(const MotionLimits& limits, double dx, double dy,
                                         double dz) {
    double least = std::numeric_limits<double>::infinity();
    const double parts[3] = {dx, dy, dz};
    const double accelerations[3] = {limits.x_acceleration, limits.y_acceleration,
                                     limits.z_acceleration};
    for (int axis = 0; axis < 3; ++axis) {
        const double part = std::abs(parts[axis]);
        if (!(part > kMinComponent)) {
            continue;
        }
        if (!(accelerations[axis] > 0.0)) {
            return std::nullopt;
        }
        least = std::min(least, accelerations[axis] / part);
    }
    if (!std::isfinite(least)) {
        return std::nullopt;
    }
    return least;
}

// Squared speed (mm²/s²) the tool may carry from segment `prev` into `next`.
double junction_limit(const MotionSegment& prev, const MotionSegment& next,
                      const MotionLimits& limits) {
    const double c = prev.ux * next.ux + prev.uy * next.uy + prev.uz * next.uz;
    if (c < -kStraightThrough) {
        return 0.0;  // a reversal stops the tool
    }
    const double cruise = std::min(prev.speed, next.speed);
    double limit = cruise * cruise;
    if (c <= kStraightThrough) {
        double dx = next.ux - prev.ux;
        double dy = next.uy - prev.uy;
        double dz = next.uz - prev.uz;
        const double norm = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= norm;
        dy /= norm;
        dz /= norm;
        const double a = acceleration_along(limits, dx, dy, dz)
                             .value_or(std::min(prev.acceleration, next.acceleration));
        const double s = std::sqrt((1.0 + c) / 2.0);
        limit = std::min(limit, a * kJunctionDeviation * s / (1.0 - s));
    }
    return limit;
}

// Time of one piece entered at v_in and left at v_out, with its cruise
// speed v and acceleration a.
double piece_time(const MotionSegment& piece, double v_in, double v_out) {
    const double v = piece.speed;
    const double a = piece.acceleration;
    const double length = piece.length;
    const double d_acc = std::max(v * v - v_in * v_in, 0.0) / (2.0 * a);
    const double d_dec = std::max(v * v - v_out * v_out, 0.0) / (2.0 * a);
    if (length >= d_acc + d_dec) {
        return std::max(v - v_in, 0.0) / a + std::max(v - v_out, 0.0) / a +
               (length - d_acc - d_dec) / v;
    }
    const double peak = std::sqrt((v_in * v_in + v_out * v_out + 2.0 * a * length) / 2.0);
    return std::max(peak - v_in, 0.0) / a + std::max(peak - v_out, 0.0) / a;
}

// Pieces settled at once in a long run. A piece's entry speed depends only
// on the pieces the controller sees ahead of it (those further on can only
// ask for more than its look-ahead reach allows), so a run is profiled in
// chunks with bounded memory once a window of pieces after the chunk is
// known. A run shorter than a chunk is profiled in one go.
constexpr size_t kSettleChunk = 4096;

// Profiles the pieces of one run as they arrive; `finish` ends the run at
// rest.
class RunProfiler {
  public:
    RunProfiler(const MotionLimits& limits, std::span<double> move_seconds)
        : limits_(limits), move_seconds_(move_seconds), window_(limits.lookahead_window) {}

    void add(const MotionSegment& piece) {
        pieces_.push_back(piece);
        if (pieces_.size() >= kSettleChunk + window_) {
            settle(false);
        }
    }

    void finish() {
        settle(true);
        pieces_.clear();
        carried_ = false;
    }

  private:
    // Times the pieces whose entry and exit speeds are known: all of them
    // when the run ends, else all but the last window.
    void settle(bool run_ends) {
        const size_t n = pieces_.size();
        if (n == 0) {
            return;
        }
        // Without look-ahead a piece still needs the next one for its exit.
        const size_t settled = run_ends ? n : n - std::max<size_t>(window_, 1);
        const double unknown = std::numeric_limits<double>::infinity();
        // entry[i]: squared entry speed of piece i; entry[n] the speed after
        // the last piece, 0 at the end of the run.
        entry_.assign(n + 1, 0.0);
        for (size_t i = 1; i < n; ++i) {
            entry_[i] = junction_limit(pieces_[i - 1], pieces_[i], limits_);
        }
        entry_[n] = run_ends ? 0.0 : unknown;
        // reach[i]: prefix sums of 2·a·L, so the squared speed the controller
        // can shed over the pieces it sees ahead of i is one difference
        // (never negative: the sums only grow).
        reach_.resize(n + 1);
        reach_[0] = 0.0;
        for (size_t i = 0; i < n; ++i) {
            reach_[i + 1] = reach_[i] + 2.0 * pieces_[i].acceleration * pieces_[i].length;
        }
        // Backward pass.
        for (size_t i = n; i-- > 0;) {
            const bool seen = run_ends || i + window_ <= n;
            const double ahead = seen ? reach_[std::min(i + window_, n)] - reach_[i] : unknown;
            const double braking =
                entry_[i + 1] + 2.0 * pieces_[i].acceleration * pieces_[i].length;
            entry_[i] = std::min({entry_[i], braking, ahead});
        }
        // Forward pass, from the speed the previous chunk settled.
        if (carried_) {
            entry_[0] = carried_entry_;
        }
        const size_t last = std::min(settled, n - 1);
        for (size_t i = 1; i <= last; ++i) {
            entry_[i] = std::min(entry_[i], entry_[i - 1] + 2.0 * pieces_[i - 1].acceleration *
                                                                pieces_[i - 1].length);
        }
        for (size_t i = 0; i < settled; ++i) {
            const MotionSegment& piece = pieces_[i];
            const double t = piece_time(piece, std::sqrt(entry_[i]), std::sqrt(entry_[i + 1]));
            if (piece.move < move_seconds_.size()) {
                move_seconds_[piece.move] += t;
            }
        }
        if (!run_ends) {
            carried_entry_ = entry_[settled];
            carried_ = true;
            pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(settled));
        }
    }

    const MotionLimits& limits_;
    std::span<double> move_seconds_;
    size_t window_;
    std::vector<MotionSegment> pieces_;
    std::vector<double> entry_;
    std::vector<double> reach_;
    // The settled entry speed of the first piece left over from a chunk.
    bool carried_ = false;
    double carried_entry_ = 0.0;
};

// Cuts motion moves into pieces and collects the runs the profile plans.
class PieceCutter {
  public:
    PieceCutter(const MotionLimits& limits, std::span<double> times)
        : limits_(limits), times_(times), profiler_(limits, times) {}

    void add_move(uint64_t index, const ToolMove& move) {
        const double speed = cruise_speed(move, limits_);
        if (is_arc(move)) {
            add_arc(index, move, speed);
        } else {
            add_piece(index, position_, move.target, speed);
        }
        position_ = move.target;
    }

    // Plans and empties the current run: the tool comes to rest.
    void end_run() { profiler_.finish(); }

  private:
    void add_arc(uint64_t index, const ToolMove& move, double speed) {
        const Point3D& center = *move.arc_center;
        const ArcSweep arc =
            arc_sweep(position_, move.target, center, move.type == MoveType::ArcCw);
        const double r = arc.radius;
        // sqrt(n) is half the chord whose arc of radius r strays h from it.
        const double n = std::max(kChordDeviation * (2.0 * r - kChordDeviation), 0.0);
        const double wanted =
            n > 0.0 ? std::floor(0.5 * std::abs(arc.sweep) * r / std::sqrt(n)) : 0.0;
        uint64_t count = 1;
        if (wanted > kMaxArcPieces) {
            count = static_cast<uint64_t>(kMaxArcPieces);
        } else if (wanted >= 2.0) {
            count = static_cast<uint64_t>(wanted);
        }
        const double z0 = position_.z;
        const double z_change = move.target.z - z0;
        const double pieces = static_cast<double>(count);
        auto point_at = [&](uint64_t k) {
            const double fraction = static_cast<double>(k) / pieces;
            const double angle = arc.start_angle + arc.sweep * static_cast<double>(k) / pieces;
            return Point3D{center.x + r * std::cos(angle), center.y + r * std::sin(angle),
                           z0 + z_change * fraction};
        };
        Point3D from = point_at(0);
        for (uint64_t k = 1; k <= count; ++k) {
            const Point3D to = k == count ? move.target : point_at(k);
            add_piece(index, from, to, speed);
            from = to;
        }
    }

    void add_piece(uint64_t index, const Point3D& from, const Point3D& to, double speed) {
        const double dx = to.x - from.x;
        const double dy = to.y - from.y;
        const double dz = to.z - from.z;
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(length > kMinLength)) {
            return;
        }
        const double ux = dx / length;
        const double uy = dy / length;
        const double uz = dz / length;
        const auto acceleration = acceleration_along(limits_, ux, uy, uz);
        if (!acceleration) {
            // An axis that cannot accelerate: the piece runs at constant
            // speed outside the run, which goes on around it.
            times_[index] += length / speed;
            return;
        }
        profiler_.add(MotionSegment{index, length, ux, uy, uz, speed, *acceleration});
    }

    const MotionLimits& limits_;
    std::span<double> times_;
    RunProfiler profiler_;
    Point3D position_;
};

}  // namespace

double ArcSweep::length(double z_change) const {
    return std::hypot(radius * std::abs(sweep), z_change);
}

ArcSweep arc_sweep(const Point3D& start, const Point3D& target, const Point3D& center,
                   bool clockwise) {
    const double to_start = std::hypot(start.x - center.x, start.y - center.y);
    const double to_target = std::hypot(target.x - center.x, target.y - center.y);
    const double sum = to_start + to_target;
    ArcSweep arc;
    arc.radius = std::isinf(sum) ? to_start / 2.0 + to_target / 2.0 : sum / 2.0;
    arc.start_angle = std::atan2(start.y - center.y, start.x - center.x);
    arc.sweep = std::atan2(target.y - center.y, target.x - center.x) - arc.start_angle;
    if (clockwise && arc.sweep >= 0.0) {
        arc.sweep -= 2.0 * std::numbers::pi;
    } else if (!clockwise && arc.sweep <= 0.0) {
        arc.sweep += 2.0 * std::numbers::pi;
    }
    return arc;
}

double dwell_seconds(int64_t dwell_time_ms) {
    if (dwell_time_ms < std::numeric_limits<int32_t>::min() ||
        dwell_time_ms > std::numeric_limits<int32_t>::max()) {
        return kLongestDwell;
    }
    return static_cast<double>(dwell_time_ms) / 1000.0;
}

void profile_motion_run(std::span<const MotionSegment> run, const MotionLimits& limits,
                        std::span<double> move_seconds) {
    RunProfiler profiler(limits, move_seconds);
    for (const MotionSegment& piece : run) {
        profiler.add(piece);
    }
    profiler.finish();
}

MoveTimeEstimate estimate_move_times(std::span<const ToolMove> moves, const MotionLimits& limits,
                                     std::span<double> per_move_seconds) {
    std::vector<double> times(moves.size(), 0.0);

    // First pass: time every move through the motion planner.
    PieceCutter cutter(limits, times);
    for (size_t i = 0; i < moves.size(); ++i) {
        const ToolMove& move = moves[i];
        switch (move.type) {
            case MoveType::Comment:
                break;  // neither stops the tool nor moves it
            case MoveType::Dwell:
            case MoveType::ToolChange:
            case MoveType::SpindleSpeed:
            case MoveType::Coolant:
            case MoveType::Pause:
                cutter.end_run();
                if (move.type == MoveType::Dwell) {
                    times[i] = dwell_seconds(move.dwell_time_ms);
                }
                break;
            default:
                cutter.add_move(i, move);
                break;
        }
    }
    cutter.end_run();

    // Second pass: distances, counts and totals.
    MoveTimeEstimate estimate;
    auto report = [&](size_t i) {
        if (i < per_move_seconds.size()) {
            per_move_seconds[i] = times[i];
        }
    };
    Point3D position;
    std::optional<uint32_t> tool;
    for (size_t i = 0; i < moves.size(); ++i) {
        const ToolMove& move = moves[i];
        ++estimate.total_moves;
        if (move.type == MoveType::ToolChange) {
            if (tool && *tool != move.number) {
                ++estimate.tool_changes;
            }
            tool = move.number;
            continue;
        }
        if (move.type == MoveType::Dwell) {
            estimate.estimated_rapid_time_seconds += times[i];
            report(i);
            continue;
        }
        if (!is_motion(move.type)) {
            continue;
        }
        const double distance = is_arc(move) ? arc_sweep(position, move.target, *move.arc_center,
                                                         move.type == MoveType::ArcCw)
                                                   .length(move.target.z - position.z)
                                             : distance_3d(position, move.target);
        const bool rapid = move.type == MoveType::Rapid || move.type == MoveType::Traverse;
        if (move.type == MoveType::Rapid) {
            estimate.total_rapid_distance_mm += distance;
        } else if (move.type == MoveType::Traverse) {
            estimate.total_traverse_distance_mm += distance;
        } else {
            estimate.total_cutting_distance_mm += distance;
        }
        ++(rapid ? estimate.rapid_moves : estimate.cutting_moves);
        if (distance > kMinLength) {
            (rapid ? estimate.estimated_rapid_time_seconds
                   : estimate.estimated_cutting_time_seconds) += times[i];
            report(i);
        }
        position = move.target;
    }
    return estimate;
}

}  // namespace rid_uri::toolpath::plan
