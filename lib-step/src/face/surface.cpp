/*
 * Turns a STEP surface entity into an object that maps parameters (u, v) to points in space and
 * points back to parameters. make_surface picks the class by record: elementary kinds get a frame
 * and radii, swept kinds take ownership of a curve, and B-splines go through spline_surface. The
 * elementary classes project in closed form, revolution and extrusion lean on their curve, and the
 * spline class iterates from a seed. Reading errors travel back through Result, so a constructor
 * runs only once the arguments it needs have been read and checked.
 */
#include "face/surface.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "face/curve.hpp"
#include "lib_mesh/bspline.hpp"
#include "lib_step/face_mesh.hpp"

namespace lib_step::face {
namespace {

// u and v are lengths along the frame's x and y, which must be unit and perpendicular for project
// to undo point. The part of p along the normal is dropped.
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

// u is the angle round the frame's z and v the height along it. project does not use the radius,
// so a point off the surface keeps its angle and height.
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
    double period_u() const override { return kTwoPi; }
    // Round the axis the second derivative has length r_. The rulings are straight and the turn is
    // the same at every height, so the other two are zero.
    Curvature curvature(const Box&) const override { return {r_, 0.0, 0.0}; }

  private:
    Frame f_;
    double r_;
};

// v is height along the axis, not distance along the slant, and r_ is the radius at v = 0. With r_
// = 2 and t_ = 0.5 the radius is 3 at v = 2 and vanishes at v = -4. Past the apex it turns
// negative, which puts the point on the opposite side of the axis.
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
    double period_u() const override { return kTwoPi; }
    bool singular(Vec3 p, double reach) const override {
        const Vec3 d = p - f_.origin;
        // Measures the cone's radius at the point's height, not the point's own distance from the
        // axis. fabs covers heights past the apex, and the small floor keeps the test working when
        // `reach` is 0.
        return std::fabs(r_ + d.dot(f_.z) * t_) <
               std::fmax(reach, 1e-9 * std::max(1.0, std::fabs(r_)));
    }
    std::optional<double> pole(bool upper, double from) const override {
        // Without a slope the radius never reaches zero, and the division below would have no
        // finite result.
        if (t_ == 0.0) {
            return std::nullopt;
        }
        // The apex counts only on the side asked for. With r_ = 2 and t_ = 0.5 it lies at -4, so
        // from v = 0 the lower side gives -4 and the upper side gives nothing. An apex exactly at
        // `from` is accepted on both sides.
        const double apex = -r_ / t_;
        if (upper ? apex < from : apex > from) {
            return std::nullopt;
        }
        return apex;
    }
    Curvature curvature(const Box& b) const override {
        // The radius is linear in v, so its absolute value is greatest at one end of the box and
        // the two ends are enough. The mixed derivative has length |t_| everywhere.
        return {std::fmax(std::fabs(r_ + b.v0 * t_), std::fabs(r_ + b.v1 * t_)), std::fabs(t_),
                0.0};
    }

  private:
    Frame f_;
    double r_;
    double t_;
};

// u is longitude and v latitude, measured from the frame's xy plane.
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
        // hypot is never negative, so the latitude stays within ±π/2. The radius is not needed: a
        // point off the sphere is carried along the line through the centre.
        return {std::atan2(b, a), std::atan2(d.dot(f_.z), std::hypot(a, b))};
    }
    double period_u() const override { return kTwoPi; }
    bool singular(Vec3 p, double reach) const override {
        const Vec3 d = p - f_.origin;
        return std::hypot(d.dot(f_.x), d.dot(f_.y)) < std::fmax(reach, 1e-9 * std::max(1.0, r_));
    }
    std::optional<double> pole(bool upper, double) const override {
        // Both poles exist whatever v the loop starts from, so `from` is not looked at.
        return upper ? kPi / 2 : -kPi / 2;
    }
    std::optional<Box> domain() const override { return Box{-kPi, kPi, -kPi / 2, kPi / 2}; }
    // The exact lengths are r_·cos v, r_·|sin v| and r_, so r_ bounds all three over any box.
    Curvature curvature(const Box&) const override { return {r_, r_, r_}; }

  private:
    Frame f_;
    double r_;
};

