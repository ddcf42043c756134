// The paths of one part from the path, path_segment, path_attribute,
// path_modifier and path_modifier_corner rows.

#include <string>
#include <utility>
#include <vector>

#include "project/project_load_rows.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/persistence/column_readers.hpp"
#include "rid_uri/project/project_load_parts.hpp"

namespace rid_uri::project {
namespace {

using load_rows::for_each_row;
using load_rows::rebind;
using persistence::Database;
using persistence::RowReader;
using persistence::Statement;
using persistence::UuidMap;

// The statements of one part's paths, prepared once and rebound per path.
struct PathStatements {
    Statement paths;
    Statement segments;
    Statement attributes;
    Statement modifiers;
    Statement corners;

    static CamResult<PathStatements> prepare(Database& db) {
        auto paths = db.prepare("SELECT * FROM path WHERE part_id = ?1 ORDER BY sort_order, id");
        if (!paths) {
            return std::unexpected(std::move(paths.error()));
        }
        auto segments =
            db.prepare("SELECT * FROM path_segment WHERE path_id = ?1 ORDER BY sort_order");
        if (!segments) {
            return std::unexpected(std::move(segments.error()));
        }
        auto attributes = db.prepare(
            "SELECT key, value FROM path_attribute WHERE path_id = ?1 ORDER BY sort_order, key");
        if (!attributes) {
            return std::unexpected(std::move(attributes.error()));
        }
        auto modifiers = db.prepare(
            "SELECT sort_order, style, diameter, cut_side, fillet_ratio FROM path_modifier\n"
            "         WHERE path_id = ?1 ORDER BY sort_order");
        if (!modifiers) {
            return std::unexpected(std::move(modifiers.error()));
        }
        auto corners = db.prepare(
            "SELECT x, y, z FROM path_modifier_corner WHERE path_id = ?1 AND modifier_order = ?2\n"
            "         ORDER BY sort_order");
        if (!corners) {
            return std::unexpected(std::move(corners.error()));
        }
        return PathStatements{std::move(*paths), std::move(*segments), std::move(*attributes),
                              std::move(*modifiers), std::move(*corners)};
    }
};

CamResult<Point3D> read_xy(const RowReader& row, std::string_view x_column,
                           std::string_view y_column) {
    auto x = persistence::read_opt_f64_column(row, x_column);
    if (!x) {
        return std::unexpected(std::move(x.error()));
    }
    auto y = persistence::read_opt_f64_column(row, y_column);
    if (!y) {
        return std::unexpected(std::move(y.error()));
    }
    return Point3D{*x, *y, 0.0};
}

// "arc_cw" and "arc_ccw" (exactly) are arcs around the stored centre; any
// other type is a line, its centre not read.
CamResult<path::PathSegment> read_segment(const RowReader& row) {
    auto type = persistence::read_required_text_column(row, "type");
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    auto start = read_xy(row, "start_x", "start_y");
    if (!start) {
        return std::unexpected(std::move(start.error()));
    }
    auto end = read_xy(row, "end_x", "end_y");
    if (!end) {
        return std::unexpected(std::move(end.error()));
    }
    const bool clockwise = *type == "arc_cw";
    if (!clockwise && *type != "arc_ccw") {
        return path::PathSegment::line(*start, *end);
    }
    auto center = read_xy(row, "center_x", "center_y");
    if (!center) {
        return std::unexpected(std::move(center.error()));
    }
    return path::PathSegment::arc_from_end_points(*start, *end, *center, clockwise);
}

CamResult<path::SegmentList> read_segments(Statement& stmt, int64_t path_row) {
    if (auto bound = rebind(stmt, path_row); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    path::SegmentList segments;
    auto read = for_each_row(stmt, [&](const Statement& row) -> CamResult<void> {
        auto segment = read_segment(row);
        if (!segment) {
            return std::unexpected(std::move(segment.error()));
        }
        segments.push_back(*segment);
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return segments;
}

// A later row of the same key replaces the earlier.
CamResult<path::AttributeMap> read_attributes(Statement& stmt, int64_t path_row) {
    if (auto bound = rebind(stmt, path_row); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    path::AttributeMap attributes;
    auto read = for_each_row(stmt, [&](const Statement& row) -> CamResult<void> {
        auto key = persistence::read_required_text_column(row, "key");
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        auto value = persistence::read_required_text_column(row, "value");
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        attributes.insert_or_assign(std::move(*key), std::move(*value));
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return attributes;
}

CamResult<std::vector<Point3D>> read_corners(Statement& stmt, int64_t path_row,
                                             int64_t modifier_order) {
    if (auto bound = rebind(stmt, path_row); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    if (auto bound = stmt.bind_integer(2, modifier_order); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    std::vector<Point3D> corners;
    auto read = for_each_row(stmt, [&](const Statement& row) -> CamResult<void> {
        Point3D corner;
        for (auto [column, field] : {std::pair{"x", &Point3D::x}, std::pair{"y", &Point3D::y},
                                     std::pair{"z", &Point3D::z}}) {
            auto value = persistence::read_opt_f64_column(row, column);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            corner.*field = *value;
        }
        corners.push_back(corner);
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return corners;
}

CamError unknown(std::string_view what, std::string_view text) {
    return CamError::storage("Unknown " + std::string(what) + ": " + std::string(text));
}

// One dogbone layer over `current` from a path_modifier row.
CamResult<path::PathPtr> wrap_in_dogbone(const RowReader& row, path::PathPtr current,
                                         Statement& corners, int64_t path_row) {
    auto order = load_rows::read_required_integer(row, "sort_order");
    if (!order) {
        return std::unexpected(std::move(order.error()));
    }
    auto style_text = persistence::read_required_text_column(row, "style");
    if (!style_text) {
        return std::unexpected(std::move(style_text.error()));
    }
    const auto style = path::parse_dogbone_style(*style_text);
    if (!style) {
        return std::unexpected(unknown("dogbone style", *style_text));
    }
    auto side_text = persistence::read_required_text_column(row, "cut_side");
    if (!side_text) {
        return std::unexpected(std::move(side_text.error()));
    }
    const auto side = path::parse_cut_side(*side_text);
    if (!side) {
        return std::unexpected(unknown("cut side", *side_text));
    }
    auto diameter = persistence::read_opt_f64_column(row, "diameter");
    if (!diameter) {
        return std::unexpected(std::move(diameter.error()));
    }
    auto dogbone = path::DogbonePath::create(std::move(current), *style, *diameter, *side);
    if (!dogbone) {
        return std::unexpected(std::move(dogbone.error()));
    }
    auto ratio = persistence::read_opt_f64_column(row, "fillet_ratio");
    if (!ratio) {
        return std::unexpected(std::move(ratio.error()));
    }
    if (auto set = (*dogbone)->set_fillet_ratio(*ratio); !set) {
        return std::unexpected(std::move(set.error()));
    }
    auto markers = read_corners(corners, path_row, *order);
    if (!markers) {
        return std::unexpected(std::move(markers.error()));
    }
    (*dogbone)->set_corners(std::move(*markers));
    return path::PathPtr(std::move(*dogbone));
}

// One path row with its segments, attributes and dogbone stack.
CamResult<path::PathPtr> read_path(const Statement& row, const lib_base::Uuid& id,
                                   const UuidMap& map, PathStatements& stmts) {
    auto name = row.text("name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto closed = persistence::read_opt_bool_column(row, "closed");
    if (!closed) {
        return std::unexpected(std::move(closed.error()));
    }
    auto path_row = map.int_id_of(id);
    if (!path_row) {
        return std::unexpected(std::move(path_row.error()));
    }
    auto segments = read_segments(stmts.segments, *path_row);
    if (!segments) {
        return std::unexpected(std::move(segments.error()));
    }
    auto attributes = read_attributes(stmts.attributes, *path_row);
    if (!attributes) {
        return std::unexpected(std::move(attributes.error()));
    }
    path::PathPtr current = std::make_shared<path::BasePath>(
        path::BasePath(id, std::move(*name), std::move(*segments), closed->value_or(false))
            .with_attributes(*attributes));

    if (auto bound = rebind(stmts.modifiers, *path_row); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return load_rows::stack_rows(
        stmts.modifiers, std::move(current), [&](const Statement& modifier, path::PathPtr inner) {
            return wrap_in_dogbone(modifier, std::move(inner), stmts.corners, *path_row);
        });
}

}  // namespace

CamResult<part::PathMap> load_paths(Database& db, const UuidMap& map,
                                    const lib_base::Uuid& part_id) {
    auto part_row = map.int_id_of(part_id);
    if (!part_row) {
        return std::unexpected(std::move(part_row.error()));
    }
    auto stmts = PathStatements::prepare(db);
    if (!stmts) {
        return std::unexpected(std::move(stmts.error()));
    }
    if (auto bound = stmts->paths.bind_integer(1, *part_row); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    part::PathMap paths;
    auto read = for_each_row(stmts->paths, [&](const Statement& row) -> CamResult<void> {
        auto id = persistence::read_uuid_column(row, map, "id");
        if (!id) {
            return std::unexpected(load_rows::with_context(id.error(), " [path row]"));
        }
        if (!*id) {
            return {};  // no identity: skipped
        }
        auto built = read_path(row, **id, map, *stmts);
        if (!built) {
            return std::unexpected(
                load_rows::with_context(built.error(), load_rows::row_context(row, "path", "id")));
        }
        paths.insert_or_assign(**id, std::move(*built));
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return paths;
}

}  // namespace rid_uri::project
