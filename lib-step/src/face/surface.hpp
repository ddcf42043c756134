#pragma once
// The surfaces faces lie on, each as a map from its parameter plane into
// space with what the mesher asks of it: the parameters of a point, where
// the parameters wrap round or do not tell a point, and how much it bends.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "face/read.hpp"

namespace lib_step::face {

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
    // How far along u (along v) the surface comes round to where it began:
    // 2π round an axis, 0 where it does not close on itself.
    virtual double period_u() const { return 0.0; }
    virtual double period_v() const { return 0.0; }
    bool periodic_u() const { return period_u() > 0.0; }
    bool periodic_v() const { return period_v() > 0.0; }
    // Within `reach` of where the parameters do not tell a point (a
    // sphere's pole, a cone's apex): u is then taken from the neighbours.
    // Writers put a vertex at a pole only as near as their precision, and
    // the u of a point that near is noise.
    virtual bool singular(Vec3, double) const { return false; }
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

Result<std::unique_ptr<Surface>> make_surface(const StepModel& model, const StepEntity& e,
                                              double angle_unit);

}  // namespace lib_step::face
