#pragma once
// The plain part: it owns its paths and path groups, and tells the modifier
// layer built on it when one of its paths is replaced.

#include <mutex>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"

namespace rid_uri::part {

class BasePart final : public Part {
  public:
    BasePart(lib_base::Uuid id, std::string name, PathMap paths = {});

    // A new part under a fresh random id: the paths cleaned by
    // simplify_paths (whose failure is returned), no groups, no dependent.
    [[nodiscard]] static CamResult<std::shared_ptr<BasePart>> from_paths(std::string name,
                                                                         const PathMap& paths);

    BasePart(const BasePart&) = delete;
    BasePart& operator=(const BasePart&) = delete;

    // "BasePart[id=..., name=..., paths=N]".
    std::string fmt() const override;
    lib_base::Uuid id() const override { return id_; }
    std::string name() const override { return name_; }
    PathMap paths() const override;
    path::PathPtr path(const lib_base::Uuid& path_id) const override;
    std::vector<std::shared_ptr<PathGroup>> path_groups() const override;
    // Appended without a check for a group of the same id.
    void add_path_group(std::shared_ptr<PathGroup> group) override;
    // Every group with that id goes; the others keep their order.
    void remove_path_group(const lib_base::Uuid& group_id) override;
    std::optional<ModifierView> as_modifier() const override { return std::nullopt; }
    const BasePart* as_base() const override { return this; }
    void set_dependent(PartDependent dependent) override;

    // Puts `replacement` in the place of the path with id `path_id`, then
    // tells the dependent layer. InvalidArgument "Replacement path must keep
    // the same id" (the part unchanged) when the replacement has another id;
    // an id the part does not hold succeeds and tells nothing.
    [[nodiscard]] CamResult<void> replace_path(const lib_base::Uuid& path_id,
                                               path::PathPtr replacement);

  private:
    const lib_base::Uuid id_;
    const std::string name_;
    mutable std::mutex paths_mutex_;
    PathMap paths_;
    mutable std::mutex groups_mutex_;
    std::vector<std::shared_ptr<PathGroup>> groups_;
    mutable std::mutex dependent_mutex_;
    PartDependent dependent_;
};

}  // namespace rid_uri::part
