#pragma once
// Modifier layers over a part: a transform (move, scale, rotate about a
// pivot) or a flip (mirror across an axis through a pivot). A layer is itself
// a part, so layers stack; each keeps its transformed paths until the part
// beneath it changes or its own parameters do.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/part/part_transform.hpp"

namespace rid_uri::part {

// The core every layer holds: the wrapped part, its label, its enabled flag,
// the invalidation hook of the layer above, and the cached paths.
class PartModifier {
  public:
    // Registers an invalidation callback on the base that reaches the new
    // core only while the core exists.
    static std::shared_ptr<PartModifier> create(SharedPart base, std::string label);

    PartModifier(const PartModifier&) = delete;
    PartModifier& operator=(const PartModifier&) = delete;

    const SharedPart& base() const { return base_; }
    std::string label() const;
    bool enabled() const { return enabled_.load(); }
    // Stores the flag and invalidates, so that the switch takes effect.
    void set_enabled(bool enabled);

    void set_dependent(PartDependent dependent);
    // Drops the cache, then tells the layer above, with no lock held.
    void invalidate();

    // The base's paths through `build` (or unchanged while disabled), from
    // the cache while it is valid for the base's current path names.
    PathMap cached_paths(const std::function<PathMap(const PathMap&)>& build) const;
    // The same paths, shared with the cache rather than copied.
    std::shared_ptr<const PathMap> cached_map(
        const std::function<PathMap(const PathMap&)>& build) const;
    // One path of those paths, or none. While the cache holds the path under
    // the name the base's path has now, it answers without reading the rest
    // of the base's paths: a layer builds each path from the base's path of
    // the same id alone.
    path::PathPtr cached_path(const lib_base::Uuid& path_id,
                              const std::function<PathMap(const PathMap&)>& build) const;

  private:
    PartModifier(SharedPart base, std::string label);

    // The base's path names the paths were built from, by id in the map's
    // order.
    using NameList = std::vector<std::pair<lib_base::Uuid, std::optional<std::string>>>;
    struct Cache {
        NameList names;
        std::shared_ptr<const PathMap> paths;
    };

    const SharedPart base_;
    mutable std::mutex label_mutex_;
    std::string label_;
    mutable std::mutex dependent_mutex_;
    PartDependent dependent_;
    mutable std::mutex cache_mutex_;
    mutable std::optional<Cache> cache_;
    // Moves on every invalidation. A rebuild stores its result only when the
    // counter has not moved since before it read its input, so geometry of a
    // superseded state never enters the cache.
    uint64_t change_count_ = 0;
    std::atomic<bool> enabled_{true};
};

// The callback a layer installs on the part it wraps: invalidates the core
// while it still exists, does nothing after.
PartDependent make_invalidation_callback(const std::weak_ptr<PartModifier>& core);

// What both layers pass through to the part they wrap: identity, name and
// path groups; the paths are the layer's own.
class ModifierPart : public Part {
  public:
    const std::shared_ptr<PartModifier>& core() const { return core_; }
    const SharedPart& base() const { return core_->base(); }
    std::string label() const { return core_->label(); }
    bool enabled() const { return core_->enabled(); }

    lib_base::Uuid id() const override { return base()->id(); }
    std::string name() const override { return base()->name(); }
    std::vector<std::shared_ptr<PathGroup>> path_groups() const override {
        return base()->path_groups();
    }
    void add_path_group(std::shared_ptr<PathGroup> group) override {
        base()->add_path_group(std::move(group));
    }
    void remove_path_group(const lib_base::Uuid& group_id) override {
        base()->remove_path_group(group_id);
    }
    const BasePart* as_base() const override { return nullptr; }
    void set_dependent(PartDependent dependent) override {
        core_->set_dependent(std::move(dependent));
    }
    PathMap paths() const override;
    path::PathPtr path(const lib_base::Uuid& path_id) const override;

  protected:
    explicit ModifierPart(std::shared_ptr<PartModifier> core) : core_(std::move(core)) {}
    // The layer's paths built from the paths beneath it.
    virtual PathMap build_paths(const PathMap& input) const = 0;

  private:
    std::shared_ptr<PartModifier> core_;
};

class TransformPart final : public ModifierPart {
  public:
    // Fails with InvalidArgument "Scale must be positive" for a scale of 0 or
    // less (NaN too), installing nothing on the base.
    [[nodiscard]] static CamResult<std::shared_ptr<TransformPart>> create(
        SharedPart base, std::string label, Pivot pivot, double translate_x, double translate_y,
        double scale, double rotation);

    TransformParams params() const;
    // Refuses a scale of 0 or less; invalidates after storing.
    [[nodiscard]] CamResult<void> set_params(const TransformParams& params);
    void set_translate_z(double translate_z);

    // "TransformPart[label=..., base=...]".
    std::string fmt() const override;
    std::optional<ModifierView> as_modifier() const override { return ModifierView{this, nullptr}; }

  protected:
    PathMap build_paths(const PathMap& input) const override;

  private:
    TransformPart(std::shared_ptr<PartModifier> core, TransformParams params);

    mutable std::mutex params_mutex_;
    TransformParams params_;
};

class FlipPart final : public ModifierPart {
  public:
    static std::shared_ptr<FlipPart> create(SharedPart base, std::string label, Pivot pivot,
                                            FlipAxis axis);

    FlipParams params() const;
    // Invalidates after storing.
    void set_params(const FlipParams& params);

    // "FlipPart[label=..., base=...]".
    std::string fmt() const override;
    std::optional<ModifierView> as_modifier() const override { return ModifierView{nullptr, this}; }

  protected:
    PathMap build_paths(const PathMap& input) const override;

  private:
    FlipPart(std::shared_ptr<PartModifier> core, FlipParams params);

    mutable std::mutex params_mutex_;
    FlipParams params_;
};

}  // namespace rid_uri::part
