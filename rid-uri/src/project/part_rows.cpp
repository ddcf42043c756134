/*
 * Writes a project's parts, with their modifier layers, paths and path groups, as database rows. A
 * part may be a stack of transform and flip layers around a base part: the layers are saved as
 * settings, while paths and groups are taken from the base, so geometry is stored unmodified.
 * Dogbone layers on a path are treated the same way. save_parts drives the work and writes a part
 * before its paths and the paths before the groups that list them. Row ids come from the id map,
 * and the first failed lookup or statement ends the save.
 */
#include "rid_uri/project/part_rows.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace rid_uri::project {
namespace {

using persistence::kSqlNull;
using persistence::RowKey;
using persistence::RowKind;
using persistence::sql_value;
using persistence::SqlValue;
using persistence::StatementRunner;
using persistence::UuidMap;

// The stored words of a layer's type and of a custom pivot, as the loader
// reads them.
constexpr std::string_view kTransformType = "transform";
constexpr std::string_view kFlipType = "flip";
constexpr std::string_view kCustomPivot = "CUSTOM";

constexpr std::string_view kPartInsert =
    "INSERT OR REPLACE INTO part (id, name, sort_order) VALUES (?1, ?2, ?3)";
// Values are bound by position, and translate_z is the last column here, not next to the other
// translations. The array in write_modifier_row must keep this same order.
constexpr std::string_view kPartModifierInsert =
    "INSERT OR REPLACE INTO part_modifier (part_id, sort_order, type, name, enabled, translate_x, "
    "translate_y, scale, rotation, pivot_kind, pivot_x, pivot_y, flip_axis, translate_z) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
constexpr std::string_view kPathInsert =
    "INSERT OR REPLACE INTO path (id, part_id, name, closed, sort_order) VALUES (?1, ?2, ?3, ?4, "
    "?5)";
constexpr std::string_view kSegmentInsert =
    "INSERT OR REPLACE INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, "
    "end_y, center_x, center_y) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kAttributeInsert =
    "INSERT OR REPLACE INTO path_attribute (path_id, key, value, sort_order) VALUES (?1, ?2, ?3, "
    "?4)";
constexpr std::string_view kPathModifierInsert =
    "INSERT OR REPLACE INTO path_modifier (path_id, sort_order, style, diameter, cut_side, "
    "fillet_ratio) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A corner belongs to a modifier through path_id and modifier_order together, where modifier_order
// repeats the sort_order of the path_modifier row.
constexpr std::string_view kCornerInsert =
    "INSERT OR REPLACE INTO path_modifier_corner (path_id, modifier_order, sort_order, x, y, z) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kGroupInsert =
    "INSERT OR REPLACE INTO path_group (id, part_id, parent_id, name, sort_order) VALUES (?1, ?2, "
    "?3, ?4, ?5)";
constexpr std::string_view kMemberInsert =
    "INSERT OR REPLACE INTO path_group_member (group_id, path_id, sort_order) VALUES (?1, ?2, ?3)";

// Lets callers pass a fixed-size array, whose length N must match the number of placeholders in
// the statement. The result is marked nodiscard so that a failed insert is not dropped unnoticed.
template <size_t N>
[[nodiscard]] CamResult<void> run(StatementRunner& runner, std::string_view sql,
                                  const std::array<SqlValue, N>& values) {
    return runner.run(sql, values);
}

// Segment types: a clockwise arc turns with a negative sweep.
std::string_view segment_type(const path::PathSegment& segment) {
    // The sweep is only meaningful for an arc, so lines are sorted out first. A sweep of -1.57
    // gives arc_cw, and 1.57 or exactly 0 gives arc_ccw.
    if (!segment.is_arc()) {
        return "line";
    }
    return segment.sweep < 0.0 ? "arc_cw" : "arc_ccw";
}

// Copies a transform layer's settings into a plain record. The fields are filled by position, so
// their order must follow the struct, with translate_z last. The flip axis stays empty and becomes
// NULL in the row.
PartModifierRecord transform_record(const part::TransformPart& layer) {
    const part::TransformParams params = layer.params();
    return PartModifierRecord{
        PartModifierRecord::Kind::Transform,
        layer.label(),
        layer.enabled(),
        StoredTransform{params.translate_x, params.translate_y, params.scale, params.rotation,
                        params.translate_z},
        params.pivot,
        std::nullopt,
    };
}

// Fills the same record for a flip layer. The transform stays empty, which later turns all five
// transform columns into NULL.
PartModifierRecord flip_record(const part::FlipPart& layer) {
    const part::FlipParams params = layer.params();
    return PartModifierRecord{
        PartModifierRecord::Kind::Flip,
        layer.label(),
        layer.enabled(),
        std::nullopt,
        params.pivot,
        params.axis,
    };
}

// The part a transform or flip layer wraps; null for any other view.
const part::Part* wrapped_part(const part::ModifierView& layer) {
    // Returns a borrowed pointer that does not own the inner part. Both loops over the layers
    // treat null as the end of the stack.
    if (layer.transform != nullptr) {
        return layer.transform->base().get();
    }
    if (layer.flip != nullptr) {
        return layer.flip->base().get();
    }
    return nullptr;
}

// Writes a transform or a flip into the one table they share. Columns that do not apply to the
// record's kind are bound as NULL, and the type word tells the two apart.
CamResult<void> write_modifier_row(StatementRunner& runner, int64_t part_row, int64_t order,
                                   const PartModifierRecord& record) {
    const std::optional<StoredTransform>& t = record.transform;
    // Picks one field through a member pointer, so the test for a missing transform is written
    // once for the five columns.
    const auto transform_value = [&t](double StoredTransform::*field) {
        return t ? sql_value((*t).*field) : kSqlNull;
    };
    // A custom pivot stores the word CUSTOM with its coordinates. Any other pivot stores the name
    // of its anchor with NULL coordinates, and must have an anchor set, since it is dereferenced
    // without a test.
    const bool custom = record.pivot.is_custom();
    const std::array<SqlValue, 14> values = {
        sql_value(part_row),
        sql_value(order),
        sql_value(record.kind == PartModifierRecord::Kind::Transform ? kTransformType : kFlipType),
        sql_value(record.label),
        sql_value(record.enabled),
        transform_value(&StoredTransform::translate_x),
        transform_value(&StoredTransform::translate_y),
        transform_value(&StoredTransform::scale),
        transform_value(&StoredTransform::rotation),
        sql_value(custom ? kCustomPivot : part::wire_name(*record.pivot.anchor)),
        custom ? sql_value(record.pivot.x) : kSqlNull,
        custom ? sql_value(record.pivot.y) : kSqlNull,
        record.flip_axis ? sql_value(part::wire_name(*record.flip_axis)) : kSqlNull,
        transform_value(&StoredTransform::translate_z),
    };
    return run(runner, kPartModifierInsert, values);
}

// Writes one row per segment, numbered from 0 in list order. The order matters because it is what
// lets the outline be put together again.
CamResult<void> write_segment_rows(StatementRunner& runner, int64_t path_row,
                                   const path::SegmentList& segments) {
    for (size_t i = 0; i < segments.size(); ++i) {
        const path::PathSegment& s = segments[i];
        // Lines bind NULL for the center. The sweep has no column: just its sign survives, in the
        // type word.
        const bool arc = s.is_arc();
        const std::array<SqlValue, 9> values = {
            sql_value(path_row),
            sql_value(static_cast<int64_t>(i)),
            sql_value(segment_type(s)),
            sql_value(s.start.x),
            sql_value(s.start.y),
            sql_value(s.end.x),
            sql_value(s.end.y),
            arc ? sql_value(s.center.x) : kSqlNull,
            arc ? sql_value(s.center.y) : kSqlNull,
        };
        if (auto ran = run(runner, kSegmentInsert, values); !ran) {
            return ran;
        }
    }
    return {};
}

// Writes one row per key. The sort order follows the iteration order of the map, starting at 0 for
// each path.
CamResult<void> write_attribute_rows(StatementRunner& runner, int64_t path_row,
                                     const path::AttributeMap& attributes) {
    int64_t order = 0;
    for (const auto& [key, value] : attributes) {
        const std::array<SqlValue, 4> values = {sql_value(path_row), sql_value(key),
                                                sql_value(value), sql_value(order++)};
        if (auto ran = run(runner, kAttributeInsert, values); !ran) {
            return ran;
        }
    }
    return {};
}

// Writes each dogbone layer as a modifier row followed by its corner rows. The layers must arrive
// innermost first, because the index becomes the stored order.
CamResult<void> write_dogbone_rows(StatementRunner& runner, int64_t path_row,
                                   std::span<const path::DogboneSettings> layers) {
    for (size_t m = 0; m < layers.size(); ++m) {
        const path::DogboneSettings& layer = layers[m];
        const auto order = static_cast<int64_t>(m);
        const std::array<SqlValue, 6> modifier = {
            sql_value(path_row),
            sql_value(order),
            sql_value(path::wire_name(layer.style)),
            sql_value(layer.diameter),
            sql_value(path::wire_name(layer.cut_side)),
            sql_value(layer.fillet_ratio),
        };
        if (auto ran = run(runner, kPathModifierInsert, modifier); !ran) {
            return ran;
        }
        // Corners are numbered from 0 within their layer, so the second corner of the first layer
        // has modifier_order 0 and sort_order 1.
        for (size_t c = 0; c < layer.corners.size(); ++c) {
            const Point3D& corner = layer.corners[c];
            const std::array<SqlValue, 6> values = {
                sql_value(path_row), sql_value(order),    sql_value(static_cast<int64_t>(c)),
                sql_value(corner.x), sql_value(corner.y), sql_value(corner.z),
            };
            if (auto ran = run(runner, kCornerInsert, values); !ran) {
                return ran;
            }
        }
    }
    return {};
}

}  // namespace