// u goes round the axis and v round the tube, with v = 0 on the side away from the axis.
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
        // Taking major_ off the distance from the axis moves the origin to the tube's centre, so
        // the second atan2 gives the angle round the tube.
        return {std::atan2(b, a), std::atan2(d.dot(f_.z), std::hypot(a, b) - major_)};
    }
    double period_u() const override { return kTwoPi; }
    double period_v() const override { return kTwoPi; }
    bool singular(Vec3 p, double reach) const override {
        const Vec3 d = p - f_.origin;
        // Only u is lost on the axis. A tube of radius 1 at major radius 5 comes no nearer the
        // axis than 4, so this matters for tubes that reach the axis.
        return std::hypot(d.dot(f_.x), d.dot(f_.y)) <
               std::fmax(reach, 1e-9 * std::max(1.0, major_));
    }
    std::optional<Box> domain() const override { return Box{-kPi, kPi, -kPi, kPi}; }
    Curvature curvature(const Box&) const override {
        // The radius of the circle along u is major_ + minor_·cos v, at most the sum used here.
        // Round the tube the second derivative has length minor_.
        return {std::fabs(major_) + minor_, minor_, minor_};
    }

  private:
    Frame f_;
    double major_;
    double minor_;
};

// Rotates `p` about the line through `o` along unit `a` by `angle`.
Vec3 rotated(Vec3 p, Vec3 o, Vec3 a, double angle) {
    // The part of d along the axis stays as it is and the part across it turns in its plane. `a`
    // must be unit, or both the split and the cross product come out scaled.
    const Vec3 d = p - o;
    const Vec3 along = a * d.dot(a);
    const Vec3 across = d - along;
    return o + along + across * std::cos(angle) + a.cross(across) * std::sin(angle);
}

