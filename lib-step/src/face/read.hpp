#pragma once
// The entity readers the face mesher shares: arguments as numbers, points
// and frames, the lists of B-spline curves and surfaces, and refusals that
// name the entity they arose at.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/numeric.hpp"
#include "lib_mesh/vec3.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_step/brep.hpp"
#include "lib_step/step_model.hpp"

namespace lib_step::face {

using lib_base::kTwoPi;
using lib_mesh::Triangle;
using lib_mesh::Vec3;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

inline constexpr double kPi = kTwoPi / 2.0;
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

template <class T>
using Result = StepResult<T>;

std::unexpected<StepError> refuse(std::string message);

// The entity's record name, or its names in parentheses when it is complex.
std::string kind_of(const StepEntity& e);
// "curve #30 (ELLIPSE)".
std::string named(std::string_view role, const StepEntity& e);
// An error of the generic accessors, said of the entity it arose in.
StepError at(std::string_view role, const StepEntity& e, const StepError& error);

bool is_true(const StepValue& v);
Result<double> number_argument(const StepRecord& record, size_t index);
Result<int64_t> integer_argument(const StepRecord& record, size_t index);
Result<Vec3> point_argument(const StepModel& model, const StepRecord& record, size_t index);
Result<std::vector<Vec3>> point_list(const StepModel& model, const StepValue& value);
Result<std::vector<double>> number_list(const StepValue& value);

Vec3 unit(Vec3 v);

// An orthonormal frame from a placement: the reference direction made
// square to the axis.
struct Frame {
    Vec3 origin;
    Vec3 x;
    Vec3 y;
    Vec3 z;
};

Frame frame_of(const Placement& p);
Result<Frame> frame_argument(const StepModel& model, const StepRecord& record, size_t index);
double angle_of(const Frame& f, Vec3 d);

// The records of a B-spline curve or surface, in its simple form (every
// attribute in the one record after the name) or its complex form (the
// attributes spread over their records, without the name).
struct SplineRecords {
    const StepRecord* base = nullptr;   // degrees and points
    size_t base_first = 0;              // index of the first degree
    const StepRecord* knots = nullptr;  // multiplicities and knots
    size_t knots_first = 0;             // index of the first multiplicity list
    const StepRecord* rational = nullptr;
};

Result<SplineRecords> spline_records(const StepEntity& e, std::string_view base,
                                     std::string_view with_knots, std::string_view rational);
// A degree argument, 0 to 64.
Result<size_t> degree_at(const StepRecord& record, size_t index);

}  // namespace lib_step::face
