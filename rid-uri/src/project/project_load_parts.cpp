// Each part row: its cleaned paths, its path-group tree and its modifier
// stack, added to the project.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project/project_load_rows.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/part/simplify_paths.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/project/project_load_parts.hpp"

namespace rid_uri::project {
namespace {

using lib_base::Uuid;
using load_rows::for_each_row;
using load_rows::rebind;
using persistence::Database;
using persistence::RowReader;
using persistence::Statement;
using persistence::UuidMap;

// The stored words of a modifier row's type and of a custom pivot.
constexpr std::string_view kTransformType = "transform";
constexpr std::string_view kFlipType = "flip";
constexpr std::string_view kCustomPivot = "CUSTOM";

CamError unknown(std::string_view what, std::string_view text) {
    return CamError::storage("Unknown " + std::string(what) + ": " + std::string(text));
}

// One group row waiting to be attached, with the parent it names.
struct PendingGroup {
    Uuid id;
    std::optional<Uuid> parent;
};

// The groups of one part, attached to their parents (or to the part) once
// every row is read, so that any depth of nesting comes back whatever the
// order of the parents' rows.
CamResult<void> load_path_groups(Database& db, const UuidMap& map, int64_t part_row,
                                 const part::PathMap& paths, part::BasePart& base) {
    auto groups = db.prepare(
        "SELECT * FROM path_group WHERE part_id = ?1 ORDER BY parent_id, sort_order, id");
    if (!groups) {
        return std::unexpected(std::move(groups.error()));
    }
    auto members =
        db.prepare("SELECT path_id FROM path_group_member WHERE group_id = ?1 ORDER BY sort_order");
    if (!members) {
        return std::unexpected(std::move(members.error()));
    }
    if (auto bound = groups->bind_integer(1, part_row); !bound) {
        return bound;
    }
    std::unordered_map<Uuid, std::shared_ptr<part::PathGroup>> by_id;
    std::vector<PendingGroup> pending;
    auto read = for_each_row(*groups, [&](const Statement& row) -> CamResult<void> {
        auto stored = persistence::read_uuid_column(row, map, "id");
        if (!stored) {
            return std::unexpected(std::move(stored.error()));
        }
        const Uuid id = stored->value_or(Uuid::new_v4());
        auto name = row.text("name");
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        auto group = std::make_shared<part::PathGroup>(id, name->value_or(""));
        if (*stored) {
            // A fresh id has no stored integer to find member rows by.
            auto group_row = map.int_id_of(id);
            if (!group_row) {
                return std::unexpected(std::move(group_row.error()));
            }
            if (auto bound = rebind(*members, *group_row); !bound) {
                return bound;
            }
            auto added = for_each_row(*members, [&](const Statement& member) -> CamResult<void> {
                auto path_id = persistence::read_uuid_column(member, map, "path_id");
                if (!path_id) {
                    return std::unexpected(std::move(path_id.error()));
                }
                // Only paths of this part are members.
                if (*path_id && paths.contains(**path_id)) {
                    group->add_member(**path_id);
                }
                return {};
            });
            if (!added) {
                return added;
            }
        }
        by_id.insert_or_assign(id, std::move(group));
        auto parent = persistence::read_uuid_column(row, map, "parent_id");
        if (!parent) {
            return std::unexpected(std::move(parent.error()));
        }
        pending.push_back(PendingGroup{id, *parent});
        return {};
    });
    if (!read) {
        return read;
    }

    // The parent each group was attached to, to refuse a parent inside the
    // group itself: a file whose parent links run in a circle would leave
    // those groups holding one another and reachable from nothing.
    std::unordered_map<Uuid, Uuid> attached_to;
    const auto inside = [&](const Uuid& candidate, const Uuid& group) {
        for (std::optional<Uuid> at = candidate; at;) {
            if (*at == group) {
                return true;
            }
            const auto up = attached_to.find(*at);
            at = up == attached_to.end() ? std::nullopt : std::optional<Uuid>(up->second);
        }
        return false;
    };
    for (const PendingGroup& entry : pending) {
        const std::shared_ptr<part::PathGroup>& group = by_id.at(entry.id);
        const auto parent = entry.parent ? by_id.find(*entry.parent) : by_id.end();
        if (parent != by_id.end() && !inside(*entry.parent, entry.id)) {
            parent->second->add_child(group);
            attached_to.insert_or_assign(entry.id, *entry.parent);
        } else {
            base.add_path_group(group);
        }
    }
    return {};
}

CamResult<part::Pivot> read_pivot(const RowReader& row) {
    auto kind = row.text("pivot_kind");
    if (!kind) {
        return std::unexpected(std::move(kind.error()));
    }
    if (!*kind) {
        return part::Pivot::anchored(part::PivotAnchor::Center);
    }
    if (const auto anchor = part::parse_pivot_anchor(**kind)) {
        return part::Pivot::anchored(*anchor);
    }
    if (**kind != kCustomPivot) {
        return std::unexpected(unknown("pivot anchor", **kind));
    }
    auto x = persistence::read_opt_f64_column(row, "pivot_x");
    if (!x) {
        return std::unexpected(std::move(x.error()));
    }
    auto y = persistence::read_opt_f64_column(row, "pivot_y");
    if (!y) {
        return std::unexpected(std::move(y.error()));
    }
    return part::Pivot::custom(*x, *y);
}

CamResult<std::shared_ptr<part::TransformPart>> read_transform(const RowReader& row,
                                                               part::SharedPart current,
                                                               std::string label,
                                                               const part::Pivot& pivot) {
    double values[4] = {};
    const std::string_view columns[4] = {"translate_x", "translate_y", "scale", "rotation"};
    for (size_t i = 0; i < 4; ++i) {
        auto value = persistence::read_opt_f64_column(row, columns[i]);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        values[i] = *value;
    }
    auto layer = part::TransformPart::create(std::move(current), std::move(label), pivot, values[0],
                                             values[1], values[2], values[3]);
    if (!layer) {
        return std::unexpected(std::move(layer.error()));
    }
    auto z = persistence::read_opt_f64_column(row, "translate_z");
    if (!z) {
        return std::unexpected(std::move(z.error()));
    }
    (*layer)->set_translate_z(*z);
    return layer;
}

CamResult<std::shared_ptr<part::FlipPart>> read_flip(const RowReader& row, part::SharedPart current,
                                                     std::optional<std::string> name,
                                                     const part::Pivot& pivot) {
    auto axis_text = row.text("flip_axis");
    if (!axis_text) {
        return std::unexpected(std::move(axis_text.error()));
    }
    const auto axis =
        *axis_text ? part::parse_flip_axis(**axis_text) : std::optional<part::FlipAxis>();
    if (!axis) {
        return std::unexpected(unknown("flip axis", axis_text->value_or("")));
    }
    return part::FlipPart::create(std::move(current), std::move(name).value_or("Flip"), pivot,
                                  *axis);
}

// One part_modifier row as a layer over `current`.
CamResult<part::SharedPart> read_modifier(const RowReader& row, part::SharedPart current) {
    auto type = persistence::read_required_text_column(row, "type");
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    auto name = row.text("name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto pivot = read_pivot(row);
    if (!pivot) {
        return std::unexpected(std::move(pivot.error()));
    }
    auto enabled = persistence::read_opt_bool_column(row, "enabled");
    if (!enabled) {
        return std::unexpected(std::move(enabled.error()));
    }
    std::shared_ptr<part::PartModifier> core;
    part::SharedPart layer;
    if (*type == kTransformType) {
        auto made =
            read_transform(row, std::move(current), std::move(*name).value_or("Transform"), *pivot);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        core = (*made)->core();
        layer = std::move(*made);
    } else if (*type == kFlipType) {
        auto made = read_flip(row, std::move(current), std::move(*name), *pivot);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        core = (*made)->core();
        layer = std::move(*made);
    } else {
        return std::unexpected(CamError::storage("Unknown part modifier type: " + *type));
    }
    // NULL or any value but 0 is enabled; storing invalidates the layer.
    core->set_enabled(enabled->value_or(true));
    return layer;
}

// The modifier stack over the base part, innermost (lowest sort order) first.
CamResult<part::SharedPart> load_modifier_stack(Database& db, int64_t part_row,
                                                part::SharedPart current) {
    auto modifiers =
        db.prepare("SELECT * FROM part_modifier WHERE part_id = ?1 ORDER BY sort_order");
    if (!modifiers) {
        return std::unexpected(std::move(modifiers.error()));
    }
    if (auto bound = modifiers->bind_integer(1, part_row); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return load_rows::stack_rows(*modifiers, std::move(current), read_modifier);
}

// The part of one row, with its identity already mapped; errors of the
// part's own rows name the part, those of its paths name the path.
CamResult<part::SharedPart> load_part(Database& db, const UuidMap& map, const Statement& row,
                                      const Uuid& id) {
    const auto in_part = [&](const CamError& error) {
        return std::unexpected(
            load_rows::with_context(error, load_rows::row_context(row, "part", "id")));
    };
    auto name = row.text("name");
    if (!name) {
        return in_part(name.error());
    }
    auto part_row = map.int_id_of(id);
    if (!part_row) {
        return in_part(part_row.error());
    }
    auto stored = load_paths(db, map, id);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    auto cleaned = part::simplify_paths(*stored);
    if (!cleaned) {
        return in_part(cleaned.error());
    }
    stored->clear();
    auto base = std::make_shared<part::BasePart>(id, name->value_or(""), std::move(*cleaned));
    if (auto grouped = load_path_groups(db, map, *part_row, base->paths(), *base); !grouped) {
        return in_part(grouped.error());
    }
    auto stacked = load_modifier_stack(db, *part_row, base);
    if (!stacked) {
        return in_part(stacked.error());
    }
    return stacked;
}

}  // namespace

CamResult<void> load_project_parts(Database& db, const UuidMap& map, Project& project) {
    auto parts = db.prepare("SELECT * FROM part ORDER BY sort_order, id");
    if (!parts) {
        return std::unexpected(std::move(parts.error()));
    }
    return for_each_row(*parts, [&](const Statement& row) -> CamResult<void> {
        auto id = persistence::read_uuid_column(row, map, "id");
        if (!id) {
            return std::unexpected(load_rows::with_context(id.error(), " [part row]"));
        }
        if (!*id) {
            return {};  // no identity: skipped
        }
        auto part = load_part(db, map, row, **id);
        if (!part) {
            return std::unexpected(std::move(part.error()));
        }
        project.add_part(std::move(*part));
        return {};
    });
}

}  // namespace rid_uri::project