// v is the profile curve's own parameter and u the angle the profile has been turned by. The
// object owns the curve.
class RevolutionSurface final : public Surface {
  public:
    RevolutionSurface(std::unique_ptr<Curve> curve, Vec3 origin, Vec3 axis)
        : curve_(std::move(curve)), origin_(origin), axis_(unit(axis)) {
        // The profile's own angle about the axis: u = 0 is the profile.
        const Vec3 start = curve_->point((curve_->lo() + curve_->hi()) / 2.0) - origin_;
        // The midpoint of the profile is used because an end may well lie on the axis, where it
        // has no angle. Only the part across the axis is kept.
        Vec3 x = start - axis_ * start.dot(axis_);
        if (x.length() < 1e-12) {
            // The coordinate axis chosen must not run nearly along axis_. Below 0.9, x keeps a
            // length of at least about 0.44 once its part along the axis is removed; otherwise y
            // keeps at least 0.9.
            x = std::fabs(axis_.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            x = x - axis_ * x.dot(axis_);
        }
        frame_ = {origin_, unit(x), axis_.cross(unit(x)), axis_};
    }
    Vec3 point(double u, double v) const override {
        return rotated(curve_->point(v), origin_, axis_, u);
    }
    // A profile that crosses the axis (a lead bent tighter than its own
    // radius) reaches a point from the far side of the axis too, half a
    // turn round: of the two half-planes the point may be turned back into,
    // the one whose profile passes nearer; where both pass through it, the
    // one nearer `near`.
    Vec2 project(Vec3 p, const Vec2* near) const override {
        const double u = angle_of(frame_, p - origin_);
        // Turns the point back by `angle` into the profile's half-plane, takes the curve parameter
        // there, and reports how far the curve misses the turned point.
        const auto candidate = [&](double angle) {
            const Vec3 back = rotated(p, origin_, axis_, -angle);
            const double v = curve_->parameter(back);
            return std::pair{Vec2{angle, v}, (curve_->point(v) - back).length()};
        };
        const auto [here, here_off] = candidate(u);
        // The half turn is taken towards zero, so the angle stays within ±π: 2 becomes about
        // -1.14.
        const auto [across, across_off] = candidate(u > 0.0 ? u - kPi : u + kPi);
        const double scale = std::max(1.0, (p - origin_).length());
        // Grows with the distance from the origin so that rounding does not settle a tie between
        // the two half-planes.
        const double close = 1e-9 * scale;
        if (std::fabs(here_off - across_off) <= close && near != nullptr) {
            const auto turn = [&](double a) {
                // The remainder compares angles across the seam: 3.1 and -3.1 are about 0.08
                // apart, not 6.2.
                return std::fabs(std::remainder(a - near->x, kTwoPi));
            };
            return turn(across.x) < turn(here.x) ? across : here;
        }
        // Without `near`, or when one side is clearly better, the other half-plane must win by
        // more than `close`. A tie keeps the direct angle.
        return across_off + close < here_off ? across : here;
    }
    double period_u() const override { return kTwoPi; }
    // A profile that closes on itself (a lead's round section bent round
    // the axis) wraps round v too.
    double period_v() const override { return curve_->closed_period(); }
    bool singular(Vec3 p, double reach) const override {
        const Vec3 d = p - origin_;
        return (d - axis_ * d.dot(axis_)).length() < std::fmax(reach, 1e-9);
    }
    std::optional<double> pole(bool upper, double from) const override {
        // Where the profile beyond `from` comes nearest the axis.
        const double a = upper ? from : curve_->lo();
        const double b = upper ? curve_->hi() : from;
        // Nothing of the profile lies beyond `from` on this side.
        if (!(b > a)) {
            return std::nullopt;
        }
        const double best = curve_->nearest_in(origin_, &axis_, a, b);
        const Vec3 d = curve_->point(best) - origin_;
        const double best_distance = (d - axis_ * d.dot(axis_)).length();
        const double scale = std::max(1.0, (curve_->point(a) - origin_).length());
        // The nearest approach is a pole only if it meets the axis within tolerance. If the
        // profile's point at `a` is 50 from the origin, that is 5e-5; a profile that merely passes
        // near the axis gives none.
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

// u is the curve's parameter and v a true length along d_, since the direction is made unit.
// Nothing bounds v, so there is no domain, and the curvature is the base class's sampled one.
class ExtrusionSurface final : public Surface {
  public:
    ExtrusionSurface(std::unique_ptr<Curve> curve, Vec3 direction)
        : curve_(std::move(curve)), d_(unit(direction)) {}
    Vec3 point(double u, double v) const override { return curve_->point(u) + d_ * v; }
    Vec2 project(Vec3 p, const Vec2*) const override {
        const double u = curve_->nearest(p, &d_);
        return {u, (p - curve_->point(u)).dot(d_)};
    }
    double period_u() const override { return curve_->closed_period(); }

  private:
    std::unique_ptr<Curve> curve_;
    Vec3 d_;
};

class SplineSurface final : public Surface {
  public:
    // The valid range of a B-spline runs from knots[degree] to knots[control count]. With degree
    // 3, four rows and knots 0,0,0,0,1,1,1,1 that is knots[3] = 0 to knots[4] = 1. The ranges are
    // read from s_ because `s` has been moved from, and box_ must be set before find_closure
    // samples its sides.
    explicit SplineSurface(lib_mesh::BSplineSurface s) : s_(std::move(s)) {
        box_ = {s_.knots_u()[s_.degree_u()], s_.knots_u()[s_.rows()], s_.knots_v()[s_.degree_v()],
                s_.knots_v()[s_.columns()]};
        find_closure();
    }
    Vec3 point(double u, double v) const override { return s_.evaluate(wrap_u(u), wrap_v(v)); }
    double period_u() const override { return period_u_; }
    double period_v() const override { return period_v_; }
    // Tries Gauss-Newton from `near` first. If that does not land on the point, it starts again
    // from the nearest sample of a grid over the whole surface and keeps the closer of the two
    // results.
    Vec2 project(Vec3 p, const Vec2* near) const override {
        double best_distance = kInfinity;
        Vec2 best{box_.u0, box_.v0};
        if (near != nullptr) {
            best = refine(p, *near, best_distance);
            // A hit this close ends the search, so a run of points that each seed the next need
            // not scan the grid.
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
        // A rational surface gives no counts, which leaves nu and nv untouched and the caller with
        // its usual steps.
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
        // With no closed direction the parameters need no wrapping, so they go to the evaluator
        // without copies. Otherwise they may run past the seam and are brought back into the box,
        // the caller's spans staying as they are.
        if (period_u_ == 0.0 && period_v_ == 0.0) {
            s_.evaluate_grid(us, vs, out);
            return;
        }
        std::vector<double> wu(us.begin(), us.end());
        std::vector<double> wv(vs.begin(), vs.end());
        for (double& u : wu) {
            u = wrap_u(u);
        }
        for (double& v : wv) {
            v = wrap_v(v);
        }
        s_.evaluate_grid(wu, wv, out);
    }

  private:
    // Intervals along each side of the seed grid, so there are 25 × 25 = 625 samples.
    static constexpr size_t kSeeds = 24;
    // Samples along each side that must meet its opposite side for the
    // surface to close that way.
    static constexpr int kClosureSamples = 16;

    double wrap_u(double u) const { return period_u_ > 0.0 ? wrapped(u, box_.u0, box_.u1) : u; }
    double wrap_v(double v) const { return period_v_ > 0.0 ? wrapped(v, box_.v0, box_.v1) : v; }
    // A surface whose first and last rows (or columns) coincide closes on
    // itself: its parameter wraps round there, as a cylinder's angle does.
    void find_closure() {
        std::vector<Vec3> sides[4];  // u0, u1, v0, v1
        double scale = 1.0;
        for (int k = 0; k <= kClosureSamples; ++k) {
            const double f = static_cast<double>(k) / kClosureSamples;
            const double v = box_.v0 + (box_.v1 - box_.v0) * f;
            const double u = box_.u0 + (box_.u1 - box_.u0) * f;
            sides[0].push_back(s_.evaluate(box_.u0, v));
            sides[1].push_back(s_.evaluate(box_.u1, v));
            sides[2].push_back(s_.evaluate(u, box_.v0));
            sides[3].push_back(s_.evaluate(u, box_.v1));
            for (const auto& side : sides) {
                const Vec3 p = side.back();
                scale = std::fmax(
                    scale, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
            }
        }
        // Relative to the largest coordinate seen, but never below 1e-6: coordinates up to 200
        // allow a gap of 2e-4.
        const double gap = 1e-6 * scale;
        // A box of no width has one side standing for both, which would match itself and pass as
        // closed.
        bool closed_u = box_.u1 > box_.u0;
        bool closed_v = box_.v1 > box_.v0;
        for (int k = 0; k <= kClosureSamples; ++k) {
            // Opposite sides are compared at equal parameters, so sides that trace the same curve
            // in reverse do not count as closed.
            closed_u = closed_u && (sides[0][k] - sides[1][k]).length() <= gap;
            closed_v = closed_v && (sides[2][k] - sides[3][k]).length() <= gap;
        }
        // A side that shrinks to a point (a pole) meets itself, not its
        // opposite side: that is no closure.
        if (closed_u && closed_v) {
            closed_u = closed_v = false;
        }
        // At most one period is nonzero after this. Zero tells wrap_u, wrap_v, keep_u and keep_v
        // that the direction is open.
        period_u_ = closed_u ? box_.u1 - box_.u0 : 0.0;
        period_v_ = closed_v ? box_.v1 - box_.v0 : 0.0;
    }
    // An open direction is clamped to the box. A closed one is left free, so that an iteration can
    // step over the seam instead of sticking to it.
    double keep_u(double u) const { return period_u_ > 0.0 ? u : std::clamp(u, box_.u0, box_.u1); }
    double keep_v(double v) const { return period_v_ > 0.0 ? v : std::clamp(v, box_.v0, box_.v1); }

    // Turns a flat index into grid parameters with v running fastest: k = 27 gives i = 1 and j =
    // 2. seed_grid stores its points in this order, and project relies on it to get from the
    // nearest sample back to its parameters.
    Vec2 seed_at(size_t k) const {
        const size_t i = k / (kSeeds + 1);
        const size_t j = k % (kSeeds + 1);
        return {box_.u0 + (box_.u1 - box_.u0) * static_cast<double>(i) / kSeeds,
                box_.v0 + (box_.v1 - box_.v0) * static_cast<double>(j) / kSeeds};
    }
    // Fills the cache on first use, so a surface whose projections all succeed from `near` never
    // pays for it.
    void seed_grid() const {
        if (!seeds_.empty()) {
            return;
        }
        for (size_t k = 0; k < (kSeeds + 1) * (kSeeds + 1); ++k) {
            const Vec2 s = seed_at(k);
            seeds_.push_back(point(s.x, s.y));
        }
    }
    // Gauss-Newton from `start`, kept inside the domain (free to cross a
    // closed surface's seam).
    Vec2 refine(Vec3 p, Vec2 start, double& distance) const {
        Vec2 q{keep_u(start.x), keep_v(start.y)};
        // Step for the central differences: a tiny share of the box side, with a floor so that a
        // side of no width does not lead to a division by zero.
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
            // Zero where the two derivatives are parallel or one vanishes, as at a pole. The step
            // is then undefined, and the negated test also stops on NaN.
            const double det = a * c - b * b;
            if (!(std::fabs(det) > 1e-300)) {
                break;
            }
            // Solves the two normal equations by Cramer's rule for the step that best removes r
            // within the tangent plane.
            const double du = (c * r.dot(su) - b * r.dot(sv)) / det;
            const double dv = (a * r.dot(sv) - b * r.dot(su)) / det;
            const Vec2 next{keep_u(q.x + du), keep_v(q.y + dv)};
            const Vec3 ns = point(next.x, next.y);
            // A step that would move away from p is dropped and the last good point kept, so the
            // result is never farther off than the clamped start.
            if ((p - ns).length() > r.length()) {
                break;
            }
            // Both moves are under a thousandth of the difference step, about 1e-10 of the box
            // side, so further rounds would change nothing useful.
            const bool small =
                std::fabs(next.x - q.x) < hu * 1e-3 && std::fabs(next.y - q.y) < hv * 1e-3;
            q = next;
            s = ns;
            if (small) {
                break;
            }
        }
        // s always belongs to q because the two advance together. Only the returned parameters are
        // wrapped back into the box.
        distance = (p - s).length();
        return {wrap_u(q.x), wrap_v(q.y)};
    }

    lib_mesh::BSplineSurface s_;
    Box box_;
    double period_u_ = 0.0;
    double period_v_ = 0.0;
    // project fills this although it is const, so first calls on the same object must not overlap
    // between threads.
    mutable std::vector<Vec3> seeds_;
};

}  // namespace

// The base record holds the two degrees and then the control grid, counted from base_first. Errors
// are returned bare here, and make_surface adds which surface they belong to.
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
        // The u and v multiplicities come first, then the u and v knots. For v (k = 1) these are
        // knots_first + 1 and knots_first + 3.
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
    // Starts as an error only so that both branches can share one variable; each assigns it before
    // it is read.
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

namespace {

// A radius argument: finite and not negative.
Result<double> radius_argument(const StepRecord& r, size_t index) {
    auto value = number_argument(r, index);
    if (!value) {
        return value;
    }
    // Written as a negated comparison so that NaN is refused along with negative values. Zero
    // passes.
    if (!(*value >= 0.0) || !std::isfinite(*value)) {
        return refuse("a radius of " + std::to_string(*value) + " is not supported");
    }
    return value;
}

// Each kind listed here needs its own branch in elementary_surface, because whatever matches none
// of the tests there is built as a torus.
bool is_elementary(const std::string& kind) {
    return kind == "PLANE" || kind == "CYLINDRICAL_SURFACE" || kind == "CONICAL_SURFACE" ||
           kind == "SPHERICAL_SURFACE" || kind == "TOROIDAL_SURFACE" ||
           kind == "DEGENERATE_TOROIDAL_SURFACE";
}

// A plane, cylinder, cone, sphere or torus: a frame and its radii.
Result<std::unique_ptr<Surface>> elementary_surface(const StepModel& model, const StepEntity& e,
                                                    const StepRecord& r, double angle_unit) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("surface", e, error));
    };
    const std::string& kind = r.name;
    auto frame = frame_argument(model, r, 1);
    if (!frame) {
        return failed(frame.error());
    }
    if (kind == "PLANE") {
        return std::make_unique<PlaneSurface>(*frame);
    }
    auto a = radius_argument(r, 2);
    if (!a) {
        return failed(a.error());
    }
    if (kind == "CYLINDRICAL_SURFACE") {
        return std::make_unique<CylinderSurface>(*frame, *a);
    }
    if (kind == "SPHERICAL_SURFACE") {
        return std::make_unique<SphereSurface>(*frame, *a);
    }
    // Read as a plain number because a cone's semi-angle may be negative. A torus reads the same
    // argument again below with the radius checks.
    auto b = number_argument(r, 3);
    if (!b) {
        return failed(b.error());
    }
    if (kind == "CONICAL_SURFACE") {
        // angle_unit brings the file's angle to radians. With degrees, 45 becomes about 0.785 and
        // its tangent 1, so the radius grows by 1 per unit of height.
        const double angle = *b * angle_unit;
        // At a right angle the cone is flat and its tangent has no usable value. NaN fails this
        // test too.
        if (!(std::fabs(angle) < kPi / 2)) {
            return refuse(named("surface", e) + " has a semi-angle that is not supported");
        }
        return std::make_unique<ConeSurface>(*frame, *a, std::tan(angle));
    }
    auto minor = radius_argument(r, 3);
    if (!minor) {
        return failed(minor.error());
    }
    return std::make_unique<TorusSurface>(*frame, *a, *minor);
}

// A curve swept round an axis (SURFACE_OF_REVOLUTION) or along a vector
// (SURFACE_OF_LINEAR_EXTRUSION).
Result<std::unique_ptr<Surface>> swept_surface(const StepModel& model, const StepEntity& e,
                                               const StepRecord& r) {
    const auto failed = [&](const StepError& error) {
        return std::unexpected(at("surface", e, error));
    };
    auto curve_entity = model.resolve_argument(r, 1);
    if (!curve_entity) {
        return failed(curve_entity.error());
    }
    auto curve = make_curve(model, **curve_entity);
    // Unlike the other errors here, this one is passed on without the surface's name added.
    if (!curve) {
        return std::unexpected(curve.error());
    }
    auto second = model.resolve_argument(r, 2);
    if (!second) {
        return failed(second.error());
    }
    if (r.name == "SURFACE_OF_REVOLUTION") {
        auto axis = (*second)->record("AXIS1_PLACEMENT");
        if (!axis) {
            return failed(axis.error());
        }
        auto origin = point_argument(model, **axis, 1);
        auto direction = point_argument(model, **axis, 2);
        if (!origin || !direction) {
            return failed(!origin ? origin.error() : direction.error());
        }
        // Checked before construction because RevolutionSurface scales the axis to unit length and
        // takes every angle and distance from it.
        if (direction->length() < 1e-12) {
            return refuse(named("surface", e) + " has no axis direction");
        }
        return std::make_unique<RevolutionSurface>(std::move(*curve), *origin, *direction);
    }
    auto vector = (*second)->record("VECTOR");
    if (!vector) {
        return failed(vector.error());
    }
    // Only the vector's direction is read. Its magnitude plays no part, since v already measures
    // length along the unit direction.
    auto direction = point_argument(model, **vector, 1);
    if (!direction) {
        return failed(direction.error());
    }
    if (direction->length() < 1e-12) {
        return refuse(named("surface", e) + " has no extrusion direction");
    }
    return std::make_unique<ExtrusionSurface>(std::move(*curve), *direction);
}

}  // namespace

