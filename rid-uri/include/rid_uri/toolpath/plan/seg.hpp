#pragma once
// The cuts operations hand the planner: closed loops and open lines of plan
// segments, each a shared run that never changes once built.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"

namespace rid_uri::toolpath::plan {

using rid_uri::Point3D;

// One piece of a cut. An arc lies in the XY plane around `center` (its Z is
// carried along); its radius is the mean of the XY distances of its ends from
// the centre, and an arc whose start equals its end is a whole turn. A change
// of Z along an arc makes it helical.
struct CutSegment {
    enum class Kind : uint8_t { Line, Arc };

    Kind kind = Kind::Line;
    // Laser power (S value) for this segment alone.
    std::optional<uint32_t> power;
    Point3D start;
    Point3D end;
    // Arc only.
    Point3D center;
    bool clockwise = false;

    static CutSegment line(const Point3D& start, const Point3D& end,
                           std::optional<uint32_t> power = std::nullopt);
    static CutSegment arc(const Point3D& start, const Point3D& end, const Point3D& center,
                          bool clockwise, std::optional<uint32_t> power = std::nullopt);

    bool is_arc() const { return kind == Kind::Arc; }

    friend bool operator==(const CutSegment&, const CutSegment&) = default;
};

// The arc of one edge of a vertex list; an absent entry is a straight edge.
struct SegmentArc {
    Point3D center;
    bool clockwise = false;

    friend bool operator==(const SegmentArc&, const SegmentArc&) = default;
};

using CutRun = std::shared_ptr<const std::vector<CutSegment>>;

// A closed cut: its last segment ends where its first begins.
class CuttingLoop {
  public:
    // "CuttingLoop requires at least one segment" for an empty list.
    [[nodiscard]] static CamResult<CuttingLoop> create(std::vector<CutSegment> segments);

    // A ring through `vertices` (the first not repeated at the end), edge i
    // from vertex i to vertex i + 1 and the last back to vertex 0, an arc
    // where `arcs` has an entry.
    [[nodiscard]] static CamResult<CuttingLoop> from_vertices(
        std::span<const Point3D> vertices,
        std::optional<std::span<const std::optional<SegmentArc>>> arcs);

    const CutRun& run() const { return run_; }
    std::span<const CutSegment> segments() const { return *run_; }

  private:
    friend class CuttingPath;
    explicit CuttingLoop(CutRun run) : run_(std::move(run)) {}

    CutRun run_;
};

// An open cut, cut from its first point to its last.
class CuttingLine {
  public:
    // Cutter-compensation sides: 0 and 1 allow compensation (right and left
    // of the cut respectively as the planner writes them), 2 takes none.
    static constexpr uint8_t kNoCompensation = 2;

    // "CuttingLine requires at least one segment" for an empty list; the new
    // line takes no compensation.
    [[nodiscard]] static CamResult<CuttingLine> create(std::vector<CutSegment> segments);

    // The segments of a chain through `vertices`: edge i from vertex i to
    // vertex i + 1, an arc where `arcs` has an entry, with the power of entry
    // i of `segment_powers` when that list is given.
    [[nodiscard]] static CamResult<std::vector<CutSegment>> from_vertices(
        std::span<const Point3D> vertices,
        std::optional<std::span<const std::optional<SegmentArc>>> arcs,
        std::optional<std::span<const std::optional<uint32_t>>> segment_powers);

    const CutRun& run() const { return run_; }
    std::span<const CutSegment> segments() const { return *run_; }

    uint8_t compensation_side = kNoCompensation;

  private:
    friend class CuttingPath;
    friend CuttingLine line_segments_at_depth(const CuttingLine& line, double z);
    explicit CuttingLine(CutRun run) : run_(std::move(run)) {}

    CutRun run_;
};

// The points of a run: the start of every segment, then the end of the last
// one (n segments give n + 1 points, an empty run none).
std::vector<Point3D> plan_segments_points(std::span<const CutSegment> run);

// Copies of the segments with the Z of every start and end set to `z`;
// everything else, the arc centre's Z included, is kept.
CutRun plan_segments_at_depth(std::span<const CutSegment> run, double z);
// The line's copy at `z`, keeping its compensation side.
CuttingLine line_segments_at_depth(const CuttingLine& line, double z);

// One cut of a group: a closed loop or an open line, held as the shared run
// and one tag byte (the line's compensation side, or the loop tag).
class CuttingPath {
  public:
    CuttingPath(const CuttingLoop& loop) : run_(loop.run()), tag_(kLoopTag) {}  // NOLINT
    CuttingPath(const CuttingLine& line)                                        // NOLINT
        : run_(line.run()), tag_(line.compensation_side) {}

    bool is_loop() const { return tag_ == kLoopTag; }
    const CutRun& run() const { return run_; }
    std::span<const CutSegment> segments() const { return *run_; }
    // The line's side; none for a loop.
    std::optional<uint8_t> compensation_side() const;
    // The cut as its own kind, sharing the run; none for the other kind.
    std::optional<CuttingLoop> as_loop() const;
    std::optional<CuttingLine> as_line() const;

  private:
    static constexpr uint8_t kLoopTag = 0xFF;

    CutRun run_;
    uint8_t tag_;
};

}  // namespace rid_uri::toolpath::plan
