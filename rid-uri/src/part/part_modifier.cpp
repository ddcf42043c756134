#include "rid_uri/part/part_modifier.hpp"

#include <algorithm>
#include <utility>

namespace rid_uri::part {
namespace {

constexpr const char* kScaleMessage = "Scale must be positive";

}  // namespace

PartModifier::PartModifier(SharedPart base, std::string label)
    : base_(std::move(base)), label_(std::move(label)) {}

std::shared_ptr<PartModifier> PartModifier::create(SharedPart base, std::string label) {
    std::shared_ptr<PartModifier> core(new PartModifier(std::move(base), std::move(label)));
    core->base_->set_dependent(make_invalidation_callback(core));
    return core;
}

PartDependent make_invalidation_callback(const std::weak_ptr<PartModifier>& core) {
    return std::make_shared<std::function<void()>>([weak = core] {
        if (const auto alive = weak.lock()) {
            alive->invalidate();
        }
    });
}

std::string PartModifier::label() const {
    std::lock_guard lock(label_mutex_);
    return label_;
}

void PartModifier::set_enabled(bool enabled) {
    enabled_.store(enabled);
    invalidate();
}

void PartModifier::set_dependent(PartDependent dependent) {
    PartDependent previous;
    std::lock_guard lock(dependent_mutex_);
    previous = std::exchange(dependent_, std::move(dependent));
}

void PartModifier::invalidate() {
    {
        std::lock_guard lock(cache_mutex_);
        cache_.reset();
        ++change_count_;
    }
    PartDependent dependent;
    {
        std::lock_guard lock(dependent_mutex_);
        dependent = dependent_;
    }
    if (dependent && *dependent) {
        (*dependent)();
    }
}

PathMap PartModifier::cached_paths(const std::function<PathMap(const PathMap&)>& build) const {
    return *cached_map(build);
}

std::shared_ptr<const PathMap> PartModifier::cached_map(
    const std::function<PathMap(const PathMap&)>& build) const {
    uint64_t seen = 0;
    {
        std::lock_guard lock(cache_mutex_);
        seen = change_count_;
    }
    PathMap input = base_->paths();
    NameList names;
    names.reserve(input.size());
    for (const auto& [id, path] : input) {
        names.emplace_back(id, path->name());
    }
    {
        std::lock_guard lock(cache_mutex_);
        if (cache_ && cache_->names == names) {
            return cache_->paths;
        }
    }
    auto output =
        std::make_shared<const PathMap>(enabled_.load() ? build(input) : std::move(input));
    std::lock_guard lock(cache_mutex_);
    if (change_count_ == seen) {
        cache_ = Cache{std::move(names), output};
    }
    return output;
}

path::PathPtr PartModifier::cached_path(const lib_base::Uuid& path_id,
                                        const std::function<PathMap(const PathMap&)>& build) const {
    // The base is read before the cache, as a whole rebuild reads it: an
    // invalidation after the read finds the cache gone.
    const path::PathPtr beneath = base_->path(path_id);
    if (!beneath) {
        return nullptr;
    }
    const std::optional<std::string> name = beneath->name();
    {
        std::lock_guard lock(cache_mutex_);
        if (cache_) {
            const NameList& names = cache_->names;
            const auto at = std::lower_bound(names.begin(), names.end(), path_id,
                                             [](const auto& entry, const lib_base::Uuid& id) {
                                                 return PathIdLess{}(entry.first, id);
                                             });
            if (at != names.end() && at->first == path_id && at->second == name) {
                const auto it = cache_->paths->find(path_id);
                return it == cache_->paths->end() ? nullptr : it->second;
            }
        }
    }
    const std::shared_ptr<const PathMap> map = cached_map(build);
    const auto it = map->find(path_id);
    return it == map->end() ? nullptr : it->second;
}

PathMap ModifierPart::paths() const {
    return *core_->cached_map([this](const PathMap& input) { return build_paths(input); });
}

path::PathPtr ModifierPart::path(const lib_base::Uuid& path_id) const {
    return core_->cached_path(path_id, [this](const PathMap& input) { return build_paths(input); });
}

TransformPart::TransformPart(std::shared_ptr<PartModifier> core, TransformParams params)
    : ModifierPart(std::move(core)), params_(params) {}

CamResult<std::shared_ptr<TransformPart>> TransformPart::create(SharedPart base, std::string label,
                                                                Pivot pivot, double translate_x,
                                                                double translate_y, double scale,
                                                                double rotation) {
    if (!(scale > 0.0)) {
        return std::unexpected(CamError::invalid_argument(kScaleMessage));
    }
    TransformParams params;
    params.pivot = pivot;
    params.translate_x = translate_x;
    params.translate_y = translate_y;
    params.translate_z = 0.0;
    params.scale = scale;
    params.rotation = rotation;
    auto core = PartModifier::create(std::move(base), std::move(label));
    return std::shared_ptr<TransformPart>(new TransformPart(std::move(core), params));
}

TransformParams TransformPart::params() const {
    std::lock_guard lock(params_mutex_);
    return params_;
}

CamResult<void> TransformPart::set_params(const TransformParams& params) {
    if (!(params.scale > 0.0)) {
        return std::unexpected(CamError::invalid_argument(kScaleMessage));
    }
    {
        std::lock_guard lock(params_mutex_);
        params_ = params;
    }
    core()->invalidate();
    return {};
}

void TransformPart::set_translate_z(double translate_z) {
    {
        std::lock_guard lock(params_mutex_);
        params_.translate_z = translate_z;
    }
    core()->invalidate();
}

std::string TransformPart::fmt() const {
    return "TransformPart[label=" + label() + ", base=" + base()->fmt() + "]";
}

PathMap TransformPart::build_paths(const PathMap& input) const {
    return transform_paths(input, params());
}

FlipPart::FlipPart(std::shared_ptr<PartModifier> core, FlipParams params)
    : ModifierPart(std::move(core)), params_(params) {}

std::shared_ptr<FlipPart> FlipPart::create(SharedPart base, std::string label, Pivot pivot,
                                           FlipAxis axis) {
    auto core = PartModifier::create(std::move(base), std::move(label));
    return std::shared_ptr<FlipPart>(new FlipPart(std::move(core), FlipParams{pivot, axis}));
}

FlipParams FlipPart::params() const {
    std::lock_guard lock(params_mutex_);
    return params_;
}

void FlipPart::set_params(const FlipParams& params) {
    {
        std::lock_guard lock(params_mutex_);
        params_ = params;
    }
    core()->invalidate();
}

std::string FlipPart::fmt() const {
    return "FlipPart[label=" + label() + ", base=" + base()->fmt() + "]";
}

PathMap FlipPart::build_paths(const PathMap& input) const {
    return flip_paths(input, params());
}

}  // namespace rid_uri::part