Result<std::unique_ptr<Surface>> make_surface(const StepModel& model, const StepEntity& e,
                                              double angle_unit) {
    // Elementary and swept surfaces are recognised only as entities of a single record. A single
    // record of another kind falls through to the tests below.
    if (e.records.size() == 1) {
        const StepRecord& r = e.records.front();
        if (is_elementary(r.name)) {
            return elementary_surface(model, e, r, angle_unit);
        }
        if (r.name == "SURFACE_OF_REVOLUTION" || r.name == "SURFACE_OF_LINEAR_EXTRUSION") {
            return swept_surface(model, e, r);
        }
    }
    // Looks among all the entity's records, so it also finds a spline whose data is split over
    // several, as a rational one's is.
    if (e.has_record("B_SPLINE_SURFACE_WITH_KNOTS")) {
        auto s = spline_surface(model, e);
        if (!s) {
            return std::unexpected(at("surface", e, s.error()));
        }
        return s;
    }
    // The message lists the kinds from the shared constant, so its text follows that list when it
    // changes.
    std::string kinds;
    for (std::string_view k : kMeshedSurfaceKinds) {
        kinds += (kinds.empty() ? "" : ", ") + std::string(k);
    }
    return refuse(named("surface", e) + " is not supported; faces are meshed on " + kinds);
}

}  // namespace lib_step::face
