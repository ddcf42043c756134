#pragma once
// The pieces the spiral clearing records per pass, and the state that links
// an island's pieces into finished cuts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

// One piece of the edge of the cleared area after a pass, sampled every
// 0.2 mm: an open polyline, or a ring whose first point is not repeated.
struct PassPiece {
    std::vector<lib_polygon::Vec2> points;
    // The 0-based pass that recorded it, counted within its island.
    uint64_t pass = 0;
    bool closed = false;

    friend bool operator==(const PassPiece&, const PassPiece&) = default;
};

// The linking state of one island. It owns the finished cuts, the polyline
// being built and the ring waiting for its closing revolution; the pieces and
// their parent lists belong to the caller and outlive it. One thread only.
struct PassLinker {
    PassLinker(std::span<const PassPiece> pieces, std::span<const std::vector<size_t>> parents,
               double stepover)
        : pieces(pieces), parents(parents), stepover(stepover) {}

    // Finished cuts in the order they were made: the island's result.
    std::vector<toolpath::plan::CuttingPath> cuts;
    // The open polyline being built; empty between cuts.
    std::vector<lib_polygon::Vec2> current;
    // Piece indices already emitted, in emission order.
    std::vector<size_t> linked;
    // The piece whose ring is `pending`.
    std::optional<size_t> pending_index;
    // A loop reached whose closing revolution is still to be appended.
    std::optional<std::vector<lib_polygon::Vec2>> pending;
    std::span<const PassPiece> pieces;
    std::span<const std::vector<size_t>> parents;
    double stepover = 0.0;

    // Appends one more revolution of the pending ring (back to its first
    // point) and finishes the polyline as a cut. Leaves `pending` and
    // `current` empty.
    [[nodiscard]] CamResult<void> close_pending_loop();
    // Turns the polyline being built into one open cut of fitted lines and
    // arcs; fewer than two distinct points make none. Leaves `current` empty.
    [[nodiscard]] CamResult<void> flush_line();
    // Appends a tangent arc from a point of an already linked piece (within
    // twice the stepover, sweep at most 1.1π, least sagitta, at most half the
    // stepover) into the start of `next`, ending just before next[0]. Appends
    // nothing when no arc qualifies.
    void add_link_arc(std::span<const lib_polygon::Vec2> next);
};

}  // namespace rid_uri::operation::pocket::clearing::hsm
