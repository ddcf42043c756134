/*
 * Presents a closed base path as the same path with relieved corners, computed on demand and
 * cached, and maps styles and cut sides to and from text. The fillet ratio and the corner markers
 * can change after construction, so they are guarded by a mutex together with the cache. Both
 * setters drop the cached segments and raise a change count. `segments` copies the settings,
 * computes without the lock, and uses that count to decide whether its result may still be stored.
 */
#include "rid_uri/path/dogbone_path.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "lib_base/number_text.hpp"
#include "rid_uri/path/dogbone/joins.hpp"
#include "rid_uri/path/path_edits.hpp"

namespace rid_uri::path {
namespace {

struct StyleText {
    DogboneStyle style;
    std::string_view name;
    std::string_view wire;
    std::string_view word;
};

constexpr std::array<StyleText, 5> kStyles{{
    {DogboneStyle::Corner, "Corner", "CORNER", "corner-dogbone"},
    {DogboneStyle::Horizontal, "Horizontal", "HORIZONTAL", "horizontal-dogbone"},
    {DogboneStyle::Vertical, "Vertical", "VERTICAL", "vertical-dogbone"},
    {DogboneStyle::LongWall, "LongWall", "LONG_WALL", "long-wall-dogbone"},
    {DogboneStyle::ShortWall, "ShortWall", "SHORT_WALL", "short-wall-dogbone"},
}};

// A value with no row in the table is treated as the first one, Corner.
const StyleText& style_text(DogboneStyle style) {
    for (const StyleText& t : kStyles) {
        if (t.style == style) {
            return t;
        }
    }
    return kStyles[0];
}

constexpr std::array<std::pair<CutSide, std::string_view>, 2> kCutSides{{
    {CutSide::Inside, "INSIDE"},
    {CutSide::Outside, "OUTSIDE"},
}};

}  // namespace

std::string_view to_string(DogboneStyle style) {
    return style_text(style).name;
}
std::string_view wire_name(DogboneStyle style) {
    return style_text(style).wire;
}
std::string_view name_word(DogboneStyle style) {
    return style_text(style).word;
}

// Matches the wire spelling exactly: "LONG_WALL" is found, "LongWall" gives nullopt.
std::optional<DogboneStyle> parse_dogbone_style(std::string_view wire) {
    for (const StyleText& t : kStyles) {
        if (t.wire == wire) {
            return t.style;
        }
    }
    return std::nullopt;
}

std::string_view wire_name(CutSide side) {
    for (const auto& [s, text] : kCutSides) {
        if (s == side) {
            return text;
        }
    }
    return kCutSides[0].second;
}

std::optional<CutSide> parse_cut_side(std::string_view wire) {
    for (const auto& [s, text] : kCutSides) {
        if (text == wire) {
            return s;
        }
    }
    return std::nullopt;
}

DogbonePath::DogbonePath(PathPtr base, DogboneStyle style, double diameter, CutSide cut_side)
    : base_(std::move(base)), style_(style), diameter_(diameter), cut_side_(cut_side) {}

CamResult<std::shared_ptr<DogbonePath>> DogbonePath::create(PathPtr base, DogboneStyle style,
                                                            double diameter, CutSide cut_side) {
    // Written as a negation so that NaN is rejected too.
    if (!(diameter > 0.0)) {
        return std::unexpected(CamError::invalid_argument("Diameter must be positive"));
    }
    // The relief code pairs the last segment with the first, which only makes sense on a closed
    // path.
    if (!base || !base->closed()) {
        return std::unexpected(
            CamError::invalid_argument("Dogbone modifier requires a closed path"));
    }
    return std::shared_ptr<DogbonePath>(
        new DogbonePath(std::move(base), style, diameter, cut_side));
}

double DogbonePath::fillet_ratio() const {
    std::lock_guard lock(mutex_);
    return fillet_ratio_;
}

CamResult<void> DogbonePath::set_fillet_ratio(double ratio) {
    // The fillet radius is the diameter times this ratio, so a value below 0.5 keeps it smaller
    // than the relief's own radius; zero means no fillets. NaN fails the test as well, and a
    // rejected value leaves the settings and the cache untouched.
    if (!(ratio >= 0.0 && ratio < 0.5)) {
        return std::unexpected(CamError::invalid_argument("Fillet ratio must be in [0, 0.5), got " +
                                                          lib_base::format_short(ratio)));
    }
    std::lock_guard lock(mutex_);
    fillet_ratio_ = ratio;
    cached_segments_.reset();
    ++change_count_;
    return {};
}

std::vector<Point3D> DogbonePath::corners() const {
    std::lock_guard lock(mutex_);
    return corner_markers_;
}

void DogbonePath::set_corners(std::vector<Point3D> corners) {
    std::lock_guard lock(mutex_);
    corner_markers_ = std::move(corners);
    cached_segments_.reset();
    ++change_count_;
}

// Copies everything under one lock, so a caller never sees a new ratio combined with old markers.
DogboneSettings DogbonePath::settings() const {
    std::lock_guard lock(mutex_);
    return DogboneSettings{style_, diameter_, cut_side_, fillet_ratio_, corner_markers_};
}

std::string DogbonePath::fmt() const {
    return "DogbonePath[style=" + std::string(to_string(style_)) +
           ", diameter=" + lib_base::format_short(diameter_) + ", base=" + base_->fmt() + "]";
}

std::optional<std::string> DogbonePath::name() const {
    // A base without a name gives, for example, "null (corner-dogbone)".
    return base_->name().value_or("null") + " (" + std::string(name_word(style_)) + ")";
}

SharedSegments DogbonePath::segments() const {
    // The base is asked first, with no lock held: a base that is itself a
    // modifier may present new geometry, which the cache must not outlive.
    const SharedSegments base_segments = base_->segments();
    DogboneSettings snapshot;
    uint64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        // Compares the pointers, not the geometry: a base that returns a new list on each call
        // misses the cache each time. Holding on to `cached_base_` also keeps its address from
        // being reused by another list.
        if (cached_segments_ && cached_base_ == base_segments) {
            return cached_segments_;
        }
        // Copied field by field because `settings()` would lock the mutex a second time.
        snapshot = DogboneSettings{style_, diameter_, cut_side_, fillet_ratio_, corner_markers_};
        seen = change_count_;
    }
    auto computed =
        std::make_shared<const SegmentList>(path::dogbone::dogbone_joins(snapshot, *base_segments));
    std::lock_guard lock(mutex_);
    // If a setter ran during the computation, the result belongs to old settings. The caller still
    // gets it, but it is not stored, so the next call computes again.
    if (change_count_ == seen) {
        cached_segments_ = computed;
        cached_base_ = base_segments;
    }
    return computed;
}

CamResult<BasePath> DogbonePath::reordered_from(const PathPosition& position) const {
    // Reordered as the plain path of the relieved geometry, which keeps this
    // path's id, name and closed flag.
    const BasePath relieved(id(), name(), segments(), base_->attributes(), base_->closed());
    return reordered_path(relieved, position);
}

// The copy is a plain path with a new id and its own segment list. It keeps the relieved shape but
// no longer follows changes to the style settings or the base.
BasePath DogbonePath::duplicate() const {
    return BasePath(Uuid::new_v4(), name(), std::make_shared<const SegmentList>(*segments()),
                    copy_attributes(base_->attributes()), base_->closed());
}

}  // namespace rid_uri::path
