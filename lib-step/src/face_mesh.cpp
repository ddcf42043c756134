// A face is meshed in its surface's parameter plane: its bounds are sampled
// in space within the tolerance, carried onto the surface's parameters
// (unwrapped across the seam of a closed surface), and the region they
// enclose is cut by a grid whose steps keep every triangle within the
// tolerance of the surface. Cells wholly inside take two triangles; cells
// the bounds cross are clipped to the region and triangulated.

#include "lib_step/face_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/numeric.hpp"
#include "lib_mesh/bspline.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/triangulate.hpp"
#include "lib_step/brep.hpp"

namespace lib_step {
namespace {

using lib_base::kTwoPi;
using lib_mesh::Triangle;
using lib_mesh::Vec3;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

constexpr double kPi = kTwoPi / 2.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

template <class T>
using Result = StepResult<T>;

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

// "curve #30 (ELLIPSE)".
std::string named(std::string_view role, const StepEntity& e) {
    return std::string(role) + " #" + std::to_string(e.id) + " (" + kind_of(e) + ")";
}

// An error of the generic accessors, said of the entity it arose in.
StepError at(std::string_view role, const StepEntity& e, const StepError& error) {
    return {error.kind, named(role, e) + ": " + error.message};
}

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

Vec3 unit(Vec3 v) {
    const double l = v.length();
    return l > 0.0 ? v * (1.0 / l) : v;
}

// An orthonormal frame from a placement: the reference direction made
// square to the axis.
struct Frame {
    Vec3 origin;
    Vec3 x;
    Vec3 y;
    Vec3 z;
};

Frame frame_of(const Placement& p) {
    Vec3 x = p.ref_direction - p.axis * p.ref_direction.dot(p.axis);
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

// ---- Curves ---------------------------------------------------------------

class Curve {
  public:
    virtual ~Curve() = default;
    virtual Vec3 point(double t) const = 0;
    // Closed with period 2π.
    virtual bool periodic() const { return false; }
    // The largest radius of a periodic curve.
    virtual double radius() const { return 0.0; }
    virtual bool straight() const { return false; }
    // Straight between whole parameters (a polyline's vertices).
    virtual bool piecewise_straight() const { return false; }
    virtual double lo() const { return 0.0; }
    virtual double hi() const { return kTwoPi; }
    // The parameter of the curve's point nearest `p`.
    virtual double parameter(Vec3 p) const { return nearest(p, nullptr); }

    // The same, the distance measured square to `along` when given.
    double nearest(Vec3 p, const Vec3* along) const { return nearest_in(p, along, lo(), hi()); }
    // The same within [a, b].
    double nearest_in(Vec3 p, const Vec3* along, double a, double b) const {
        const auto distance = [&](double t) {
            Vec3 d = point(t) - p;
            if (along != nullptr) {
                d = d - *along * d.dot(*along);
            }
            return d.dot(d);
        };
        constexpr int kSamples = 256;
        int best = 0;
        double best_distance = kInfinity;
        for (int i = 0; i <= kSamples; ++i) {
            const double d = distance(a + (b - a) * i / kSamples);
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        double l = a + (b - a) * std::max(best - 1, 0) / kSamples;
        double h = a + (b - a) * std::min(best + 1, kSamples) / kSamples;
        // Golden section within the neighbouring samples.
        constexpr double kRatio = 0.6180339887498949;
        double m1 = h - kRatio * (h - l);
        double m2 = l + kRatio * (h - l);
        double d1 = distance(m1);
        double d2 = distance(m2);
        for (int k = 0; k < 80; ++k) {
            if (d1 < d2) {
                h = m2;
                m2 = m1;
                d2 = d1;
                m1 = h - kRatio * (h - l);
                d1 = distance(m1);
            } else {
                l = m1;
                m1 = m2;
                d1 = d2;
                m2 = l + kRatio * (h - l);
                d2 = distance(m2);
            }
        }
        return (l + h) / 2.0;
    }
};

class LineCurve final : public Curve {
  public:
    LineCurve(Vec3 origin, Vec3 direction) : origin_(origin), direction_(unit(direction)) {}
    Vec3 point(double t) const override { return origin_ + direction_ * t; }
    bool straight() const override { return true; }
    double lo() const override { return -1e6; }
    double hi() const override { return 1e6; }
    double parameter(Vec3 p) const override { return (p - origin_).dot(direction_); }

  private:
    Vec3 origin_;
    Vec3 direction_;
};

// A circle (a = b) or an ellipse.
class ConicCurve final : public Curve {
  public:
    ConicCurve(Frame f, double a, double b) : f_(f), a_(a), b_(b) {}
    Vec3 point(double t) const override {
        return f_.origin + f_.x * (a_ * std::cos(t)) + f_.y * (b_ * std::sin(t));
    }
    bool periodic() const override { return true; }
    double radius() const override { return std::fmax(a_, b_); }
    double parameter(Vec3 p) const override {
        const Vec3 d = p - f_.origin;
        return std::atan2(d.dot(f_.y) / b_, d.dot(f_.x) / a_);
    }

  private:
    Frame f_;
    double a_;
    double b_;
};

class SplineCurve final : public Curve {
  public:
    SplineCurve(std::vector<Vec3> points, std::vector<Vec3> weights, size_t degree,
                std::vector<double> knots)
        : points_(std::move(points)),
          weights_(std::move(weights)),
          degree_(degree),
          knots_(std::move(knots)) {}
    Vec3 point(double t) const override {
        const Vec3 p = lib_mesh::de_boor_point(points_, degree_, knots_, t, scratch_);
        if (weights_.empty()) {
            return p;
        }
        return p * (1.0 / lib_mesh::de_boor_point(weights_, degree_, knots_, t, scratch_).x);
    }
    double lo() const override { return knots_[degree_]; }
    double hi() const override { return knots_[points_.size()]; }

  private:
    std::vector<Vec3> points_;   // times their weights when rational
    std::vector<Vec3> weights_;  // (w, 0, 0) each; empty: not rational
    size_t degree_;
    std::vector<double> knots_;
    mutable std::vector<Vec3> scratch_;
};

class PolylineCurve final : public Curve {
  public:
    explicit PolylineCurve(std::vector<Vec3> points) : points_(std::move(points)) {}
    Vec3 point(double t) const override {
        const double c = std::clamp(t, 0.0, static_cast<double>(points_.size() - 1));
        const size_t i = std::min(static_cast<size_t>(c), points_.size() - 2);
        const double f = c - static_cast<double>(i);
        return points_[i] * (1.0 - f) + points_[i + 1] * f;
    }
    double hi() const override { return static_cast<double>(points_.size() - 1); }
    bool piecewise_straight() const override { return true; }

  private:
    std::vector<Vec3> points_;
};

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
                                     std::string_view with_knots, std::string_view rational) {
    SplineRecords r;
    if (e.records.size() == 1) {
        auto record = e.record(with_knots);
        if (!record) {
            return std::unexpected(record.error());
        }
        r.base = *record;
        r.base_first = 1;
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
    r.base = *b;
    r.knots = *k;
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
    if (*d < 0 || *d > 64) {
        return refuse("a degree of " + std::to_string(*d) + " is not supported (0 to 64)");
    }
    return static_cast<size_t>(*d);
}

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
        if (w->size() != points->size()) {
            return refuse("the weights must match the control points");
        }
        for (size_t i = 0; i < w->size(); ++i) {
            if (!((*w)[i] > 0.0) || !std::isfinite((*w)[i])) {
                return refuse("weights must be positive numbers");
            }
            (*points)[i] = (*points)[i] * (*w)[i];
            weights.push_back({(*w)[i], 0.0, 0.0});
        }
    }
    return std::make_unique<SplineCurve>(std::move(*points), std::move(weights), *degree,
                                         std::move(*knots));
}

Result<std::unique_ptr<Curve>> make_curve(const StepModel& model, const StepEntity& e,
                                          int depth = 0) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("curve", e, error));
    };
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
                return failed(inner.error());
            }
            return make_curve(model, **inner, depth + 1);
        }
    }
    if (e.has_record("LINE")) {
        const StepRecord& r = **e.record("LINE");
        auto origin = point_argument(model, r, 1);
        if (!origin) {
            return failed(origin.error());
        }
        auto vector = model.resolve_argument(r, 2);
        if (!vector) {
            return failed(vector.error());
        }
        // A VECTOR, or (as some writers have it) its DIRECTION alone.
        auto vr = (*vector)->record("VECTOR");
        auto direction = vr ? point_argument(model, **vr, 1) : coordinates_of(**vector);
        if (!direction) {
            return failed(direction.error());
        }
        if (direction->length() < 1e-12) {
            return refuse(named("curve", e) + " has no direction");
        }
        return std::make_unique<LineCurve>(*origin, *direction);
    }
    if (e.has_record("CIRCLE") || e.has_record("ELLIPSE")) {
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
        auto b = circle ? a : number_argument(r, 3);
        if (!b) {
            return failed(b.error());
        }
        if (!(*a > 0.0) || !(*b > 0.0) || !std::isfinite(*a) || !std::isfinite(*b)) {
            return refuse(named("curve", e) + " has a radius that is not a positive number");
        }
        return std::make_unique<ConicCurve>(*frame, *a, *b);
    }
    if (e.has_record("B_SPLINE_CURVE_WITH_KNOTS")) {
        auto curve = spline_curve(model, e);
        if (!curve) {
            return failed(curve.error());
        }
        return curve;
    }
    if (e.has_record("POLYLINE")) {
        auto arg = e.records.front().argument(1);
        if (!arg) {
            return failed(arg.error());
        }
        auto points = point_list(model, **arg);
        if (!points) {
            return failed(points.error());
        }
        if (points->size() < 2) {
            return refuse(named("curve", e) + " has fewer than two points");
        }
        return std::make_unique<PolylineCurve>(std::move(*points));
    }
    return refuse(named("curve", e) +
                  " is not supported; edges are read on lines, circles, ellipses, B-spline "
                  "curves and polylines");
}

