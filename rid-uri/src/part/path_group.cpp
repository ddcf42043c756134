#include "rid_uri/part/path_group.hpp"

#include <algorithm>
#include <utility>

namespace rid_uri::part {

PathGroup::PathGroup(lib_base::Uuid id, std::string name) : id_(id), name_(std::move(name)) {}

std::string PathGroup::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void PathGroup::set_name(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::vector<lib_base::Uuid> PathGroup::members() const {
    std::lock_guard lock(mutex_);
    return members_;
}

std::vector<std::shared_ptr<PathGroup>> PathGroup::children() const {
    std::lock_guard lock(mutex_);
    return children_;
}

void PathGroup::add_member(const lib_base::Uuid& path_id) {
    std::lock_guard lock(mutex_);
    if (std::find(members_.begin(), members_.end(), path_id) == members_.end()) {
        members_.push_back(path_id);
    }
}

bool PathGroup::has_member(const lib_base::Uuid& path_id) const {
    std::lock_guard lock(mutex_);
    return std::find(members_.begin(), members_.end(), path_id) != members_.end();
}

void PathGroup::remove_member(const lib_base::Uuid& path_id) {
    std::lock_guard lock(mutex_);
    std::erase(members_, path_id);
}

void PathGroup::add_child(std::shared_ptr<PathGroup> child) {
    if (!child) {
        return;
    }
    const lib_base::Uuid child_id = child->id();
    std::lock_guard lock(mutex_);
    const bool present = std::any_of(children_.begin(), children_.end(),
                                     [&](const auto& c) { return c->id() == child_id; });
    if (!present) {
        children_.push_back(std::move(child));
    }
}

}  // namespace rid_uri::part
