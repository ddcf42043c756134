// The routes over what the last successful generation left: statistics,
// the move list, the simulated stock as voxel runs, and the overcut and
// collision footprints. Each takes the generation state's lock only to copy
// a value or take a shared reference, and builds its answer outside.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "json/emitter.hpp"
#include "lib_base/ascii.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "lib_voxel/voxel_visit.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/toolpath/plan/mirror.hpp"
#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/toolpaths/stock_footprint.hpp"
#include "velloran_server/http/toolpaths/toolpath_routes.hpp"

namespace velloran_server::http::toolpaths {

using rid_uri::toolpath::plan::MoveType;
using rid_uri::toolpath::plan::ToolMove;
using rid_uri::toolpath::plan::Toolpath;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

// Whole has a meaning of its own for the move list alone. The voxel and footprint routes go
// through side_stock, where it selects the front stock.
enum class Side : uint8_t { Whole, Front, Back };

// Answers 400 for a bad query parameter, where support's validation_refused would give 422.
ApiResponse validation_failed(std::string message) {
    return support::error_response(400, ErrorCode::ValidationFailed, message);
}

ApiResponse no_toolpath() {
    return support::error_response(409, ErrorCode::NoToolpath,
                                   "no toolpath has been generated for this project");
}

// The side selector: absent or empty the whole job, "front" or "back"
// exactly; anything else refused quoting the value.
std::expected<Side, ApiResponse> read_side(const ApiRequest& request) {
    const auto value = support::query_param(request, "side");
    if (!value || value->empty())
        return Side::Whole;
    if (*value == "front")
        return Side::Front;
    if (*value == "back")
        return Side::Back;
    return std::unexpected(validation_failed("side must be 'front' or 'back', not '" +
                                             support::quote_client_text(*value) + "'"));
}

// The stock of the side: the back's for "back", else the front's (the only
// one of a one-sided job); 409 when there is none.
std::expected<rid_uri::generation::SharedStock, ApiResponse> side_stock(
    const core::session::ProjectSession& session, Side side) {
    const auto& state = session.project()->generation_state();
    auto stock = side == Side::Back ? state->back_stock() : state->front_stock();
    if (!stock)
        return std::unexpected(no_toolpath());
    return stock;
}

// Caps at the 32-bit maximum, so 5000000000 is written as 2147483647, but returns 64 bits for the
// emitter.
int64_t capped_i32(uint64_t count) {
    return static_cast<int64_t>(
        std::min<uint64_t>(count, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

void write_point(json::TextEmitter& e, const rid_uri::Point3D& p) {
    e.begin_object();
    e.key("x");
    e.number(p.x);
    e.key("y");
    e.number(p.y);
    e.key("z");
    e.number(p.z);
    e.end_object();
}

// Clients see the engine's move name in lower case, so renaming a move type there changes this
// answer.
std::string move_type_text(MoveType type) {
    return lib_base::ascii::to_lower(rid_uri::toolpath::plan::to_string(type));
}

// Writes every key for each move, using null or 0 where one does not apply, so clients can rely on
// a fixed shape.
void write_move(json::TextEmitter& e, const ToolMove& move) {
    e.begin_object();
    e.key("type");
    e.string(move_type_text(move.type));
    e.key("target");
    write_point(e, move.target);
    e.key("feed_rate");
    e.number(move.feed_rate);
    e.key("arc_center");
    if (move.arc_center)
        write_point(e, *move.arc_center);
    else
        e.null();
    e.key("positional");
    e.boolean(rid_uri::toolpath::plan::is_positional(move.type));
    e.key("power");
    if (move.power)
        e.integer(capped_i32(*move.power));
    else
        e.null();
    e.key("dwell_time_ms");
    e.integer(move.dwell_time_ms);
    e.key("tool_number");
    // The move's number field serves two purposes, told apart by type. A ToolChange with number 3
    // writes tool_number 3 and spindle_rpm 0; a SpindleSpeed with 12000 writes the reverse pair, 0
    // and 12000.
    e.integer(move.type == MoveType::ToolChange ? capped_i32(move.number) : 0);
    e.key("spindle_rpm");
    e.integer(move.type == MoveType::SpindleSpeed ? capped_i32(move.number) : 0);
    e.key("comment");
    if (move.comment)
        e.string(*move.comment);
    else
        e.null();
    e.key("silent");
    e.boolean(move.silent);
    e.end_object();
}

// Writes into an array the caller has opened, so several passes can be joined into one list by
// calling it repeatedly.
void write_moves(json::TextEmitter& e, const std::vector<ToolMove>& moves) {
    for (const ToolMove& move : moves)
        write_move(e, move);
}

// The pass is stored as a bare number, so the enum is cast to compare. Any value but Back counts
// as front in get_toolpath_geometry.
bool is_back_pass(const Toolpath& pass) {
    return pass.pass == static_cast<uint8_t>(rid_uri::gcode::TwoSidedPass::Back);
}

// A whole-number query parameter: absent or empty its default; otherwise
// trimmed, an optional "+" and decimal digits within 64 bits.
std::expected<uint64_t, ApiResponse> read_whole_number(const ApiRequest& request,
                                                       std::string_view name, uint64_t fallback) {
    const auto value = support::query_param(request, name);
    if (!value || value->empty())
        return fallback;
    // " +25 " reads as 25, while "-1", "2.5" and "++5" are refused: one plus is dropped and the
    // rest must be digits.
    std::string_view text = lib_base::unicode::trim_white_space(*value);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    uint64_t number = 0;
    const bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (digits_only) {
        // Digits alone can still exceed 64 bits. 18446744073709551616 is one too many, makes
        // from_chars report an error and falls through to the refusal.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size())
            return number;
    }
    return std::unexpected(validation_failed(std::string(name) + " must be a whole number, not '" +
                                             support::quote_client_text(*value) + "'"));
}

}  // namespace

// Distances, counts and volumes are kept in separate arrays because counts are capped integers
// while the others are written as doubles. The arrays also fix the order of the keys.
ApiResponse get_toolpath_stats(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    const auto stats = project->session->project()->generation_state()->stats();
    if (!stats)
        return no_toolpath();
    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    const std::pair<const char*, double> distances[] = {
        {"total_cutting_distance_mm", stats->total_cutting_distance_mm},
        {"total_rapid_distance_mm", stats->total_rapid_distance_mm},
        {"total_traverse_distance_mm", stats->total_traverse_distance_mm},
        {"estimated_duration_seconds", stats->estimated_duration_seconds},
        {"estimated_cutting_time_seconds", stats->estimated_cutting_time_seconds},
        {"estimated_rapid_time_seconds", stats->estimated_rapid_time_seconds}};
    for (const auto& [key, value] : distances) {
        e.key(key);
        e.number(value);
    }
    const std::pair<const char*, uint64_t> counts[] = {{"total_moves", stats->total_moves},
                                                       {"cutting_moves", stats->cutting_moves},
                                                       {"rapid_moves", stats->rapid_moves},
                                                       {"tool_changes", stats->tool_changes}};
    for (const auto& [key, value] : counts) {
        e.key(key);
        e.integer(capped_i32(value));
    }
    const std::pair<const char*, double> volumes[] = {
        {"operation_volume_mm3", stats->operation_volume_mm3},
        {"cut_volume_mm3", stats->cut_volume_mm3},
        {"overcut_volume_mm3", stats->overcut_volume_mm3},
        {"overcut_waste_volume_mm3", stats->overcut_waste_volume_mm3}};
    for (const auto& [key, value] : volumes) {
        e.key(key);
        e.number(value);
    }
    e.key("resolution_limited");
    e.boolean(stats->resolution_limited);
    e.end_object();
    return support::json_response(200, std::move(body));
}

// The whole job is written from the merged toolpath, while one side is put together from the
// separate passes. Both need a toolpath to exist, or the answer is 409.
ApiResponse get_toolpath_geometry(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    // Read before the toolpath is looked up, so a misspelt side gives 400 even when nothing has
    // been generated.
    const auto side = read_side(request);
    if (!side)
        return side.error();
    const auto& engine = project->session->project();
    const auto& generation = engine->generation_state();
    const auto toolpath = generation->toolpath();
    if (!toolpath)
        return no_toolpath();
    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    e.key("moves");
    e.begin_array();
    if (*side == Side::Whole) {
        write_moves(e, toolpath->moves);
    } else {
        const std::optional<rid_uri::project::TwoSided> two_sided = engine->two_sided();
        const auto passes = generation->toolpath_segments();
        const bool back = *side == Side::Back;
        // Stands in when there are no segments: the loop then runs zero times and the answer is an
        // empty move list.
        static const std::vector<Toolpath> kNoPasses;
        for (const Toolpath& pass : passes ? *passes : kNoPasses) {
            if (is_back_pass(pass) != back)
                continue;
            // Back moves are passed through the setup's mirroring before they are written. Without
            // a two-sided setup they are written unchanged.
            if (back && two_sided) {
                const auto setup = *two_sided;
                // The mirrored toolpath is a temporary that lasts to the end of this statement,
                // long enough because write_moves finishes within it.
                write_moves(
                    e,
                    rid_uri::toolpath::plan::mirror_toolpath(pass, [setup](
                                                                       const rid_uri::Point3D& p) {
                        return rid_uri::project::mirror_point(setup, p);
                    }).moves);
            } else {
                write_moves(e, pass.moves);
            }
        }
    }
    e.end_array();
    e.end_object();
    return support::json_response(200, std::move(body));
}

// Describes the stock's material as vertical runs on a grid of whole resolution steps. It parses
// the crop, derives origin and size from the stock box, gathers a span for each column of each
// visited voxel box, then sorts and joins the spans while writing. The crop limits which voxels
// are read; origin and dims still describe the full stock.
ApiResponse get_toolpath_voxels(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    const auto side = read_side(request);
    if (!side)
        return side.error();
    const auto stock = side_stock(*project->session, *side);
    if (!stock)
        return stock.error();
    // The crop: six numbers, min x, y, z, then max x, y, z.
    std::optional<std::array<double, 6>> crop;
    // An empty bbox counts as absent, as with the other parameters here.
    if (const auto bbox = support::query_param(request, "bbox"); bbox && !bbox->empty()) {
        std::vector<std::string_view> pieces;
        std::string_view rest = *bbox;
        // Empty pieces are kept, so six numbers with a trailing comma make seven pieces and are
        // refused by the count below.
        for (;;) {
            const size_t comma = rest.find(',');
            // On the last piece comma is npos, and substr then takes all that is left.
            pieces.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        if (pieces.size() != 6)
            return validation_failed("bbox must be 'min_x,min_y,min_z,max_x,max_y,max_z'");
        crop.emplace();
        for (size_t i = 0; i < 6; ++i) {
            // Non-finite numbers are let through on purpose: they leave an edge open, as the
            // cropping below shows.
            const auto number = lib_base::parse_decimal_or_non_finite(
                lib_base::unicode::trim_white_space(pieces[i]));
            if (!number)
                return validation_failed("bbox component " + std::to_string(i) +
                                         " is not a number");
            (*crop)[i] = *number;
        }
    }
    const lib_voxel::VoxelGrid& grid = **stock;
    const double r = grid.resolution();
    const auto& box = grid.box_mm();
    std::array<double, 3> origin{};
    std::array<int32_t, 3> dims{};
    // Moves the lower corner down to a multiple of the resolution, then counts the layers up to
    // the upper corner. With r 0.5 and a box from 1.3 to 4.0, the origin is 0.5 * 2 = 1.0 and the
    // count is 3.0 / 0.5 = 6.
    for (size_t a = 0; a < 3; ++a) {
        origin[a] = r * std::floor(box[a] / r);
        // The small subtraction keeps rounding noise from adding a layer: 6.0000000001 still gives
        // 6, not 7.
        const double count = std::ceil((box[a + 3] - origin[a]) / r - 1e-9);
        // Converting a double outside the int32_t range is undefined, so such a count becomes 0.
        // NaN fails both comparisons and also ends as 0.
        dims[a] = count > 0.0 && count < 2147483648.0 ? static_cast<int32_t>(count) : 0;
    }
    // The millimetres to read: the stock box, cropped.
    std::array<double, 6> read = box;
    if (crop) {
        // The crop can shrink the box but not widen it: stock from 0 to 100 with a crop from 90 to
        // 150 reads 90 to 100. A NaN bound leaves that edge alone, and so does an infinite one
        // pointing outwards.
        for (size_t a = 0; a < 3; ++a) {
            if (!std::isnan((*crop)[a]))
                read[a] = std::max(read[a], (*crop)[a]);
            if (!std::isnan((*crop)[a + 3]))
                read[a + 3] = std::min(read[a + 3], (*crop)[a + 3]);
        }
    }
    // Column (ix, iy) with a run [z0, z1] of answer layers.
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> spans;
    // A crop that misses the stock, or has its corners swapped, leaves an empty box. The spans
    // then stay empty and the answer has no columns, but is no error.
    if (read[0] < read[3] && read[1] < read[4] && read[2] < read[5]) {
        const double v = grid.voxels_per_mm();
        const auto [x0, x1] = voxel_index_range(read[0], read[3], v);
        const auto [y0, y1] = voxel_index_range(read[1], read[4], v);
        const auto [z0, z1] = voxel_index_range(read[2], read[5], v);
        // Turns a voxel number of the grid into a layer counted from the answer's origin. Adding
        // 0.5 before floor rounds to the nearest layer, so division error cannot drop one. With r
        // 0.5 and origin 1.0, voxel 5 gives (2.5 - 1.0) / 0.5 = 3.
        const auto index = [&](int32_t voxel, size_t axis) {
            return answer_index(std::floor((voxel * r - origin[axis]) / r + 0.5));
        };
        lib_voxel::visit_voxels(
            grid, {x0, y0, z0, x1, y1, z1},
            lib_voxel::StateTest(lib_voxel::kMaterialBit, lib_voxel::kMaterialBit),
            [&](const lib_voxel::VoxelBox& b) {
                // Clips the run to the answer's layers, so the indices written stay within dims. A
                // box wholly above or below is skipped.
                const int32_t lo = std::max(index(b.min_z, 2), 0);
                const int32_t hi = std::min(index(b.max_z, 2), dims[2] - 1);
                if (lo > hi)
                    return;
                // The visited box includes its maximum corner, hence <= here and for y. Every
                // column of the box shares the one vertical run found above.
                for (int32_t vx = b.min_x; vx <= b.max_x; ++vx) {
                    const int32_t ix = index(vx, 0);
                    if (ix < 0 || ix >= dims[0])
                        continue;
                    for (int32_t vy = b.min_y; vy <= b.max_y; ++vy) {
                        const int32_t iy = index(vy, 1);
                        if (iy >= 0 && iy < dims[1])
                            spans.emplace_back(ix, iy, lo, hi);
                    }
                }
            });
    }
    // Tuples sort by ix, then iy, then the start of the run. The joining loop below depends on
    // this order: it compares a span just with the run before it.
    std::sort(spans.begin(), spans.end());

    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    e.key("origin");
    write_point(e, rid_uri::Point3D{origin[0], origin[1], origin[2]});
    e.key("resolution_mm");
    e.number(r);
    e.key("dims");
    e.begin_object();
    e.key("x");
    e.integer(dims[0]);
    e.key("y");
    e.integer(dims[1]);
    e.key("z");
    e.integer(dims[2]);
    e.end_object();
    e.key("z_columns");
    e.begin_array();
    // The header has no increment because the inner loop moves i past all spans of the column.
    for (size_t i = 0; i < spans.size();) {
        const auto [ix, iy, first_lo, first_hi] = spans[i];
        e.begin_object();
        e.key("ix");
        e.integer(ix);
        e.key("iy");
        e.integer(iy);
        e.key("runs");
        e.begin_array();
        // Spans of one column, ascending; touching or overlapping ones join.
        int64_t start = first_lo;
        // Spans include their last layer, while the runs written exclude their end. The 64-bit sum
        // cannot overflow even at the largest int32_t.
        int64_t end = int64_t{first_hi} + 1;
        for (++i; i < spans.size() && std::get<0>(spans[i]) == ix && std::get<1>(spans[i]) == iy;
             ++i) {
            const int64_t lo = std::get<2>(spans[i]);
            const int64_t hi = int64_t{std::get<3>(spans[i])} + 1;
            // Spans 0-3 and 4-6 give end 4 and lo 4, so they touch and become 0 to 7. A following
            // 8-9 starts beyond 7, so [0,7] is written and [8,10] begins.
            if (lo <= end) {
                end = std::max(end, hi);
                continue;
            }
            e.begin_array();
            e.integer(start);
            e.integer(end);
            e.end_array();
            start = lo;
            end = hi;
        }
        // The last run is still open when the inner loop ends, so it is written here; each column
        // has at least this one.
        e.begin_array();
        e.integer(start);
        e.integer(end);
        e.end_array();
        e.end_array();
        e.end_object();
    }
    e.end_array();
    e.end_object();
    return support::json_response(200, std::move(body));
}

namespace {

using FootprintFunction = std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> (*)(
    const lib_voxel::VoxelGrid&);

void write_extent(json::TextEmitter& e, const lib_polygon::BoundingBox& b) {
    e.begin_object();
    e.key("min_x");
    e.number(b.min_x);
    e.key("min_y");
    e.number(b.min_y);
    e.key("max_x");
    e.number(b.max_x);
    e.key("max_y");
    e.number(b.max_y);
    e.end_object();
}

// Writes the corners and, separately, the arcs of the edges. A polygon without arcs gets an empty
// edge_arcs array, not a list of nulls.
void write_polygon(json::TextEmitter& e, const lib_polygon::Polygon& polygon) {
    e.begin_object();
    e.key("vertices");
    e.begin_array();
    for (const auto& vertex : polygon.vertices()) {
        e.begin_object();
        e.key("x");
        e.number(vertex.x);
        e.key("y");
        e.number(vertex.y);
        e.end_object();
    }
    e.end_array();
    e.key("edge_arcs");
    e.begin_array();
    if (polygon.has_active_arcs() || polygon.has_flattened_arcs()) {
        for (const auto& arc : polygon.edge_arcs()) {
            // Straight edges are written as null so that the arcs after them keep their position
            // in the list.
            if (arc.is_straight()) {
                e.null();
                continue;
            }
            e.begin_object();
            e.key("center");
            e.begin_object();
            e.key("x");
            e.number(arc.center.x);
            e.key("y");
            e.number(arc.center.y);
            e.end_object();
            e.key("clockwise");
            e.boolean(arc.clockwise);
            e.end_object();
        }
    }
    e.end_array();
    e.end_object();
}

// Shared body of the overcut and collision routes, which differ in the footprint function alone.
// It answers in one of two shapes: a summary with totals and the largest regions, or a page of
// full polygons. Parameters are checked before the stock is fetched and the footprint computed, so
// a bad request costs little.
ApiResponse footprint_route(const ToolpathRoutesState& state, const ApiRequest& request,
                            FootprintFunction footprint) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    const auto side = read_side(request);
    if (!side)
        return side.error();
    // Absent, empty and "summary" all choose the summary; the match is exact, so "Polygons" is
    // refused.
    const auto detail = support::query_param(request, "detail");
    const bool polygons = detail && *detail == "polygons";
    if (detail && !detail->empty() && *detail != "summary" && !polygons) {
        return validation_failed("detail must be 'summary' or 'polygons', not '" +
                                 support::quote_client_text(*detail) + "'");
    }
    uint64_t offset = 0;
    uint64_t limit = 100;
    // Paging is read for the polygon form alone; the summary ignores offset and limit, even
    // malformed ones.
    if (polygons) {
        const auto read_offset = read_whole_number(request, "offset", 0);
        if (!read_offset)
            return read_offset.error();
        const auto read_limit = read_whole_number(request, "limit", 100);
        if (!read_limit)
            return read_limit.error();
        // A zero limit would return empty pages for ever, leaving a paging client without
        // progress.
        if (*read_limit == 0)
            return validation_failed("limit must be at least 1");
        offset = *read_offset;
        limit = *read_limit;
    }
    const auto stock = side_stock(*project->session, *side);
    if (!stock)
        return stock.error();
    const auto found = footprint(**stock);
    // A failure in the geometry code becomes a 500 whose message carries the engine's error text
    // after the prefix.
    if (!found) {
        return support::internal_error_with_message(
            request, "footprint failed: ",
            core::exceptions::ServerError::engine(
                rid_uri::CamError::from_polygon_error(found.error())));
    }
    // A reference into found, which stays in scope until the answer is built.
    const auto& all = found->polygons();
    const uint64_t n = all.size();

    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    if (polygons) {
        e.key("polygons");
        e.begin_array();
        // An offset at or past the end gives an empty page with the true total. The test also
        // keeps n - offset below from wrapping around.
        if (offset < n) {
            // Taking the minimum before adding avoids overflow with a huge limit. With 250
            // polygons, offset 200 and limit 100, end is 200 + min(100, 50) = 250.
            const uint64_t end = offset + std::min(limit, n - offset);
            for (uint64_t i = offset; i < end; ++i)
                write_polygon(e, all[static_cast<size_t>(i)]);
        }
        e.end_array();
        e.key("offset");
        e.unsigned_integer(offset);
        e.key("total");
        e.unsigned_integer(n);
        e.end_object();
        return support::json_response(200, std::move(body));
    }
    // The index is the polygon's place in the full list, the same numbering that offset uses in
    // the polygon form. It must be kept because sorting moves the regions.
    struct Region {
        size_t index;
        double area;
    };
    std::vector<Region> outers;
    uint64_t holes = 0;
    uint64_t vertices = 0;
    double area = 0.0;
    for (size_t i = 0; i < all.size(); ++i) {
        // The sign tells outlines from holes. A polygon of zero area is neither, yet still counts
        // in polygon_count and vertex_count.
        const double signed_area = all[i].signed_area();
        if (signed_area > 0.0)
            outers.push_back({i, std::abs(signed_area)});
        else if (signed_area < 0.0)
            ++holes;
        vertices += all[i].vertices().size();
        // Signed areas are added, so holes subtract: an outline of 100 with a hole of -20 gives
        // 80. The areas listed under "largest" are those of the outlines alone, holes not taken
        // off.
        area += signed_area;
    }
    // Taken before the list is cut to 20, so the count covers all outlines.
    const uint64_t outer_count = outers.size();
    // Largest first. Outlines of equal area keep their list order, so the same footprint gives the
    // same answer each time.
    std::stable_sort(outers.begin(), outers.end(), [](const Region& a, const Region& b) {
        return std::strong_order(a.area, b.area) > 0;
    });
    if (outers.size() > 20)
        outers.resize(20);
    e.key("polygon_count");
    e.unsigned_integer(n);
    e.key("outer_count");
    e.unsigned_integer(outer_count);
    e.key("hole_count");
    e.unsigned_integer(holes);
    e.key("vertex_count");
    e.unsigned_integer(vertices);
    e.key("area_mm2");
    e.number(area);
    e.key("bounds");
    // With no polygons there is no box to report, so bounds is null while the totals are 0.
    if (all.empty())
        e.null();
    else
        write_extent(e, found->bounds());
    e.key("largest");
    e.begin_array();
    for (const Region& region : outers) {
        const auto& polygon = all[region.index];
        e.begin_object();
        e.key("index");
        e.unsigned_integer(region.index);
        e.key("bounds");
        write_extent(e, polygon.bounds());
        e.key("area_mm2");
        e.number(region.area);
        e.key("vertex_count");
        e.unsigned_integer(polygon.vertices().size());
        e.end_object();
    }
    e.end_array();
    e.end_object();
    return support::json_response(200, std::move(body));
}

}  // namespace

ApiResponse get_overcut_regions(const ToolpathRoutesState& state, const ApiRequest& request) {
    return footprint_route(state, request, &overcut_footprint);
}

ApiResponse get_collision_regions(const ToolpathRoutesState& state, const ApiRequest& request) {
    return footprint_route(state, request, &collision_footprint);
}

}  // namespace velloran_server::http::toolpaths
