/*
 * Builds runs of line and arc segments from vertices and hands them out as closed loops or open
 * lines. Counts are checked first and a mismatch comes back as an error, so a loop or line made
 * through create holds at least one segment. The segments sit behind a shared pointer to const, so
 * setting a run to another depth makes a new run and leaves other holders' data alone. A path
 * keeps such a run beside a tag and turns back into a loop or a line on request.
 */
#include "rid_uri/toolpath/plan/seg.hpp"

#include <string>
#include <utility>

namespace rid_uri::toolpath::plan {
namespace {

// `arc` is null when the caller has no arc list, and points to an empty optional when just this
// edge is straight; both give a line.
CutSegment edge(const Point3D& from, const Point3D& to, const std::optional<SegmentArc>* arc,
                std::optional<uint32_t> power) {
    if (arc != nullptr && arc->has_value()) {
        return CutSegment::arc(from, to, (*arc)->center, (*arc)->clockwise, power);
    }
    return CutSegment::line(from, to, power);
}

CamError size_mismatch(const char* list, std::size_t size, const char* expected,
                       std::size_t wanted) {
    // For a line of 5 vertices and 3 arcs this reads "arcs size (3) must equal vertices size - 1
    // (4)".
    return CamError::invalid_argument(std::string(list) + " size (" + std::to_string(size) +
                                      ") must equal vertices size" + expected + " (" +
                                      std::to_string(wanted) + ")");
}

}  // namespace

CutSegment CutSegment::line(const Point3D& start, const Point3D& end,
                            std::optional<uint32_t> power) {
    CutSegment s;
    s.kind = Kind::Line;
    s.power = power;
    s.start = start;
    s.end = end;
    return s;
}

CutSegment CutSegment::arc(const Point3D& start, const Point3D& end, const Point3D& center,
                           bool clockwise, std::optional<uint32_t> power) {
    CutSegment s;
    s.kind = Kind::Arc;
    s.power = power;
    s.start = start;
    s.end = end;
    s.center = center;
    s.clockwise = clockwise;
    return s;
}

CamResult<CuttingLoop> CuttingLoop::create(std::vector<CutSegment> segments) {
    if (segments.empty()) {
        return std::unexpected(
            CamError::invalid_argument("CuttingLoop requires at least one segment"));
    }
    return CuttingLoop(std::make_shared<const std::vector<CutSegment>>(std::move(segments)));
}

CamResult<CuttingLoop> CuttingLoop::from_vertices(
    std::span<const Point3D> vertices,
    std::optional<std::span<const std::optional<SegmentArc>>> arcs) {
    const std::size_t n = vertices.size();
    if (n < 2) {
        return std::unexpected(
            CamError::invalid_argument("CuttingLoop requires at least 2 vertices"));
    }
    // A loop has as many edges as vertices, the last one closing it, so arc i belongs to the edge
    // that leaves vertex i.
    if (arcs && arcs->size() != n) {
        return std::unexpected(size_mismatch("arcs", arcs->size(), "", n));
    }
    std::vector<CutSegment> segments;
    segments.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The modulo closes the loop: with 4 vertices, i = 3 joins vertex 3 to vertex 0.
        segments.push_back(
            edge(vertices[i], vertices[(i + 1) % n], arcs ? &(*arcs)[i] : nullptr, std::nullopt));
    }
    return create(std::move(segments));
}

CamResult<CuttingLine> CuttingLine::create(std::vector<CutSegment> segments) {
    if (segments.empty()) {
        return std::unexpected(
            CamError::invalid_argument("CuttingLine requires at least one segment"));
    }
    return CuttingLine(std::make_shared<const std::vector<CutSegment>>(std::move(segments)));
}

CamResult<std::vector<CutSegment>> CuttingLine::from_vertices(
    std::span<const Point3D> vertices,
    std::optional<std::span<const std::optional<SegmentArc>>> arcs,
    std::optional<std::span<const std::optional<uint32_t>>> segment_powers) {
    const std::size_t n = vertices.size();
    if (n < 2) {
        return std::unexpected(
            CamError::invalid_argument("CuttingLine requires at least 2 vertices"));
    }
    // An open line has one edge fewer than it has vertices: 5 vertices take 4 arcs and 4 powers.
    if (arcs && arcs->size() != n - 1) {
        return std::unexpected(size_mismatch("arcs", arcs->size(), " - 1", n - 1));
    }
    if (segment_powers && segment_powers->size() != n - 1) {
        return std::unexpected(
            size_mismatch("segmentPowers", segment_powers->size(), " - 1", n - 1));
    }
    std::vector<CutSegment> segments;
    segments.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        segments.push_back(edge(vertices[i], vertices[i + 1], arcs ? &(*arcs)[i] : nullptr,
                                segment_powers ? (*segment_powers)[i] : std::nullopt));
    }
    return segments;
}

// Moves just the segment ends; an arc's centre keeps its own z. An empty run gives an empty run,
// not a null pointer.
CutRun plan_segments_at_depth(std::span<const CutSegment> run, double z) {
    auto copy = std::make_shared<std::vector<CutSegment>>(run.begin(), run.end());
    for (CutSegment& s : *copy) {
        s.start.z = z;
        s.end.z = z;
    }
    return copy;
}

CuttingLine line_segments_at_depth(const CuttingLine& line, double z) {
    CuttingLine copy(plan_segments_at_depth(line.segments(), z));
    // The side is kept on the line and not in its segments, so a line rebuilt from the run alone
    // would lose it.
    copy.compensation_side = line.compensation_side;
    return copy;
}

// Takes the start of each segment and the end of the last, which relies on each segment starting
// where the one before it ends. A loop over 4 vertices gives 5 points, the first repeated at the
// end; an arc adds its ends but no points between.
std::vector<Point3D> plan_segments_points(std::span<const CutSegment> run) {
    std::vector<Point3D> points;
    if (run.empty()) {
        return points;
    }
    points.reserve(run.size() + 1);
    for (const CutSegment& s : run) {
        points.push_back(s.start);
    }
    points.push_back(run.back().end);
    return points;
}

// A loop has no side to report, so tag_ is given out as one for open paths alone.
std::optional<uint8_t> CuttingPath::compensation_side() const {
    if (is_loop()) {
        return std::nullopt;
    }
    return tag_;
}

std::optional<CuttingLoop> CuttingPath::as_loop() const {
    if (!is_loop()) {
        return std::nullopt;
    }
    return CuttingLoop(run_);
}

std::optional<CuttingLine> CuttingPath::as_line() const {
    if (is_loop()) {
        return std::nullopt;
    }
    CuttingLine line(run_);
    line.compensation_side = tag_;
    return line;
}

}  // namespace rid_uri::toolpath::plan
