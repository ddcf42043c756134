/*
 * Readers that turn STEP record arguments into plain values, and the errors that go with them.
 * Each list or argument reader works through the model's own accessors and hands back the first
 * error it meets, so a caller never receives a partly filled list. Those errors don't yet say
 * which entity they came from; `at` adds that. Frames and angles build on each other: `frame_of`
 * sets the axes against which `angle_of` measures.
 */
#include "face/read.hpp"

#include <cmath>
#include <utility>

namespace lib_step::face {

// Returns the unexpected wrapper itself, so one call can be the return value of a function with
// any Result type.
std::unexpected<StepError> refuse(std::string message) {
    return std::unexpected(StepError::invalid_argument(std::move(message)));
}

std::string kind_of(const StepEntity& e) {
    if (e.records.size() == 1) {
        return e.records.front().name;
    }
    std::string names;
    for (const StepRecord& r : e.records) {
        names += (names.empty() ? "" : " ") + r.name;
    }
    return "(" + names + ")";
}

std::string named(std::string_view role, const StepEntity& e) {
    return std::string(role) + " #" + std::to_string(e.id) + " (" + kind_of(e) + ")";
}

// Keeps the error's kind and only puts the entity's name before the message.
StepError at(std::string_view role, const StepEntity& e, const StepError& error) {
    return {error.kind, named(role, e) + ": " + error.message};
}

// Any other enumeration, and a value that is no enumeration at all, counts as false.
bool is_true(const StepValue& v) {
    const std::string* e = v.enumeration();
    return e && *e == "T";
}

Result<double> number_argument(const StepRecord& record, size_t index) {
    auto arg = record.argument(index);
    if (!arg) {
        return std::unexpected(arg.error());
    }
    return number_value(**arg);
}

// A value not stored as an int64_t is an error; nothing is rounded or converted.
Result<int64_t> integer_argument(const StepRecord& record, size_t index) {
    auto arg = record.argument(index);
    if (!arg) {
        return std::unexpected(arg.error());
    }
    const int64_t* value = (*arg)->get<int64_t>();
    if (!value) {
        return std::unexpected(StepError::parse("expected an integer"));
    }
    return *value;
}

Result<Vec3> point_argument(const StepModel& model, const StepRecord& record, size_t index) {
    auto entity = model.resolve_argument(record, index);
    if (!entity) {
        return std::unexpected(entity.error());
    }
    return coordinates_of(**entity);
}

// A zero vector comes back unchanged rather than divided by zero.
Vec3 unit(Vec3 v) {
    const double l = v.length();
    return l > 0.0 ? v * (1.0 / l) : v;
}

// Needs `p.axis` at unit length, since the subtraction removes the part along it only then. Axis
// (0,0,1) with reference (1,0,1) gives x = (1,0,0) and y = z × x = (0,1,0).
Frame frame_of(const Placement& p) {
    Vec3 x = p.ref_direction - p.axis * p.ref_direction.dot(p.axis);
    // A reference along the axis leaves nothing to normalize, so a coordinate axis well away from
    // the axis stands in: X, or Y once the axis leans to X by 0.9 or more.
    if (x.length() < 1e-9) {
        x = std::fabs(p.axis.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        x = x - p.axis * x.dot(p.axis);
    }
    x = unit(x);
    return {p.origin, x, p.axis.cross(x), p.axis};
}

Result<Frame> frame_argument(const StepModel& model, const StepRecord& record, size_t index) {
    auto entity = model.resolve_argument(record, index);
    if (!entity) {
        return std::unexpected(entity.error());
    }
    auto placement = placement_of(model, **entity);
    if (!placement) {
        return std::unexpected(placement.error());
    }
    return frame_of(*placement);
}

Result<std::vector<Vec3>> point_list(const StepModel& model, const StepValue& value) {
    auto list = value.as_list();
    if (!list) {
        return std::unexpected(list.error());
    }
    std::vector<Vec3> out;
    out.reserve((*list)->size());
    for (const StepValue& v : **list) {
        auto entity = model.resolve(v);
        if (!entity) {
            return std::unexpected(entity.error());
        }
        auto c = coordinates_of(**entity);
        if (!c) {
            return std::unexpected(c.error());
        }
        out.push_back(*c);
    }
    return out;
}

Result<std::vector<double>> number_list(const StepValue& value) {
    auto list = value.as_list();
    if (!list) {
        return std::unexpected(list.error());
    }
    std::vector<double> out;
    for (const StepValue& v : **list) {
        auto n = number_value(v);
        if (!n) {
            return std::unexpected(n.error());
        }
        out.push_back(*n);
    }
    return out;
}

Result<SplineRecords> spline_records(const StepEntity& e, std::string_view base,
                                     std::string_view with_knots, std::string_view rational) {
    SplineRecords r;
    if (e.records.size() == 1) {
        auto record = e.record(with_knots);
        if (!record) {
            return std::unexpected(record.error());
        }
        r.base = *record;
        r.base_first = 1;
        // Both pointers share one record, so only the indices separate the parts. A curve has its
        // name at 0, degree at 1, points at 2 and three flags at 3 to 5, so multiplicities start
        // at 6; a surface's second degree and second closed flag move them to 8.
        r.knots = *record;
        // Name, degrees, points, then (curve) form, closed, self-intersection
        // or (surface) form, u and v closed, self-intersection.
        r.knots_first = base == "B_SPLINE_CURVE" ? 6 : 8;
        return r;
    }
    auto b = e.record(base);
    if (!b) {
        return std::unexpected(b.error());
    }
    auto k = e.record(with_knots);
    if (!k) {
        return std::unexpected(k.error());
    }
    // Without a name in front, both first indices stay at their default of 0.
    r.base = *b;
    r.knots = *k;
    // A missing rational record is no error: the pointer stays null.
    if (e.has_record(rational)) {
        r.rational = *e.record(rational);
    }
    return r;
}

Result<size_t> degree_at(const StepRecord& record, size_t index) {
    auto d = integer_argument(record, index);
    if (!d) {
        return std::unexpected(d.error());
    }
    // Tested before the cast, which would turn -1 into a huge size_t.
    if (*d < 0 || *d > 64) {
        return refuse("a degree of " + std::to_string(*d) + " is not supported (0 to 64)");
    }
    return static_cast<size_t>(*d);
}

// Ignores the part of d along f.z, and d's length doesn't matter. The result lies between -π and
// π: d = -f.y gives -π/2, not 3π/2.
double angle_of(const Frame& f, Vec3 d) {
    return std::atan2(d.dot(f.y), d.dot(f.x));
}

}  // namespace lib_step::face
