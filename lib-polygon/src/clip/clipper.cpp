// The public face of the boolean engine and its convenience wrappers.

#include <memory>

#include "clip/engine.hpp"
#include "lib_polygon/boolean.hpp"

namespace lib_polygon {

namespace {

std::expected<PolygonSet, PolygonError> run_checked(std::span<const Polygon> subject,
                                                    std::span<const Polygon> clip, BooleanOp op) {
    Clipper clipper;
    clipper.add_paths(subject, PathRole::Subject);
    clipper.add_paths(clip, PathRole::Clip);
    return polygon_boolean_checked(clipper, op, FillRule::NonZero);
}

PolygonSet run_once(std::span<const Polygon> subject, std::span<const Polygon> clip, BooleanOp op) {
    Clipper clipper;
    clipper.add_paths(subject, PathRole::Subject);
    clipper.add_paths(clip, PathRole::Clip);
    return polygon_boolean(clipper, op, FillRule::NonZero);
}

// Runs still to be reported incomplete on this thread (tests only).
thread_local int forced_incomplete_runs = 0;

// The engine of the last Clipper dropped on this thread, emptied for the
// next (see Engine::recycle). Once the thread's holder is gone (at the
// thread's end, before objects destroyed later drop their Clipper), engines
// are made and dropped as they come.
thread_local bool spare_gone = false;

struct SpareEngine {
    std::unique_ptr<clip::Engine> engine;

    ~SpareEngine() { spare_gone = true; }
};

thread_local SpareEngine spare;

std::unique_ptr<clip::Engine> take_engine() {
    if (!spare_gone && spare.engine) {
        return std::move(spare.engine);
    }
    return std::make_unique<clip::Engine>();
}

// Keeps the engine of a Clipper that goes for the next one, where the
// thread has none kept.
void give_engine(std::unique_ptr<clip::Engine>& engine) {
    if (engine && !spare_gone && !spare.engine && engine->recycle()) {
        spare.engine = std::move(engine);
    }
}

}  // namespace

ScopedIncompleteBooleanRuns::ScopedIncompleteBooleanRuns(int runs)
    : previous_(forced_incomplete_runs) {
    forced_incomplete_runs = runs;
}

ScopedIncompleteBooleanRuns::~ScopedIncompleteBooleanRuns() {
    forced_incomplete_runs = previous_;
}

Clipper::Clipper() : engine_(take_engine()) {}

Clipper::~Clipper() {
    give_engine(engine_);
}

Clipper::Clipper(Clipper&&) noexcept = default;
Clipper& Clipper::operator=(Clipper&&) noexcept = default;

void Clipper::add_paths(std::span<const Polygon> polygons, PathRole role) {
    engine_->add_paths(polygons, role);
}

bool Clipper::succeeded() const {
    return engine_->succeeded() && !forced_incomplete_;
}

std::optional<PolygonError> Clipper::failure() const {
    return engine_->failure();
}

PolygonSet polygon_boolean(Clipper& clipper, BooleanOp op, FillRule rule) {
    PolygonSet result = clipper.engine().run(op, rule);
    if (forced_incomplete_runs > 0) {
        --forced_incomplete_runs;
        clipper.forced_incomplete_ = true;
    }
    return result;
}

std::expected<PolygonSet, PolygonError> polygon_boolean_checked(Clipper& clipper, BooleanOp op,
                                                                FillRule rule) {
    PolygonSet result = polygon_boolean(clipper, op, rule);
    if (auto failure = clipper.failure()) {
        return std::unexpected(std::move(*failure));
    }
    return result;
}

PolygonSet polygon_union(std::span<const Polygon> a, std::span<const Polygon> b) {
    return run_once(a, b, BooleanOp::Union);
}

PolygonSet polygon_difference(std::span<const Polygon> a, std::span<const Polygon> b) {
    return run_once(a, b, BooleanOp::Difference);
}

std::expected<PolygonSet, PolygonError> polygon_union_checked(std::span<const Polygon> a,
                                                              std::span<const Polygon> b) {
    return run_checked(a, b, BooleanOp::Union);
}

std::expected<PolygonSet, PolygonError> polygon_difference_checked(std::span<const Polygon> a,
                                                                   std::span<const Polygon> b) {
    return run_checked(a, b, BooleanOp::Difference);
}

PolygonSet PolygonSet::difference(std::span<const Polygon> clip) const {
    return run_once(polygons_, clip, BooleanOp::Difference);
}

PolygonSet PolygonSet::intersection(std::span<const Polygon> clip) const {
    return run_once(polygons_, clip, BooleanOp::Intersection);
}

std::expected<PolygonSet, PolygonError> PolygonSet::difference_checked(
    std::span<const Polygon> clip) const {
    return run_checked(polygons_, clip, BooleanOp::Difference);
}

std::expected<PolygonSet, PolygonError> PolygonSet::intersection_checked(
    std::span<const Polygon> clip) const {
    return run_checked(polygons_, clip, BooleanOp::Intersection);
}

}  // namespace lib_polygon
