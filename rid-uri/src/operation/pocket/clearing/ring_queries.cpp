#include "ring_queries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rid_uri::operation::pocket::clearing {
namespace {

// Grid cells per segment of the ring.
constexpr std::size_t kCellsPerSegment = 2;
// The relative margin by which an unsearched cell must lie farther than the
// nearest segment found: far above the rounding of a squared distance.
constexpr double kFartherMargin = 1e-9;

// A box holding the segment: its ends, or an arc's whole circle.
lib_polygon::BoundingBox box_of(const path::PathSegment& s) {
    if (s.is_arc()) {
        return {s.center.x - s.radius, s.center.y - s.radius, s.center.x + s.radius,
                s.center.y + s.radius};
    }
    return {std::fmin(s.start.x, s.end.x), std::fmin(s.start.y, s.end.y),
            std::fmax(s.start.x, s.end.x), std::fmax(s.start.y, s.end.y)};
}

bool finite_box(const lib_polygon::BoundingBox& b) {
    return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
           std::isfinite(b.max_y);
}

}  // namespace

RingQueries::RingQueries(const path::BasePath& ring) : ring_(ring), segments_(ring.segment_span()) {
    const std::size_t n = segments_.size();
    if (n == 0 || n > std::numeric_limits<uint32_t>::max()) {
        return;
    }
    lengths_.reserve(n);
    walked_.reserve(n + 1);
    double walked = 0.0;
    walked_.push_back(walked);
    std::vector<lib_polygon::BoundingBox> boxes;
    boxes.reserve(n);
    lib_polygon::BoundingBox all = lib_polygon::BoundingBox::inverted();
    for (const path::PathSegment& s : segments_) {
        const double length = s.length();
        if (!std::isfinite(length) || !(length >= 0.0)) {
            return;
        }
        lengths_.push_back(length);
        walked += length;
        walked_.push_back(walked);
        const lib_polygon::BoundingBox b = box_of(s);
        if (!finite_box(b)) {
            return;
        }
        boxes.push_back(b);
        all.merge(b);
    }
    if (!std::isfinite(walked)) {
        return;
    }
    grid_ = lib_polygon::EdgeGrid::sized(all, n * kCellsPerSegment);
    for (std::size_t i = 0; i < n; ++i) {
        const lib_polygon::BoundingBox& b = boxes[i];
        grid_.insert(b.min_x, b.min_y, b.max_x, b.max_y, static_cast<uint32_t>(i));
    }
    seen_.assign(n, 0);
    indexed_ = true;
}

CamResult<Point3D> RingQueries::point_at(double distance) const {
    if (!indexed_ || std::isnan(distance)) {
        return ring_point_at(ring_, distance);
    }
    // As path::position_at_distance: wrapped, clamped, then the first
    // segment that reaches the distance (walked_[i + 1] is the sum that
    // query compares), else the last one.
    const std::size_t n = segments_.size();
    const double total = walked_.back();
    if (ring_.closed() && distance >= total && total > 0.0) {
        distance = std::fmod(distance, total);
    }
    if (distance < 0.0) {
        distance = 0.0;
    } else if (distance > total) {
        distance = total;
    }
    const auto reach = std::lower_bound(walked_.begin() + 1, walked_.end(), distance);
    const std::size_t index =
        reach == walked_.end() ? n - 1 : static_cast<std::size_t>(reach - walked_.begin()) - 1;
    const double length = lengths_[index];
    double t = length > 0.0 ? (distance - walked_[index]) / length : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    if (std::isnan(t)) {
        return ring_point_at(ring_, distance);
    }
    return segments_[index].point_at(t);
}

CamResult<RingPoint> RingQueries::closest(const Point3D& p) const {
    if (!indexed_ || !std::isfinite(p.x) || !std::isfinite(p.y)) {
        return ring_closest_point(ring_, p);
    }
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    const std::size_t nx = grid_.columns;
    const std::size_t ny = grid_.rows;
    const std::size_t cx = grid_.column_of(p.x);
    const std::size_t cy = grid_.row_of(p.y);
    // Where column or row k of the grid begins.
    const auto column_start = [&](std::size_t k) {
        return grid_.origin_x + static_cast<double>(k) / grid_.scale_x;
    };
    const auto row_start = [&](std::size_t k) {
        return grid_.origin_y + static_cast<double>(k) / grid_.scale_y;
    };
    // The nearest segment, the first of equally near ones (as
    // path::closest_point_on_path takes it).
    std::size_t best = 0;
    double best_t = 0.0;
    double best_d2 = std::numeric_limits<double>::infinity();
    bool found = false;
    const auto visit = [&](std::size_t gx, std::size_t gy) {
        const std::size_t cell = gy * nx + gx;
        for (uint32_t e = grid_.heads[cell]; e != lib_polygon::EdgeGrid::kNone; e = grid_.next[e]) {
            const uint32_t i = grid_.ids[e];
            if (seen_[i] == stamp_) {
                continue;
            }
            seen_[i] = stamp_;
            const path::SegmentNearest near = path::nearest_on_segment(segments_[i], p.x, p.y);
            const double dx = near.point.x - p.x;
            const double dy = near.point.y - p.y;
            const double d2 = dx * dx + dy * dy;
            if (!found || d2 < best_d2 || (d2 == best_d2 && i < best)) {
                best = i;
                best_t = near.t;
                best_d2 = d2;
                found = true;
            }
        }
    };
    for (std::size_t k = 0;; ++k) {
        const std::size_t lo_x = cx >= k ? cx - k : 0;
        const std::size_t lo_y = cy >= k ? cy - k : 0;
        const std::size_t hi_x = std::min(cx + k, nx - 1);
        const std::size_t hi_y = std::min(cy + k, ny - 1);
        // The cells k steps from the query's cell (the block's rim), those
        // inside the grid.
        for (std::size_t gx = lo_x; gx <= hi_x; ++gx) {
            if (cy >= k) {
                visit(gx, cy - k);
            }
            if (k > 0 && cy + k < ny) {
                visit(gx, cy + k);
            }
        }
        for (std::size_t gy = lo_y; gy <= hi_y; ++gy) {
            if (gy + k == cy || gy == cy + k) {
                continue;  // the rows above
            }
            if (cx >= k) {
                visit(cx - k, gy);
            }
            if (k > 0 && cx + k < nx) {
                visit(cx + k, gy);
            }
        }
        const bool whole = lo_x == 0 && lo_y == 0 && hi_x == nx - 1 && hi_y == ny - 1;
        if (whole) {
            break;
        }
        // Every segment not read yet lies in cells outside the block
        // searched: no nearer than the block's sides that have cells beyond.
        double bound = std::numeric_limits<double>::infinity();
        if (lo_x > 0) {
            bound = std::fmin(bound, p.x - column_start(lo_x));
        }
        if (hi_x + 1 < nx) {
            bound = std::fmin(bound, column_start(hi_x + 1) - p.x);
        }
        if (lo_y > 0) {
            bound = std::fmin(bound, p.y - row_start(lo_y));
        }
        if (hi_y + 1 < ny) {
            bound = std::fmin(bound, row_start(hi_y + 1) - p.y);
        }
        if (found && bound > 0.0 && bound * bound > best_d2 * (1.0 + kFartherMargin)) {
            break;
        }
    }
    if (!(best_t >= 0.0 && best_t <= 1.0)) {
        return ring_closest_point(ring_, p);
    }
    const path::PathSegment& s = segments_[best];
    return RingPoint{s.point_at(best_t), best_t * lengths_[best] + walked_[best]};
}

}  // namespace rid_uri::operation::pocket::clearing
