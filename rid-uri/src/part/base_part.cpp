#include "rid_uri/part/base_part.hpp"

#include <algorithm>
#include <utility>

#include "rid_uri/part/path_group.hpp"
#include "rid_uri/part/simplify_paths.hpp"

namespace rid_uri::part {

BasePart::BasePart(lib_base::Uuid id, std::string name, PathMap paths)
    : id_(id), name_(std::move(name)), paths_(std::move(paths)) {}

CamResult<std::shared_ptr<BasePart>> BasePart::from_paths(std::string name, const PathMap& paths) {
    const lib_base::Uuid id = lib_base::Uuid::new_v4();
    auto cleaned = simplify_paths(paths);
    if (!cleaned) {
        return std::unexpected(cleaned.error());
    }
    return std::make_shared<BasePart>(id, std::move(name), std::move(*cleaned));
}

std::string BasePart::fmt() const {
    std::size_t count = 0;
    {
        std::lock_guard lock(paths_mutex_);
        count = paths_.size();
    }
    return "BasePart[id=" + id_.to_string() + ", name=" + name_ +
           ", paths=" + std::to_string(count) + "]";
}

PathMap BasePart::paths() const {
    std::lock_guard lock(paths_mutex_);
    return paths_;
}

path::PathPtr BasePart::path(const lib_base::Uuid& path_id) const {
    std::lock_guard lock(paths_mutex_);
    const auto it = paths_.find(path_id);
    return it == paths_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<PathGroup>> BasePart::path_groups() const {
    std::lock_guard lock(groups_mutex_);
    return groups_;
}

void BasePart::add_path_group(std::shared_ptr<PathGroup> group) {
    std::lock_guard lock(groups_mutex_);
    groups_.push_back(std::move(group));
}

void BasePart::remove_path_group(const lib_base::Uuid& group_id) {
    std::lock_guard lock(groups_mutex_);
    std::erase_if(groups_, [&](const auto& g) { return g && g->id() == group_id; });
}

void BasePart::set_dependent(PartDependent dependent) {
    PartDependent previous;
    {
        std::lock_guard lock(dependent_mutex_);
        previous = std::exchange(dependent_, std::move(dependent));
    }
    // The previous callback is released here, outside the lock.
}

CamResult<void> BasePart::replace_path(const lib_base::Uuid& path_id, path::PathPtr replacement) {
    if (!replacement || replacement->id() != path_id) {
        return std::unexpected(
            CamError::invalid_argument("Replacement path must keep the same id"));
    }
    {
        std::lock_guard lock(paths_mutex_);
        const auto it = paths_.find(path_id);
        if (it == paths_.end()) {
            return {};
        }
        it->second = std::move(replacement);
    }
    PartDependent dependent;
    {
        std::lock_guard lock(dependent_mutex_);
        dependent = dependent_;
    }
    if (dependent && *dependent) {
        (*dependent)();
    }
    return {};
}

}  // namespace rid_uri::part
