/*
 * Provides the geometry helpers for lists of line and arc segments and the path value built on
 * them. A BasePath holds its segments and attributes through shared pointers to const data, so
 * copies share them and a change swaps in a new list instead of editing the old one. The name can
 * change in place and therefore has a mutex of its own. The Path methods reach the data through
 * accessors such as segments() and closed() and leave the arithmetic to free functions.
 */
#include "rid_uri/path/path.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

namespace rid_uri::path {
namespace {

SharedAttributes empty_attributes() {
    return std::make_shared<const AttributeMap>();
}

}  // namespace

// The high halves decide first and the low halves break ties, both as signed numbers. An id whose
// top bit is set therefore sorts before one whose top bit is clear.
std::strong_ordering compare_ids(const Uuid& a, const Uuid& b) {
    const auto a_high = static_cast<int64_t>(a.high());
    const auto b_high = static_cast<int64_t>(b.high());
    if (a_high != b_high) {
        return a_high <=> b_high;
    }
    return static_cast<int64_t>(a.low()) <=> static_cast<int64_t>(b.low());
}

// Adds the shoelace sum over the chords to the area between each arc and its chord,
// counter-clockwise being positive. No closing edge is added, so the last end must meet the first
// start for the result to be the enclosed area. For a half circle of radius 1 from (1, 0) to (-1,
// 0) and a line back, the chords give 0 and the arc gives (pi - sin pi) / 2, about 1.571.
double segments_signed_area(std::span<const PathSegment> segments) {
    double chords = 0.0;
    double bulges = 0.0;
    for (const PathSegment& s : segments) {
        chords += s.start.x * s.end.y - s.end.x * s.start.y;
        if (s.is_arc()) {
            const double sweep = std::fabs(s.sweep);
            const double area = s.radius * s.radius * (sweep - std::sin(sweep)) / 2.0;
            bulges += s.sweep < 0.0 ? -area : area;
        }
    }
    return chords / 2.0 + bulges;
}

double segments_length(std::span<const PathSegment> segments) {
    double total = 0.0;
    for (const PathSegment& s : segments) {
        total += s.length();
    }
    return total;
}

// A path without a name counts as "null", so reversing it gives "null_reversed".
std::string derived_name(const std::optional<std::string>& name, const char* suffix) {
    return name.value_or("null") + suffix;
}

// The order of the segments, the ends of each one and the turn of each arc must all flip together,
// or the pieces would no longer join up along the same curve.
SegmentList reverse_segments(std::span<const PathSegment> segments) {
    SegmentList out;
    out.reserve(segments.size());
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->is_arc()) {
            out.push_back(PathSegment::arc_from_end_points(it->end, it->start, it->center,
                                                           !(it->sweep < 0.0)));
        } else {
            out.push_back(PathSegment::line(it->end, it->start));
        }
    }
    return out;
}

SharedAttributes copy_attributes(const SharedAttributes& attributes) {
    if (!attributes) {
        return empty_attributes();
    }
    return std::make_shared<const AttributeMap>(*attributes);
}

BasePath::BasePath(Uuid id, std::optional<std::string> name, SegmentList segments, bool closed)
    : segments_(std::make_shared<const SegmentList>(std::move(segments))),
      attributes_(empty_attributes()),
      id_(id),
      name_(std::move(name)),
      closed_(closed) {}

// Null pointers are replaced by empty objects here, because other methods dereference segments_
// without a check.
BasePath::BasePath(Uuid id, std::optional<std::string> name, SharedSegments segments,
                   SharedAttributes attributes, bool closed)
    : segments_(segments ? std::move(segments) : std::make_shared<const SegmentList>()),
      attributes_(attributes ? std::move(attributes) : empty_attributes()),
      id_(id),
      name_(std::move(name)),
      closed_(closed) {}

// The name is read through name(), which takes the other path's lock; the new path starts with a
// mutex of its own.
BasePath::BasePath(const BasePath& other)
    : segments_(other.segments_),
      attributes_(other.attributes_),
      id_(other.id_),
      name_(other.name()),
      closed_(other.closed_) {}

BasePath::~BasePath() = default;

