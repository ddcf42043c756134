/*
 * Turns a STEP curve entity into a Curve that can be evaluated by parameter. make_curve is the way
 * in: it follows wrapper entities to the curve they hold, then picks a builder by record name.
 * Each builder reads its record's arguments, checks the values that the Curve classes later divide
 * by or index with, and only then constructs the object. Failures travel back as Result errors
 * that name the curve entity. scale_of and wrapped serve the closed-curve handling of splines and
 * polylines.
 */
#include "face/curve.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "lib_mesh/bspline.hpp"

namespace lib_step::face {

double scale_of(const std::vector<Vec3>& points) {
    // The box starts inside out, so the first point sets both corners. With no points the extents
    // stay at minus infinity and the result is 1.
    Vec3 lo{kInfinity, kInfinity, kInfinity};
    Vec3 hi{-kInfinity, -kInfinity, -kInfinity};
    for (const Vec3& p : points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    // The floor of 1 keeps the closing gap from shrinking with small curves: points spanning 0.01
    // still count as closed when their ends lie within 1e-9.
    return std::fmax(1.0, std::fmax(hi.x - lo.x, std::fmax(hi.y - lo.y, hi.z - lo.z)));
}

double wrapped(double t, double lo, double hi) {
    const double period = hi - lo;
    // An empty, reversed or NaN range leaves t unchanged, which also keeps fmod from dividing by
    // zero.
    if (!(period > 0.0) || (t >= lo && t < hi)) {
        return t;
    }
    // fmod keeps the sign of its first argument, so a negative remainder needs one more period.
    // With lo 2, hi 5 and t 1 it gives -1, then 2, and the result is 4; t = 5 gives 2, the start
    // of the range.
    const double f = std::fmod(t - lo, period);
    return lo + (f < 0.0 ? f + period : f);
}

// Errors leave here without the entity's name, because make_curve adds it.
Result<std::unique_ptr<Curve>> spline_curve(const StepModel& model, const StepEntity& e) {
    auto r =
        spline_records(e, "B_SPLINE_CURVE", "B_SPLINE_CURVE_WITH_KNOTS", "RATIONAL_B_SPLINE_CURVE");
    if (!r) {
        return std::unexpected(r.error());
    }
    auto degree = degree_at(*r->base, r->base_first);
    if (!degree) {
        return std::unexpected(degree.error());
    }
    auto points_arg = r->base->argument(r->base_first + 1);
    if (!points_arg) {
        return std::unexpected(points_arg.error());
    }
    auto points = point_list(model, **points_arg);
    if (!points) {
        return std::unexpected(points.error());
    }
    // The record holds the multiplicities before the knot values, while bspline_knots takes the
    // values first.
    auto mults = r->knots->argument(r->knots_first);
    auto knot_values = r->knots->argument(r->knots_first + 1);
    if (!mults || !knot_values) {
        return std::unexpected(!mults ? mults.error() : knot_values.error());
    }
    auto knots = bspline_knots(**knot_values, **mults);
    if (!knots) {
        return std::unexpected(knots.error());
    }
    if (points->empty()) {
        return refuse("a B-spline curve needs control points");
    }
    // This must pass before construction: SplineCurve's constructor already evaluates both ends,
    // reading the knots at index degree and at index point count.
    if (auto checked = lib_mesh::check_surface_knots("curve", *degree, points->size(), *knots);
        !checked) {
        return refuse(checked.error());
    }
    std::vector<Vec3> weights;
    if (r->rational != nullptr) {
        auto w_arg = r->rational->argument(0);
        if (!w_arg) {
            return std::unexpected(w_arg.error());
        }
        auto w = number_list(**w_arg);
        if (!w) {
            return std::unexpected(w.error());
        }
        // The loop below indexes both lists together, so their lengths must agree.
        if (w->size() != points->size()) {
            return refuse("the weights must match the control points");
        }
        for (size_t i = 0; i < w->size(); ++i) {
            // Evaluation divides by the blended weight, so a zero, negative or NaN weight must not
            // get through. The negated comparison is what catches NaN.
            if (!((*w)[i] > 0.0) || !std::isfinite((*w)[i])) {
                return refuse("weights must be positive numbers");
            }
            (*points)[i] = (*points)[i] * (*w)[i];
            // Weights are kept as vectors so that the same de Boor routine can blend them. A point
            // (2, 0, 0) of weight 3 is stored as (6, 0, 0) beside (3, 0, 0), and
            // SplineCurve::point divides the one result by the other's x.
            weights.push_back({(*w)[i], 0.0, 0.0});
        }
    }
    return std::make_unique<SplineCurve>(std::move(*points), std::move(weights), *degree,
                                         std::move(*knots));
}

namespace {

// A LINE: a point and a VECTOR, or (as some writers have it) its
// DIRECTION alone.
Result<std::unique_ptr<Curve>> line_curve(const StepModel& model, const StepEntity& e) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("curve", e, error));
    };
    // The record is dereferenced unchecked, so callers must have tested has_record first, as
    // make_curve does.
    const StepRecord& r = **e.record("LINE");
    auto origin = point_argument(model, r, 1);
    if (!origin) {
        return failed(origin.error());
    }
    auto vector = model.resolve_argument(r, 2);
    if (!vector) {
        return failed(vector.error());
    }
    auto vr = (*vector)->record("VECTOR");
    // Only the direction is taken from a VECTOR. LineCurve scales it to unit length, so its
    // parameter is a distance from the origin point.
    auto direction = vr ? point_argument(model, **vr, 1) : coordinates_of(**vector);
    if (!direction) {
        return failed(direction.error());
    }
    if (direction->length() < 1e-12) {
        return refuse(named("curve", e) + " has no direction");
    }
    return std::make_unique<LineCurve>(*origin, *direction);
}

