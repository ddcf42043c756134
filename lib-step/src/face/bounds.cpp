#include "face/bounds.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "face/curve.hpp"
#include "lib_step/face_mesh.hpp"

namespace lib_step::face {
namespace {

double distance_to_segment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const double l2 = ab.dot(ab);
    const double t = l2 > 0.0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
    return (p - (a + ab * t)).length();
}

struct Sampler {
    const Curve& curve;
    double tolerance;
    std::vector<Vec3>& out;
    uint64_t& budget;

    bool flat(double t0, Vec3 p0, double t1, Vec3 p1) const {
        for (const double f : {0.25, 0.5, 0.75}) {
            if (distance_to_segment(curve.point(t0 + (t1 - t0) * f), p0, p1) > tolerance) {
                return false;
            }
        }
        return true;
    }
    // Appends the points after t0 up to t1.
    bool refine(double t0, Vec3 p0, double t1, Vec3 p1, int depth, int min_depth) {
        if (depth >= 30 || (depth >= min_depth && flat(t0, p0, t1, p1))) {
            if (budget == 0) {
                return false;
            }
            --budget;
            out.push_back(p1);
            return true;
        }
        const double tm = (t0 + t1) / 2.0;
        const Vec3 pm = curve.point(tm);
        return refine(t0, p0, tm, pm, depth + 1, min_depth) &&
               refine(tm, pm, t1, p1, depth + 1, min_depth);
    }
};

// The start and end vertex of an EDGE_CURVE record.
Result<std::pair<Vec3, Vec3>> edge_ends(const StepModel& model, const StepEntity& edge,
                                        const StepRecord& record) {
    Vec3 ends[2];
    for (size_t k = 0; k < 2; ++k) {
        auto vertex = model.resolve_argument(record, 1 + k);
        if (!vertex) {
            return std::unexpected(at("edge", edge, vertex.error()));
        }
        auto vr = (*vertex)->record("VERTEX_POINT");
        if (!vr) {
            return std::unexpected(at("edge", edge, vr.error()));
        }
        auto p = point_argument(model, **vr, 1);
        if (!p) {
            return std::unexpected(at("edge", edge, p.error()));
        }
        ends[k] = *p;
    }
    return std::pair{ends[0], ends[1]};
}

// The curve's parameters from the edge's start to its end, in the edge's
// sense: a closed curve once round.
struct Span {
    double t0 = 0.0;
    double t1 = 0.0;
};

Result<Span> edge_span(const StepEntity& edge, const Curve& curve, Vec3 start, Vec3 end,
                       bool same_sense, bool closed, double tolerance, uint64_t budget) {
    if (curve.periodic()) {
        const double t0 = curve.parameter(start);
        double sweep = same_sense ? curve.parameter(end) - t0 : t0 - curve.parameter(end);
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep < 0.0) {
            sweep += kTwoPi;
        }
        if (closed || sweep == 0.0) {
            sweep = kTwoPi;
        }
        // A circle's chords keep within the tolerance at steps of
        // 2 acos(1 - tolerance / r): refused before sampling when that
        // asks for more points than a face may have.
        const double r = curve.radius();
        const double step = 2.0 * std::acos(std::fmax(-1.0, 1.0 - tolerance / r));
        const double needed = sweep / step;
        if (!(needed <= static_cast<double>(budget))) {
            return refuse(named("edge", edge) + " would need " +
                          std::to_string(static_cast<uint64_t>(std::fmin(needed, 1.8e19))) +
                          " points within " + std::to_string(tolerance) +
                          " mm, more than the limit of " + std::to_string(kMaxFaceBoundaryPoints) +
                          " points on a face; use a larger chord");
        }
        return Span{t0, same_sense ? t0 + sweep : t0 - sweep};
    }
    if (closed) {
        return Span{same_sense ? curve.lo() : curve.hi(), same_sense ? curve.hi() : curve.lo()};
    }
    const double t0 = curve.parameter(start);
    double t1 = curve.parameter(end);
    // On a curve that closes on itself (a closed spline round a cut-out)
    // the edge runs from its start the curve's way, or against it when its
    // flag says so, across the curve's seam where it must: taken between
    // the two parameters as they fall, it would be the rest of the curve.
    if (const double period = curve.closed_period(); period > 0.0) {
        if (same_sense && t1 < t0) {
            t1 += period;
        } else if (!same_sense && t1 > t0) {
            t1 -= period;
        }
    }
    return Span{t0, t1};
}

