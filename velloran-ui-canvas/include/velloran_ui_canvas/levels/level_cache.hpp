#pragma once
// One canvas layer's drawable levels, one per zoom level, built in the
// background and kept until the layer's source changes.
//
// A source is a builder: a shared callable from a chord tolerance to a
// level. Each set_source starts a generation; the levels built so far are
// retained and still drawn (the nearest one) until the first level of the new
// generation is stored, which drops them. Levels that arrive from an older
// generation are dropped. Drawing a built level prefetches its neighbours.
//
// Concurrency: set_source, request and level_for_zoom may be called from any
// thread; finished levels are stored on the UI thread, through the UI
// executor, where the `stored` hook runs (the canvas fills the level's GPU
// slot there) before the repaint is asked for. The mutex guards only the
// bookkeeping: no builder, hook or executor runs under it.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "lib_ui_kit/task.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"
#include "velloran_ui_canvas/levels/flattener.hpp"

namespace velloran_ui_canvas::levels {

template <class Level>
class LevelCache : public std::enable_shared_from_this<LevelCache<Level>> {
  public:
    using LevelPtr = std::shared_ptr<const Level>;
    using Builder = std::function<LevelPtr(double tolerance)>;

    struct Hooks {
        // Where build jobs run; the process's flattener when empty.
        std::function<void(FlattenJob)> flatten;
        // Runs a finished level's storing on the UI thread.
        lib_ui_kit::Executor ui;
        // Asked for after a level was stored.
        std::function<void()> repaint;
        // Runs on the UI thread for each level stored, before the repaint.
        std::function<void(const Level&)> stored;
    };

    static std::shared_ptr<LevelCache> create(Hooks hooks) {
        return std::shared_ptr<LevelCache>(new LevelCache(std::move(hooks)));
    }

    // Installs a new source and starts building around `zoom`.
    void set_source(std::shared_ptr<const Builder> builder, double zoom) {
        {
            std::lock_guard lock(mutex_);
            ++generation_;
            // A second change before anything was built keeps the older
            // fallback: there is nothing newer to show.
            if (!built_.empty()) {
                retained_ = std::move(built_);
                built_.clear();
            }
            pending_.clear();
            builder_ = std::move(builder);
        }
        const int32_t n = levels::level_for_zoom(zoom);
        request(n);
        request(above(n));
        request(below(n));
    }

    // Asks for one level; returns at once.
    void request(int32_t level) {
        std::shared_ptr<const Builder> builder;
        uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            if (!builder_ || built_.contains(level) || pending_.contains(level)) {
                return;
            }
            pending_.insert(level);
            builder = builder_;
            generation = generation_;
        }
        // The job and its store hold the cache weakly, and the job never
        // holds it strongly, not even for a moment: a job on the flattener
        // or the GUI thread when the canvas goes must not keep the cache,
        // its levels and their GPU data past the window, nor be the last to
        // let them go, off the GUI thread.
        auto job = [weak = this->weak_from_this(), ui = hooks_.ui, builder = std::move(builder),
                    level, generation]() mutable {
            if (weak.expired()) {
                return;
            }
            LevelPtr built = (*builder)(level_tolerance(level));
            builder.reset();
            if (weak.expired()) {
                return;
            }
            auto store = [weak, built = std::move(built), level, generation]() mutable {
                if (const auto held = weak.lock()) {
                    held->store(level, generation, std::move(built));
                }
            };
            ui(std::move(store));
        };
        if (hooks_.flatten) {
            hooks_.flatten(std::move(job));
        } else {
            submit_flatten_job(std::move(job));
        }
    }

    // The level to draw at `zoom`: the built one (its neighbours are then
    // prefetched), else the nearest built level, else the nearest retained
    // one, the finer winning a tie; nothing before any level exists.
    LevelPtr level_for_zoom(double zoom) {
        const int32_t c = levels::level_for_zoom(zoom);
        LevelPtr found;
        {
            std::lock_guard lock(mutex_);
            if (auto it = built_.find(c); it != built_.end()) {
                found = it->second;
            }
        }
        if (found) {
            request(above(c));
            request(below(c));
            return found;
        }
        request(c);
        std::lock_guard lock(mutex_);
        if (LevelPtr nearest = nearest_to(built_, c)) {
            return nearest;
        }
        return nearest_to(retained_, c);
    }

    uint64_t generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }

  private:
    explicit LevelCache(Hooks hooks) : hooks_(std::move(hooks)) {}

    static int32_t above(int32_t n) { return n == std::numeric_limits<int32_t>::max() ? n : n + 1; }
    static int32_t below(int32_t n) { return n == std::numeric_limits<int32_t>::min() ? n : n - 1; }

    static LevelPtr nearest_to(const std::map<int32_t, LevelPtr>& levels, int32_t c) {
        LevelPtr best;
        int64_t best_distance = std::numeric_limits<int64_t>::max();
        for (const auto& [k, level] : levels) {
            const int64_t distance = std::llabs(int64_t{c} - int64_t{k});
            // Keys ascend, so at an equal distance the later (finer) wins.
            if (distance < best_distance || (distance == best_distance && k > c)) {
                best = level;
                best_distance = distance;
            }
        }
        return best;
    }

    void store(int32_t level, uint64_t generation, LevelPtr built) {
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_) {
                return;
            }
            pending_.erase(level);
            built_[level] = built;
            retained_.clear();
        }
        if (hooks_.stored && built) {
            hooks_.stored(*built);
        }
        if (hooks_.repaint) {
            hooks_.repaint();
        }
    }

    const Hooks hooks_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Builder> builder_;
    uint64_t generation_ = 0;
    std::map<int32_t, LevelPtr> built_;
    std::map<int32_t, LevelPtr> retained_;
    std::set<int32_t> pending_;
};

}  // namespace velloran_ui_canvas::levels
