#pragma once
// The medial axis of a region: the centres of the largest circles inside it,
// in straight or arc pieces that carry their distance to the boundary.

#include <cstdint>
#include <expected>
#include <vector>

#include "lib_medial_axis/error.hpp"
#include "lib_medial_axis/input.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_medial_axis {

enum class MedialEdgeKind : uint64_t { Straight = 0, Arc = 1 };

// One piece of the medial axis. An Arc piece runs from start to end around
// `center`; a Straight piece's centre has no meaning.
struct MedialEdge {
    MedialEdgeKind kind = MedialEdgeKind::Straight;
    lib_polygon::Vec2 start{};
    double start_radius = 0.0;
    lib_polygon::Vec2 end{};
    double end_radius = 0.0;
    lib_polygon::Vec2 center{};

    friend bool operator==(const MedialEdge&, const MedialEdge&) = default;
};

// The medial axis of the input's region. A region that is not one (a
// coordinate that is not finite or beyond 1e153 in magnitude, a ring crossing
// itself or another ring,
// overlapping edges, a hole outside the boundary or inside another hole) is
// refused with InvalidArgument naming the ring and the place. The only
// change made to the input
// is the addition of this call's exact-fallback count to
// `exact_fallback_total` (also when the call fails).
[[nodiscard]] std::expected<std::vector<MedialEdge>, MedialAxisApiError> medial_axis_compute(
    MedialAxisInput& input);

}  // namespace lib_medial_axis
