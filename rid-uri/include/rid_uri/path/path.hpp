#pragma once
// Paths of the project model: ordered lists of exact line and arc segments,
// open or closed, with an identity, an optional name and read-only source
// attributes. Every edit builds a new path; only the name ever changes.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/path/path_fwd.hpp"
#include "rid_uri/path/path_position.hpp"
#include "rid_uri/path/path_segment.hpp"

namespace lib_polygon {
class Polygon;
}

namespace rid_uri::path {

using lib_base::Uuid;

using SegmentList = std::vector<PathSegment>;
// Segments are shared by every copy of a path and never change.
using SharedSegments = std::shared_ptr<const SegmentList>;
using AttributeMap = std::map<std::string, std::string>;
using SharedAttributes = std::shared_ptr<const AttributeMap>;

class BasePath;
class DogbonePath;

// How the corners of an offset are joined: a straight cut across the corner,
// an exact arc about the corner's vertex, or the sharp corner (within a miter
// limit of 2).
enum class OffsetJoin : uint8_t { Bevel = 0, Round = 1, Miter = 2 };

// A path as the rest of the engine holds it (through std::shared_ptr).
class Path {
  public:
    virtual ~Path() = default;

    // "BasePath[id=..., name=..., segments=N, closed=true]"-style text.
    virtual std::string fmt() const = 0;
    virtual Uuid id() const = 0;
    virtual std::optional<std::string> name() const = 0;
    virtual void set_name(std::optional<std::string> name) = 0;
    virtual SharedSegments segments() const = 0;
    virtual SharedAttributes attributes() const = 0;
    virtual bool closed() const = 0;
    virtual const BasePath* as_base_path() const = 0;
    virtual const DogbonePath* as_dogbone() const = 0;
    // Orientation by the signed area of the outline, arcs counted exactly;
    // a NaN area counts as clockwise, no segments as not clockwise.
    bool is_clockwise() const;
    BasePath reversed() const;
    double length() const;
    // Wraps past the end of a closed path.
    [[nodiscard]] CamResult<PathPosition> position_at_distance(double distance) const;
    [[nodiscard]] CamResult<PathPosition> position_at_fraction(double fraction) const;
    [[nodiscard]] CamResult<PathPosition> closest_position(double x, double y) const;
    [[nodiscard]] CamResult<std::vector<PathPosition>> evenly_spaced_positions(
        std::size_t count) const;
    // The closed path restarted at `position`.
    [[nodiscard]] virtual CamResult<BasePath> reordered_from(
        const PathPosition& position) const = 0;
    // Sideways offsets over the path's own segments (rid_uri/path/
    // path_offset.hpp): the longest outline with round corners, the longest
    // with the given join, and every outline.
    [[nodiscard]] CamResult<std::optional<BasePath>> offset(double distance) const;
    [[nodiscard]] CamResult<std::optional<BasePath>> offset_with(double distance,
                                                                 OffsetJoin join) const;
    [[nodiscard]] CamResult<std::vector<BasePath>> offset_paths(double distance,
                                                                OffsetJoin join) const;
    virtual BasePath duplicate() const = 0;
    // Identity order: both UUID halves read big-endian as signed integers.
    std::strong_ordering cmp_id(const Path& other) const;
};

class BasePath final : public Path {
  public:
    BasePath(Uuid id, std::optional<std::string> name, SegmentList segments, bool closed);
    BasePath(Uuid id, std::optional<std::string> name, SharedSegments segments,
             SharedAttributes attributes, bool closed);
    BasePath(const BasePath& other);
    BasePath(BasePath&& other) noexcept;
    BasePath& operator=(const BasePath& other);
    BasePath& operator=(BasePath&& other) noexcept;
    ~BasePath() override;  // in the source: it is large, and many sources destroy paths

    // A new path under a fresh random id.
    static BasePath create(std::optional<std::string> name, SegmentList segments, bool closed);

    // The same path (same id) with its own copy of `attributes`.
    BasePath with_attributes(const AttributeMap& attributes) const;
    // The same id, name, attributes (shared) and closed flag over `segments`.
    BasePath with_segments(SegmentList segments) const;

    // A closed path of the polygon's edges under a new id: exact arcs stay
    // arcs, arcs too small or too flat to matter become lines. None for a
    // polygon of fewer than two vertices; InvalidState when an arc's two
    // radii disagree (arcs are never silently turned into lines).
    [[nodiscard]] static CamResult<std::optional<BasePath>> from_polygon(
        const lib_polygon::Polygon& polygon, std::optional<std::string> name,
        const AttributeMap* attributes);

    std::string fmt() const override;
    Uuid id() const override { return id_; }
    std::optional<std::string> name() const override;
    void set_name(std::optional<std::string> name) override;
    SharedSegments segments() const override { return segments_; }
    SharedAttributes attributes() const override { return attributes_; }
    bool closed() const override { return closed_; }
    const BasePath* as_base_path() const override { return this; }
    const DogbonePath* as_dogbone() const override { return nullptr; }
    [[nodiscard]] CamResult<BasePath> reordered_from(const PathPosition& position) const override;
    BasePath duplicate() const override;

    // The point at a position of this path.
    [[nodiscard]] CamResult<Point3D> point_at(const PathPosition& position) const;

    std::span<const PathSegment> segment_span() const { return *segments_; }

  private:
    SharedSegments segments_;
    SharedAttributes attributes_;
    Uuid id_;
    mutable std::mutex name_mutex_;
    std::optional<std::string> name_;
    bool closed_ = false;
};

// The identity order of two ids.
std::strong_ordering compare_ids(const Uuid& a, const Uuid& b);

// Signed area of the outline the segments trace: the shoelace sum over their
// chords plus each arc's circular segment with the sign of its sweep.
double segments_signed_area(std::span<const PathSegment> segments);

// Sum of the segments' XY lengths.
double segments_length(std::span<const PathSegment> segments);

// A derived path's name: the source name (or "null") followed by `suffix`.
std::string derived_name(const std::optional<std::string>& name, const char* suffix);

// The segments in reverse order, each turned about (arcs rebuilt from their
// swapped ends with the opposite turn).
SegmentList reverse_segments(std::span<const PathSegment> segments);

// A shared copy of the attribute map.
SharedAttributes copy_attributes(const SharedAttributes& attributes);

}  // namespace rid_uri::path
