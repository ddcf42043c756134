#pragma once
// Circles of triples with segment sites in double arithmetic, or in the
// wide binary arithmetic of wide_float.hpp, rounded to doubles at the end.

#include <cstdint>

#include "circle_event.hpp"
#include "lib_medial_axis/input_segment.hpp"

namespace lib_medial_axis {

enum class Precision : uint8_t { Double, Wide };

// The circle through P and Q (in triple order) tangent to segment S at
// position k (1 to 3); k = 2 picks the other of the two circles.
CircleEvent two_points_segment_circle(double px, double py, double qx, double qy,
                                      const InputSegment& s, int k,
                                      Precision precision = Precision::Double);

// The circle through P (at position k) tangent to the segments S and T.
CircleEvent point_two_segments_circle(double px, double py, const InputSegment& s,
                                      const InputSegment& t, int k,
                                      Precision precision = Precision::Double);

}  // namespace lib_medial_axis
