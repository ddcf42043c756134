// The operation rows of a project file: one node per row with its common
// columns, islands, kind columns, surface source and selector, then the tree
// assembled from the parent ids.

#include "rid_uri/project/project_load_operations.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib_base/log.hpp"
#include "project/operation_columns.hpp"
#include "project/project_load_rows.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/selector/selector_text.hpp"

namespace rid_uri::project {
namespace {

using lib_base::Uuid;
using operation::OperationCore;
using operation::OperationGroup;
using operation::SharedNode;
using operation_rows::Columns;
using persistence::Database;
using persistence::RowReader;
using persistence::Statement;
using persistence::UuidMap;

// The log target under which a surface that could not be read is reported.
constexpr std::string_view kTarget = "rid_uri::project::load";

// What one load builds before the tree is put together.
struct TreeRows {
    // The loaded nodes by id, groups and operations alike. The map has no useful order, so the row
    // order is kept separately.
    std::unordered_map<Uuid, SharedNode> nodes;
    // Holds an entry for each child whose row names a parent, even when that parent never turns
    // up, and so decides which nodes are kept from the top level.
    std::unordered_map<Uuid, Uuid> parent_of;
    // Each parent once, at its first naming row; its children in row order.
    std::vector<std::pair<Uuid, std::vector<Uuid>>> children;
    // The position of each parent in children. The positions stay valid because that list is only
    // ever appended to.
    std::unordered_map<Uuid, size_t> children_index;
    // The ids of all loaded rows in the order they were read, nested ones included; assemble walks
    // it to add the top level nodes in file order.
    std::vector<Uuid> order;

