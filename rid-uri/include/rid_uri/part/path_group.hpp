#pragma once
// A named group of a part's paths, holding path ids and nested groups.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"

namespace rid_uri::part {

class PathGroup {
  public:
    PathGroup(lib_base::Uuid id, std::string name);

    PathGroup(const PathGroup&) = delete;
    PathGroup& operator=(const PathGroup&) = delete;

    lib_base::Uuid id() const { return id_; }
    std::string name() const;
    void set_name(std::string name);
    // Member path ids in insertion order.
    std::vector<lib_base::Uuid> members() const;
    std::vector<std::shared_ptr<PathGroup>> children() const;

    bool has_member(const lib_base::Uuid& path_id) const;
    // Appends the id unless it is already a member.
    void add_member(const lib_base::Uuid& path_id);
    // Removes every occurrence of the id; the other members keep their order.
    void remove_member(const lib_base::Uuid& path_id);
    // Appends the child unless a child with its id is already there.
    void add_child(std::shared_ptr<PathGroup> child);

  private:
    const lib_base::Uuid id_;
    mutable std::mutex mutex_;
    std::string name_;
    std::vector<lib_base::Uuid> members_;
    std::vector<std::shared_ptr<PathGroup>> children_;
};

}  // namespace rid_uri::part
