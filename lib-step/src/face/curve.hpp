#pragma once
// The curves that edges and swept surfaces are read on: lines, circles and
// ellipses, B-spline curves (rational too) and polylines.

#include <algorithm>
#include <memory>
#include <vector>

#include "face/read.hpp"
#include "lib_mesh/bspline.hpp"

namespace lib_step::face {

// Ends closer than this, relative to the size of the control points' box,
// meet.
inline constexpr double kClosedGap = 1e-9;

// The largest extent of the points' box, at least 1.
double scale_of(const std::vector<Vec3>& points);
// `t` brought into [lo, hi) by whole periods of hi − lo.
double wrapped(double t, double lo, double hi);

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
    // How far along its parameter the curve comes round to where it began,
    // so that a surface swept along it closes on itself: 2π round a conic,
    // the whole range of a curve whose ends meet, 0 for an open curve.
    virtual double closed_period() const { return 0.0; }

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

// A hyperbola's branch: centre + a·cosh t·x + b·sinh t·y.
class HyperbolaCurve final : public Curve {
  public:
    HyperbolaCurve(Frame f, double a, double b) : f_(f), a_(a), b_(b) {}
    Vec3 point(double t) const override {
        return f_.origin + f_.x * (a_ * std::cosh(t)) + f_.y * (b_ * std::sinh(t));
    }
    double lo() const override { return -8.0; }
    double hi() const override { return 8.0; }
    double parameter(Vec3 p) const override { return std::asinh((p - f_.origin).dot(f_.y) / b_); }

  private:
    Frame f_;
    double a_;
    double b_;
};

// A parabola: vertex + f·t²·x + 2·f·t·y, f the focal distance.
class ParabolaCurve final : public Curve {
  public:
    ParabolaCurve(Frame f, double focal) : f_(f), focal_(focal) {}
    Vec3 point(double t) const override {
        return f_.origin + f_.x * (focal_ * t * t) + f_.y * (2.0 * focal_ * t);
    }
    double lo() const override { return -1e3; }
    double hi() const override { return 1e3; }
    double parameter(Vec3 p) const override { return (p - f_.origin).dot(f_.y) / (2.0 * focal_); }

  private:
    Frame f_;
    double focal_;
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
    double closed_period() const override { return kTwoPi; }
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
          knots_(std::move(knots)) {
        closed_ = (point(lo()) - point(hi())).length() <= kClosedGap * scale_of(points_);
    }
    Vec3 point(double t) const override {
        if (closed_) {
            t = wrapped(t, lo(), hi());
        }
        const Vec3 p = lib_mesh::de_boor_point(points_, degree_, knots_, t, scratch_);
        if (weights_.empty()) {
            return p;
        }
        return p * (1.0 / lib_mesh::de_boor_point(weights_, degree_, knots_, t, scratch_).x);
    }
    double lo() const override { return knots_[degree_]; }
    double hi() const override { return knots_[points_.size()]; }
    double closed_period() const override { return closed_ ? hi() - lo() : 0.0; }

  private:
    std::vector<Vec3> points_;   // times their weights when rational
    std::vector<Vec3> weights_;  // (w, 0, 0) each; empty: not rational
    size_t degree_;
    std::vector<double> knots_;
    bool closed_ = false;
    mutable std::vector<Vec3> scratch_;
};

class PolylineCurve final : public Curve {
  public:
    explicit PolylineCurve(std::vector<Vec3> points) : points_(std::move(points)) {
        closed_ = (points_.front() - points_.back()).length() <= kClosedGap * scale_of(points_);
    }
    Vec3 point(double t) const override {
        if (closed_) {
            t = wrapped(t, lo(), hi());
        }
        const double c = std::clamp(t, 0.0, static_cast<double>(points_.size() - 1));
        const size_t i = std::min(static_cast<size_t>(c), points_.size() - 2);
        const double f = c - static_cast<double>(i);
        return points_[i] * (1.0 - f) + points_[i + 1] * f;
    }
    double hi() const override { return static_cast<double>(points_.size() - 1); }
    bool piecewise_straight() const override { return true; }
    double closed_period() const override { return closed_ ? hi() - lo() : 0.0; }

  private:
    std::vector<Vec3> points_;
    bool closed_ = false;
};

Result<std::unique_ptr<Curve>> make_curve(const StepModel& model, const StepEntity& e,
                                          int depth = 0);

}  // namespace lib_step::face
