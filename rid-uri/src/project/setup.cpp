#include "rid_uri/project/setup.hpp"

#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

namespace rid_uri::project {
namespace {

constexpr std::array<std::string_view, 2> kZDatumNames = {"STOCK_TOP", "SPOILBOARD"};
constexpr std::array<std::string_view, 6> kWorkOffsetNames = {"G54", "G55", "G56",
                                                              "G57", "G58", "G59"};
constexpr std::array<std::string_view, 2> kTurnNames = {"END_FOR_END", "SIDE_OVER_SIDE"};

template <typename E, size_t N>
std::optional<E> find(const std::array<std::string_view, N>& names, std::string_view text) {
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// The largest difference across the turn that still counts as one line (mm).
constexpr double kPinLineTolerance = 0.000001;

}  // namespace

std::string_view to_string(ZDatum value) {
    return kZDatumNames[static_cast<size_t>(value)];
}
std::optional<ZDatum> parse_z_datum(std::string_view text) {
    return find<ZDatum>(kZDatumNames, text);
}

std::string_view to_string(WorkOffset value) {
    return kWorkOffsetNames[static_cast<size_t>(value)];
}
std::optional<WorkOffset> parse_work_offset(std::string_view text) {
    return find<WorkOffset>(kWorkOffsetNames, text);
}

std::string_view to_string(Turn value) {
    return kTurnNames[static_cast<size_t>(value)];
}
std::optional<Turn> parse_turn(std::string_view text) {
    return find<Turn>(kTurnNames, text);
}

CamResult<TwoSided> TwoSided::create(Turn turn, Xy pin1, Xy pin2, double hole_diameter,
                                     double pitch) {
    if (!(std::isfinite(hole_diameter) && hole_diameter > 0.0)) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Pin hole diameter must be positive, got {}", lib_base::format_plain(hole_diameter))));
    }
    if (!(std::isfinite(pitch) && pitch >= 0.0)) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Pin row pitch must not be negative, got {}", lib_base::format_plain(pitch))));
    }
    const bool side_over_side = turn == Turn::SideOverSide;
    const double across = side_over_side ? pin2.x - pin1.x : pin2.y - pin1.y;
    if (!(std::abs(across) <= kPinLineTolerance)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Pins turned {} must lie on one line across the turn", to_string(turn))));
    }
    const double along = side_over_side ? pin2.y - pin1.y : pin2.x - pin1.x;
    if (!(std::abs(along) > hole_diameter)) {
        return std::unexpected(
            CamError::invalid_argument("Pins must be further apart than a hole diameter"));
    }
    TwoSided out;
    out.pins = {Point3D{pin1.x, pin1.y, 0.0}, Point3D{pin2.x, pin2.y, 0.0}};
    out.hole_diameter = hole_diameter;
    out.pitch = pitch;
    out.turn = turn;
    return out;
}

CamResult<TravelEnvelope> check_travel_envelope(const Point3D& min, const Point3D& max) {
    const std::array<std::pair<char, std::pair<double, double>>, 3> axes = {{
        {'X', {min.x, max.x}},
        {'Y', {min.y, max.y}},
        {'Z', {min.z, max.z}},
    }};
    for (const auto& [letter, range] : axes) {
        const auto [lo, hi] = range;
        if (!(std::isfinite(lo) && std::isfinite(hi) && hi >= lo)) {
            return std::unexpected(CamError::invalid_argument(fmt::format(
                "The machine's {} travel needs a maximum at or above its minimum", letter)));
        }
    }
    return TravelEnvelope{min, max};
}

Point3D mirror_point(const TwoSided& two_sided, const Point3D& point) {
    // std::midpoint cannot overflow where (a + b) / 2 would.
    if (two_sided.turn == Turn::EndForEnd) {
        const double m = std::midpoint(two_sided.pins[0].x, two_sided.pins[1].x);
        return Point3D{2.0 * m - point.x, point.y, point.z};
    }
    const double m = std::midpoint(two_sided.pins[0].y, two_sided.pins[1].y);
    return Point3D{point.x, 2.0 * m - point.y, point.z};
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const TwoSided&, const TwoSided&) = default;
bool operator==(const TravelEnvelope&, const TravelEnvelope&) = default;
bool operator==(const OptimizationConfig&, const OptimizationConfig&) = default;

}  // namespace rid_uri::project
