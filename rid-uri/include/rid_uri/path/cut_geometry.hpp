#pragma once
// Operations on the segments of one cut that the planner's steps share: the
// check every arc passes before it becomes a move, restarting a closed cut at
// a segment or a point, the nearest point of a cut, the distance along a cut
// and the sideways offset of a cut's junctions. All work in XY; Z is carried
// along. A changed cut is always a new run; the old one is never touched.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/arc_check.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::path {

using toolpath::plan::CutSegment;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;
using toolpath::plan::SegmentArc;

using toolpath::plan::check_arc_center;
using toolpath::plan::kDegenerateArc;
using toolpath::plan::kMaxArcCenterAdjustment;
// A point this close to a segment's end is that end.
inline constexpr double kSegmentEndTolerance = 1e-6;

// The loop started at segment `index`; index 0 gives the very same loop.
// InvalidArgument "startIndex i out of range [0, n)".
[[nodiscard]] CamResult<CuttingLoop> rotate_loop_to(const CuttingLoop& loop, std::size_t index);

// The loop started at `point`, which lies on segment `index`: a point within
// 1e-6 mm of the segment's start or end starts the loop there, any other
// splits the segment (both halves keep its kind, power and arc; the point
// keeps its own Z). InvalidArgument "segment i out of range".
[[nodiscard]] CamResult<CuttingLoop> restart_loop_at_point(const CuttingLoop& loop,
                                                           std::size_t index, const Point3D& point);

struct CutPoint {
    std::size_t segment_index = 0;
    Point3D point;
    // Squared XY distance to the asked point.
    double distance_squared = 0.0;

    friend bool operator==(const CutPoint&, const CutPoint&) = default;
};

// The point of the cut nearest to (x, y); the first of equally near segments
// wins.
[[nodiscard]] CamResult<CutPoint> closest_point_on_cut(const CuttingPath& cut, double x, double y);

// The distance from the cut's start along the cut to the projection of
// (x, y) on segment `index`. Beyond an arc's span the projection snaps to the
// end it is angularly nearer.
double distance_along_cut(std::span<const CutSegment> segments, std::size_t index, double x,
                          double y);

// The cut to cut after its entry ended at `point`: a loop restarted there
// (on its nearest segment), a line as it is.
[[nodiscard]] CamResult<CuttingPath> restart_at_entry_end(const CuttingPath& cut,
                                                          const Point3D& point);

// The junction points of a run moved sideways by `offset`: junction k is the
// end of segment k. The first junction moves along the normal of segment 1,
// the last (k + 2 = end_count) along the normal of segment k, the others by
// the mitre of both normals, or along the second normal where the run turns
// back on itself. Each call to next() takes one junction of the half-open
// range [begin, end); it holds no point when the junction has no neighbour
// or no direction.
class OffsetVertexIter {
  public:
    struct Step {
        std::optional<Point3D> point;
    };

    OffsetVertexIter(std::span<const CutSegment> run, bool right, std::size_t end_count,
                     double offset, std::size_t begin, std::size_t end)
        : run_(run),
          right_(right),
          end_count_(end_count),
          offset_(offset),
          next_(begin),
          end_(end) {}

    // None when the range is exhausted.
    std::optional<Step> next();

  private:
    std::span<const CutSegment> run_;
    bool right_;
    std::size_t end_count_;
    double offset_;
    std::size_t next_;
    std::size_t end_;
};

}  // namespace rid_uri::path