// A CIRCLE or an ELLIPSE: a frame and its radii.
Result<std::unique_ptr<Curve>> conic_curve(const StepModel& model, const StepEntity& e) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("curve", e, error));
    };
    const bool circle = e.has_record("CIRCLE");
    const StepRecord& r = **e.record(circle ? "CIRCLE" : "ELLIPSE");
    auto frame = frame_argument(model, r, 1);
    if (!frame) {
        return failed(frame.error());
    }
    auto a = number_argument(r, 2);
    if (!a) {
        return failed(a.error());
    }
    // A circle is an ellipse with equal radii, so b repeats a.
    auto b = circle ? a : number_argument(r, 3);
    if (!b) {
        return failed(b.error());
    }
    // ConicCurve::parameter divides by both radii.
    if (!(*a > 0.0) || !(*b > 0.0) || !std::isfinite(*a) || !std::isfinite(*b)) {
        return refuse(named("curve", e) + " has a radius that is not a positive number");
    }
    return std::make_unique<ConicCurve>(*frame, *a, *b);
}

// HYPERBOLA(name, position, semi axis, semi imaginary axis);
// PARABOLA(name, position, focal distance).
Result<std::unique_ptr<Curve>> open_conic_curve(const StepModel& model, const StepEntity& e) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("curve", e, error));
    };
    const bool hyperbola = e.has_record("HYPERBOLA");
    const StepRecord& r = **e.record(hyperbola ? "HYPERBOLA" : "PARABOLA");
    auto frame = frame_argument(model, r, 1);
    if (!frame) {
        return failed(frame.error());
    }
    auto a = number_argument(r, 2);
    if (!a) {
        return failed(a.error());
    }
    // A parabola has one length; repeating it lets both kinds share the check below.
    auto b = hyperbola ? number_argument(r, 3) : a;
    if (!b) {
        return failed(b.error());
    }
    if (!(*a > 0.0) || !(*b > 0.0) || !std::isfinite(*a) || !std::isfinite(*b)) {
        return refuse(named("curve", e) + " has an axis that is not a positive number");
    }
    if (hyperbola) {
        return std::make_unique<HyperbolaCurve>(*frame, *a, *b);
    }
    return std::make_unique<ParabolaCurve>(*frame, *a);
}

Result<std::unique_ptr<Curve>> polyline_curve(const StepModel& model, const StepEntity& e) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("curve", e, error));
    };
    auto arg = e.records.front().argument(1);
    if (!arg) {
        return failed(arg.error());
    }
    auto points = point_list(model, **arg);
    if (!points) {
        return failed(points.error());
    }
    // PolylineCurve::point subtracts 2 from the unsigned point count to find the last segment, so
    // a single point would wrap round to a huge index.
    if (points->size() < 2) {
        return refuse(named("curve", e) + " has fewer than two points");
    }
    return std::make_unique<PolylineCurve>(std::move(*points));
}

}  // namespace

Result<std::unique_ptr<Curve>> make_curve(const StepModel& model, const StepEntity& e, int depth) {
    // Wrappers may refer to one another in a circle; the limit ends that recursion. Depths 0 to 8
    // are accepted, so a curve may sit under at most eight wrappers.
    if (depth > 8) {
        return refuse(named("curve", e) + " nests curves too deeply");
    }
    if (e.records.size() == 1) {
        const std::string& name = e.records.front().name;
        if (name == "SURFACE_CURVE" || name == "SEAM_CURVE" || name == "INTERSECTION_CURVE" ||
            name == "TRIMMED_CURVE") {
            // The curve in space (a trimmed curve's basis): the edge's
            // vertices trim it.
            auto inner = model.resolve_argument(e.records.front(), 1);
            if (!inner) {
                return std::unexpected(at("curve", e, inner.error()));
            }
            return make_curve(model, **inner, depth + 1);
        }
    }
    if (e.has_record("LINE")) {
        return line_curve(model, e);
    }
    if (e.has_record("CIRCLE") || e.has_record("ELLIPSE")) {
        return conic_curve(model, e);
    }
    if (e.has_record("HYPERBOLA") || e.has_record("PARABOLA")) {
        return open_conic_curve(model, e);
    }
    // A spline is recognised by its knots record, so one that lacks it falls through to the
    // refusal at the end.
    if (e.has_record("B_SPLINE_CURVE_WITH_KNOTS")) {
        auto curve = spline_curve(model, e);
        if (!curve) {
            return std::unexpected(at("curve", e, curve.error()));
        }
        return curve;
    }
    if (e.has_record("POLYLINE")) {
        return polyline_curve(model, e);
    }
    return refuse(named("curve", e) +
                  " is not supported; edges are read on lines, circles, ellipses, hyperbolas, "
                  "parabolas, B-spline curves and polylines");
}

}  // namespace lib_step::face