// ---- Surfaces -------------------------------------------------------------

struct Box {
    double u0 = 0.0;
    double u1 = 0.0;
    double v0 = 0.0;
    double v1 = 0.0;
};

// Bounds of the second derivatives over a parameter box.
struct Curvature {
    double uu = 0.0;
    double uv = 0.0;
    double vv = 0.0;
};

class Surface {
  public:
    virtual ~Surface() = default;
    virtual Vec3 point(double u, double v) const = 0;
    // The parameters of a point on (or near) the surface; `near`, when
    // given, seeds the search where it iterates.
    virtual Vec2 project(Vec3 p, const Vec2* near) const = 0;
    virtual bool periodic_u() const { return false; }
    virtual bool periodic_v() const { return false; }
    // Where the parameters do not tell a point (a sphere's pole, a cone's
    // apex): u is then taken from the neighbours.
    virtual bool singular(Vec3) const { return false; }
    // The v of the pole a loop round the surface may close at, the first
    // beyond `from` on its upper or lower side.
    virtual std::optional<double> pole(bool, double) const { return std::nullopt; }
    // The whole surface, for a face without bounds.
    virtual std::optional<Box> domain() const { return std::nullopt; }
    virtual Curvature curvature(const Box& box) const { return sampled_curvature(box); }
    // Exact grid lines the steps must fall on (a B-spline's own sampling);
    // steps as usual otherwise.
    virtual bool aligned_steps(double, uint32_t&, uint32_t&) const { return false; }
    virtual void sample(std::span<const double> us, std::span<const double> vs,
                        std::vector<Vec3>& out) const {
        out.resize(us.size() * vs.size());
        for (size_t i = 0; i < us.size(); ++i) {
            for (size_t j = 0; j < vs.size(); ++j) {
                out[i * vs.size() + j] = point(us[i], vs[j]);
            }
        }
    }

  protected:
    // Second differences over a grid of the box, doubled: for surfaces
    // without a closed form bound.
    Curvature sampled_curvature(const Box& b) const {
        constexpr int kN = 32;
        const double hu = std::max((b.u1 - b.u0) / kN, 1e-9);
        const double hv = std::max((b.v1 - b.v0) / kN, 1e-9);
        Curvature c;
        for (int i = 0; i <= kN; ++i) {
            for (int j = 0; j <= kN; ++j) {
                const double u = b.u0 + hu * i;
                const double v = b.v0 + hv * j;
                const Vec3 p = point(u, v);
                const Vec3 uu = (point(u + hu, v) - p * 2.0 + point(u - hu, v)) * (1.0 / (hu * hu));
                const Vec3 vv = (point(u, v + hv) - p * 2.0 + point(u, v - hv)) * (1.0 / (hv * hv));
                const Vec3 uv = (point(u + hu, v + hv) - point(u + hu, v - hv) -
                                 point(u - hu, v + hv) + point(u - hu, v - hv)) *
                                (1.0 / (4.0 * hu * hv));
                c.uu = std::fmax(c.uu, uu.length());
                c.vv = std::fmax(c.vv, vv.length());
                c.uv = std::fmax(c.uv, uv.length());
            }
        }
        return {2.0 * c.uu, 2.0 * c.uv, 2.0 * c.vv};
    }
};

double angle_of(const Frame& f, Vec3 d) {
    return std::atan2(d.dot(f.y), d.dot(f.x));
}

class PlaneSurface final : public Surface {
  public:
    explicit PlaneSurface(Frame f) : f_(f) {}
    Vec3 point(double u, double v) const override { return f_.origin + f_.x * u + f_.y * v; }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const Vec3 d = p - f_.origin;
        return {d.dot(f_.x), d.dot(f_.y)};
    }
    Curvature curvature(const Box&) const override { return {}; }

  private:
    Frame f_;
};

class CylinderSurface final : public Surface {
  public:
    CylinderSurface(Frame f, double r) : f_(f), r_(r) {}
    Vec3 point(double u, double v) const override {
        return f_.origin + f_.x * (r_ * std::cos(u)) + f_.y * (r_ * std::sin(u)) + f_.z * v;
    }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const Vec3 d = p - f_.origin;
        return {angle_of(f_, d), d.dot(f_.z)};
    }
    bool periodic_u() const override { return true; }
    Curvature curvature(const Box&) const override { return {r_, 0.0, 0.0}; }

  private:
    Frame f_;
    double r_;
};

class ConeSurface final : public Surface {
  public:
    ConeSurface(Frame f, double r, double tan_angle) : f_(f), r_(r), t_(tan_angle) {}
    Vec3 point(double u, double v) const override {
        const double radius = r_ + v * t_;
        return f_.origin + f_.x * (radius * std::cos(u)) + f_.y * (radius * std::sin(u)) + f_.z * v;
    }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const Vec3 d = p - f_.origin;
        return {angle_of(f_, d), d.dot(f_.z)};
    }
    bool periodic_u() const override { return true; }
    bool singular(Vec3 p) const override {
        const Vec3 d = p - f_.origin;
        return std::fabs(r_ + d.dot(f_.z) * t_) < 1e-9 * std::max(1.0, std::fabs(r_));
    }
    std::optional<double> pole(bool upper, double from) const override {
        if (t_ == 0.0) {
            return std::nullopt;
        }
        const double apex = -r_ / t_;
        if (upper ? apex < from : apex > from) {
            return std::nullopt;
        }
        return apex;
    }
    Curvature curvature(const Box& b) const override {
        return {std::fmax(std::fabs(r_ + b.v0 * t_), std::fabs(r_ + b.v1 * t_)), std::fabs(t_),
                0.0};
    }

  private:
    Frame f_;
    double r_;
    double t_;
};

class SphereSurface final : public Surface {
  public:
    SphereSurface(Frame f, double r) : f_(f), r_(r) {}
    Vec3 point(double u, double v) const override {
        const double c = r_ * std::cos(v);
        return f_.origin + f_.x * (c * std::cos(u)) + f_.y * (c * std::sin(u)) +
               f_.z * (r_ * std::sin(v));
    }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const Vec3 d = p - f_.origin;
        const double a = d.dot(f_.x);
        const double b = d.dot(f_.y);
        return {std::atan2(b, a), std::atan2(d.dot(f_.z), std::hypot(a, b))};
    }
    bool periodic_u() const override { return true; }
    bool singular(Vec3 p) const override {
        const Vec3 d = p - f_.origin;
        return std::hypot(d.dot(f_.x), d.dot(f_.y)) < 1e-9 * std::max(1.0, r_);
    }
    std::optional<double> pole(bool upper, double) const override {
        return upper ? kPi / 2 : -kPi / 2;
    }
    std::optional<Box> domain() const override { return Box{-kPi, kPi, -kPi / 2, kPi / 2}; }
    Curvature curvature(const Box&) const override { return {r_, r_, r_}; }

  private:
    Frame f_;
    double r_;
};

