#pragma once
// Circles of a point and two segments in fifty-digit decimal arithmetic.

#include <array>
#include <expected>

#include "circle_event.hpp"
#include "decimal/decimal_number.hpp"

namespace lib_medial_axis {

using decimal::DecimalError;
using decimal::DecimalNumber;

using ExactCircle = std::expected<CircleEvent, DecimalError>;

// The quantities of a point P and two crossing segments S, T:
// a0, b0 = S's start minus its end; a1, b1 = T's end minus its start;
// o = a1 b0 - a0 b1; m2 = the square of the largest of |a0|, |a1|, |b0|, |b1|;
// (ix / o, iy / o) the crossing of the two lines; dx, dy = o times the
// offset from P to that crossing.
struct CrossingSegmentsTerms {
    DecimalNumber a0;
    DecimalNumber a1;
    DecimalNumber b0;
    DecimalNumber b1;
    DecimalNumber o;
    DecimalNumber m2;
    DecimalNumber ix;
    DecimalNumber iy;
    DecimalNumber dx;
    DecimalNumber dy;
};

// The terms of P and the segments S and T, given by their decimal
// coordinates ({x0, y0, x1, y1} each).
CrossingSegmentsTerms crossing_segments_terms(const DecimalNumber& px, const DecimalNumber& py,
                                              const std::array<DecimalNumber, 4>& s,
                                              const std::array<DecimalNumber, 4>& t);

// A3 + A0 sqrt(B0) + A1 sqrt(B1) + A2 sqrt(B3 (sqrt(B0 B1) + B2)).
decimal::DecimalResult nested_sqrt_sum(const std::array<DecimalNumber, 4>& a,
                                       const std::array<DecimalNumber, 4>& b);

// The circle through P tangent to two parallel segment lines: S's direction
// (a0, b0) taken backwards, S's end (x1, y1), T's start (X0, Y0); k is P's
// position (1 to 3) in the triple.
ExactCircle parallel_segments_circle_exact(const DecimalNumber& a0, const DecimalNumber& b0,
                                           const DecimalNumber& x1, const DecimalNumber& y1,
                                           const DecimalNumber& X0, const DecimalNumber& Y0,
                                           const DecimalNumber& px, const DecimalNumber& py, int k,
                                           const DecimalNumber& m2);

// The circle through P tangent to two crossing segments, P off the crossing.
ExactCircle crossing_segments_circle_exact(const CrossingSegmentsTerms& terms, int k);

}  // namespace lib_medial_axis
