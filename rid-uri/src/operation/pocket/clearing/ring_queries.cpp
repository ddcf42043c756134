#include "ring_queries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib_base/saturate.hpp"

namespace rid_uri::operation::pocket::clearing {
namespace {

// The most grid cells per segment of the ring.
constexpr double kCellsPerSegment = 2.0;
// The relative margin by which an unsearched cell must lie farther than the
// nearest segment found: far above the rounding of a squared distance.
constexpr double kFartherMargin = 1e-9;

struct Box {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

// A box holding the segment: its ends, or an arc's whole circle.
Box box_of(const path::PathSegment& s) {
    if (s.is_arc()) {
        return {s.center.x - s.radius, s.center.y - s.radius, s.center.x + s.radius,
                s.center.y + s.radius};
    }
    return {std::fmin(s.start.x, s.end.x), std::fmin(s.start.y, s.end.y),
            std::fmax(s.start.x, s.end.x), std::fmax(s.start.y, s.end.y)};
}

bool finite_box(const Box& b) {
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
    std::vector<Box> boxes;
    boxes.reserve(n);
    Box all{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const path::PathSegment& s : segments_) {
        const double length = s.length();
        if (!std::isfinite(length) || !(length >= 0.0)) {
            return;
        }
        lengths_.push_back(length);
        walked += length;
        walked_.push_back(walked);
        const Box b = box_of(s);
        if (!finite_box(b)) {
            return;
        }
        boxes.push_back(b);
        all = {std::fmin(all.min_x, b.min_x), std::fmin(all.min_y, b.min_y),
               std::fmax(all.max_x, b.max_x), std::fmax(all.max_y, b.max_y)};
    }
    if (!std::isfinite(walked)) {
        return;
    }
    const double width = all.max_x - all.min_x;
    const double height = all.max_y - all.min_y;
    const double cells = kCellsPerSegment * static_cast<double>(n);
    const double side = std::sqrt(width * height / cells);
    cell_ = side > 0.0 ? side : std::fmax(std::fmax(width, height) / cells, 1e-9);
    if (!std::isfinite(cell_) || !(cell_ > 0.0)) {
        return;
    }
    x0_ = all.min_x;
    y0_ = all.min_y;
    nx_ = std::clamp<std::size_t>(lib_base::to_u64(std::floor(width / cell_)) + 1, 1,
                                  static_cast<std::size_t>(cells) + 1);
    ny_ = std::clamp<std::size_t>(lib_base::to_u64(std::floor(height / cell_)) + 1, 1,
                                  static_cast<std::size_t>(cells) + 1);
    if (nx_ * ny_ > static_cast<std::size_t>(4.0 * cells) + 16) {
        return;
    }
    cells_.assign(nx_ * ny_, {});
    const auto column = [&](double x) {
        return std::min(lib_base::to_u64(std::floor((x - x0_) / cell_)), nx_ - 1);
    };
    const auto row = [&](double y) {
        return std::min(lib_base::to_u64(std::floor((y - y0_) / cell_)), ny_ - 1);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Box& b = boxes[i];
        for (std::size_t gy = row(b.min_y); gy <= row(b.max_y); ++gy) {
            for (std::size_t gx = column(b.min_x); gx <= column(b.max_x); ++gx) {
                cells_[gy * nx_ + gx].push_back(static_cast<uint32_t>(i));
            }
        }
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
    const auto clamp_cell = [](double at, std::size_t count) {
        if (!(at > 0.0)) {
            return std::size_t{0};
        }
        return std::min(lib_base::to_u64(std::floor(at)), count - 1);
    };
    const std::size_t cx = clamp_cell((p.x - x0_) / cell_, nx_);
    const std::size_t cy = clamp_cell((p.y - y0_) / cell_, ny_);
    // The nearest segment, the first of equally near ones (as
    // path::closest_point_on_path takes it).
    std::size_t best = 0;
    double best_t = 0.0;
    double best_d2 = std::numeric_limits<double>::infinity();
    bool found = false;
    const auto visit = [&](std::size_t gx, std::size_t gy) {
        for (const uint32_t i : cells_[gy * nx_ + gx]) {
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
        const std::size_t hi_x = std::min(cx + k, nx_ - 1);
        const std::size_t hi_y = std::min(cy + k, ny_ - 1);
        // The cells k steps from the query's cell (the block's rim), those
        // inside the grid.
        for (std::size_t gx = lo_x; gx <= hi_x; ++gx) {
            if (cy >= k) {
                visit(gx, cy - k);
            }
            if (k > 0 && cy + k < ny_) {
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
            if (k > 0 && cx + k < nx_) {
                visit(cx + k, gy);
            }
        }
        const bool whole = lo_x == 0 && lo_y == 0 && hi_x == nx_ - 1 && hi_y == ny_ - 1;
        if (whole) {
            break;
        }
        // Every segment not read yet lies in cells outside the block
        // searched: no nearer than the block's sides that have cells beyond.
        double bound = std::numeric_limits<double>::infinity();
        if (lo_x > 0) {
            bound = std::fmin(bound, p.x - (x0_ + static_cast<double>(lo_x) * cell_));
        }
        if (hi_x + 1 < nx_) {
            bound = std::fmin(bound, x0_ + static_cast<double>(hi_x + 1) * cell_ - p.x);
        }
        if (lo_y > 0) {
            bound = std::fmin(bound, p.y - (y0_ + static_cast<double>(lo_y) * cell_));
        }
        if (hi_y + 1 < ny_) {
            bound = std::fmin(bound, y0_ + static_cast<double>(hi_y + 1) * cell_ - p.y);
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