class TorusSurface final : public Surface {
  public:
    TorusSurface(Frame f, double major, double minor) : f_(f), major_(major), minor_(minor) {}
    Vec3 point(double u, double v) const override {
        const double c = major_ + minor_ * std::cos(v);
        return f_.origin + f_.x * (c * std::cos(u)) + f_.y * (c * std::sin(u)) +
               f_.z * (minor_ * std::sin(v));
    }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const Vec3 d = p - f_.origin;
        const double a = d.dot(f_.x);
        const double b = d.dot(f_.y);
        return {std::atan2(b, a), std::atan2(d.dot(f_.z), std::hypot(a, b) - major_)};
    }
    bool periodic_u() const override { return true; }
    bool periodic_v() const override { return true; }
    bool singular(Vec3 p) const override {
        const Vec3 d = p - f_.origin;
        return std::hypot(d.dot(f_.x), d.dot(f_.y)) < 1e-9 * std::max(1.0, major_);
    }
    std::optional<Box> domain() const override { return Box{-kPi, kPi, -kPi, kPi}; }
    Curvature curvature(const Box&) const override {
        return {std::fabs(major_) + minor_, minor_, minor_};
    }

  private:
    Frame f_;
    double major_;
    double minor_;
};

// Rotates `p` about the line through `o` along unit `a` by `angle`.
Vec3 rotated(Vec3 p, Vec3 o, Vec3 a, double angle) {
    const Vec3 d = p - o;
    const Vec3 along = a * d.dot(a);
    const Vec3 across = d - along;
    return o + along + across * std::cos(angle) + a.cross(across) * std::sin(angle);
}

class RevolutionSurface final : public Surface {
  public:
    RevolutionSurface(std::unique_ptr<Curve> curve, Vec3 origin, Vec3 axis)
        : curve_(std::move(curve)), origin_(origin), axis_(unit(axis)) {
        // The profile's own angle about the axis: u = 0 is the profile.
        const Vec3 start = curve_->point((curve_->lo() + curve_->hi()) / 2.0) - origin_;
        Vec3 x = start - axis_ * start.dot(axis_);
        if (x.length() < 1e-12) {
            x = std::fabs(axis_.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            x = x - axis_ * x.dot(axis_);
        }
        frame_ = {origin_, unit(x), axis_.cross(unit(x)), axis_};
    }
    Vec3 point(double u, double v) const override {
        return rotated(curve_->point(v), origin_, axis_, u);
    }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const double u = angle_of(frame_, p - origin_);
        const Vec3 back = rotated(p, origin_, axis_, -u);
        return {u, curve_->nearest(back, nullptr)};
    }
    bool periodic_u() const override { return true; }
    bool singular(Vec3 p) const override {
        const Vec3 d = p - origin_;
        return (d - axis_ * d.dot(axis_)).length() < 1e-9;
    }
    std::optional<double> pole(bool upper, double from) const override {
        // Where the profile beyond `from` comes nearest the axis.
        const double a = upper ? from : curve_->lo();
        const double b = upper ? curve_->hi() : from;
        if (!(b > a)) {
            return std::nullopt;
        }
        const double best = curve_->nearest_in(origin_, &axis_, a, b);
        const Vec3 d = curve_->point(best) - origin_;
        const double best_distance = (d - axis_ * d.dot(axis_)).length();
        const double scale = std::max(1.0, (curve_->point(a) - origin_).length());
        if (best_distance > 1e-6 * scale) {
            return std::nullopt;
        }
        return best;
    }

  private:
    std::unique_ptr<Curve> curve_;
    Vec3 origin_;
    Vec3 axis_;
    Frame frame_;
};

class ExtrusionSurface final : public Surface {
  public:
    ExtrusionSurface(std::unique_ptr<Curve> curve, Vec3 direction)
        : curve_(std::move(curve)), d_(unit(direction)) {}
    Vec3 point(double u, double v) const override { return curve_->point(u) + d_ * v; }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const double u = curve_->nearest(p, &d_);
        return {u, (p - curve_->point(u)).dot(d_)};
    }
    bool periodic_u() const override { return curve_->periodic(); }

  private:
    std::unique_ptr<Curve> curve_;
    Vec3 d_;
};

class SplineSurface final : public Surface {
  public:
    explicit SplineSurface(lib_mesh::BSplineSurface s) : s_(std::move(s)) {
        box_ = {s_.knots_u()[s_.degree_u()], s_.knots_u()[s_.rows()], s_.knots_v()[s_.degree_v()],
                s_.knots_v()[s_.columns()]};
    }
    Vec3 point(double u, double v) const override { return s_.evaluate(u, v); }
    Vec2 project(Vec3 p, const Vec2* near) const override {
        double best_distance = kInfinity;
        Vec2 best{box_.u0, box_.v0};
        if (near != nullptr) {
            best = refine(p, *near, best_distance);
            if (best_distance < 1e-7) {
                return best;
            }
        }
        seed_grid();
        size_t k = 0;
        double seed_distance = kInfinity;
        for (size_t i = 0; i < seeds_.size(); ++i) {
            const double d = (seeds_[i] - p).length();
            if (d < seed_distance) {
                seed_distance = d;
                k = i;
            }
        }
        double d = kInfinity;
        const Vec2 from_seed = refine(p, seed_at(k), d);
        return d < best_distance ? from_seed : best;
    }
    std::optional<Box> domain() const override { return box_; }
    Curvature curvature(const Box& b) const override { return sampled_curvature(b); }
    bool aligned_steps(double tolerance, uint32_t& nu, uint32_t& nv) const override {
        if (s_.rational()) {
            return false;
        }
        const lib_mesh::SampleCounts n = s_.sample_counts(tolerance);
        nu = n.nu;
        nv = n.nv;
        return true;
    }
    void sample(std::span<const double> us, std::span<const double> vs,
                std::vector<Vec3>& out) const override {
        s_.evaluate_grid(us, vs, out);
    }
    const Box& box() const { return box_; }

  private:
    static constexpr size_t kSeeds = 24;

    Vec2 seed_at(size_t k) const {
        const size_t i = k / (kSeeds + 1);
        const size_t j = k % (kSeeds + 1);
        return {box_.u0 + (box_.u1 - box_.u0) * static_cast<double>(i) / kSeeds,
                box_.v0 + (box_.v1 - box_.v0) * static_cast<double>(j) / kSeeds};
    }
    void seed_grid() const {
        if (!seeds_.empty()) {
            return;
        }
        for (size_t k = 0; k < (kSeeds + 1) * (kSeeds + 1); ++k) {
            const Vec2 s = seed_at(k);
            seeds_.push_back(point(s.x, s.y));
        }
    }
    // Gauss-Newton from `start`, kept inside the domain.
    Vec2 refine(Vec3 p, Vec2 start, double& distance) const {
        Vec2 q{std::clamp(start.x, box_.u0, box_.u1), std::clamp(start.y, box_.v0, box_.v1)};
        const double hu = std::max((box_.u1 - box_.u0) * 1e-7, 1e-12);
        const double hv = std::max((box_.v1 - box_.v0) * 1e-7, 1e-12);
        Vec3 s = point(q.x, q.y);
        for (int k = 0; k < 40; ++k) {
            const Vec3 su = (point(q.x + hu, q.y) - point(q.x - hu, q.y)) * (0.5 / hu);
            const Vec3 sv = (point(q.x, q.y + hv) - point(q.x, q.y - hv)) * (0.5 / hv);
            const Vec3 r = p - s;
            const double a = su.dot(su);
            const double b = su.dot(sv);
            const double c = sv.dot(sv);
            const double det = a * c - b * b;
            if (!(std::fabs(det) > 1e-300)) {
                break;
            }
            const double du = (c * r.dot(su) - b * r.dot(sv)) / det;
            const double dv = (a * r.dot(sv) - b * r.dot(su)) / det;
            const Vec2 next{std::clamp(q.x + du, box_.u0, box_.u1),
                            std::clamp(q.y + dv, box_.v0, box_.v1)};
            const Vec3 ns = point(next.x, next.y);
            if ((p - ns).length() > r.length()) {
                break;
            }
            const bool small =
                std::fabs(next.x - q.x) < hu * 1e-3 && std::fabs(next.y - q.y) < hv * 1e-3;
            q = next;
            s = ns;
            if (small) {
                break;
            }
        }
        distance = (p - s).length();
        return q;
    }