// Follows the layers inwards and returns the part at the bottom. A part without layers returns
// itself, and a layer with no known inner part ends the walk and is returned as it is. The result
// is a reference into the given stack, so that stack must stay alive while it is used.
const part::Part& base_part_of(const part::Part& part) {
    const part::Part* at = &part;
    while (const auto layer = at->as_modifier()) {
        const part::Part* inner = wrapped_part(*layer);
        if (inner == nullptr) {
            break;
        }
        at = inner;
    }
    return *at;
}

// Lists the settings of the layers from the outermost to the innermost; write_part_rows relies on
// that order. For a flip around a transform around a base part the result is flip, transform. A
// part without layers gives an empty list.
std::vector<PartModifierRecord> part_modifier_records(const part::Part& part) {
    std::vector<PartModifierRecord> records;
    for (const part::Part* at = &part; const auto layer = at->as_modifier();) {
        if (layer->transform != nullptr) {
            records.push_back(transform_record(*layer->transform));
        } else if (layer->flip != nullptr) {
            records.push_back(flip_record(*layer->flip));
        }
        // A view that is neither a transform nor a flip adds no record and also yields null here,
        // which ends the walk.
        at = wrapped_part(*layer);
        if (at == nullptr) {
            break;
        }
    }
    return records;
}

