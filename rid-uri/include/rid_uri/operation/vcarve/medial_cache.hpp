#pragma once
// The medial axis a V-carve computed last, kept for the next generation of
// the same shape.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation::vcarve {

// One branch of a medial axis: an open path of straight segments and, per
// path point (segment count + 1), that point's distance to the region's
// boundary, never negative.
struct MedialPath {
    path::PathPtr path;
    std::vector<double> radii;
};

struct MedialAxisResult {
    std::vector<MedialPath> paths;
};

using SharedMedialResult = std::shared_ptr<const MedialAxisResult>;

struct Cached {
    // The cache is usable only when present.
    SharedMedialResult result;
    // Reset whenever the cache is refilled.
    std::optional<std::vector<path::PathPtr>> paths_only;
    // The boundary and islands the result was computed for, compared by
    // identity, never by geometry.
    path::PathPtr edge;
    std::vector<path::PathPtr> islands;
    // The inward offset applied before the medial axis was computed (mm; 0
    // for none), compared bit for bit.
    double fill_offset = 0.0;
};

class MedialAxisCache {
  public:
    using Compute = std::function<CamResult<MedialAxisResult>()>;

    // The cached result when `edge` and every island are the very objects it
    // was computed for (same order) and `fill_offset` has the same bits;
    // otherwise `compute`'s, which then refills the cache. The lock is held
    // from the test through the computation, so one operation never computes
    // its medial axis twice at once. A failure leaves the cache as it was.
    [[nodiscard]] CamResult<SharedMedialResult> result_for(const path::PathPtr& edge,
                                                           std::span<const path::PathPtr> islands,
                                                           double fill_offset,
                                                           const Compute& compute);

    // The cached result when it was computed for this very shape and
    // offset (as result_for tests it); null otherwise, and null while a
    // generation holds the lock to compute one: it never waits for that.
    SharedMedialResult find(const path::PathPtr& edge, std::span<const path::PathPtr> islands,
                            double fill_offset) const;
    // A copy of the cache record.
    Cached snapshot() const;
    // Forgets the result and the shape it was computed for (an edit of the
    // shape); the offset is kept.
    void clear();

  private:
    bool matches(const path::PathPtr& edge, std::span<const path::PathPtr> islands,
                 double fill_offset) const;

    mutable std::mutex mutex_;
    Cached cached_;
};

}  // namespace rid_uri::operation::vcarve
