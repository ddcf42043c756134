#pragma once
// The rows of a project's parts in its project file: each part with its
// transform and flip stack (part, part_modifier), its paths with their
// segments, attributes and dogbone stacks (path, path_segment,
// path_attribute, path_modifier, path_modifier_corner) and its path-group
// tree (path_group, path_group_member). Every part, path and path group is
// one keyed row group, skipped when unchanged since the file was last loaded
// or saved.
//
// The writers emit their statements through the runner they are given, the
// same texts and values in the same order for the same data, and never read
// the file. Model values are read one object at a time under its own lock
// (lists are snapshots), and no lock is held while a statement runs. The
// first failure stops the writer; statements already run stay run (the save
// owns the transaction).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/part/part_transform.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {

// What a transform layer stores besides its pivot.
struct StoredTransform {
    double translate_x = 0.0;
    double translate_y = 0.0;
    double scale = 1.0;
    double rotation = 0.0;  // degrees, counter-clockwise
    double translate_z = 0.0;
};

// One modifier layer of a part as its part_modifier row holds it.
struct PartModifierRecord {
    enum class Kind : uint8_t { Transform, Flip };
    Kind kind = Kind::Transform;
    std::string label;
    bool enabled = true;
    std::optional<StoredTransform> transform;  // transform layers only
    part::Pivot pivot;
    std::optional<part::FlipAxis> flip_axis;  // flip layers only
};

// The layers of a part from the outermost inward, down to its base part; a
// part without layers gives none.
std::vector<PartModifierRecord> part_modifier_records(const part::Part& part);

// "INSERT OR REPLACE INTO part", then one part_modifier row per record,
// the innermost (last) record first with sort_order 0.
[[nodiscard]] CamResult<void> write_part_rows(persistence::StatementRunner& runner,
                                              const persistence::UuidMap& map,
                                              const part::Part& part,
                                              std::span<const PartModifierRecord> records,
                                              int64_t sort_order);

// The path row of the path's base (under its dogbone layers), its segments,
// its attributes in key order, and its dogbone layers innermost first with
// their corner markers. The reliefs are not stored.
[[nodiscard]] CamResult<void> write_path_rows(persistence::StatementRunner& runner,
                                              const persistence::UuidMap& map,
                                              const part::Part& part, const path::Path& path,
                                              int64_t sort_order);

// The path_group row and its member rows, numbered from 0.
[[nodiscard]] CamResult<void> write_path_group_rows(persistence::StatementRunner& runner,
                                                    const persistence::UuidMap& map,
                                                    const lib_base::Uuid& part_id,
                                                    const std::optional<lib_base::Uuid>& parent,
                                                    const part::PathGroup& group,
                                                    int64_t sort_order);

// Each group of the list, at its position, as one keyed row group (a group
// the file holds loses its member rows before it is written again), then
// its children depth first with the group as their parent.
[[nodiscard]] CamResult<void> write_path_group_tree(
    persistence::SaveContext& context, const persistence::UuidMap& map,
    const lib_base::Uuid& part_id, std::span<const std::shared_ptr<part::PathGroup>> groups,
    const std::optional<lib_base::Uuid>& parent);

// Where a part's layers end: the part that owns its paths and groups.
const part::Part& base_part_of(const part::Part& part);

// Every part of the project in its order: the part's row group, its paths'
// row groups in ascending id order, then its path-group tree.
[[nodiscard]] CamResult<void> save_parts(persistence::SaveContext& context,
                                         const persistence::UuidMap& map, const Project& project);

}  // namespace rid_uri::project