// Writes the part row and then one row per layer record. The id and name are those of the
// outermost part. The records must come from part_modifier_records for the same part, as nothing
// here checks that they belong together.
CamResult<void> write_part_rows(StatementRunner& runner, const UuidMap& map, const part::Part& part,
                                std::span<const PartModifierRecord> records, int64_t sort_order) {
    const lib_base::Uuid id = part.id();
    auto part_row = map.int_id_of(id);
    if (!part_row) {
        return std::unexpected(std::move(part_row.error()));
    }
    const std::array<SqlValue, 3> row = {sql_value(*part_row), sql_value(part.name()),
                                         sql_value(sort_order)};
    if (auto ran = run(runner, kPartInsert, row); !ran) {
        return ran;
    }
    int64_t order = 0;
    // The records are walked backwards so that order 0 is the layer nearest the base. The list
    // flip, transform is stored as transform 0, flip 1.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (auto ran = write_modifier_row(runner, *part_row, order++, *it); !ran) {
            return ran;
        }
    }
    return {};
}

// Writes a path with its segments, attributes and dogbone layers. The part is needed only for its
// id, which links the path to the part row, so the caller can pass the outermost part while the
// path comes from the base.
CamResult<void> write_path_rows(StatementRunner& runner, const UuidMap& map, const part::Part& part,
                                const path::Path& path, int64_t sort_order) {
    auto part_row = map.int_id_of(part.id());
    if (!part_row) {
        return std::unexpected(std::move(part_row.error()));
    }
    // Dogbone layers from the outermost in, then turned innermost first.
    std::vector<path::DogboneSettings> layers;
    const path::Path* base = &path;
    while (const path::DogbonePath* dogbone = base->as_dogbone()) {
        layers.push_back(dogbone->settings());
        base = dogbone->base().get();
    }
    // With a 3 mm layer on the path and a 6 mm layer around it, the loop collects 6, 3 and the
    // reversal gives 3, 6.
    std::reverse(layers.begin(), layers.end());

    // From here on everything but the layers is read from the innermost path, so the stored
    // outline is the one before dogbones were applied. The layers go in as settings, and the
    // outline must not include their effect as well.
    auto path_row = map.int_id_of(base->id());
    if (!path_row) {
        return std::unexpected(std::move(path_row.error()));
    }
    const std::array<SqlValue, 5> row = {sql_value(*path_row), sql_value(*part_row),
                                         sql_value(base->name()), sql_value(base->closed()),
                                         sql_value(sort_order)};
    if (auto ran = run(runner, kPathInsert, row); !ran) {
        return ran;
    }
    if (auto ran = write_segment_rows(runner, *path_row, *base->segments()); !ran) {
        return ran;
    }
    if (auto ran = write_attribute_rows(runner, *path_row, *base->attributes()); !ran) {
        return ran;
    }
    return write_dogbone_rows(runner, *path_row, layers);
}

