#pragma once
// The height profile of one medial branch at one depth level: the samples
// with their V heights, and the few control points whose connecting lines
// the tool follows instead, never below a sample by more than 1e-6 mm.

#include <cstddef>
#include <span>
#include <vector>

#include "rid_uri/operation/vcarve/optimizer.hpp"

namespace rid_uri::operation::vcarve::medial {

// One branch point at one level (mm).
struct Sample {
    double x = 0.0;
    double y = 0.0;
    double r = 0.0;  // medial radius
    double z = 0.0;  // the V height
    double s = 0.0;  // XY distance from the first sample along the branch
};

// Control points as two parallel lists, indices ascending; the first is
// sample 0 and the last sample n - 1.
struct ControlPoints {
    std::vector<size_t> indices;
    std::vector<double> heights;
};

// The height the tool follows: linear in s between control points, constant
// beyond the ends.
class ControlLine {
  public:
    ControlLine(std::span<const Sample> samples, const ControlPoints& controls);

    // An interval shorter than 1e-12 gives its first height.
    double at(double s) const;

  private:
    std::vector<double> s_;
    std::vector<double> z_;
};

// Indices of the extremes of the heights, with hysteresis `threshold`: an
// extreme counts once the profile has left it by more than the threshold;
// the last extreme does not.
std::vector<size_t> turning_points(std::span<const Sample> samples, double threshold);

// The control points of samples 0..n-1 (n >= 2): turning points, the widest
// sample, then refined, repaired against gouges and thinned within the
// tolerances.
ControlPoints z_control_points(std::span<const Sample> samples, const Tolerances& tolerances);

}  // namespace rid_uri::operation::vcarve::medial
