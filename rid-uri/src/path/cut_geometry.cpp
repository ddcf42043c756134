#include "rid_uri/path/cut_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "lib_base/number_text.hpp"
#include "lib_base/numeric.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/path/path_position.hpp"

namespace rid_uri::path {
namespace {

struct Xy {
    double x = 0.0;
    double y = 0.0;
};

double xy_length(const Point3D& from, const Point3D& to) {
    return std::hypot(to.x - from.x, to.y - from.y);
}

// The direction of travel of a segment at its start or its end, or none when
// the segment (a line) or its radius (an arc) is shorter than 1e-6.
std::optional<Xy> tangent(const CutSegment& s, bool at_end) {
    if (!s.is_arc()) {
        const double dx = s.end.x - s.start.x;
        const double dy = s.end.y - s.start.y;
        const double length = std::hypot(dx, dy);
        if (length < kSegmentEndTolerance) {
            return std::nullopt;
        }
        return Xy{dx / length, dy / length};
    }
    const Point3D& p = at_end ? s.end : s.start;
    const double rx = p.x - s.center.x;
    const double ry = p.y - s.center.y;
    const double radius = std::hypot(rx, ry);
    if (radius < kSegmentEndTolerance) {
        return std::nullopt;
    }
    const Xy r{rx / radius, ry / radius};
    return s.clockwise ? Xy{r.y, -r.x} : Xy{-r.y, r.x};
}

Xy normal_of(const Xy& u, bool right) {
    return right ? Xy{u.y, -u.x} : Xy{-u.y, u.x};
}

CutSegment with_ends(const CutSegment& s, const Point3D& start, const Point3D& end) {
    CutSegment piece = s;
    piece.start = start;
    piece.end = end;
    return piece;
}

}  // namespace

CamResult<CuttingLoop> rotate_loop_to(const CuttingLoop& loop, std::size_t index) {
    const std::span<const CutSegment> segments = loop.segments();
    const std::size_t n = segments.size();
    if (index >= n) {
        return std::unexpected(CamError::invalid_argument("startIndex " + std::to_string(index) +
                                                          " out of range [0, " + std::to_string(n) +
                                                          ")"));
    }
    if (index == 0) {
        return loop;
    }
    std::vector<CutSegment> rotated;
    rotated.reserve(n);
    rotated.insert(rotated.end(), segments.begin() + static_cast<std::ptrdiff_t>(index),
                   segments.end());
    rotated.insert(rotated.end(), segments.begin(),
                   segments.begin() + static_cast<std::ptrdiff_t>(index));
    return CuttingLoop::create(std::move(rotated));
}

CamResult<CuttingLoop> restart_loop_at_point(const CuttingLoop& loop, std::size_t index,
                                             const Point3D& point) {
    const std::span<const CutSegment> segments = loop.segments();
    const std::size_t n = segments.size();
    if (index >= n) {
        return std::unexpected(
            CamError::invalid_argument("segment " + std::to_string(index) + " out of range"));
    }
    const CutSegment& split = segments[index];
    if (xy_length(point, split.start) < kSegmentEndTolerance) {
        return rotate_loop_to(loop, index);
    }
    if (xy_length(point, split.end) < kSegmentEndTolerance) {
        return rotate_loop_to(loop, (index + 1) % n);
    }
    std::vector<CutSegment> pieces;
    pieces.reserve(n + 1);
    pieces.insert(pieces.end(), segments.begin(),
                  segments.begin() + static_cast<std::ptrdiff_t>(index));
    pieces.push_back(with_ends(split, split.start, point));
    pieces.push_back(with_ends(split, point, split.end));
    pieces.insert(pieces.end(), segments.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                  segments.end());
    auto split_loop = CuttingLoop::create(std::move(pieces));
    if (!split_loop) {
        return split_loop;
    }
    return rotate_loop_to(*split_loop, index + 1);
}

CamResult<CutPoint> closest_point_on_cut(const CuttingPath& cut, double x, double y) {
    const SegmentList path = cut_segments_to_path(cut.segments());
    auto position = closest_point_on_path(path, x, y);
    if (!position) {
        return std::unexpected(position.error());
    }
    auto point = point_on_path(*position, path);
    if (!point) {
        return std::unexpected(point.error());
    }
    const double dx = point->x - x;
    const double dy = point->y - y;
    return CutPoint{position->segment_index, *point, dx * dx + dy * dy};
}

double distance_along_cut(std::span<const CutSegment> segments, std::size_t index, double x,
                          double y) {
    const SegmentList path = cut_segments_to_path(segments);
    const std::size_t n = path.size();
    double distance = 0.0;
    for (std::size_t k = 0; k < std::min(index, n); ++k) {
        distance += path[k].length();
    }
    if (index >= n) {
        return distance;
    }
    const PathSegment& s = path[index];
    if (!s.is_arc()) {
        const double dx = s.end.x - s.start.x;
        const double dy = s.end.y - s.start.y;
        const double length_squared = dx * dx + dy * dy;
        double t = 0.0;
        if (length_squared != 0.0) {
            t = std::clamp(((x - s.start.x) * dx + (y - s.start.y) * dy) / length_squared, 0.0,
                           1.0);
        }
        return distance + std::sqrt(length_squared) * t;
    }
    const double phi = std::atan2(y - s.center.y, x - s.center.x);
    double along =
        std::fmod(s.sweep >= 0.0 ? phi - s.start_angle : s.start_angle - phi, lib_base::kTwoPi);
    if (along < 0.0) {
        along += lib_base::kTwoPi;
    }
    const double span = std::fabs(s.sweep);
    if (span >= along) {
        return distance + s.radius * along;
    }
    // Beyond the arc: all of it when the point is angularly nearer its end.
    return along - span < lib_base::kTwoPi - along ? distance + s.radius * span : distance;
}

CamResult<CuttingPath> restart_at_entry_end(const CuttingPath& cut, const Point3D& point) {
    const std::optional<CuttingLoop> loop = cut.as_loop();
    if (!loop) {
        return cut;
    }
    auto nearest = closest_point_on_cut(cut, point.x, point.y);
    if (!nearest) {
        return std::unexpected(nearest.error());
    }
    // The entry's own end point, not the projection, so the cut starts
    // exactly where the tool is.
    auto restarted = restart_loop_at_point(*loop, nearest->segment_index, point);
    if (!restarted) {
        return std::unexpected(restarted.error());
    }
    return CuttingPath(*restarted);
}

std::optional<OffsetVertexIter::Step> OffsetVertexIter::next() {
    if (next_ >= end_) {
        return std::nullopt;
    }
    const std::size_t k = next_++;
    if (k + 1 >= run_.size()) {
        return Step{};
    }
    const Point3D& junction = run_[k].end;
    Xy direction;
    if (k == 0) {
        const auto u = tangent(run_[1], false);
        if (!u) {
            return Step{};
        }
        direction = normal_of(*u, right_);
    } else if (k + 2 == end_count_) {
        const auto u = tangent(run_[k], true);
        if (!u) {
            return Step{};
        }
        direction = normal_of(*u, right_);
    } else {
        const auto ua = tangent(run_[k], true);
        const auto ub = tangent(run_[k + 1], false);
        if (!ua || !ub) {
            return Step{};
        }
        const Xy na = normal_of(*ua, right_);
        const Xy nb = normal_of(*ub, right_);
        const double d = 1.0 + na.x * nb.x + na.y * nb.y;
        // The mitre: its component along each normal is 1. Where the cut
        // turns back on itself there is no mitre; the second normal stands.
        direction = d < 1e-6 ? nb : Xy{(na.x + nb.x) / d, (na.y + nb.y) / d};
    }
    return Step{Point3D{junction.x + offset_ * direction.x, junction.y + offset_ * direction.y,
                        junction.z}};
}

}  // namespace rid_uri::path