// Writes one group's row and its member list, but not its child groups. The three ids are resolved
// before the first insert, so a failed lookup among them writes nothing. Members are resolved one
// by one as their rows are written.
CamResult<void> write_path_group_rows(StatementRunner& runner, const UuidMap& map,
                                      const lib_base::Uuid& part_id,
                                      const std::optional<lib_base::Uuid>& parent,
                                      const part::PathGroup& group, int64_t sort_order) {
    auto group_row = map.int_id_of(group.id());
    if (!group_row) {
        return std::unexpected(std::move(group_row.error()));
    }
    auto part_row = map.int_id_of(part_id);
    if (!part_row) {
        return std::unexpected(std::move(part_row.error()));
    }
    // The parent is optional, and its looked-up id is passed on as an optional too, so the column
    // is always bound, unlike parent_id in an operation row.
    auto parent_row = map.int_id_of(parent);
    if (!parent_row) {
        return std::unexpected(std::move(parent_row.error()));
    }
    const std::array<SqlValue, 5> row = {sql_value(*group_row), sql_value(*part_row),
                                         sql_value(*parent_row), sql_value(group.name()),
                                         sql_value(sort_order)};
    if (auto ran = run(runner, kGroupInsert, row); !ran) {
        return ran;
    }
    const std::vector<lib_base::Uuid> members = group.members();
    for (size_t i = 0; i < members.size(); ++i) {
        auto member_row = map.int_id_of(members[i]);
        if (!member_row) {
            return std::unexpected(std::move(member_row.error()));
        }
        const std::array<SqlValue, 3> member = {sql_value(*group_row), sql_value(*member_row),
                                                sql_value(static_cast<int64_t>(i))};
        if (auto ran = run(runner, kMemberInsert, member); !ran) {
            return ran;
        }
    }
    return {};
}