// The shared pointers are copied, not moved, so the source keeps a valid segment list and methods
// such as fmt() still work on it. Only the name is taken away.
BasePath::BasePath(BasePath&& other) noexcept
    : segments_(other.segments_),
      attributes_(other.attributes_),
      id_(other.id_),
      closed_(other.closed_) {
    std::lock_guard lock(other.name_mutex_);
    name_ = std::move(other.name_);
}

// The other name is fetched before this path's lock is taken, so the two locks are never held
// together. Otherwise a = b in one thread and b = a in another could deadlock.
BasePath& BasePath::operator=(const BasePath& other) {
    if (this != &other) {
        std::optional<std::string> name = other.name();
        segments_ = other.segments_;
        attributes_ = other.attributes_;
        id_ = other.id_;
        closed_ = other.closed_;
        std::lock_guard lock(name_mutex_);
        name_ = std::move(name);
    }
    return *this;
}

BasePath& BasePath::operator=(BasePath&& other) noexcept {
    if (this != &other) {
        std::optional<std::string> name;
        {
            // The inner block ends this lock before the path's own lock is taken below.
            std::lock_guard lock(other.name_mutex_);
            name = std::move(other.name_);
        }
        segments_ = other.segments_;
        attributes_ = other.attributes_;
        id_ = other.id_;
        closed_ = other.closed_;
        std::lock_guard lock(name_mutex_);
        name_ = std::move(name);
    }
    return *this;
}

BasePath BasePath::create(std::optional<std::string> name, SegmentList segments, bool closed) {
    return BasePath(Uuid::new_v4(), std::move(name), std::move(segments), closed);
}

// The copy keeps the id and shares the segment list; this path stays unchanged.
BasePath BasePath::with_attributes(const AttributeMap& attributes) const {
    BasePath copy(*this);
    copy.attributes_ = std::make_shared<const AttributeMap>(attributes);
    return copy;
}

BasePath BasePath::with_segments(SegmentList segments) const {
    BasePath copy(*this);
    copy.segments_ = std::make_shared<const SegmentList>(std::move(segments));
    return copy;
}

std::string BasePath::fmt() const {
    return "BasePath[id=" + id_.to_string() + ", name=" + name().value_or("null") +
           ", segments=" + std::to_string(segments_->size()) +
           ", closed=" + (closed_ ? "true" : "false") + "]";
}

std::optional<std::string> BasePath::name() const {
    std::lock_guard lock(name_mutex_);
    return name_;
}

void BasePath::set_name(std::optional<std::string> name) {
    std::lock_guard lock(name_mutex_);
    name_ = std::move(name);
}

CamResult<Point3D> BasePath::point_at(const PathPosition& position) const {
    return point_on_path(position, *segments_);
}

// Unlike a plain copy, this one gets a new id and its own segment list and attribute map.
BasePath BasePath::duplicate() const {
    return BasePath(Uuid::new_v4(), name(), std::make_shared<const SegmentList>(*segments_),
                    copy_attributes(attributes_), closed_);
}

// A zero area counts as not clockwise, while an undefined (NaN) area counts as clockwise.
bool Path::is_clockwise() const {
    const SharedSegments s = segments();
    if (s->empty()) {
        return false;
    }
    const double area = segments_signed_area(*s);
    return area < 0.0 || std::isnan(area);
}

BasePath Path::reversed() const {
    const SharedSegments s = segments();
    return BasePath(Uuid::new_v4(), derived_name(name(), "_reversed"),
                    std::make_shared<const SegmentList>(reverse_segments(*s)),
                    copy_attributes(attributes()), closed());
}

double Path::length() const {
    return segments_length(*segments());
}

CamResult<PathPosition> Path::position_at_distance(double distance) const {
    return path::position_at_distance(*segments(), closed(), distance);
}

// The fraction is of the whole length: 0.25 on a path of length 40 asks for distance 10.
CamResult<PathPosition> Path::position_at_fraction(double fraction) const {
    const SharedSegments s = segments();
    return path::position_at_distance(*s, closed(), fraction * segments_length(*s));
}

CamResult<PathPosition> Path::closest_position(double x, double y) const {
    return closest_point_on_path(*segments(), x, y);
}

CamResult<std::vector<PathPosition>> Path::evenly_spaced_positions(std::size_t count) const {
    return positions_along_segments(*segments(), closed(), count);
}

std::strong_ordering Path::cmp_id(const Path& other) const {
    return compare_ids(id(), other.id());
}

}  // namespace rid_uri::path
