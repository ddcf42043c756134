/*
 * Answers the POST that creates a material tuning grid. The handler reads the body, picks one of
 * five kinds, finds the machine and tool, checks the number ranges, and lets an engine builder lay
 * out the project and its cells. Each step hands its refusal back as a ready ApiResponse and the
 * first one ends the request, so the order of the steps decides which error a client sees. The
 * three builders copy the engine's cells into one common cell type, which lets a single writer
 * produce the answer. The project is registered and announced after the build has succeeded.
 */
#include "velloran_server/http/tuning/tuning_grid_routes.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/emitter.hpp"
#include "lib_base/ascii.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/gcode/tuning/bridge_grid.hpp"
#include "rid_uri/gcode/tuning/laser_grid.hpp"
#include "rid_uri/gcode/tuning/router_grid.hpp"
#include "velloran_server/http/library/library_access.hpp"
#include "velloran_server/http/project/project_routes.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/http/tuning/tuning_grid_request.hpp"

namespace velloran_server::http::tuning {

namespace {

namespace engine = rid_uri::gcode::tuning;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

// The five kinds in their internal order: the laser kinds first.
enum class GridKind : uint8_t { Cut, Engrave, Speed, Depth, Bridges };

// The order must match GridKind: to_string() indexes this array with the enum value, and
// parse_kind() casts the index back to the enum. A new kind needs its name at the same position.
constexpr std::array<std::string_view, 5> kKindNames = {"cut", "engrave", "speed", "depth",
                                                        "bridges"};

std::string_view to_string(GridKind kind) {
    return kKindNames[static_cast<size_t>(kind)];
}

// The mode lower-cased. Only ASCII letters are folded: of the characters
// whose Unicode lower case is an ASCII letter, only the Kelvin sign (to k)
// is not one itself, and no mode holds a k, so full Unicode lower-casing
// would accept exactly the same texts.
std::optional<GridKind> parse_kind(std::string_view mode) {
    // The text is not trimmed: "CUT" becomes "cut", matches index 0 and gives Cut, while " cut"
    // matches nothing.
    const std::string lowered = lib_base::ascii::to_lower(mode);
    for (size_t i = 0; i < kKindNames.size(); ++i) {
        if (lowered == kKindNames[i])
            return static_cast<GridKind>(i);
    }
    return std::nullopt;
}

bool is_laser(GridKind kind) {
    return kind == GridKind::Cut || kind == GridKind::Engrave;
}

// One answered cell, whatever the grid.
struct GridCell {
    // A builder sets the fields its grid has and leaves the others at these defaults, which are
    // sent all the same: a laser cell answers with rpm 0 and an empty axis, a router cell with
    // power 0.
    uint64_t row = 0;
    uint64_t col = 0;
    double feed_rate = 0.0;
    int32_t power = 0;
    int32_t num_passes = 0;
    double z_step = 0.0;
    int32_t rpm = 0;
    double depth_of_cut = 0.0;
    double plunge_rate = 0.0;
    // A view that owns no text: what it points to must outlive the cell, up to the writing of the
    // response.
    std::string_view axis;
    double bridge_width = 0.0;
    double x = 0.0;
    double y = 0.0;
};

// A finished grid: the project and its cells.
struct BuiltGrid {
    std::shared_ptr<rid_uri::project::Project> project;
    std::vector<GridCell> cells;
};

using Built = std::expected<BuiltGrid, ApiResponse>;

ApiResponse refuse(std::string_view message) {
    return support::validation_refused(message);
}

// An engine refusal: its message, "cancelled" for a cancellation.
ApiResponse cam_error_response(const rid_uri::CamError& error) {
    return refuse(error.to_string());
}

// The first field the mode needs that the request left out, by name.
struct Required {
    std::string_view name;
    // True when the body gave a value other than null; a zero counts as given.
    bool given;
};

// The list order is the reporting order, and one field is named at a time: an engrave request
// without either power bound hears about power_min first, and about power_max on the next try.
std::optional<ApiResponse> missing_field(std::initializer_list<Required> fields) {
    for (const auto& field : fields) {
        if (!field.given)
            return refuse(std::string(field.name) + " is required for this mode");
    }
    return std::nullopt;
}

// A negative count becomes 0. Cast directly, -1 would wrap to 18446744073709551615 cells.
uint64_t count(int32_t value) {
    return static_cast<uint64_t>(std::max(value, 0));
}

// Collects the placement shared by the laser and router grids; size and gap are the caller's
// defaults for its kind. The 20, 20 corner is used when the whole origin is absent or null, not to
// fill in one missing coordinate.
engine::TuningGridGeometry grid_layout(const MaterialTuningGridRequest& request, double size,
                                       double gap) {
    const GridOrigin origin = request.origin.value_or(GridOrigin{20.0, 20.0});
    return engine::TuningGridGeometry{count(request.rows),
                                      count(request.cols),
                                      origin.x,
                                      origin.y,
                                      request.cell_size.value_or(size),
                                      request.cell_gap.value_or(gap)};
}

Built build_laser_grid(const MaterialTuningGridRequest& request, bool engrave,
                       const rid_uri::project::Machine& machine,
                       const rid_uri::tool::SharedTool& tool) {
    // Engrave needs a range of power. Cut needs a range of passes, a single power and the material
    // thickness.
    const auto missing =
        engrave ? missing_field({{"power_min", request.power_min.has_value()},
                                 {"power_max", request.power_max.has_value()}})
                : missing_field({{"material_thickness", request.material_thickness.has_value()},
                                 {"passes_min", request.passes_min.has_value()},
                                 {"passes_max", request.passes_max.has_value()},
                                 {"power", request.power.has_value()}});
    if (missing)
        return std::unexpected(std::move(*missing));
    engine::LaserGridValues values;
    values.feed_min = request.feed_min;
    values.feed_max = request.feed_max;
    // The members this kind needs were checked above, so the fallbacks here fill in members of the
    // other laser kind. One of those that the body did give is passed on as sent.
    values.power_min = request.power_min.value_or(0);
    values.power_max = request.power_max.value_or(0);
    values.power = request.power.value_or(0);
    values.passes_min = request.passes_min.value_or(0);
    values.passes_max = request.passes_max.value_or(0);
    values.material_thickness = request.material_thickness.value_or(0.0);
    // Without a cell size or gap in the request, laser cells are 6 wide with 4 between them.
    auto grid = engine::build_laser_tuning_grid(machine, tool, request.material_name, engrave,
                                                values, grid_layout(request, 6.0, 4.0));
    // The engine's refusal goes out in its own words, as a validation error.
    if (!grid)
        return std::unexpected(cam_error_response(grid.error()));
    BuiltGrid built{grid->project, {}};
    built.cells.reserve(grid->cells.size());
    // The rpm, depth_of_cut, plunge_rate, axis and bridge_width of a laser cell stay at their
    // defaults.
    for (const auto& cell : grid->cells) {
        GridCell out;
        out.row = cell.row;
        out.col = cell.col;
        out.feed_rate = cell.feed_rate;
        out.power = cell.power;
        out.num_passes = cell.num_passes;
        out.z_step = cell.z_step;
        out.x = cell.origin.x;
        out.y = cell.origin.y;
        built.cells.push_back(out);
    }
    return built;
}

Built build_router_grid(const MaterialTuningGridRequest& request, bool speed,
                        const rid_uri::project::Machine& machine,
                        const rid_uri::tool::SharedTool& tool) {
    // The two router kinds mirror each other: speed needs a range of rpm at one depth of cut,
    // depth needs a range of depths at one rpm. Both need the pocket depth.
    const auto missing =
        speed ? missing_field({{"rpm_min", request.rpm_min.has_value()},
                               {"rpm_max", request.rpm_max.has_value()},
                               {"depth_of_cut", request.depth_of_cut.has_value()},
                               {"pocket_depth", request.pocket_depth.has_value()}})
              : missing_field({{"depth_of_cut_min", request.depth_of_cut_min.has_value()},
                               {"depth_of_cut_max", request.depth_of_cut_max.has_value()},
                               {"rpm", request.rpm.has_value()},
                               {"pocket_depth", request.pocket_depth.has_value()}});
    if (missing)
        return std::unexpected(std::move(*missing));
    engine::RouterGridValues values;
    values.feed_min = request.feed_min;
    values.feed_max = request.feed_max;
    // As in the laser builder, the fallbacks stand in for members that belong to the other kind;
    // those of this kind are known to be present.
    values.pocket_depth = request.pocket_depth.value_or(0.0);
    values.rpm_min = request.rpm_min.value_or(0);
    values.rpm_max = request.rpm_max.value_or(0);
    values.depth_of_cut = request.depth_of_cut.value_or(0.0);
    values.depth_of_cut_min = request.depth_of_cut_min.value_or(0.0);
    values.depth_of_cut_max = request.depth_of_cut_max.value_or(0.0);
    values.rpm = request.rpm.value_or(0);
    // Router cells default to a size of 20 and a gap of 6, larger than the laser ones.
    auto grid = engine::build_router_tuning_grid(machine, tool, request.material_name, speed,
                                                 values, grid_layout(request, 20.0, 6.0));
    if (!grid)
        return std::unexpected(cam_error_response(grid.error()));
    BuiltGrid built{grid->project, {}};
    built.cells.reserve(grid->cells.size());
    // Power, num_passes and z_step have no source here and stay 0 in the answer.
    for (const auto& cell : grid->cells) {
        GridCell out;
        out.row = cell.row;
        out.col = cell.col;
        out.feed_rate = cell.feed_rate;
        out.rpm = cell.rpm;
        out.depth_of_cut = cell.depth_of_cut;
        out.plunge_rate = cell.plunge_rate;
        out.x = cell.origin.x;
        out.y = cell.origin.y;
        built.cells.push_back(out);
    }
    return built;
}

Built build_bridge_grid(const MaterialTuningGridRequest& request,
                        const rid_uri::project::Machine& machine,
                        const rid_uri::tool::SharedTool& tool) {
    // This list covers the optionals that are dereferenced below without a fallback. A new
    // dereference needs its entry here, or a request without that member would read an empty
    // optional.
    if (auto missing = missing_field({{"feed", request.feed.has_value()},
                                      {"rpm", request.rpm.has_value()},
                                      {"depth_of_cut", request.depth_of_cut.has_value()},
                                      {"bridge_min", request.bridge_min.has_value()},
                                      {"bridge_max", request.bridge_max.has_value()},
                                      {"pocket_depth", request.pocket_depth.has_value()}}))
        return std::unexpected(std::move(*missing));
    // The bridge grid does not go through grid_layout(), so the default corner stands in two
    // places and a change has to be made in both. The request's rows, cell_size and cell_gap are
    // not read.
    const GridOrigin origin = request.origin.value_or(GridOrigin{20.0, 20.0});
    engine::BridgeGridValues values;
    values.pocket_depth = *request.pocket_depth;
    values.origin_x = origin.x;
    values.origin_y = origin.y;
    values.bridge_min = *request.bridge_min;
    values.bridge_max = *request.bridge_max;
    // The range table skips cols for this kind, so a negative number can get this far; count()
    // turns it into 0 for the builder to judge.
    values.cols = count(request.cols);
    values.feed = *request.feed;
    values.depth_of_cut = *request.depth_of_cut;
    values.rpm = *request.rpm;
    auto grid = engine::build_bridge_grid(machine, tool, request.material_name, values);
    if (!grid)
        return std::unexpected(cam_error_response(grid.error()));
    BuiltGrid built{grid->project, {}};
    built.cells.reserve(grid->cells.size());
    for (const auto& cell : grid->cells) {
        GridCell out;
        out.row = cell.row;
        out.col = cell.col;
        // Feed, rpm and depth of cut are the same across a bridge grid, so they come from the
        // input values; the cells themselves vary in axis, bridge width and position.
        out.feed_rate = values.feed;
        out.rpm = values.rpm;
        out.depth_of_cut = values.depth_of_cut;
        out.axis = engine::to_string(cell.axis);
        out.bridge_width = cell.bridge_width;
        out.x = cell.origin.x;
        out.y = cell.origin.y;
        built.cells.push_back(out);
    }
    return built;
}

// The range of each number member of the body, checked where the body
// gives it (a mode reads only its own members; the grid builders then check
// how the members of one mode fit together and with the machine and tool).
struct MemberRange {
    std::string_view name;
    // Both limits are held as doubles, also for whole numbers, and are cast back to int64_t for
    // the integer check.
    double low;
    double high;
    // A whole number; else a finite number, above `low` where `above_low`.
    bool whole = false;
    // Works with a `low` of 0 alone: the check it selects takes the upper limit and is not given
    // the lower one.
    bool above_low = false;
};

constexpr double kMaxLength = support::kMaxLength;
constexpr double kMaxRate = support::kMaxRate;
// Rows or columns: a grid of one row or column compares nothing; the cell
// limit bounds the two together.
constexpr auto kMaxSide = static_cast<double>(engine::kMaxTuningGridCells);
// The passes of a cut grid's last row.
inline constexpr double kMaxTuningPasses = 1000;

// Names must be spelled as the body's keys: a name that matches no key is never found, and that
// member goes unchecked. The table order is also the order of checking, so with feed_min and
// cell_size both out of range the client hears about feed_min. A cell_gap of 0 is within its
// range, while cell_size has to be above 0.
constexpr MemberRange kMemberRanges[] = {
    {"material_thickness", 0, kMaxLength, false, true},
    {"rows", 2, kMaxSide, true},
    {"cols", 2, kMaxSide, true},
    {"feed_min", 0, kMaxRate, false, true},
    {"feed_max", 0, kMaxRate, false, true},
    {"power_min", 0, kMaxRate, true},
    {"power_max", 0, kMaxRate, true},
    {"power", 1, kMaxRate, true},
    {"passes_min", 1, kMaxTuningPasses, true},
    {"passes_max", 1, kMaxTuningPasses, true},
    {"rpm_min", 0, kMaxRate, true},
    {"rpm_max", 0, kMaxRate, true},
    {"rpm", 0, kMaxRate, true},
    {"depth_of_cut_min", 0, kMaxLength, false, true},
    {"depth_of_cut_max", 0, kMaxLength, false, true},
    {"depth_of_cut", 0, kMaxLength, false, true},
    {"pocket_depth", 0, kMaxLength, false, true},
    {"feed", 0, kMaxRate, false, true},
    {"bridge_min", 0, kMaxLength, false, true},
    {"bridge_max", 0, kMaxLength, false, true},
    {"cell_size", 0, kMaxLength, false, true},
    {"cell_gap", 0, kMaxLength},
};

std::optional<std::string> member_out_of_range(const MemberRange& range, const Json& value) {
    if (range.whole && value.is_number_integer()) {
        // An unsigned value above the int64_t maximum would turn negative in the cast and be
        // reported as a number the client never sent. Capped at 9223372036854775807, it stays too
        // large.
        constexpr auto kMost = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        const int64_t n = value.is_number_unsigned()
                              ? static_cast<int64_t>(std::min(value.get<uint64_t>(), kMost))
                              : value.get<int64_t>();
        return support::count_out_of_range(range.name, n, static_cast<int64_t>(range.low),
                                           static_cast<int64_t>(range.high));
    }
    const double number = value.get<double>();
    if (range.above_low)
        return support::above_zero_out_of_range(range.name, number, range.high);
    return support::number_out_of_range(range.name, number, range.low, range.high);
}

// The first member of the body outside its range, named with the range. A
// bridge grid reads no rows (its rows are the three axes) and counts its
// columns as strips, which its builder bounds in its own words.
std::optional<ApiResponse> refuse_out_of_range(const Json& body, GridKind kind) {
    // Looks at the JSON as sent, not at the typed request, so a default that the request struct
    // supplied is not held to these ranges.
    for (const MemberRange& range : kMemberRanges) {
        if (kind == GridKind::Bridges && (range.name == "rows" || range.name == "cols"))
            continue;
        const auto it = body.find(range.name);
        // Absent and null members pass; whether the mode needs them is for the builder to say.
        if (it == body.end() || !it->is_number())
            continue;
        if (auto out = member_out_of_range(range, *it))
            return refuse(*out);
    }
    // The table covers top-level members, so the two coordinates are checked here and named
    // "origin.x" and "origin.y". A null origin is no object and is skipped.
    if (const auto origin = body.find("origin"); origin != body.end() && origin->is_object()) {
        for (const char* axis : {"x", "y"}) {
            const auto it = origin->find(axis);
            if (it == origin->end() || !it->is_number())
                continue;
            if (auto out =
                    support::length_out_of_range(std::string("origin.") + axis, it->get<double>()))
                return refuse(*out);
        }
    }
    return std::nullopt;
}

// The id a field names: 422 "<field> is required" when blank, "<field> is
// not a valid id: <value as sent>" when the untrimmed value is no UUID.
std::expected<Uuid, ApiResponse> require_library_id(std::string_view value,
                                                    std::string_view field) {
    // Trimming decides just whether the id is blank; the parse below gets the text as sent.
    if (lib_base::unicode::trim_white_space(value).empty())
        return std::unexpected(refuse(std::string(field) + " is required"));
    const auto id = Uuid::parse(value);
    if (!id) {
        return std::unexpected(refuse(std::string(field) +
                                      " is not a valid id: " + support::quote_client_text(value)));
    }
    return *id;
}

ApiResponse not_found(std::string_view what, std::string_view value) {
    return support::error_response(404, ErrorCode::NotFound,
                                   std::string(what) + support::quote_client_text(value));
}

// Caps an index at 2147483647, so that it fits a signed 32-bit integer and cannot turn negative in
// the cast.
int64_t wire_index(uint64_t index) {
    return static_cast<int64_t>(
        std::min<uint64_t>(index, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// Writes the same keys for a cell of any kind, so a client can read one shape; members without
// meaning for the kind carry the defaults of GridCell. Keys appear in the order of the calls, and
// each begin needs its matching end.
ApiResponse tuning_grid_response(const std::string& project_id, GridKind kind,
                                 const std::vector<GridCell>& cells) {
    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    e.key("project_id");
    e.string(project_id);
    e.key("mode");
    e.string(to_string(kind));
    e.key("cells");
    e.begin_array();
    for (const auto& cell : cells) {
        e.begin_object();
        e.key("row");
        e.integer(wire_index(cell.row));
        e.key("col");
        e.integer(wire_index(cell.col));
        e.key("feed_rate");
        e.number(cell.feed_rate);
        e.key("power");
        e.integer(cell.power);
        e.key("num_passes");
        e.integer(cell.num_passes);
        e.key("z_step");
        e.number(cell.z_step);
        e.key("rpm");
        e.integer(cell.rpm);
        e.key("depth_of_cut");
        e.number(cell.depth_of_cut);
        e.key("plunge_rate");
        e.number(cell.plunge_rate);
        e.key("axis");
        e.string(cell.axis);
        e.key("bridge_width");
        e.number(cell.bridge_width);
        e.key("origin");
        e.begin_object();
        e.key("x");
        e.number(cell.x);
        e.key("y");
        e.number(cell.y);
        e.end_object();
        e.end_object();
    }
    e.end_array();
    e.end_object();
    return support::json_response(201, std::move(body));
}

// Registered exactly as a new empty project: one client, project.opened on
// its session, project.created on the projects channel.
std::string register_tuning_project(const TuningGridState& state,
                                    std::shared_ptr<rid_uri::project::Project> project) {
    // Registration comes first because both announcements need what it returns: the session, and
    // for the second one the id as well. The caller's share of the project is given up here.
    auto registered = state.registry->register_new_project(std::move(project));
    http::project::publish_project_opened(*registered.session);
    ws::announce_project_created(state.events.get(), registered.id, *registered.session);
    return registered.id;
}

}  // namespace

ApiResponse material_tuning_grid(const TuningGridState& state, const ApiRequest& request) {
    // The reader does not say what was wrong, so broken JSON, a repeated key and a member of the
    // wrong kind share one message.
    const auto body = read_material_tuning_grid_request(request.body);
    if (!body)
        return refuse("invalid or missing JSON body");
    // An empty mode is told apart from an unknown one. A mode of blanks is not empty and gets the
    // second message.
    if (body->mode.empty())
        return refuse("mode is required (engrave | cut | speed | depth | bridges)");
    const auto kind = parse_kind(body->mode);
    if (!kind)
        return refuse("mode must be engrave | cut | speed | depth | bridges");
    // Trimming serves this test alone; the name goes to the builder as the client sent it.
    if (lib_base::unicode::trim_white_space(body->material_name).empty())
        return refuse("material_name is required");

    const auto machine_id = require_library_id(body->machine_id, "machine_id");
    if (!machine_id)
        return machine_id.error();
    // A failed read answers as a missing machine.
    std::optional<rid_uri::project::Machine> machine;
    // Without a library the machine stays empty and the request ends in the 404 below. The tool
    // lookup further down dereferences state.library without its own test, so it has to stay after
    // this step.
    if (state.library) {
        if (auto found = library::library_get_machine(*state.library, *machine_id); found)
            machine = std::move(*found);
    }
    if (!machine)
        return not_found("no machine: ", body->machine_id);

    const auto tool_id = require_library_id(body->tool_id, "tool_id");
    if (!tool_id)
        return tool_id.error();
    rid_uri::tool::SharedTool tool;
    // A failed lookup leaves the tool null, so it is answered as a missing tool.
    if (auto found = library::library_get_tool(*state.library, *tool_id); found)
        tool = std::move(*found);
    if (!tool)
        return not_found("no tool: ", body->tool_id);
    // The laser kinds are held to a laser tool here, after the null check, because as() is called
    // through the pointer. For the other kinds the tool goes to the builder without a type check
    // at this point.
    if (is_laser(*kind) && tool->as<rid_uri::tool::LaserTool>() == nullptr) {
        return refuse("tool " + support::quote_client_text(body->tool_id) + " is not a laser tool");
    }

    // The typed reader took the body, so it is one JSON object.
    if (auto out = refuse_out_of_range(*support::parse_json_object_body(request.body), *kind))
        return std::move(*out);

    // The lambda lets each case return its builder's result directly. Bridges breaks out of the
    // switch to the final return, so there is a result on every path.
    Built built = [&]() -> Built {
        switch (*kind) {
            case GridKind::Cut:
            case GridKind::Engrave:
                return build_laser_grid(*body, *kind == GridKind::Engrave, *machine, tool);
            case GridKind::Speed:
            case GridKind::Depth:
                return build_router_grid(*body, *kind == GridKind::Speed, *machine, tool);
            case GridKind::Bridges:
                break;
        }
        return build_bridge_grid(*body, *machine, tool);
    }();
    // Nothing has been registered or announced yet, so a refused build leaves no project behind.
    if (!built)
        return std::move(built.error());
    // This moves the project pointer out of `built` but leaves the cells in place for the response
    // on the next line.
    const std::string id = register_tuning_project(state, std::move(built->project));
    return tuning_grid_response(id, *kind, built->cells);
}

std::vector<server::RouteEntry> tuning_grid_routes(std::shared_ptr<const TuningGridState> state) {
    // The handler holds its own share of the state, so the state lives at least as long as the
    // route entry.
    return {{"/material-tuning-grid", "materialTuningGrid",
             [state](const ApiRequest& request) { return material_tuning_grid(*state, request); },
             server::Method::Post}};
}

}  // namespace velloran_server::http::tuning
