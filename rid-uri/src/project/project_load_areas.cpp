// The waste areas and keep-outs of a project file, each validated as the
// model validates it, replacing the project's lists.

#include <string>
#include <utility>
#include <vector>

#include "project/project_load_rows.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/project_load_parts.hpp"

namespace rid_uri::project {
namespace {

using load_rows::for_each_row;
using persistence::Database;
using persistence::RowReader;
using persistence::Statement;
using persistence::UuidMap;

// The ids of an area's member paths that map, in member order.
CamResult<std::vector<Uuid>> read_members(Statement& members, const UuidMap& map,
                                          int64_t area_order) {
    // One prepared statement serves all the areas, so it has to be rebound to this area's order
    // before its rows are read; without that the rows would not be this area's.
    if (auto bound = load_rows::rebind(members, area_order); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    std::vector<Uuid> ids;
    auto read = for_each_row(members, [&](const Statement& row) -> CamResult<void> {
        auto id = persistence::read_uuid_column(row, map, "path_id");
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        // A member that maps to no path is left out without an error, so three rows of which one
        // does not map give an area of two ids. Only a failed read stops the load.
        if (*id) {
            ids.push_back(**id);
        }
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return ids;
}

// Reads order, side, members and depth in turn and returns at the first that fails, so a row with
// several bad columns reports only the first. The members come from a second statement, keyed by
// the order just read.
CamResult<WasteArea> read_waste_area(const RowReader& row, Statement& members, const UuidMap& map) {
    auto order = load_rows::read_required_integer(row, "area_order");
    if (!order) {
        return std::unexpected(std::move(order.error()));
    }
    auto side_text = persistence::read_required_text_column(row, "side");
    if (!side_text) {
        return std::unexpected(std::move(side_text.error()));
    }
    // The side text has to be one the parser knows. An unknown word refuses the row and is quoted
    // in the error, rather than falling back to a default side.
    const auto side = parse_waste_side(*side_text);
    if (!side) {
        return std::unexpected(CamError::storage("Unknown waste side: " + *side_text));
    }
    auto ids = read_members(members, map, *order);
    if (!ids) {
        return std::unexpected(std::move(ids.error()));
    }
    auto depth = load_rows::read_required_real(row, "end_depth");
    if (!depth) {
        return std::unexpected(std::move(depth.error()));
    }
    // The model's own factory decides whether the ids and the depth make an area. Its refusal is
    // passed on as a storage error, because here the bad values come from the file.
    auto area = WasteArea::create(std::move(*ids), *depth, *side);
    if (!area) {
        return std::unexpected(CamError::storage("Invalid waste area: " + area.error().message()));
    }
    return area;
}

// A value the keep-out needs: NULL is refused by name.
CamResult<double> keep_out_value(const RowReader& row, std::string_view column) {
    // The result has two layers: the outer one fails when the column cannot be read, the inner one
    // is empty when the column is NULL. Both end as errors here, and the double dereference at the
    // end is valid only after both checks.
    auto value = row.real(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        return std::unexpected(CamError::storage("A keep-out has no " + std::string(column)));
    }
    return **value;
}

// The values the shape needs, read in the shape's order.
CamResult<KeepOutShape> read_keep_out_shape(const RowReader& row, KeepOutShapeKind kind,
                                            const UuidMap& map) {
    // A path keep-out returns from this branch before any coordinate is read, so its x0, y0, x1,
    // y1 and radius columns may be NULL.
    if (kind == KeepOutShapeKind::Path) {
        auto path = persistence::read_uuid_column(row, map, "path_id");
        if (!path) {
            return std::unexpected(std::move(path.error()));
        }
        // A waste area skips a member that does not map, but here the path is the whole shape, so
        // a missing one is an error.
        if (!*path) {
            return std::unexpected(CamError::storage("A path keep-out has no path"));
        }
        return KeepOutPath{**path};
    }
    // Any kind that is neither a path nor a circle is read as a rectangle below. A new shape kind
    // needs its own branch before this point.
    const bool circle = kind == KeepOutShapeKind::Circle;
    // The order of these names fixes what the indices below mean: values[2] is the radius of a
    // circle but x1 of a rectangle. Change the lists and the returned shapes together.
    const std::vector<std::string_view> columns =
        circle ? std::vector<std::string_view>{"x0", "y0", "radius"}
               : std::vector<std::string_view>{"x0", "y0", "x1", "y1"};
    std::vector<double> values;
    for (const std::string_view column : columns) {
        auto value = keep_out_value(row, column);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        values.push_back(*value);
    }
    if (circle) {
        return KeepOutCircle{values[0], values[1], values[2]};
    }
    return KeepOutRectangle{values[0], values[1], values[2], values[3]};
}

// Converts the texts to typed values first, then reads the shape and the heights, and leaves the
// check of how they fit together to validate_keep_out.
CamResult<KeepOut> read_keep_out(const RowReader& row, const UuidMap& map) {
    auto frame_text = persistence::read_required_text_column(row, "frame");
    if (!frame_text) {
        return std::unexpected(std::move(frame_text.error()));
    }
    const auto frame = parse_frame(*frame_text);
    if (!frame) {
        return std::unexpected(CamError::storage("Unknown keep-out frame: " + *frame_text));
    }
    auto id_text = persistence::read_required_text_column(row, "keep_out_id");
    if (!id_text) {
        return std::unexpected(std::move(id_text.error()));
    }
    // The keep-out's id is parsed straight from its text and does not go through the map, unlike
    // the path id of its shape.
    auto id = Uuid::parse(*id_text);
    if (!id) {
        return std::unexpected(
            CamError::storage("A keep-out's id " + *id_text + " is not an id: " + id.error()));
    }
    auto name = persistence::read_required_text_column(row, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto shape_text = persistence::read_required_text_column(row, "shape");
    if (!shape_text) {
        return std::unexpected(std::move(shape_text.error()));
    }
    const auto kind = parse_keep_out_shape_kind(*shape_text);
    if (!kind) {
        return std::unexpected(CamError::storage("Unknown keep-out shape: " + *shape_text));
    }
    auto shape = read_keep_out_shape(row, *kind, map);
    if (!shape) {
        return std::unexpected(std::move(shape.error()));
    }
    // Filled by position from the column names below: 0 is the bottom, 1 the top and 2 the margin.
    // The call to validate_keep_out passes them in that same order, and since all three are
    // doubles a swap would still compile.
    double heights[3] = {};
    const std::string_view columns[3] = {"bottom", "top", "margin"};
    for (size_t i = 0; i < 3; ++i) {
        auto value = keep_out_value(row, columns[i]);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        heights[i] = *value;
    }
    auto keep_out = validate_keep_out(*id, std::move(*name), std::move(*shape), heights[0],
                                      heights[1], heights[2], *frame);
    if (!keep_out) {
        return std::unexpected(
            CamError::storage("Invalid keep-out: " + keep_out.error().message()));
    }
    return keep_out;
}

}  // namespace

CamResult<void> load_waste_areas(Database& db, const UuidMap& map, Project& project) {
    // area_order is selected as well as sorted by, because read_waste_area needs its value to find
    // the members and read_records is given its name.
    auto areas =
        db.prepare("SELECT area_order, end_depth, side FROM waste_area ORDER BY area_order");
    if (!areas) {
        return std::unexpected(std::move(areas.error()));
    }
    // Prepared once, before the rows are read, and rebound for each area. It is a statement of its
    // own, so stepping through the members does not disturb the position in the outer query.
    auto members =
        db.prepare("SELECT path_id FROM waste_area_path WHERE area_order = ?1 ORDER BY sort_order");
    if (!members) {
        return std::unexpected(std::move(members.error()));
    }
    auto list = load_rows::read_records<WasteArea>(
        *areas, "waste_area", "area_order",
        [&](const Statement& row) { return read_waste_area(row, *members, map); });
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    // Reached only when every row was read and accepted; on any earlier error the project keeps
    // the waste areas it had.
    project.set_waste_areas(std::move(*list));
    return {};
}

CamResult<void> load_keep_outs(Database& db, const UuidMap& map, Project& project) {
    // The columns are fetched by name, so their order in the table does not matter; which of them
    // must hold a value depends on the shape of the row.
    auto rows = db.prepare("SELECT * FROM keep_out ORDER BY keep_out_order");
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    auto list = load_rows::read_records<KeepOut>(
        *rows, "keep_out", "keep_out_order",
        [&](const Statement& row) { return read_keep_out(row, map); });
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    // As with the waste areas, the list is replaced in one step at the end, so a bad row leaves
    // the project's keep-outs as they were.
    project.set_keep_outs(std::move(*list));
    return {};
}

}  // namespace rid_uri::project
