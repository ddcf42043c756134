#include "rid_uri/operation/laser/scan_rows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace rid_uri::operation {
namespace {

using lib_polygon::Vec2;
using toolpath::plan::CuttingLine;
using toolpath::plan::SegmentArc;

// Pieces this short carry no turn.
constexpr double kNegligiblePiece = 1e-12;
// A piece whose end curvatures differ less than this is one arc.
constexpr double kConstantCurvature = 1e-12;
constexpr int kMaxArcsPerPiece = 8;
// The tolerance of the nominal quarter turns.
constexpr double kTurnTolerance = 0.1;
constexpr int kSwerveBisectionSteps = 60;
// A turn ending this close to the next row's start ends on it.
constexpr double kSameVertex = 1e-9;

double distance(const Point3D& a, const Point3D& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// A piece as one of constant curvature: its mean curvature.
double mean_curvature(const CurvePiece& p) {
    return 0.5 * (p.k_start + p.k_end);
}

CurvePiece merged(const CurvePiece& a, const CurvePiece& b) {
    const double length = a.length + b.length;
    const double k = (mean_curvature(a) * a.length + mean_curvature(b) * b.length) / length;
    return {length, k, k};
}

int arcs_for(const CurvePiece& p, double tolerance) {
    if (std::abs(p.k_end - p.k_start) < kConstantCurvature) {
        return 1;
    }
    const double q = std::floor(p.length / tolerance);
    if (!(q >= 1.0)) {
        return 1;
    }
    return q >= kMaxArcsPerPiece ? kMaxArcsPerPiece : static_cast<int>(q);
}

// The lateral offset of the nominal quarter turn at full feed.
double nominal_lateral(const ScanParams& params) {
    return quarter_turn_lateral(1.0 / params.turn_radius, 0.0, 0.0, kTurnTolerance);
}

// Row ends with the nominal lateral offset already known.
double low_end(const Row& row, const Row* neighbour, const ScanParams& params, double yq) {
    const double f = row.sweeps().front();
    if (neighbour == nullptr || !params.bidirectional) {
        return f - params.overscan;
    }
    const double lowest = std::min(f, neighbour->sweeps().front());
    double e = params.overscan;
    if (params.accel_aware) {
        e = std::abs(row.y() - neighbour->y()) < yq ? params.tight_turn_extension
                                                    : params.wide_turn_extension;
    }
    return lowest - e;
}

double high_end(const Row& row, const Row* neighbour, const ScanParams& params, double yq) {
    const double l = row.sweeps().back();
    if (neighbour == nullptr || !params.bidirectional) {
        return l + params.overscan;
    }
    const double highest = std::max(l, neighbour->sweeps().back());
    double e = params.overscan;
    if (params.accel_aware) {
        e = std::abs(row.y() - neighbour->y()) < yq ? params.tight_turn_extension
                                                    : params.wide_turn_extension;
    }
    return highest + e;
}

// The vertex list of a line under construction: every segment carries its
// power (0 outside a burnt span) and, where it turns, its arc.
class LineBuilder {
  public:
    void start(const Point3D& p) { vertices_.push_back(p); }
    void straight(const Point3D& p, uint32_t power) {
        vertices_.push_back(p);
        powers_.emplace_back(power);
        arcs_.emplace_back();
    }
    void arc(const Point3D& p, const Point3D& center, bool clockwise) {
        vertices_.push_back(p);
        powers_.emplace_back(0u);
        arcs_.emplace_back(SegmentArc{center, clockwise});
        any_arc_ = true;
    }
    const Point3D& last() const { return vertices_.back(); }

    CamResult<std::optional<CuttingLine>> finish() const {
        if (vertices_.size() < 2) {
            return std::optional<CuttingLine>{};
        }
        std::optional<std::span<const std::optional<SegmentArc>>> arcs;
        if (any_arc_) {
            arcs = std::span<const std::optional<SegmentArc>>(arcs_);
        }
        auto segments = CuttingLine::from_vertices(
            vertices_, arcs, std::span<const std::optional<uint32_t>>(powers_));
        if (!segments) {
            return std::unexpected(std::move(segments.error()));
        }
        auto line = CuttingLine::create(std::move(*segments));
        if (!line) {
            return std::unexpected(std::move(line.error()));
        }
        return std::optional<CuttingLine>(std::move(*line));
    }

  private:
    std::vector<Point3D> vertices_;
    std::vector<std::optional<uint32_t>> powers_;
    std::vector<std::optional<SegmentArc>> arcs_;
    bool any_arc_ = false;
};

// How far past the row ends a turn between two rows may swing: as far as
// the overscan reaches past the burnt spans, less the extension the rows
// already run out beyond them. The beam is off there, but the head is not:
// past that margin it leaves the work the operator laid out.
double turn_room(const Row& row, const Row& neighbour, const ScanParams& params, double yq) {
    const double e = std::abs(row.y() - neighbour.y()) < yq ? params.tight_turn_extension
                                                            : params.wide_turn_extension;
    return std::fmax(params.overscan - e, 0.0);
}

// A half circle from `from` to `to` when it swings no further than `room`
// past them, else a straight move.
void add_fitting_link(LineBuilder& line, const Point3D& from, const Point3D& to, Vec2 u,
                      double room) {
    const double c = distance(from, to);
    if (!(c > 0.0) || 0.5 * c > room + kSameVertex) {
        line.straight(to, 0);
        return;
    }
    const Point3D center{0.5 * (from.x + to.x), 0.5 * (from.y + to.y), from.z};
    line.arc(to, center, u.y * (to.x - from.x) > u.x * (to.y - from.y));
}

// The turn curve from the previous row's end `from` to this row's start
// `to`, leaving `from` along `u`; a turn that would swing more than `room`
// past `from` along `u` gives way to add_fitting_link.
void add_turn(LineBuilder& line, const Point3D& from, const Point3D& to, Vec2 u,
              const ScanParams& params, double yq, double room) {
    const double c = distance(from, to);
    const Vec2 k{(to.x - from.x) / c, (to.y - from.y) / c};
    const double lateral = std::abs(u.x * (from.y - to.y) - u.y * (from.x - to.x));
    const double kappa = lateral < yq ? 1.0 / params.tight_turn_radius : 1.0 / params.turn_radius;
    const double m = (std::numbers::pi / 2.0) / kappa;
    const double rate = kappa / m;
    const double y1 = quarter_turn_lateral(kappa, 0.0, rate, kTurnTolerance);
    if (!(y1 > 0.0) || !std::isfinite(y1)) {
        line.straight(to, 0);
        return;
    }
    std::vector<CurvePiece> pieces;
    double tolerance = kTurnTolerance;
    if (c >= y1) {
        // Room enough: the same turn, scaled up to reach across.
        pieces = quarter_turn_pieces(kappa * y1 / c, 0.0, rate);
        tolerance = kTurnTolerance * c / y1;
    } else {
        // Too close: swerve away first, by as much as brings the end across.
        double low = 0.0;
        double high = m;
        for (int step = 0; step < kSwerveBisectionSteps; ++step) {
            const double mid = 0.5 * (low + high);
            if (c < quarter_turn_lateral(kappa, mid, rate, kTurnTolerance)) {
                low = mid;
            } else {
                high = mid;
            }
        }
        pieces = quarter_turn_pieces(kappa, 0.5 * (low + high), rate);
    }
    const std::vector<CurveArc> arcs = quarter_turn_arcs(pieces, tolerance);
    if (arcs.empty()) {
        line.straight(to, 0);
        return;
    }
    // The curve heads out along u and turns across, never back, until its
    // last arc: the farthest it swings along u is an arc's end.
    double reach = 0.0;
    for (const CurveArc& a : arcs) {
        reach = std::fmax(reach, a.end.x);
    }
    if (!(reach <= room + kSameVertex)) {
        add_fitting_link(line, from, to, u, room);
        return;
    }
    const bool left_frame = u.x * k.y - u.y * k.x > 0.0;
    for (const CurveArc& a : arcs) {
        const Point3D vertex{from.x + u.x * a.end.x + k.x * a.end.y,
                             from.y + u.y * a.end.x + k.y * a.end.y, from.z};
        if (a.curvature == 0.0) {
            line.straight(vertex, 0);
            continue;
        }
        const Point3D center{from.x + u.x * a.center.x + k.x * a.center.y,
                             from.y + u.y * a.center.x + k.y * a.center.y, from.z};
        line.arc(vertex, center, left_frame == (a.curvature < 0.0));
    }
    // The quarter turn ends level with the next row but ahead of its start;
    // moving the last arc's end onto the start would leave that end off its
    // circle, so the turn keeps its end and runs back along the row to it.
    if (distance(line.last(), to) > kSameVertex) {
        line.straight(to, 0);
    }
}

// The row cut at every power-0 span longer than `gap`.
std::vector<Row> row_pieces(const Row& row, double gap) {
    std::vector<Row> out;
    const std::span<const double> sweeps = row.sweeps();
    const std::span<const uint32_t> powers = row.powers();
    size_t first = 0;
    for (size_t i = 0; i < powers.size(); ++i) {
        if (powers[i] == 0 && sweeps[i + 1] - sweeps[i] > gap) {
            if (i > first) {
                if (auto piece = row.slice(first, i)) {
                    out.push_back(std::move(*piece));
                }
            }
            first = i + 1;
        }
    }
    if (first < powers.size()) {
        if (auto piece = row.slice(first, powers.size())) {
            out.push_back(std::move(*piece));
        }
    }
    return out;
}

bool overlap(const Row& a, const Row& b, double gap) {
    return a.sweeps().front() - gap <= b.sweeps().back() &&
           b.sweeps().front() - gap <= a.sweeps().back();
}

Point3D scan_point(const ScanParams& params, double s, double y) {
    const double c = params.direction.x;
    const double n = params.direction.y;
    return {c * s - n * y, n * s + c * y, params.depth};
}

}  // namespace

double scan_acceleration(double dx, double dy, double ax, double ay) {
    const double h = std::hypot(dx, dy);
    if (h == 0.0) {
        return 0.0;
    }
    const double ux = std::abs(dx) / h;
    const double uy = std::abs(dy) / h;
    double tx = 0.0;
    double ty = 0.0;
    if (ux > 0.0) {
        if (ax <= 0.0) {
            return 0.0;
        }
        tx = ux / ax;
    }
    if (uy > 0.0) {
        if (ay <= 0.0) {
            return 0.0;
        }
        ty = uy / ay;
    }
    const double m = std::isnan(ty) ? tx : (tx > ty ? tx : ty);
    return m > 0.0 ? 1.0 / m : 0.0;
}

double machine_scan_offset(const ProjectLink* project) {
    return project ? project->laser_motion().scan_offset : 0.0;
}

std::vector<CurvePiece> quarter_turn_pieces(double kappa, double swerve, double rate) {
    const double m = (std::numbers::pi / 2.0) / kappa;
    const double arc = (swerve * swerve * rate + std::numbers::pi / 2.0 - kappa * m / 2.0) / kappa;
    return {{swerve, 0.0, -swerve * rate},
            {swerve, -swerve * rate, 0.0},
            {m, 0.0, kappa},
            {arc, kappa, kappa}};
}

double quarter_turn_lateral(double kappa, double swerve, double rate, double tolerance) {
    const std::vector<CurvePiece> pieces = quarter_turn_pieces(kappa, swerve, rate);
    const std::vector<CurveArc> arcs = quarter_turn_arcs(pieces, tolerance);
    return arcs.empty() ? 0.0 : arcs.back().end.y;
}

std::vector<CurveArc> quarter_turn_arcs(std::span<const CurvePiece> pieces, double tolerance) {
    std::vector<CurvePiece> work;
    for (const CurvePiece& p : pieces) {
        if (!(p.length <= kNegligiblePiece)) {
            if (!work.empty() && work.back().length < tolerance) {
                work.back() = merged(work.back(), p);
            } else {
                work.push_back(p);
            }
        }
    }
    if (work.size() >= 2 && work.back().length < tolerance) {
        work[work.size() - 2] = merged(work[work.size() - 2], work.back());
        work.pop_back();
    }
    std::vector<CurveArc> out;
    Vec2 p{0.0, 0.0};
    double heading = 0.0;
    for (const CurvePiece& piece : work) {
        const int m = arcs_for(piece, tolerance);
        const double step = piece.length / m;
        for (int j = 0; j < m; ++j) {
            const double k =
                piece.k_start + (piece.k_end - piece.k_start) * (j + 0.5) / static_cast<double>(m);
            const double a0 = heading;
            const double a1 = a0 + step * k;
            CurveArc arc;
            arc.curvature = k;
            if (k == 0.0) {
                arc.center = p;
                arc.end = {p.x + step * std::cos(a0), p.y + step * std::sin(a0)};
            } else {
                arc.center = {p.x - std::sin(a0) / k, p.y + std::cos(a0) / k};
                arc.end = {p.x + (std::sin(a1) - std::sin(a0)) / k,
                           p.y + (std::cos(a0) - std::cos(a1)) / k};
            }
            out.push_back(arc);
            p = arc.end;
            heading = a1;
        }
    }
    return out;
}

std::vector<size_t> row_visiting_order(std::span<const Row> rows, const ScanParams& params) {
    const size_t n = rows.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    if (!params.accel_aware || !params.bidirectional || n == 0) {
        return order;
    }
    const double pitch =
        std::abs(rows[n - 1].y() - rows[0].y()) / (n > 1 ? static_cast<double>(n - 1) : 1.0);
    const double r = std::ceil(nominal_lateral(params) / pitch);
    // A reach of n rows or more leaves fewer than one group: o > r >= n > h.
    if (!std::isfinite(r) || !(r >= 2.0) || r >= static_cast<double>(n)) {
        return order;
    }
    const size_t o = (static_cast<size_t>(r) | 1u) + 2;
    const size_t h = n / 2;
    if (h < o) {
        return order;
    }
    const size_t t = h / o;
    const size_t s = h % o;
    std::vector<size_t> sizes(t, o);
    for (size_t w = 0; s > 2 * w + 1; ++w) {
        sizes[w % t] += 2;
    }
    order.clear();
    size_t base = 0;
    for (const size_t w : sizes) {
        for (size_t i = 0; i < (w + 1) / 2; ++i) {
            order.push_back(base + 2 * i);
            order.push_back(base + w + 2 * i);
        }
        for (size_t j = (w - 1) / 2; j >= 1; --j) {
            order.push_back(base + w - 1 + 2 * j);
            order.push_back(base + 2 * j - 1);
        }
        base += 2 * w;
    }
    for (size_t i = base; i < n; ++i) {
        order.push_back(i);
    }
    return order;
}

double row_low_end(const Row& row, const Row* neighbour, const ScanParams& params) {
    return low_end(row, neighbour, params, params.accel_aware ? nominal_lateral(params) : 0.0);
}

double row_high_end(const Row& row, const Row* neighbour, const ScanParams& params) {
    return high_end(row, neighbour, params, params.accel_aware ? nominal_lateral(params) : 0.0);
}

CamResult<std::optional<CuttingLine>> join_rows(std::span<const Row> rows,
                                                const ScanParams& params) {
    const std::vector<size_t> order = row_visiting_order(rows, params);
    const double yq = params.accel_aware ? nominal_lateral(params) : 0.0;
    LineBuilder line;
    std::optional<Point3D> previous_end;
    Vec2 previous_travel{};
    for (size_t p = 0; p < order.size(); ++p) {
        const size_t index = order[p];
        const Row& row = rows[index];
        const double sign = params.bidirectional && index % 2 == 1 ? -1.0 : 1.0;
        const Row* before = p > 0 ? &rows[order[p - 1]] : nullptr;
        const Row* after = p + 1 < order.size() ? &rows[order[p + 1]] : nullptr;
        const double start_s =
            sign > 0.0 ? low_end(row, before, params, yq) : high_end(row, before, params, yq);
        const double end_s =
            sign > 0.0 ? high_end(row, after, params, yq) : low_end(row, after, params, yq);
        const Point3D start = scan_point(params, start_s, row.y());
        if (!previous_end) {
            line.start(start);
        } else if (!params.bidirectional) {
            line.straight(start, 0);
        } else if (!params.accel_aware || distance(*previous_end, start) == 0.0) {
            const Point3D& from = *previous_end;
            const Point3D center{0.5 * (from.x + start.x), 0.5 * (from.y + start.y), from.z};
            const bool clockwise =
                previous_travel.y * (start.x - from.x) > previous_travel.x * (start.y - from.y);
            line.arc(start, center, clockwise);
        } else {
            add_turn(line, *previous_end, start, previous_travel, params, yq,
                     turn_room(row, *before, params, yq));
        }

        const std::span<const double> sweeps = row.sweeps();
        const std::span<const uint32_t> powers = row.powers();
        const double shift = sign * params.scan_offset;
        if (sign > 0.0) {
            for (size_t i = 0; i < sweeps.size(); ++i) {
                line.straight(scan_point(params, sweeps[i] + shift, row.y()),
                              i == 0 ? 0 : powers[i - 1]);
            }
        } else {
            for (size_t i = sweeps.size(); i-- > 0;) {
                line.straight(scan_point(params, sweeps[i] + shift, row.y()),
                              i + 1 == sweeps.size() ? 0 : powers[i]);
            }
        }
        const Point3D end = scan_point(params, end_s, row.y());
        line.straight(end, 0);
        previous_end = end;
        previous_travel = {sign * params.direction.x, sign * params.direction.y};
    }
    return line.finish();
}

CamResult<std::vector<CuttingLine>> build_row_blocks(std::span<const Row> rows, double spacing,
                                                     const ScanParams& params) {
    using Block = std::vector<Row>;
    const double gap = 3.0 * params.overscan;
    std::vector<Block> open;
    std::vector<Block> closed;
    std::optional<double> previous_y;
    for (const Row& row : rows) {
        if (previous_y && std::abs(row.y() - *previous_y) > 1.5 * spacing) {
            for (Block& b : open) {
                closed.push_back(std::move(b));
            }
            open.clear();
        }
        previous_y = row.y();
        std::vector<Row> pieces = row_pieces(row, gap);
        std::vector<size_t> listed(pieces.size(), 0);
        std::vector<std::optional<size_t>> only(open.size());
        for (size_t b = 0; b < open.size(); ++b) {
            size_t found = 0;
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (overlap(pieces[i], open[b].back(), gap)) {
                    ++listed[i];
                    ++found;
                    only[b] = i;
                }
            }
            if (found != 1) {
                only[b].reset();
            }
        }
        std::vector<bool> taken(pieces.size(), false);
        std::vector<Block> next;
        for (size_t b = 0; b < open.size(); ++b) {
            if (only[b] && listed[*only[b]] == 1 && !taken[*only[b]]) {
                taken[*only[b]] = true;
                open[b].push_back(pieces[*only[b]]);
                next.push_back(std::move(open[b]));
            } else {
                closed.push_back(std::move(open[b]));
            }
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (!taken[i]) {
                next.push_back(Block{std::move(pieces[i])});
            }
        }
        open = std::move(next);
    }
    for (Block& b : open) {
        closed.push_back(std::move(b));
    }

