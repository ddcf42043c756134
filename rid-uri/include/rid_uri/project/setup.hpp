#pragma once
// The project's setup values and their validating constructors: Z datum, work
// offsets, the two-sided setup, entry strategies with an angle, the machine's
// travel envelope and the toolpath optimisation settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::project {

using rid_uri::Point3D;

// Where Z zero is.
enum class ZDatum : uint8_t { StockTop = 0, Spoilboard = 1 };
std::string_view to_string(ZDatum value);  // "STOCK_TOP", "SPOILBOARD"
std::optional<ZDatum> parse_z_datum(std::string_view text);

// The work coordinate system a program selects.
enum class WorkOffset : uint8_t { G54 = 0, G55 = 1, G56 = 2, G57 = 3, G58 = 4, G59 = 5 };
std::string_view to_string(WorkOffset value);
// "G54" ... "G59" exactly; nothing for any other text.
std::optional<WorkOffset> parse_work_offset(std::string_view text);

// How the stock is turned over for the back of a two-sided job.
enum class Turn : uint8_t { EndForEnd = 0, SideOverSide = 1 };
std::string_view to_string(Turn value);  // "END_FOR_END", "SIDE_OVER_SIDE"
std::optional<Turn> parse_turn(std::string_view text);

// A pair of millimetre coordinates in the XY plane.
struct Xy {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Xy&, const Xy&) = default;
};

// The two-sided setup: the two alignment pins (z always 0), the pin holes'
// diameter, the pitch of the pin row, and the turn.
struct TwoSided {
    std::array<Point3D, 2> pins;
    double hole_diameter = 0.0;
    double pitch = 0.0;
    Turn turn = Turn::EndForEnd;

    // Checked: hole diameter finite and positive, pitch finite and not
    // negative, the pins on one line across the turn (within 1e-6 mm) and
    // further apart along it than a hole diameter.
    [[nodiscard]] static CamResult<TwoSided> create(Turn turn, Xy pin1, Xy pin2,
                                                    double hole_diameter, double pitch);

    // Defaulted in the source, compiled once.
    friend bool operator==(const TwoSided&, const TwoSided&);
};

// The point on the other side of the turned stock: reflected across the line
// midway between the pins (parallel to Y for END_FOR_END, to X for
// SIDE_OVER_SIDE); Z is kept. Its own inverse.
Point3D mirror_point(const TwoSided& two_sided, const Point3D& point);

using property::entry_helix;
using property::entry_ramp;
using property::entry_slot;

// The machine's travel in machine coordinates.
struct TravelEnvelope {
    Point3D min;
    Point3D max;
    // Defaulted in the source, compiled once.
    friend bool operator==(const TravelEnvelope&, const TravelEnvelope&);
};

// For X, Y and Z in turn: both ends finite and the maximum at or above the minimum.
[[nodiscard]] CamResult<TravelEnvelope> check_travel_envelope(const Point3D& min,
                                                              const Point3D& max);

// The project's toolpath optimisation settings.
struct OptimizationConfig {
    double collinear_tolerance = 0.001;
    double arc_fit_xy_tolerance = 0.01;
    double arc_fit_z_tolerance = 0.01;
    double arc_fit_min_arc_length = 0.1;
    double arc_fit_min_arc_angle = 15.0;  // degrees
    double voxel_resolution = 0.2;
    bool cross_operation_ordering_enabled = true;
    bool auto_voxel_resolution = false;

    // Defaulted in the source, compiled once.
    friend bool operator==(const OptimizationConfig&, const OptimizationConfig&);
};

}  // namespace rid_uri::project
