#pragma once
// Parts as the engine sees them: shared objects any thread may query. A
// modifier layer (transform, flip) is itself a part wrapping another, so a
// chain shares one id and every layer presents its paths with every modifier
// up to itself applied.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_polygon/bounding_box.hpp"
#include "rid_uri/part/part_fwd.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::part {

using lib_base::Uuid;

class PathGroup;
class BasePart;
class TransformPart;
class FlipPart;

// Path maps are ordered by id: the two big-endian 64-bit halves compared as
// signed numbers, the first half deciding.
struct PathIdLess {
    bool operator()(const lib_base::Uuid& a, const lib_base::Uuid& b) const {
        const auto ah = static_cast<int64_t>(a.high());
        const auto bh = static_cast<int64_t>(b.high());
        if (ah != bh) {
            return ah < bh;
        }
        return static_cast<int64_t>(a.low()) < static_cast<int64_t>(b.low());
    }
};

using PathMap = std::map<lib_base::Uuid, path::PathPtr, PathIdLess>;
// min_x, min_y, max_x, max_y in millimetres.
using BoundingBox = lib_polygon::BoundingBox;
using PartDependent = std::shared_ptr<std::function<void()>>;

// What `as_modifier` answers: the layer's kind and access to it.
struct ModifierView {
    const TransformPart* transform = nullptr;
    const FlipPart* flip = nullptr;
};

class Part {
  public:
    virtual ~Part() = default;

    virtual std::string fmt() const = 0;
    virtual lib_base::Uuid id() const = 0;
    virtual std::string name() const = 0;
    // A snapshot of the part's paths (a modifier's: transformed and cached).
    // The ids are fixed for the part's life: a base part only replaces a
    // path under its own id, and a layer rebuilds each path under its id.
    virtual PathMap paths() const = 0;
    virtual PathMap all_paths() const { return paths(); }
    virtual std::vector<std::shared_ptr<PathGroup>> path_groups() const = 0;
    virtual void add_path_group(std::shared_ptr<PathGroup> group) = 0;
    virtual void remove_path_group(const lib_base::Uuid& group_id) = 0;
    virtual std::optional<ModifierView> as_modifier() const = 0;
    virtual const BasePart* as_base() const = 0;
    // Stores the one callback the part calls after its geometry changed,
    // replacing the previous one.
    virtual void set_dependent(PartDependent dependent) = 0;

    // The path with that id, or none. Base parts and layers find it without
    // copying their path map; this fallback reads the snapshot.
    virtual path::PathPtr path(const lib_base::Uuid& path_id) const {
        const PathMap map = paths();
        const auto it = map.find(path_id);
        return it == map.end() ? nullptr : it->second;
    }
    // Every path, in id order.
    std::vector<path::PathPtr> path_list() const {
        std::vector<path::PathPtr> out;
        for (const auto& [id, p] : paths()) {
            out.push_back(p);
        }
        return out;
    }
    // The box of every segment, arcs counted exactly; all zeros when no path
    // has a segment.
    BoundingBox bounds() const;
    double width() const;
    double height() const;
    // The paths whose attributes hold every given pair.
    std::vector<path::PathPtr> paths_with_attribute(const path::AttributeMap& query) const;
    // The paths whose own box touches or overlaps the box.
    std::vector<path::PathPtr> paths_in_bounds(const BoundingBox& box) const;
    // The other paths lying inside a closed path.
    std::vector<path::PathPtr> paths_inside(const path::Path& container) const;
    // The other closed paths that contain the path.
    std::vector<path::PathPtr> paths_containing(const path::Path& path) const;
};

}  // namespace rid_uri::part
