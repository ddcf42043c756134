#pragma once
// Boolean operations on families of closed rings with exact circular arcs:
// union, difference, intersection and exclusive-or by a sweep line.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "lib_polygon/location.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon {

enum class BooleanOp : uint8_t { Union = 0, Difference = 1, Intersection = 2, Xor = 3 };

enum class PathRole : uint8_t { Subject = 0, Clip = 1 };

namespace clip {
class Engine;
}

// The engine of one boolean run: create it, load rings with add_paths, run
// polygon_boolean once, take the result and drop it.
class Clipper {
  public:
    Clipper();
    ~Clipper();
    Clipper(Clipper&&) noexcept;
    Clipper& operator=(Clipper&&) noexcept;
    Clipper(const Clipper&) = delete;
    Clipper& operator=(const Clipper&) = delete;

    // Loads every polygon as one closed ring with the given role; rings that
    // cannot take part (fewer than two distinct vertices) are skipped. A ring
    // with a non-finite vertex or arc centre is refused: the run then
    // returns nothing and fails with InvalidArgument naming the value.
    void add_paths(std::span<const Polygon> polygons, PathRole role);

    // Whether the run completed. A run that met an inconsistency stops early
    // and returns the rings built so far; callers that must not take a
    // truncated region for the answer check this (or use the checked forms).
    bool succeeded() const;
    // Why the run did not succeed: InvalidArgument for refused input,
    // Degenerate for an incomplete sweep or a non-finite result.
    [[nodiscard]] std::optional<PolygonError> failure() const;

    clip::Engine& engine() { return *engine_; }

  private:
    friend PolygonSet polygon_boolean(Clipper& clipper, BooleanOp op, FillRule rule);

    std::unique_ptr<clip::Engine> engine_;
    // Set by ScopedIncompleteBooleanRuns.
    bool forced_incomplete_ = false;
};

// For tests of callers that must refuse a truncated region: while it lives,
// the next `runs` boolean runs on the constructing thread report that they
// did not complete (Clipper::succeeded answers false), as a run that met an
// inconsistency does. Runs on other threads are not affected.
class ScopedIncompleteBooleanRuns {
  public:
    explicit ScopedIncompleteBooleanRuns(int runs);
    ~ScopedIncompleteBooleanRuns();
    ScopedIncompleteBooleanRuns(const ScopedIncompleteBooleanRuns&) = delete;
    ScopedIncompleteBooleanRuns& operator=(const ScopedIncompleteBooleanRuns&) = delete;

  private:
    int previous_;
};

// Runs the sweep once and returns what it built, even when the run failed:
// callers of this form check Clipper::succeeded themselves.
PolygonSet polygon_boolean(Clipper& clipper, BooleanOp op, FillRule rule);
// The same, failing with Clipper::failure when the run did not succeed.
[[nodiscard]] std::expected<PolygonSet, PolygonError> polygon_boolean_checked(Clipper& clipper,
                                                                              BooleanOp op,
                                                                              FillRule rule);

// a ∪ b and a − b under the non-zero rule.
PolygonSet polygon_union(std::span<const Polygon> a, std::span<const Polygon> b);
PolygonSet polygon_difference(std::span<const Polygon> a, std::span<const Polygon> b);
[[nodiscard]] std::expected<PolygonSet, PolygonError> polygon_union_checked(
    std::span<const Polygon> a, std::span<const Polygon> b);
[[nodiscard]] std::expected<PolygonSet, PolygonError> polygon_difference_checked(
    std::span<const Polygon> a, std::span<const Polygon> b);

}  // namespace lib_polygon