// A polyline's own corners strictly between the span's ends, then the
// edge's end vertex.
Result<void> append_corners(const StepEntity& edge, const Curve& curve, Span span, Vec3 end,
                            uint64_t& budget, std::vector<Vec3>& out) {
    const double t0 = span.t0;
    const double t1 = span.t1;
    const double step = t1 >= t0 ? 1.0 : -1.0;
    for (double t = t1 >= t0 ? std::floor(t0) + 1.0 : std::ceil(t0) - 1.0;
         step > 0 ? t < t1 : t > t1; t += step) {
        if (budget == 0) {
            return refuse(named("edge", edge) + " needs more than " +
                          std::to_string(kMaxFaceBoundaryPoints) + " points");
        }
        --budget;
        out.push_back(curve.point(t));
    }
    out.push_back(end);
    return {};
}

// Some writers flag an oriented edge against the way its loop runs: it
// starts where the edge before it ends only when read the other way. Such
// an edge is taken the way the loop runs (read as flagged, an arc among
// lines would bound the region between it and its chord with the wrong
// sign). A loop whose edges join as flagged is left as it is.
void join_runs(std::vector<std::vector<Vec3>>& runs, double tolerance) {
    const auto gap = [](Vec3 a, Vec3 b) { return (a - b).length(); };
    const auto joins = [&](Vec3 a, Vec3 b) { return gap(a, b) <= tolerance; };
    for (size_t i = 0, n = runs.size(); n > 1 && i < n; ++i) {
        std::vector<Vec3>& run = runs[i];
        if (run.size() < 2 || joins(run.front(), run.back())) {
            continue;  // a closed edge reads the same either way
        }
        if (i == 0) {
            // The first edge by the one after it.
            const std::vector<Vec3>& next = runs[1];
            const bool ends_at_next =
                joins(run.back(), next.front()) || joins(run.back(), next.back());
            const bool starts_at_next =
                joins(run.front(), next.front()) || joins(run.front(), next.back());
            if (!ends_at_next && starts_at_next) {
                std::reverse(run.begin(), run.end());
            }
            continue;
        }
        const Vec3 end = runs[i - 1].back();
        if (!joins(end, run.front()) && joins(end, run.back())) {
            std::reverse(run.begin(), run.end());
        }
    }
}

// The points of a POLY_LOOP.
Result<std::vector<Vec3>> poly_loop_points(const StepModel& model, const StepEntity& loop) {
    auto points_arg = loop.records.front().argument(1);
    if (!points_arg) {
        return std::unexpected(at("loop", loop, points_arg.error()));
    }
    auto points = point_list(model, **points_arg);
    if (!points) {
        return std::unexpected(at("loop", loop, points.error()));
    }
    return std::move(*points);
}

// The points of an EDGE_LOOP's edges, each in its oriented sense, joined
// where one ends and the next begins.
Result<void> append_edge_loop_points(const StepModel& model, const StepEntity& loop,
                                     double tolerance, uint64_t& budget, std::vector<Vec3>& out) {
    auto edges_arg = (*loop.record("EDGE_LOOP"))->argument(1);
    if (!edges_arg) {
        return std::unexpected(at("loop", loop, edges_arg.error()));
    }
    auto edges = (*edges_arg)->as_list();
    if (!edges) {
        return std::unexpected(at("loop", loop, edges.error()));
    }
    std::vector<std::vector<Vec3>> runs;
    for (const StepValue& element : **edges) {
        auto oriented = model.resolve(element);
        if (!oriented) {
            return std::unexpected(at("loop", loop, oriented.error()));
        }
        auto oe = (*oriented)->record("ORIENTED_EDGE");
        if (!oe) {
            return std::unexpected(at("loop", loop, oe.error()));
        }
        auto edge = model.resolve_argument(**oe, 3);
        auto orientation = (*oe)->argument(4);
        if (!edge || !orientation) {
            return std::unexpected(
                at("oriented edge", **oriented, !edge ? edge.error() : orientation.error()));
        }
        auto points = edge_points(model, **edge, tolerance, budget);
        if (!points) {
            return std::unexpected(points.error());
        }
        if (!is_true(**orientation)) {
            std::reverse(points->begin(), points->end());
        }
        runs.push_back(std::move(*points));
    }
    join_runs(runs, tolerance);
    for (const std::vector<Vec3>& run : runs) {
        for (const Vec3& p : run) {
            if (out.empty() || (out.back() - p).length() > 1e-12) {
                out.push_back(p);
            }
        }
    }
    return {};
}

}  // namespace