    lib_mesh::BSplineSurface s_;
    Box box_;
    mutable std::vector<Vec3> seeds_;
};

Result<std::unique_ptr<Surface>> spline_surface(const StepModel& model, const StepEntity& e) {
    auto r = spline_records(e, "B_SPLINE_SURFACE", "B_SPLINE_SURFACE_WITH_KNOTS",
                            "RATIONAL_B_SPLINE_SURFACE");
    if (!r) {
        return std::unexpected(r.error());
    }
    auto du = degree_at(*r->base, r->base_first);
    if (!du) {
        return std::unexpected(du.error());
    }
    auto dv = degree_at(*r->base, r->base_first + 1);
    if (!dv) {
        return std::unexpected(dv.error());
    }
    auto points = r->base->argument(r->base_first + 2);
    if (!points) {
        return std::unexpected(points.error());
    }
    auto grid = bspline_control_grid(model, **points);
    if (!grid) {
        return std::unexpected(grid.error());
    }
    std::vector<double> knots[2];
    for (size_t k = 0; k < 2; ++k) {
        auto m = r->knots->argument(r->knots_first + k);
        auto t = r->knots->argument(r->knots_first + 2 + k);
        if (!m || !t) {
            return std::unexpected(!m ? m.error() : t.error());
        }
        auto expanded = bspline_knots(**t, **m);
        if (!expanded) {
            return std::unexpected(expanded.error());
        }
        knots[k] = std::move(*expanded);
    }
    std::expected<lib_mesh::BSplineSurface, std::string> made = std::unexpected(std::string());
    if (r->rational != nullptr) {
        auto w_arg = r->rational->argument(0);
        if (!w_arg) {
            return std::unexpected(w_arg.error());
        }
        auto rows = (*w_arg)->as_list();
        if (!rows) {
            return std::unexpected(rows.error());
        }
        std::vector<std::vector<double>> weights;
        for (const StepValue& row : **rows) {
            auto w = number_list(row);
            if (!w) {
                return std::unexpected(w.error());
            }
            weights.push_back(std::move(*w));
        }
        made = lib_mesh::BSplineSurface::create_rational(std::move(*grid), weights, *du, *dv,
                                                         std::move(knots[0]), std::move(knots[1]));
    } else {
        made = lib_mesh::BSplineSurface::create(std::move(*grid), *du, *dv, std::move(knots[0]),
                                                std::move(knots[1]));
    }
    if (!made) {
        return std::unexpected(invalid_argument_error(made.error()));
    }
    return std::make_unique<SplineSurface>(std::move(*made));
}

Result<std::unique_ptr<Surface>> make_surface(const StepModel& model, const StepEntity& e,
                                              double angle_unit) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("surface", e, error));
    };
    const auto radius = [&](const StepRecord& r, size_t index) -> Result<double> {
        auto value = number_argument(r, index);
        if (!value) {
            return value;
        }
        if (!(*value >= 0.0) || !std::isfinite(*value)) {
            return refuse("a radius of " + std::to_string(*value) + " is not supported");
        }
        return value;
    };
    if (e.records.size() == 1) {
        const StepRecord& r = e.records.front();
        const std::string& kind = r.name;
        if (kind == "PLANE" || kind == "CYLINDRICAL_SURFACE" || kind == "CONICAL_SURFACE" ||
            kind == "SPHERICAL_SURFACE" || kind == "TOROIDAL_SURFACE" ||
            kind == "DEGENERATE_TOROIDAL_SURFACE") {
            auto frame = frame_argument(model, r, 1);
            if (!frame) {
                return failed(frame.error());
            }
            if (kind == "PLANE") {
                return std::make_unique<PlaneSurface>(*frame);
            }
            auto a = radius(r, 2);
            if (!a) {
                return failed(a.error());
            }
            if (kind == "CYLINDRICAL_SURFACE") {
                return std::make_unique<CylinderSurface>(*frame, *a);
            }
            if (kind == "SPHERICAL_SURFACE") {
                return std::make_unique<SphereSurface>(*frame, *a);
            }
            auto b = number_argument(r, 3);
            if (!b) {
                return failed(b.error());
            }
            if (kind == "CONICAL_SURFACE") {
                const double angle = *b * angle_unit;
                if (!(std::fabs(angle) < kPi / 2)) {
                    return refuse(named("surface", e) + " has a semi-angle that is not supported");
                }
                return std::make_unique<ConeSurface>(*frame, *a, std::tan(angle));
            }
            auto minor = radius(r, 3);
            if (!minor) {
                return failed(minor.error());
            }
            return std::make_unique<TorusSurface>(*frame, *a, *minor);
        }
        if (kind == "SURFACE_OF_REVOLUTION" || kind == "SURFACE_OF_LINEAR_EXTRUSION") {
            auto curve_entity = model.resolve_argument(r, 1);
            if (!curve_entity) {
                return failed(curve_entity.error());
            }
            auto curve = make_curve(model, **curve_entity);
            if (!curve) {
                return std::unexpected(curve.error());
            }
            auto second = model.resolve_argument(r, 2);
            if (!second) {
                return failed(second.error());
            }
            if (kind == "SURFACE_OF_REVOLUTION") {
                auto axis = (*second)->record("AXIS1_PLACEMENT");
                if (!axis) {
                    return failed(axis.error());
                }
                auto origin = point_argument(model, **axis, 1);
                auto direction = point_argument(model, **axis, 2);
                if (!origin || !direction) {
                    return failed(!origin ? origin.error() : direction.error());
                }
                if (direction->length() < 1e-12) {
                    return refuse(named("surface", e) + " has no axis direction");
                }
                return std::make_unique<RevolutionSurface>(std::move(*curve), *origin, *direction);
            }
            auto vector = (*second)->record("VECTOR");
            if (!vector) {
                return failed(vector.error());
            }
            auto direction = point_argument(model, **vector, 1);
            if (!direction) {
                return failed(direction.error());
            }
            if (direction->length() < 1e-12) {
                return refuse(named("surface", e) + " has no extrusion direction");
            }
            return std::make_unique<ExtrusionSurface>(std::move(*curve), *direction);
        }
    }
    if (e.has_record("B_SPLINE_SURFACE_WITH_KNOTS")) {
        auto s = spline_surface(model, e);
        if (!s) {
            return failed(s.error());
        }
        return s;
    }
    std::string kinds;
    for (std::string_view k : kMeshedSurfaceKinds) {
        kinds += (kinds.empty() ? "" : ", ") + std::string(k);
    }
    return refuse(named("surface", e) + " is not supported; faces are meshed on " + kinds);
}

// ---- Bounds ---------------------------------------------------------------

double distance_to_segment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const double l2 = ab.dot(ab);
    const double t = l2 > 0.0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
    return (p - (a + ab * t)).length();
}

struct Sampler {
    const Curve& curve;
    double tolerance;
    std::vector<Vec3>& out;
    uint64_t& budget;

    bool flat(double t0, Vec3 p0, double t1, Vec3 p1) const {
        for (const double f : {0.25, 0.5, 0.75}) {
            if (distance_to_segment(curve.point(t0 + (t1 - t0) * f), p0, p1) > tolerance) {
                return false;
            }
        }
        return true;
    }
    // Appends the points after t0 up to t1.
    bool refine(double t0, Vec3 p0, double t1, Vec3 p1, int depth, int min_depth) {
        if (depth >= 30 || (depth >= min_depth && flat(t0, p0, t1, p1))) {
            if (budget == 0) {
                return false;
            }
            --budget;
            out.push_back(p1);
            return true;
        }
        const double tm = (t0 + t1) / 2.0;
        const Vec3 pm = curve.point(tm);
        return refine(t0, p0, tm, pm, depth + 1, min_depth) &&
               refine(tm, pm, t1, p1, depth + 1, min_depth);
    }
};