    // The tour: from the origin, each time the block with the nearest entry
    // (its first row's, or its last row's, which reverses it).
    std::vector<CuttingLine> out;
    Point3D at{0.0, 0.0, params.depth};
    while (!closed.empty()) {
        size_t best = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        bool reverse = false;
        for (size_t i = 0; i < closed.size(); ++i) {
            const Row& first = closed[i].front();
            const Row& last = closed[i].back();
            const double d_first = distance(
                at, scan_point(params, first.sweeps().front() - params.overscan, first.y()));
            const double d_last =
                distance(at, scan_point(params, last.sweeps().front() - params.overscan, last.y()));
            if (d_last < best_distance && d_last < d_first) {
                best = i;
                best_distance = d_last;
                reverse = true;
            } else if (d_first < best_distance) {
                best = i;
                best_distance = d_first;
                reverse = false;
            }
        }
        Block block = std::move(closed[best]);
        if (best + 1 != closed.size()) {
            closed[best] = std::move(closed.back());
        }
        closed.pop_back();
        if (reverse) {
            std::reverse(block.begin(), block.end());
        }
        auto line = join_rows(block, params);
        if (!line) {
            return std::unexpected(std::move(line.error()));
        }
        if (*line) {
            at = (*line)->segments().back().end;
            out.push_back(std::move(**line));
        }
    }
    return out;
}

}  // namespace rid_uri::operation