Result<std::vector<Vec3>> edge_points(const StepModel& model, const StepEntity& edge,
                                      double tolerance, uint64_t& budget) {
    auto record = edge.record("EDGE_CURVE");
    if (!record) {
        return refuse(named("edge", edge) + " is not supported; edges are read as EDGE_CURVE");
    }
    auto ends = edge_ends(model, edge, **record);
    if (!ends) {
        return std::unexpected(ends.error());
    }
    const auto [start, end] = *ends;
    auto curve_entity = model.resolve_argument(**record, 3);
    if (!curve_entity) {
        return std::unexpected(at("edge", edge, curve_entity.error()));
    }
    auto sense = (*record)->argument(4);
    if (!sense) {
        return std::unexpected(at("edge", edge, sense.error()));
    }
    const bool same_sense = is_true(**sense);
    auto curve = make_curve(model, **curve_entity);
    if (!curve) {
        return std::unexpected(curve.error());
    }
    std::vector<Vec3> out{start};
    if ((*curve)->straight()) {
        out.push_back(end);
        return out;
    }
    const bool closed = (end - start).length() < 1e-9;
    auto span = edge_span(edge, **curve, start, end, same_sense, closed, tolerance, budget);
    if (!span) {
        return std::unexpected(span.error());
    }
    if ((*curve)->piecewise_straight()) {
        if (auto corners = append_corners(edge, **curve, *span, end, budget, out); !corners) {
            return std::unexpected(corners.error());
        }
        return out;
    }
    Sampler sampler{**curve, tolerance, out, budget};
    if (!sampler.refine(span->t0, start, span->t1, (*curve)->point(span->t1), 0, closed ? 3 : 1)) {
        return refuse(named("edge", edge) + " needs more than " +
                      std::to_string(kMaxFaceBoundaryPoints) + " points at this tolerance");
    }
    out.back() = end;
    return out;
}

Result<std::vector<Loop>> face_loops(const StepModel& model, const StepRecord& face,
                                     double tolerance) {
    auto bounds_arg = face.argument(1);
    if (!bounds_arg) {
        return std::unexpected(bounds_arg.error());
    }
    auto bounds = (*bounds_arg)->as_list();
    if (!bounds) {
        return std::unexpected(bounds.error());
    }
    uint64_t budget = kMaxFaceBoundaryPoints;
    std::vector<Loop> loops;
    for (const StepValue& b : **bounds) {
        auto bound = model.resolve(b);
        if (!bound) {
            return std::unexpected(bound.error());
        }
        const StepRecord& br = (*bound)->records.front();
        auto loop_entity = model.resolve_argument(br, 1);
        if (!loop_entity) {
            return std::unexpected(at("bound", **bound, loop_entity.error()));
        }
        auto flag = br.argument(2);
        Loop loop;
        loop.orientation = !flag || is_true(**flag);
        const StepEntity& le = **loop_entity;
        if (le.has_record("VERTEX_LOOP")) {
            continue;  // a point: it bounds no area
        }
        if (le.has_record("POLY_LOOP")) {
            auto points = poly_loop_points(model, le);
            if (!points) {
                return std::unexpected(points.error());
            }
            loop.points = std::move(*points);
        } else if (le.has_record("EDGE_LOOP")) {
            if (auto joined = append_edge_loop_points(model, le, tolerance, budget, loop.points);
                !joined) {
                return std::unexpected(joined.error());
            }
        } else {
            return refuse(named("loop", le) +
                          " is not supported; bounds are read as EDGE_LOOP, POLY_LOOP or "
                          "VERTEX_LOOP");
        }
        while (loop.points.size() > 1 &&
               (loop.points.back() - loop.points.front()).length() <= 1e-12) {
            loop.points.pop_back();
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}

}  // namespace lib_step::face