// The points of an edge from its start vertex to its end vertex.
Result<std::vector<Vec3>> edge_points(const StepModel& model, const StepEntity& edge,
                                      double tolerance, uint64_t& budget) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("edge", edge, error));
    };
    auto record = edge.record("EDGE_CURVE");
    if (!record) {
        return refuse(named("edge", edge) + " is not supported; edges are read as EDGE_CURVE");
    }
    std::optional<Vec3> ends[2];
    for (size_t k = 0; k < 2; ++k) {
        auto vertex = model.resolve_argument(**record, 1 + k);
        if (!vertex) {
            return failed(vertex.error());
        }
        auto vr = (*vertex)->record("VERTEX_POINT");
        if (!vr) {
            return failed(vr.error());
        }
        auto p = point_argument(model, **vr, 1);
        if (!p) {
            return failed(p.error());
        }
        ends[k] = *p;
    }
    const Vec3 start = *ends[0];
    const Vec3 end = *ends[1];
    auto curve_entity = model.resolve_argument(**record, 3);
    if (!curve_entity) {
        return failed(curve_entity.error());
    }
    auto sense = (*record)->argument(4);
    if (!sense) {
        return failed(sense.error());
    }
    const bool same_sense = is_true(**sense);
    auto curve = make_curve(model, **curve_entity);
    if (!curve) {
        return std::unexpected(curve.error());
    }
    std::vector<Vec3> out{start};
    if ((*curve)->straight()) {
        out.push_back(end);
        return out;
    }
    const bool closed = (end - start).length() < 1e-9;
    double t0 = 0.0;
    double t1 = 0.0;
    if ((*curve)->periodic()) {
        t0 = (*curve)->parameter(start);
        t1 = (*curve)->parameter(end);
        double sweep = same_sense ? t1 - t0 : t0 - t1;
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep < 0.0) {
            sweep += kTwoPi;
        }
        if (closed || sweep == 0.0) {
            sweep = kTwoPi;
        }
        t1 = same_sense ? t0 + sweep : t0 - sweep;
        // A circle's chords keep within the tolerance at steps of
        // 2 acos(1 - tolerance / r): refused before sampling when that
        // asks for more points than a face may have.
        const double r = (*curve)->radius();
        const double step = 2.0 * std::acos(std::fmax(-1.0, 1.0 - tolerance / r));
        const double needed = sweep / step;
        if (!(needed <= static_cast<double>(budget))) {
            return refuse(named("edge", edge) + " would need " +
                          std::to_string(static_cast<uint64_t>(std::fmin(needed, 1.8e19))) +
                          " points within " + std::to_string(tolerance) +
                          " mm, more than the limit of " + std::to_string(kMaxFaceBoundaryPoints) +
                          " points on a face; use a larger chord");
        }
    } else if (closed) {
        t0 = same_sense ? (*curve)->lo() : (*curve)->hi();
        t1 = same_sense ? (*curve)->hi() : (*curve)->lo();
    } else {
        t0 = (*curve)->parameter(start);
        t1 = (*curve)->parameter(end);
    }
    if ((*curve)->piecewise_straight()) {
        const double step = t1 >= t0 ? 1.0 : -1.0;
        for (double t = t1 >= t0 ? std::floor(t0) + 1.0 : std::ceil(t0) - 1.0;
             step > 0 ? t < t1 : t > t1; t += step) {
            if (budget == 0) {
                return refuse(named("edge", edge) + " needs more than " +
                              std::to_string(kMaxFaceBoundaryPoints) + " points");
            }
            --budget;
            out.push_back((*curve)->point(t));
        }
        out.push_back(end);
        return out;
    }
    Sampler sampler{**curve, tolerance, out, budget};
    if (!sampler.refine(t0, start, t1, (*curve)->point(t1), 0, closed ? 3 : 1)) {
        return refuse(named("edge", edge) + " needs more than " +
                      std::to_string(kMaxFaceBoundaryPoints) + " points at this tolerance");
    }
    out.back() = end;
    return out;
}

struct Loop {
    std::vector<Vec3> points;  // closed: the last joins the first
    bool orientation = true;   // the bound's own flag
};