// Saves a list of sibling groups and, below each, its children, so a parent's row comes before the
// rows that name it as parent. The sort order is the index among siblings and restarts at 0 on
// every level. An empty list writes nothing, which ends the recursion.
CamResult<void> write_path_group_tree(persistence::SaveContext& context, const UuidMap& map,
                                      const lib_base::Uuid& part_id,
                                      std::span<const std::shared_ptr<part::PathGroup>> groups,
                                      const std::optional<lib_base::Uuid>& parent) {
    for (size_t i = 0; i < groups.size(); ++i) {
        const part::PathGroup& group = *groups[i];
        auto group_row = map.int_id_of(group.id());
        if (!group_row) {
            return std::unexpected(std::move(group_row.error()));
        }
        const auto order = static_cast<int64_t>(i);
        const RowKey key{*group_row, RowKind::PathGroup};
        // Each group is written under its own key, and the callback refers to local variables, so
        // it must run before this call returns.
        auto written = persistence::write_keyed_row_group(context, key, [&](StatementRunner& r) {
            return write_path_group_rows(r, map, part_id, parent, group, order);
        });
        if (!written) {
            return written;
        }
        const std::vector<std::shared_ptr<part::PathGroup>> children = group.children();
        // The part id stays the same all the way down, while the parent becomes the group just
        // written.
        if (auto nested = write_path_group_tree(context, map, part_id, children, group.id());
            !nested) {
            return nested;
        }
    }
    return {};
}

// Saves the parts in project order, with the index as sort order. For each part the layer rows
// come from the whole stack and the geometry from its base, but both are filed under the id of the
// outermost part, the one the project lists.
CamResult<void> save_parts(persistence::SaveContext& context, const UuidMap& map,
                           const Project& project) {
    const std::vector<part::SharedPart> parts = project.parts();
    for (size_t i = 0; i < parts.size(); ++i) {
        const part::Part& part = *parts[i];
        // The records are gathered before the keyed write and outlive it, as the callback holds
        // them by reference.
        const std::vector<PartModifierRecord> records = part_modifier_records(part);
        const lib_base::Uuid part_id = part.id();
        auto part_row = map.int_id_of(part_id);
        if (!part_row) {
            return std::unexpected(std::move(part_row.error()));
        }
        const auto part_order = static_cast<int64_t>(i);
        auto written = persistence::write_keyed_row_group(
            context, RowKey{*part_row, RowKind::Part},
            [&](StatementRunner& r) { return write_part_rows(r, map, part, records, part_order); });
        if (!written) {
            return written;
        }

        // The base part's own paths and groups, not a layer's copies.
        const part::Part& base = base_part_of(part);
        const part::PathMap paths = base.paths();
        int64_t path_order = 0;
        // Paths are numbered in the map's iteration order, from 0 for each part. The number is
        // copied into a constant before the call, so the callback sees this path's own position
        // and not the advanced counter.
        for (const auto& [path_id, path] : paths) {
            auto path_row = map.int_id_of(path_id);
            if (!path_row) {
                return std::unexpected(std::move(path_row.error()));
            }
            const int64_t order = path_order++;
            auto path_written = persistence::write_keyed_row_group(
                context, RowKey{*path_row, RowKind::Path},
                [&](StatementRunner& r) { return write_path_rows(r, map, part, *path, order); });
            if (!path_written) {
                return path_written;
            }
        }
        const std::vector<std::shared_ptr<part::PathGroup>> groups = base.path_groups();
        // The groups come after all paths of the part, since their member rows refer to paths by
        // row id. The top-level groups have no parent.
        if (auto grouped = write_path_group_tree(context, map, part_id, groups, std::nullopt);
            !grouped) {
            return grouped;
        }
    }
    return {};
}

}  // namespace rid_uri::project