    void add_child_id(const Uuid& parent, const Uuid& child) {
        parent_of.insert_or_assign(child, parent);
        // The size is taken before anything is appended, so it is the index the new entry is about
        // to get: with two parents known, a third is given 2 and then lands at position 2. For a
        // known parent nothing is inserted and the old index is used.
        auto [entry, inserted] = children_index.try_emplace(parent, children.size());
        if (inserted) {
            children.emplace_back(parent, std::vector<Uuid>{});
        }
        children[entry->second].second.push_back(child);
    }
};

// The common columns every row carries, group or operation, in table order:
// "always" columns store what they read (NULL unsets), the others only a
// value that is set.
void read_common_columns(Columns& c, const RowReader& row, OperationCore& core) {
    // Setters here run even when the column is NULL, so the value the new node started with is
    // replaced by none.
    core.set_start_depth(c.real("start_depth"));
    core.set_end_depth(c.real("end_depth"));
    core.set_h_feed_rate(c.real("h_feed_rate"));
    core.set_v_feed_rate(c.real("v_feed_rate"));
    core.set_depth_of_cut(c.real("depth_of_cut"));
    core.set_stepover(c.real("stepover"));
    core.set_rpm(c.lenient_i32("rpm"));
    core.set_finish_pass(c.real("finish_pass"));
    core.set_spring_pass(c.flag("spring_pass"));
    core.set_clear_shoulders(c.flag("clear_shoulders"));
    core.set_entries_in_waste(c.flag("entries_in_waste"));
    // A NULL lead type unsets the lead, while a NULL direction, coolant or face further down
    // leaves the core's value alone.
    core.set_lead_type(
        c.enum_choice<property::LeadType>("lead_type", property::lead_type_names(), "lead type"));
    core.set_lead_radius(c.real("lead_radius"));
    core.set_lead_length(c.real("lead_length"));
    core.set_lead_overlap(c.real("lead_overlap"));
    if (auto direction = c.enum_choice<property::CutDirection>(
            "direction", property::cut_direction_names(), "cut direction")) {
        core.set_direction(direction);
    }
    // The entry strategy is read from the row directly and not through the columns object, so an
    // earlier failure has to be tested here by hand. Taking the result folds its own error into
    // the same state.
    if (!c.failed()) {
        auto entry = c.take(persistence::read_entry_strategy_columns(
            row, "op_entry_strategy", "op_entry_strategy_ramp_angle"));
        if (entry && *entry) {
            core.set_entry_strategy(std::move(*entry));
        }
    }
    if (auto coolant =
            c.enum_choice<property::Coolant>("coolant", property::coolant_names(), "coolant")) {
        core.set_coolant(coolant);
    }
    if (auto face = c.text("face")) {
        if (const auto parsed = operation::parse_face(*face)) {
            core.set_face(*parsed);
        } else {
            // An unknown face is recorded as a failure, not returned, because this function has no
            // result; the callers pick it up from c.result().
            c.fail(CamError::storage("Unknown face: " + *face));
        }
    }
}

// NULL and non-zero enable; zero disables.
void read_enabled(Columns& c, OperationCore& core) {
    // A failed read also yields true here, but the failure stays recorded and the row is refused
    // afterwards.
    core.set_enabled(c.flag("enabled").value_or(true));
}

// A group has no islands, kind columns or surface, so it needs neither the database nor the
// project. It does carry the common columns, which are read into its core just as for an
// operation.
CamResult<SharedNode> load_group_row(const RowReader& row, const UuidMap& map, const Uuid& id,
                                     std::string name) {
    Columns c(row);
    // NULL counts as false for both flags, the opposite of the enabled flag.
    const bool expanded = c.flag("expanded").value_or(false);
    const bool auto_optimize = c.flag("auto_optimize").value_or(false);
    auto group = OperationGroup::with_id(id, std::move(name), expanded, auto_optimize);
    if (auto side = c.text("side")) {
        if (const auto parsed = operation::parse_side(*side)) {
            group->set_side(*parsed);
        } else {
            c.fail(CamError::storage("Unknown group side: " + *side));
        }
    }
    read_enabled(c, group->core());
    if (!c.failed()) {
        if (auto preset = c.take(persistence::read_uuid_column(row, map, "tool_preset_id"));
            preset && *preset) {
            group->core().set_tool_preset_id(*preset);
        }
    }
    read_common_columns(c, row, group->core());
    // The single check for everything read above. On failure the half-filled group is dropped and
    // never enters the tree.
    if (auto done = c.result(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return group;
}

// The island paths in sort order; ids that do not map are skipped (the core
// ignores one it already holds).
CamResult<void> read_islands(Statement& islands, const UuidMap& map, int64_t operation,
                             OperationCore& core) {
    // The statement is shared by all operations, so it is rebound to this operation's integer id
    // before each pass over its rows.
    if (auto bound = load_rows::rebind(islands, operation); !bound) {
        return bound;
    }
    return load_rows::for_each_row(islands, [&](const Statement& row) -> CamResult<void> {
        auto path = persistence::read_uuid_column(row, map, "path_id");
        if (!path) {
            return std::unexpected(std::move(path.error()));
        }
        if (*path) {
            core.add_island(**path);
        }
        return {};
    });
}

// The first surface-source row, kept and meshed. A surface that cannot be
// meshed leaves the operation with its source and no surface (its checks
// report the missing surface); the load goes on.
CamResult<void> read_surface_source(Database& db, int64_t operation,
                                    operation::SurfaceOperation& surface, const Uuid& id,
                                    operation::SurfaceMeshBudget& budget) {
    auto stmt = db.prepare(
        "SELECT format, chord, data FROM operation_surface_source WHERE operation_id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_integer(1, operation); !bound) {
        return bound;
    }
    auto found = stmt->step();
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // An operation without a source row is valid and simply gets no surface.
    if (!*found) {
        return {};
    }
    auto format_text = persistence::read_required_text_column(*stmt, "format");
    if (!format_text) {
        return std::unexpected(std::move(format_text.error()));
    }
    auto chord = stmt->real("chord");
    if (!chord) {
        return std::unexpected(std::move(chord.error()));
    }
    auto data = stmt->blob("data");
    if (!data) {
        return std::unexpected(std::move(data.error()));
    }
    // A row whose data is NULL is treated like a missing row. Its format was already required
    // above, so a NULL format is still an error.
    if (!*data) {
        return {};
    }
    const auto format = operation::parse_surface_format(*format_text);
    if (!format) {
        return std::unexpected(
            CamError::invalid_argument("Unknown surface source format: " + *format_text));
    }
    // A NULL chord is passed on as 0.0. Unlike a meshing failure, a source that cannot be created
    // fails the load.
    auto source = operation::SurfaceSource::create(*format, **data, chord->value_or(0.0));
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    // Attaching is the only step here whose failure is just logged. The budget belongs to the
    // project and is passed in for each surface, so all surfaces of a load draw on the same one.
    if (auto attached = operation::attach_surface_source(surface, std::move(*source), budget);
        !attached) {
        lib_base::log::warn(kTarget, "the surface of operation {} could not be read: {}",
                            id.to_string(), attached.error().message());
    }
    return {};
}

// Builds the node from its type, then fills it in stages: ids and entry point, islands, common
// columns, kind columns, surface source and selector. The node is returned only if all stages
// succeed, so no partly read operation reaches the tree.
CamResult<SharedNode> load_operation_row(Database& db, const RowReader& row, const UuidMap& map,
                                         Statement& islands, const Uuid& id,
                                         const std::string& type, std::string name,
                                         const Project& project) {
    // The factory gives null for a type it does not know, and this has to be tested before the
    // core is used. The type group does not come here, as load_row sends it elsewhere.
    SharedNode node = operation::create_operation(type, id, std::move(name));
    if (!node) {
        return std::unexpected(CamError::storage("Unknown operation type: " + type));
    }
    OperationCore& core = node->core();
    Columns c(row);
    if (auto preset = c.take(persistence::read_uuid_column(row, map, "tool_preset_id"));
        preset && *preset) {
        core.set_tool_preset_id(*preset);
    }
    // The edge id is read from the row itself, so the test skips that read once the preset has
    // failed and keeps the first error.
    if (!c.failed()) {
        if (auto edge = c.take(persistence::read_uuid_column(row, map, "edge_id")); edge && *edge) {
            core.set_edge_id(*edge);
        }
    }
    read_enabled(c, core);
    // The x column decides whether there is an entry point at all. With x = 12.5 and a NULL y the
    // point is (12.5, 0, 0), and z is 0 in every case.
    if (const auto x = c.real("entry_point_x")) {
        core.set_entry_point(rid_uri::Point3D{*x, c.real_or_zero("entry_point_y"), 0.0});
    }
    // Checked before the islands are queried, so a bad column ends the row without further
    // statements.
    if (auto done = c.result(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // The islands and the surface source are keyed by the file's integer id, not by the Uuid.
    auto operation_id = map.int_id_of(id);
    if (!operation_id) {
        return std::unexpected(std::move(operation_id.error()));
    }
    if (auto read = read_islands(islands, map, *operation_id, core); !read) {
        return std::unexpected(std::move(read.error()));
    }
    read_common_columns(c, row, core);
    if (auto done = c.result(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto kind = read_kind_columns(db, map, row, *node); !kind) {
        return std::unexpected(std::move(kind.error()));
    }
    // Called for every operation; only the image and fill kinds do something in it. The picture
    // store is the project's, so operations of one load can share a decoded picture.
    if (auto laser = read_laser_image_columns(db, map, row, *node, project.pictures()); !laser) {
        return std::unexpected(std::move(laser.error()));
    }
    if (auto* surface = operation::as_surface_operation(*node)) {
        if (auto read =
                read_surface_source(db, *operation_id, *surface, id, project.surface_meshes());
            !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    // A blank text is a selector with nothing set, which differs from NULL
    // (no selector).
    if (auto text = c.text("selector_predicate")) {
        // When the parser gives no selector, an empty one is set in its place, so any text that is
        // not NULL leaves the operation with a selector.
        core.set_path_selector(
            selector::parse_selector_predicate(*text).value_or(selector::PathSelector{}));
    }
    // Needed again because the selector text was read after the last check.
    if (auto done = c.result(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return node;
}

// One row: its node recorded under its id, its parent link noted.
CamResult<void> load_row(Database& db, const RowReader& row, const UuidMap& map, Statement& islands,
                         TreeRows& tree, const Project& project) {
    auto id = persistence::read_uuid_column(row, map, "id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    // A row whose id gives no Uuid is skipped without an error, and before its parent is noted, so
    // it leaves no trace in the tree.
    if (!*id) {
        return {};
    }
    auto parent = persistence::read_uuid_column(row, map, "parent_id");
    if (!parent) {
        return std::unexpected(std::move(parent.error()));
    }
    // Only the ids are linked here, since the parent's row may come later in the sort order than
    // its child.
    if (*parent) {
        tree.add_child_id(**parent, **id);
    }
    auto type = persistence::read_required_text_column(row, "type");
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    auto name = persistence::read_required_text_column(row, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto node = *type == "group" ? load_group_row(row, map, **id, std::move(*name))
                                 : load_operation_row(db, row, map, islands, **id, *type,
                                                      std::move(*name), project);
    if (!node) {
        return std::unexpected(std::move(node.error()));
    }
    // The node and its place in the row order are recorded only after the row has loaded
    // completely.
    tree.nodes.insert_or_assign(**id, std::move(*node));
    tree.order.push_back(**id);
    return {};
}

// Null stands for an id that some row names but no row defines, so callers have to test the
// result.
SharedNode find_node(const TreeRows& tree, const Uuid& id) {
    const auto found = tree.nodes.find(id);
    return found == tree.nodes.end() ? nullptr : found->second;
}

// Children under their groups in row order, then every node without a
// parent row handed to the project.
CamResult<void> assemble(const TreeRows& tree, Project& project) {
    for (const auto& [parent_id, child_ids] : tree.children) {
        const SharedNode parent = find_node(tree, parent_id);
        OperationGroup* group = parent ? parent->as_group() : nullptr;
        // The parent is missing or is an operation, not a group. Its children are not moved to the
        // top level: they stay in parent_of and the loop below passes them over.
        if (group == nullptr) {
            continue;
        }
        for (const Uuid& child_id : child_ids) {
            if (const SharedNode child = find_node(tree, child_id)) {
                // A group named as its own ancestor is refused: the loop of
                // groups stays out of the project, like an orphan.
                (void)group->add_child(child);
            }
        }
    }
    // Runs after the groups are filled, so each group is handed over with its children in place.
    // If row 1 is a group, row 2 its child and row 3 names a missing parent 7, only row 1 is added
    // here; row 2 comes along inside it and row 3 is left out.
    for (const Uuid& id : tree.order) {
        if (tree.parent_of.contains(id)) {
            continue;
        }
        if (const SharedNode node = find_node(tree, id)) {
            if (auto added = project.add_operation(node); !added) {
                return added;
            }
        }
    }
    return {};
}

}  // namespace

CamResult<void> load_operations(Database& db, const UuidMap& map, Project& project) {
    // The id column holds the integer as TEXT: ties of sort order go by its
    // numeric value, so that row 9 comes before row 10.
    auto rows = db.prepare("SELECT * FROM operation ORDER BY sort_order, CAST(id AS INTEGER), id");
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // Prepared once for the whole load and rebound for each operation in read_islands.
    auto islands = db.prepare(
        "SELECT path_id FROM operation_island WHERE operation_id = ?1 ORDER BY sort_order");
    if (!islands) {
        return std::unexpected(std::move(islands.error()));
    }
    // The nodes are collected here first, so a row that fails ends the load before any operation
    // has been added to the project.
    TreeRows tree;
    auto read = load_rows::for_each_row(*rows, [&](const Statement& row) -> CamResult<void> {
        if (auto done = load_row(db, row, map, *islands, tree, project); !done) {
            // Adds the table and the row's id to the error, since the messages from the column
            // readers do not say which operation they concern.
            return std::unexpected(load_rows::with_context(
                done.error(), load_rows::row_context(row, "operation", "id")));
        }
        return {};
    });
    if (!read) {
        return read;
    }
    return assemble(tree, project);
}

}  // namespace rid_uri::project