Result<std::vector<Loop>> face_loops(const StepModel& model, const StepRecord& face,
                                     double tolerance) {
    auto bounds_arg = face.argument(1);
    if (!bounds_arg) {
        return std::unexpected(bounds_arg.error());
    }
    auto bounds = (*bounds_arg)->as_list();
    if (!bounds) {
        return std::unexpected(bounds.error());
    }
    uint64_t budget = kMaxFaceBoundaryPoints;
    std::vector<Loop> loops;
    for (const StepValue& b : **bounds) {
        auto bound = model.resolve(b);
        if (!bound) {
            return std::unexpected(bound.error());
        }
        const StepRecord& br = (*bound)->records.front();
        auto loop_entity = model.resolve_argument(br, 1);
        if (!loop_entity) {
            return std::unexpected(at("bound", **bound, loop_entity.error()));
        }
        auto flag = br.argument(2);
        Loop loop;
        loop.orientation = !flag || is_true(**flag);
        const StepEntity& le = **loop_entity;
        if (le.has_record("VERTEX_LOOP")) {
            continue;  // a point: it bounds no area
        }
        if (le.has_record("POLY_LOOP")) {
            auto points_arg = le.records.front().argument(1);
            if (!points_arg) {
                return std::unexpected(at("loop", le, points_arg.error()));
            }
            auto points = point_list(model, **points_arg);
            if (!points) {
                return std::unexpected(at("loop", le, points.error()));
            }
            loop.points = std::move(*points);
        } else if (le.has_record("EDGE_LOOP")) {
            auto edges_arg = (*le.record("EDGE_LOOP"))->argument(1);
            if (!edges_arg) {
                return std::unexpected(at("loop", le, edges_arg.error()));
            }
            auto edges = (*edges_arg)->as_list();
            if (!edges) {
                return std::unexpected(at("loop", le, edges.error()));
            }
            for (const StepValue& element : **edges) {
                auto oriented = model.resolve(element);
                if (!oriented) {
                    return std::unexpected(at("loop", le, oriented.error()));
                }
                auto oe = (*oriented)->record("ORIENTED_EDGE");
                if (!oe) {
                    return std::unexpected(at("loop", le, oe.error()));
                }
                auto edge = model.resolve_argument(**oe, 3);
                auto orientation = (*oe)->argument(4);
                if (!edge || !orientation) {
                    return std::unexpected(at("oriented edge", **oriented,
                                              !edge ? edge.error() : orientation.error()));
                }
                auto points = edge_points(model, **edge, tolerance, budget);
                if (!points) {
                    return std::unexpected(points.error());
                }
                if (!is_true(**orientation)) {
                    std::reverse(points->begin(), points->end());
                }
                for (const Vec3& p : *points) {
                    if (loop.points.empty() || (loop.points.back() - p).length() > 1e-12) {
                        loop.points.push_back(p);
                    }
                }
            }
        } else {
            return refuse(named("loop", le) +
                          " is not supported; bounds are read as EDGE_LOOP, POLY_LOOP or "
                          "VERTEX_LOOP");
        }
        while (loop.points.size() > 1 &&
               (loop.points.back() - loop.points.front()).length() <= 1e-12) {
            loop.points.pop_back();
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}

// A loop in the parameter plane, unwrapped along itself: the closing step
// from the last point back to the first is `wrap` (0 or ±2π per direction)
// away from where the loop began.
struct ParamLoop {
    std::vector<Vec2> points;
    Vec2 wrap;
    bool orientation = true;
};

double unwrap(double value, double near) {
    return value + kTwoPi * std::round((near - value) / kTwoPi);
}

ParamLoop to_parameters(const Surface& s, const Loop& loop, double max_distance,
                        std::optional<std::string>& off) {
    ParamLoop out;
    out.orientation = loop.orientation;
    std::vector<Vec2> raw;
    std::vector<bool> singular;
    std::optional<Vec2> previous;
    for (const Vec3& p : loop.points) {
        const bool sing = s.singular(p);
        Vec2 q = s.project(p, previous ? &*previous : nullptr);
        if (previous) {
            if (s.periodic_u()) {
                q.x = unwrap(q.x, previous->x);
            }
            if (s.periodic_v()) {
                q.y = unwrap(q.y, previous->y);
            }
        }
        const double miss = (s.point(q.x, q.y) - p).length();
        if (miss > max_distance && !off) {
            off = "lies " + std::to_string(miss) + " mm off its surface";
        }
        raw.push_back(q);
        singular.push_back(sing);
        if (!sing) {
            previous = q;
        }
    }
    const size_t n = raw.size();
    for (size_t i = 0; i < n; ++i) {
        if (!singular[i]) {
            out.points.push_back(raw[i]);
            continue;
        }
        // The pole is a side of the parameter region: it runs from the
        // neighbour before to the neighbour after.
        std::optional<Vec2> before;
        std::optional<Vec2> after;
        for (size_t k = 1; k < n && !before; ++k) {
            if (!singular[(i + n - k) % n]) {
                before = raw[(i + n - k) % n];
            }
        }
        for (size_t k = 1; k < n && !after; ++k) {
            if (!singular[(i + k) % n]) {
                after = raw[(i + k) % n];
            }
        }
        if (!before) {
            continue;
        }
        const double u_after = s.periodic_u() ? unwrap(after->x, before->x) : after->x;
        out.points.push_back({before->x, raw[i].y});
        out.points.push_back({u_after, raw[i].y});
    }
    if (out.points.empty()) {
        return out;
    }
    // Where the loop ends up when it closes.
    const Vec2 first = out.points.front();
    const Vec2 last = out.points.back();
    Vec2 closing = first;
    if (s.periodic_u()) {
        closing.x = unwrap(first.x, last.x);
    }
    if (s.periodic_v()) {
        closing.y = unwrap(first.y, last.y);
    }
    out.wrap = {closing.x - first.x, closing.y - first.y};
    return out;
}

double signed_area(const std::vector<Vec2>& ring) {
    double a = 0.0;
    for (size_t i = 0, n = ring.size(); i < n; ++i) {
        const Vec2 p = ring[i];
        const Vec2 q = ring[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2.0;
}

double mean_of(const std::vector<Vec2>& ring, bool v) {
    double sum = 0.0;
    for (const Vec2& p : ring) {
        sum += v ? p.y : p.x;
    }
    return ring.empty() ? 0.0 : sum / static_cast<double>(ring.size());
}

// The face's region in the parameter plane: outer rings counter-clockwise,
// holes clockwise.
Result<std::vector<std::vector<Vec2>>> parameter_region(const Surface& s,
                                                        std::vector<ParamLoop> loops,
                                                        bool face_on_left) {
    std::vector<std::vector<Vec2>> rings;
    std::vector<ParamLoop> wrapping[2];  // round u, round v
    for (ParamLoop& l : loops) {
        if (l.points.size() < 3) {
            continue;
        }
        const bool round_u = std::fabs(l.wrap.x) > kPi;
        const bool round_v = std::fabs(l.wrap.y) > kPi;
        if (round_u && round_v) {
            return refuse("a bound winds round the surface both ways");
        }
        if (round_u || round_v) {
            wrapping[round_u ? 0 : 1].push_back(std::move(l));
        } else {
            rings.push_back(std::move(l.points));
        }
    }
    // The largest plain ring is the outer one, the others holes, unless
    // loops round the surface make the outer boundary.
    const bool banded = !wrapping[0].empty() || !wrapping[1].empty();
    size_t outer = 0;
    for (size_t i = 1; i < rings.size(); ++i) {
        if (std::fabs(signed_area(rings[i])) > std::fabs(signed_area(rings[outer]))) {
            outer = i;
        }
    }
    for (size_t i = 0; i < rings.size(); ++i) {
        const bool ccw = signed_area(rings[i]) > 0.0;
        if ((!banded && i == outer) != ccw) {
            std::reverse(rings[i].begin(), rings[i].end());
        }
    }
    for (int axis = 0; axis < 2; ++axis) {
        auto& round = wrapping[axis];
        if (round.empty()) {
            continue;
        }
        // Coordinates as (along the loops, across them).
        const auto along = [&](Vec2 p) { return axis == 0 ? p.x : p.y; };
        const auto make = [&](double a, double c) { return axis == 0 ? Vec2{a, c} : Vec2{c, a}; };
        const auto across_mean = [&](const ParamLoop& l) { return mean_of(l.points, axis == 0); };
        std::sort(round.begin(), round.end(), [&](const ParamLoop& a, const ParamLoop& b) {
            return across_mean(a) < across_mean(b);
        });
        // Each loop as an open run from its first point to its first
        // point shifted by the period, running up the `along` axis.
        const auto run = [&](const ParamLoop& l) {
            std::vector<Vec2> r = l.points;
            r.push_back(l.points.front() + l.wrap);
            if (along(r.back()) < along(r.front())) {
                std::reverse(r.begin(), r.end());
            }
            return r;
        };
        if (round.size() == 1) {
            // A cap: the region runs from the loop to the pole on the
            // face's side.
            const ParamLoop& l = round.front();
            const bool forward = (axis == 0 ? l.wrap.x : l.wrap.y) > 0.0;
            const bool left = face_on_left == l.orientation;
            // Going up `along` with the face on the left, the face lies
            // above in u-v order (below for loops round v).
            const bool upper = (forward == left) == (axis == 0);
            double from = upper ? -kInfinity : kInfinity;
            for (const Vec2& p : l.points) {
                const double across = axis == 0 ? p.y : p.x;
                from = upper ? std::fmax(from, across) : std::fmin(from, across);
            }
            const auto pole = axis == 0 ? s.pole(upper, from) : std::nullopt;
            if (!pole) {
                return refuse("a single bound round the surface leaves the face unbounded");
            }
            std::vector<Vec2> r = run(l);
            const double a0 = along(r.front());
            const double a1 = along(r.back());
            const double c = *pole;
            for (const Vec2& p : r) {
                const double across = axis == 0 ? p.y : p.x;
                if (upper ? across > c + 1e-9 : across < c - 1e-9) {
                    return refuse("a single bound round the surface lies beyond its pole");
                }
            }
            r.push_back(make(a1, c));
            r.push_back(make(a0, c));
            if (signed_area(r) < 0.0) {
                std::reverse(r.begin(), r.end());
            }
            rings.push_back(std::move(r));
            continue;
        }
        if (round.size() % 2 != 0) {
            return refuse(std::to_string(round.size()) + " bounds wind round the surface");
        }
        for (size_t k = 0; k + 1 < round.size(); k += 2) {
            std::vector<Vec2> low = run(round[k]);
            std::vector<Vec2> high = run(round[k + 1]);
            std::reverse(high.begin(), high.end());
            // Shift the upper run so that it starts over where the lower ends.
            const double shift =
                kTwoPi * std::round((along(low.back()) - along(high.front())) / kTwoPi);
            for (Vec2& p : high) {
                p = p + make(shift, 0.0);
            }
            low.insert(low.end(), high.begin(), high.end());
            if (signed_area(low) < 0.0) {
                std::reverse(low.begin(), low.end());
            }
            rings.push_back(std::move(low));
        }
    }
    if (rings.empty()) {
        const auto whole = s.domain();
        if (!whole) {
            return refuse("the face has no bounds and its surface no edge");
        }
        rings.push_back({{whole->u0, whole->v0},
                         {whole->u1, whole->v0},
                         {whole->u1, whole->v1},
                         {whole->u0, whole->v1}});
    }
    return rings;
}

// ---- The grid -------------------------------------------------------------

// Grid lines origin + (range · k) / count, k = first … first + cells.
struct Axis {
    double origin = 0.0;
    double range = 1.0;
    uint64_t count = 1;
    int64_t first = 0;
    uint64_t cells = 1;

    double at(int64_t k) const {
        return origin + (range * static_cast<double>(k)) / static_cast<double>(count);
    }
    double step() const { return range / static_cast<double>(count); }
    // The cell holding coordinate x, clamped to the grid.
    int64_t cell(double x) const {
        const double f = std::floor((x - origin) / step()) - static_cast<double>(first);
        return static_cast<int64_t>(std::clamp(f, 0.0, static_cast<double>(cells - 1)));
    }
};

Axis axis_over(double lo, double hi, double step, std::optional<std::pair<double, double>> aligned,
               uint32_t aligned_count) {
    Axis a;
    if (aligned) {
        a.origin = aligned->first;
        a.range = aligned->second - aligned->first;
        a.count = aligned_count;
    } else {
        a.origin = lo;
        const double width = hi - lo;
        const double n = std::isfinite(step) && step > 0.0 ? std::ceil(width / step) : 1.0;
        a.count = static_cast<uint64_t>(std::clamp(n, 1.0, 1e15));
        a.range = width > 0.0 ? width : 1.0;
    }
    const double s = a.step();
    const double f = std::floor((lo - a.origin) / s + 1e-9);
    const double l = std::ceil((hi - a.origin) / s - 1e-9);
    a.first = static_cast<int64_t>(std::clamp(f, -1e15, 1e15));
    a.cells = static_cast<uint64_t>(std::clamp(l - f, 1.0, 1e15));
    return a;
}

struct Steps {
    double du = kInfinity;
    double dv = kInfinity;
    std::optional<std::pair<uint32_t, uint32_t>> aligned;
};

Steps steps_for(const Surface& s, const Box& box, double tolerance) {
    Steps st;
    uint32_t nu = 1;
    uint32_t nv = 1;
    if (s.aligned_steps(tolerance, nu, nv)) {
        st.aligned = {nu, nv};
        return st;
    }
    const Curvature c = s.curvature(box);
    // Each of the three terms of (Kuu du² + 2 Kuv du dv + Kvv dv²) / 8
    // takes a third of the tolerance.
    const double third = tolerance / 3.0;
    if (c.uu > 0.0) {
        st.du = std::sqrt(8.0 * third / c.uu);
    }
    if (c.vv > 0.0) {
        st.dv = std::sqrt(8.0 * third / c.vv);
    }
    const double du = std::fmin(st.du, std::max(box.u1 - box.u0, 1e-12));
    const double dv = std::fmin(st.dv, std::max(box.v1 - box.v0, 1e-12));
    if (c.uv * du * dv / 4.0 > third) {
        const double k = std::sqrt(third / (c.uv * du * dv / 4.0));
        st.du = du * k;
        st.dv = dv * k;
    }
    return st;
}

struct Grid {
    Axis u;
    Axis v;
    uint64_t cells() const { return u.cells * v.cells; }
};

Grid grid_for(const Surface& s, const Box& box, const Steps& st) {
    Grid g;
    const auto whole = s.domain();
    if (st.aligned && whole) {
        g.u = axis_over(box.u0, box.u1, 0.0, std::pair{whole->u0, whole->u1}, st.aligned->first);
        g.v = axis_over(box.v0, box.v1, 0.0, std::pair{whole->v0, whole->v1}, st.aligned->second);
    } else {
        g.u = axis_over(box.u0, box.u1, st.du, std::nullopt, 0);
        g.v = axis_over(box.v0, box.v1, st.dv, std::nullopt, 0);
    }
    return g;
}

Box box_of(const std::vector<std::vector<Vec2>>& rings) {
    Box b{kInfinity, -kInfinity, kInfinity, -kInfinity};
    for (const auto& r : rings) {
        for (const Vec2& p : r) {
            b.u0 = std::fmin(b.u0, p.x);
            b.u1 = std::fmax(b.u1, p.x);
            b.v0 = std::fmin(b.v0, p.y);
            b.v1 = std::fmax(b.v1, p.y);
        }
    }
    return b;
}

// Points between ring vertices so that no side spans more than a cell.
std::vector<std::vector<Vec2>> densified(const std::vector<std::vector<Vec2>>& rings,
                                         const Grid& g) {
    std::vector<std::vector<Vec2>> out;
    for (const auto& r : rings) {
        std::vector<Vec2> d;
        for (size_t i = 0, n = r.size(); i < n; ++i) {
            const Vec2 a = r[i];
            const Vec2 b = r[(i + 1) % n];
            const double pieces = std::ceil(
                std::fmax(std::fabs(b.x - a.x) / g.u.step(), std::fabs(b.y - a.y) / g.v.step()));
            const int k = static_cast<int>(std::clamp(pieces, 1.0, 1e6));
            for (int j = 0; j < k; ++j) {
                const double f = static_cast<double>(j) / k;
                d.push_back(a + (b - a) * f);
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

bool ring_contains(const std::vector<Vec2>& ring, Vec2 p) {
    bool inside = false;
    for (size_t i = 0, n = ring.size(), j = n - 1; i < n; j = i++) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

struct Emitter {
    const Surface& surface;
    bool flip;
    std::vector<Triangle>& out;

    void add(Vec3 a, Vec3 b, Vec3 c) {
        if (flip) {
            out.push_back({a, c, b});
        } else {
            out.push_back({a, b, c});
        }
    }
    // The triangles of outer rings (counter-clockwise) with the holes each
    // holds.
    void region(const std::vector<Polygon>& rings) {
        std::vector<const Polygon*> outers;
        std::vector<std::vector<Polygon>> holes;
        for (const Polygon& r : rings) {
            if (r.vertices().size() >= 3 && r.signed_area() > 0.0) {
                outers.push_back(&r);
                holes.emplace_back();
            }
        }
        for (const Polygon& r : rings) {
            if (r.vertices().size() < 3 || r.signed_area() > 0.0) {
                continue;
            }
            for (size_t k = 0; k < outers.size(); ++k) {
                if (ring_contains(outers[k]->vertices(), r.vertices().front())) {
                    holes[k].push_back(r);
                    break;
                }
            }
        }
        for (size_t k = 0; k < outers.size(); ++k) {
            auto triangles = lib_polygon::triangulate(outers[k]->vertices(), holes[k]);
            if (!triangles) {
                continue;
            }
            for (const auto& t : *triangles) {
                add(surface.point(t[0].x, t[0].y), surface.point(t[1].x, t[1].y),
                    surface.point(t[2].x, t[2].y));
            }
        }
    }
};

Result<std::vector<Polygon>> as_polygons(const std::vector<std::vector<Vec2>>& rings) {
    std::vector<Polygon> out;
    for (const auto& r : rings) {
        if (r.size() < 3) {
            continue;
        }
        auto p = Polygon::create(r);
        if (!p) {
            return std::unexpected(polygon_error(p.error()));
        }
        out.push_back(std::move(*p));
    }
    return out;
}

// The triangles of the region over the grid.
Result<void> mesh_region(const Surface& surface, const std::vector<std::vector<Vec2>>& rings,
                         const Grid& g, bool flip, std::vector<Triangle>& out) {
    Emitter emit{surface, flip, out};
    auto region = as_polygons(rings);
    if (!region) {
        return std::unexpected(region.error());
    }
    if (g.cells() == 1) {
        emit.region(*region);
        return {};
    }
    const uint64_t nu = g.u.cells;
    const uint64_t nv = g.v.cells;
    // Cells the bounds cross, and each row's sides for the inside test.
    std::vector<uint8_t> crossed(nu * nv, 0);
    std::vector<std::vector<std::pair<Vec2, Vec2>>> row_sides(nv);
    for (const auto& r : rings) {
        for (size_t i = 0, n = r.size(); i < n; ++i) {
            const Vec2 a = r[i];
            const Vec2 b = r[(i + 1) % n];
            const int64_t c0 = std::min(g.u.cell(a.x), g.u.cell(b.x));
            const int64_t c1 = std::max(g.u.cell(a.x), g.u.cell(b.x));
            const int64_t r0 = std::min(g.v.cell(a.y), g.v.cell(b.y));
            const int64_t r1 = std::max(g.v.cell(a.y), g.v.cell(b.y));
            for (int64_t c = c0; c <= c1; ++c) {
                for (int64_t w = r0; w <= r1; ++w) {
                    crossed[static_cast<size_t>(c) * nv + static_cast<size_t>(w)] = 1;
                }
            }
            for (int64_t w = r0; w <= r1; ++w) {
                row_sides[static_cast<size_t>(w)].push_back({a, b});
            }
        }
    }
    std::vector<double> us(nu + 1);
    std::vector<double> vs(nv + 1);
    for (uint64_t i = 0; i <= nu; ++i) {
        us[i] = g.u.at(g.u.first + static_cast<int64_t>(i));
    }
    for (uint64_t j = 0; j <= nv; ++j) {
        vs[j] = g.v.at(g.v.first + static_cast<int64_t>(j));
    }
    // Inside: the sides a ray from the cell's centre to +u crosses, by
    // their direction, add up to more than 0.
    std::vector<uint8_t> inside(nu * nv, 0);
    std::vector<std::pair<double, int>> crossings;
    for (uint64_t j = 0; j < nv; ++j) {
        const double y = (vs[j] + vs[j + 1]) / 2.0;
        crossings.clear();
        for (const auto& [a, b] : row_sides[j]) {
            if ((a.y <= y) != (b.y <= y)) {
                crossings.push_back(
                    {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), b.y > a.y ? 1 : -1});
            }
        }
        std::sort(crossings.begin(), crossings.end());
        int left = 0;
        size_t k = 0;
        for (uint64_t i = 0; i < nu; ++i) {
            const double x = (us[i] + us[i + 1]) / 2.0;
            while (k < crossings.size() && crossings[k].first < x) {
                left += crossings[k].second;
                ++k;
            }
            inside[i * nv + j] = left < 0 ? 1 : 0;
        }
    }
    // The crossed cells clipped to the region, in four runs of cells that
    // never touch (alternate columns and rows).
    std::unordered_map<uint64_t, std::vector<Polygon>> pieces;
    for (uint64_t parity = 0; parity < 4; ++parity) {
        std::vector<Polygon> cells;
        for (uint64_t i = parity % 2; i < nu; i += 2) {
            for (uint64_t j = parity / 2; j < nv; j += 2) {
                if (!crossed[i * nv + j]) {
                    continue;
                }
                cells.push_back(Polygon::from_parts_unchecked({{us[i], vs[j]},
                                                               {us[i + 1], vs[j]},
                                                               {us[i + 1], vs[j + 1]},
                                                               {us[i], vs[j + 1]}},
                                                              {}));
            }
        }
        if (cells.empty()) {
            continue;
        }
        lib_polygon::Clipper clipper;
        clipper.add_paths(*region, lib_polygon::PathRole::Subject);
        clipper.add_paths(cells, lib_polygon::PathRole::Clip);
        auto clipped = lib_polygon::polygon_boolean_checked(
            clipper, lib_polygon::BooleanOp::Intersection, lib_polygon::FillRule::NonZero);
        if (!clipped) {
            return std::unexpected(polygon_error(clipped.error()));
        }
        for (const Polygon& p : clipped->polygons()) {
            if (p.vertices().empty()) {
                continue;
            }
            double cx = 0.0;
            double cy = 0.0;
            for (const Vec2& q : p.vertices()) {
                cx += q.x;
                cy += q.y;
            }
            cx /= static_cast<double>(p.vertices().size());
            cy /= static_cast<double>(p.vertices().size());
            const uint64_t key =
                static_cast<uint64_t>(g.u.cell(cx)) * nv + static_cast<uint64_t>(g.v.cell(cy));
            pieces[key].push_back(p);
        }
    }
    std::vector<Vec3> samples;
    surface.sample(us, vs, samples);
    const size_t stride = nv + 1;
    for (uint64_t i = 0; i < nu; ++i) {
        for (uint64_t j = 0; j < nv; ++j) {
            const uint64_t key = i * nv + j;
            bool whole = !crossed[key] && inside[key];
            const auto found = crossed[key] ? pieces.find(key) : pieces.end();
            if (found != pieces.end() && found->second.size() == 1) {
                const double cell_area = (us[i + 1] - us[i]) * (vs[j + 1] - vs[j]);
                whole = std::fabs(found->second.front().signed_area() - cell_area) <=
                        1e-9 * std::fabs(cell_area);
            }
            if (whole) {
                const Vec3& p00 = samples[i * stride + j];
                const Vec3& p10 = samples[(i + 1) * stride + j];
                const Vec3& p11 = samples[(i + 1) * stride + j + 1];
                const Vec3& p01 = samples[i * stride + j + 1];
                emit.add(p00, p10, p11);
                emit.add(p00, p11, p01);
            } else if (found != pieces.end()) {
                emit.region(found->second);
            }
        }
    }
    return {};
}

double area_of(std::span<const Triangle> triangles) {
    double a = 0.0;
    for (const Triangle& t : triangles) {
        a += (t[1] - t[0]).cross(t[2] - t[0]).length() / 2.0;
    }
    return a;
}

}  // namespace

double plane_angle_unit(const StepModel& model) {
    for (const auto& [id, e] : model.entities()) {
        if (!e.has_record("PLANE_ANGLE_UNIT") || !e.has_record("CONVERSION_BASED_UNIT")) {
            continue;
        }
        auto name = (*e.record("CONVERSION_BASED_UNIT"))->argument(0);
        if (!name) {
            continue;
        }
        const auto* text = (*name)->get<StepValue::String>();
        if (text == nullptr) {
            continue;
        }
        std::string upper;
        for (const char c : text->text) {
            upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
        }
        if (upper.find("DEG") != std::string::npos) {
            return kPi / 180.0;
        }
    }
    return 1.0;
}

StepResult<FaceMeshResult> mesh_face(const StepModel& model, const StepEntity& face,
                                     const FaceMeshOptions& options, std::vector<Triangle>& out) {
    auto record = face.record("ADVANCED_FACE");
    if (!record) {
        return refuse(named("face", face) + " is not supported; faces are read as ADVANCED_FACE");
    }
    auto surface_entity = model.resolve_argument(**record, 2);
    if (!surface_entity) {
        return std::unexpected(surface_entity.error());
    }
    auto sense = (*record)->argument(3);
    if (!sense) {
        return std::unexpected(sense.error());
    }
    const bool same_sense = is_true(**sense);
    auto surface = make_surface(model, **surface_entity, options.angle_unit);
    if (!surface) {
        return std::unexpected(surface.error());
    }
    const double tolerance = options.tolerance;
    // The bounds are sampled within half the tolerance, the other half
    // left to the surface between them.
    auto loops = face_loops(model, **record, tolerance / 2.0);
    if (!loops) {
        return std::unexpected(loops.error());
    }
    std::vector<ParamLoop> params;
    std::optional<std::string> off;
    for (const Loop& l : *loops) {
        params.push_back(to_parameters(**surface, l, std::fmax(10.0 * tolerance, 1e-3), off));
    }
    if (off) {
        return refuse("a bound of the face " + *off + " (" + named("surface", **surface_entity) +
                      ")");
    }
    // A loop with the face on its left in the parameter plane when the
    // face's normal is the surface's.
    auto rings = parameter_region(**surface, std::move(params), same_sense);
    if (!rings) {
        return std::unexpected(rings.error());
    }
    double area = 0.0;
    for (const auto& r : *rings) {
        area += signed_area(r);
    }
    const Box box = box_of(*rings);
    const double scale = std::fmax(box.u1 - box.u0, box.v1 - box.v0);
    FaceMeshResult result;
    if (!(area > 1e-12 * scale * scale) || !(scale > 0.0)) {
        result.degenerate = true;
        return result;
    }
    uint64_t boundary = 0;
    for (const auto& r : *rings) {
        boundary += r.size();
    }
    // The finest tolerance within the budget, doubling from the asked one.
    double kept = tolerance;
    Grid grid;
    for (int k = 0;; ++k, kept *= 2.0) {
        grid = grid_for(**surface, box, steps_for(**surface, box, kept));
        const double cells = static_cast<double>(grid.u.cells) * static_cast<double>(grid.v.cells);
        const double estimate = 2.0 * cells + 2.0 * static_cast<double>(boundary);
        if (k == 0) {
            result.wanted_triangles = static_cast<uint64_t>(std::fmin(2.0 * cells, 1.8e19));
        }
        if (estimate <= static_cast<double>(options.max_triangles)) {
            break;
        }
        if (k > 64 || grid.cells() == 1) {
            return refuse("the face would need " + std::to_string(result.wanted_triangles) +
                          " triangles, more than the " + std::to_string(options.max_triangles) +
                          " the mesh has room for");
        }
    }
    result.tolerance = kept;
    const size_t first = out.size();
    // Room once for what the grid makes, so that the triangles are not
    // copied as they grow.
    {
        const double cells = static_cast<double>(grid.u.cells) * static_cast<double>(grid.v.cells);
        const double estimate = std::fmin(2.0 * cells + 2.0 * static_cast<double>(boundary),
                                          static_cast<double>(options.max_triangles));
        if (out.capacity() < first + static_cast<size_t>(estimate)) {
            out.reserve(first + static_cast<size_t>(estimate));
        }
    }
    auto meshed = mesh_region(**surface, densified(*rings, grid), grid, !same_sense, out);
    if (!meshed) {
        out.resize(first);
        return std::unexpected(meshed.error());
    }
    if (area_of(std::span(out).subspan(first)) <= 1e-12 * std::fmax(1.0, scale * scale)) {
        out.resize(first);
        result.degenerate = true;
        return result;
    }
    result.triangles = out.size() - first;
    return result;
}

}  // namespace lib_step
