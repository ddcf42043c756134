/*
 * Turns a project's keep-outs and fixtures into obstacles, which are regions in the work frame
 * with heights counted from the top of the stock. Fixtures, both the project's and the machine's,
 * first become keep-outs, one for each solid; then every keep-out is drawn as a polygon, grown by
 * its margin and, if given in the machine frame, moved by the work zero. A locating vise affects
 * two steps, as it sets both the work zero and its own jaw opening. An entry that cannot be
 * converted adds no obstacle.
 */
#include "rid_uri/project/keep_out_obstacles.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lib_polygon/offset.hpp"
#include "rid_uri/path/region.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

constexpr double kPi = 3.141592653589793;

CamResult<PolygonSet> one_ring(std::vector<Vec2> vertices) {
    auto ring = Polygon::create(std::move(vertices));
    if (!ring) {
        return std::unexpected(CamError::from_polygon_error(ring.error()));
    }
    return PolygonSet({std::move(*ring)});
}

// An open path encloses no area, so it is refused before a region is made from it.
CamResult<PolygonSet> path_region(const Project& project, const lib_base::Uuid& path_id) {
    const path::PathPtr found = project.find_path(path_id);
    if (found == nullptr) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("No path {} in the project", path_id.to_string())));
    }
    if (!found->closed()) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Path {} is open; a keep-out is the area of a closed path",
                        found->name().value_or(std::string()))));
    }
    return path::paths_to_region(*found, {});
}

CamResult<PolygonSet> bare_region(const Project& project, const KeepOutShape& shape) {
    if (const auto* r = std::get_if<KeepOutRectangle>(&shape)) {
        // Listed counter-clockwise, given the ascending corners that validate_keep_out demands.
        return one_ring({{r->x0, r->y0}, {r->x1, r->y0}, {r->x1, r->y1}, {r->x0, r->y1}});
    }
    if (const auto* c = std::get_if<KeepOutCircle>(&shape)) {
        // Corners on the circle itself would let the straight edges cut inside it. Dividing by a
        // cosine below 1 puts the corners further out.
        const double distance = c->radius / kKeepOutCircleCos;
        std::vector<Vec2> vertices;
        vertices.reserve(kKeepOutCircleVertices);
        for (int k = 0; k < kKeepOutCircleVertices; ++k) {
            const double angle = k * 2.0 * kPi / kKeepOutCircleVertices;
            vertices.push_back(
                {c->x0 + distance * std::cos(angle), c->y0 + distance * std::sin(angle)});
        }
        return one_ring(std::move(vertices));
    }
    return path_region(project, std::get<KeepOutPath>(shape).path_id);
}

// Every ring moved by `by`, arc centres with their vertices, so that a
// margin's rounded corners stay exact arcs in the work frame.
PolygonSet moved(const PolygonSet& region, Vec2 by) {
    std::vector<Polygon> rings;
    rings.reserve(region.size());
    for (const Polygon& ring : region.polygons()) {
        std::vector<Vec2> vertices;
        vertices.reserve(ring.vertices().size());
        for (const Vec2& v : ring.vertices()) {
            vertices.push_back(v + by);
        }
        // A copy, because the source ring is const and keeps its own centres.
        std::vector<EdgeArc> arcs = ring.edge_arcs();
        for (EdgeArc& arc : arcs) {
            if (!arc.is_straight()) {
                arc.center = arc.center + by;
            }
        }
        auto rebuilt = arcs.empty() ? Polygon::create(std::move(vertices))
                                    : Polygon::with_arcs(std::move(vertices), std::move(arcs));
        if (rebuilt) {
            rings.push_back(std::move(*rebuilt));
        }
    }
    return PolygonSet(std::move(rings));
}

// The solid's corner (or centre) in the fixture's own frame, turned by the
// fixture's quarter turns about its origin and placed at its position.
Vec2 place(const Fixture& fixture, Vec2 p) {
    // The mask takes the count modulo 4. Each pass is an exact counter-clockwise quarter turn
    // without trigonometric rounding: (2, 1) becomes (-1, 2), and a fixture at (10, 10) puts it at
    // (9, 12).
    for (int turn = 0; turn < (fixture.quarter_turns & 3); ++turn) {
        p = {-p.y, p.x};
    }
    return {p.x + fixture.at.x, p.y + fixture.at.y};
}

// Derives a repeatable id from the fixture's: the first 14 bytes stay, the last two hold the
// solid's index, high byte first. Index 258 gives bytes 1 and 2. The same fixture thus yields the
// same ids on every call.
lib_base::Uuid solid_id(const lib_base::Uuid& fixture_id, std::size_t index) {
    std::array<uint8_t, 16> bytes = fixture_id.bytes();
    bytes[14] = static_cast<uint8_t>((index >> 8) & 0xFF);
    bytes[15] = static_cast<uint8_t>(index & 0xFF);
    return lib_base::Uuid(bytes);
}

}  // namespace

CamResult<PolygonSet> keep_out_polygon(const Project& project, const KeepOut& keep_out) {
    auto region = bare_region(project, keep_out.shape);
    // Passes an error on and also skips the offset when there is no margin to add.
    if (!region || !(keep_out.margin > 0.0)) {
        return region;
    }
    lib_polygon::OffsetOptions options;
    options.execution = lib_polygon::Execution::serial();
    options.miter_limit = 2.0;
    options.verify = false;
    // Round joins keep the grown outline one margin away from each corner: a 10 by 10 square with
    // margin 2 becomes 14 by 14 with corner arcs of radius 2.
    options.join = lib_polygon::JoinStyle::Round;
    auto grown = lib_polygon::polygon_offset(*region, keep_out.margin, options);
    if (!grown) {
        return std::unexpected(CamError::from_polygon_error(grown.error()));
    }
    return std::move(*grown);
}

// Makes one keep-out for each solid, in the fixture's own frame setting and in the order of the
// solids, which solid_id relies on. The first solid that is refused ends the call with its error.
CamResult<std::vector<KeepOut>> fixture_keep_outs(const Fixture& fixture, double stock_thickness,
                                                  const std::optional<lib_base::Uuid>& located_by,
                                                  const Project& project) {
    const FixtureDefinition& definition = fixture.definition;
    double jaw = fixture.jaw_opening.value_or(definition.jaw_opening);
    // A vise that locates the stock is closed on it, so the stock's y size replaces any set
    // opening. The id alone is not enough: locating_fixture also demands an unturned vise among
    // the machine's fixtures.
    if (located_by == fixture.id && project.locating_fixture().has_value()) {
        jaw = project.stock().y;
    }
    // A vise stands on the spoilboard, other fixtures on the stock. With stock 20 thick, a clamp
    // solid from 0 to 12 spans 20 to 32.
    const double base = definition.kind == FixtureKind::Vise ? 0.0 : stock_thickness;

    std::vector<KeepOut> out;
    out.reserve(definition.solids.size());
    for (std::size_t n = 0; n < definition.solids.size(); ++n) {
        const FixtureSolid& solid = definition.solids[n];
        const double shift = solid.moving_jaw ? jaw : 0.0;
        KeepOutShape shape;
        if (const auto* r = std::get_if<SolidRectangle>(&solid.shape)) {
            // The jaw shift is added before the turn, so the jaw travels along the fixture's own y
            // axis whichever way the fixture faces.
            const Vec2 a = place(fixture, {r->min.x, r->min.y + shift});
            const Vec2 b = place(fixture, {r->max.x, r->max.y + shift});
            // A turn can swap the corners' order: (0, 0) and (4, 2) turned once give (0, 0) and
            // (-2, 4), sorted here to x from -2 to 0 and y from 0 to 4. Unsorted,
            // validate_keep_out would refuse them.
            shape = KeepOutRectangle{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x),
                                     std::fmax(a.y, b.y)};
        } else {
            const auto& c = std::get<SolidCircle>(solid.shape);
            const Vec2 centre = place(fixture, {c.centre.x, c.centre.y + shift});
            shape = KeepOutCircle{centre.x, centre.y, c.radius};
        }
        double bottom = base + solid.bottom;
        // A bolt reaching 30 below a clamp on stock 20 thick would start at -10; it is cut off at
        // 0, since a negative bottom is refused.
        bottom = std::isnan(bottom) ? 0.0 : std::fmax(bottom, 0.0);
        auto keep_out =
            validate_keep_out(solid_id(fixture.id, n), definition.name + " " + solid.name, shape,
                              bottom, base + solid.top, definition.margin, fixture.frame);
        if (!keep_out) {
            return std::unexpected(std::move(keep_out.error()));
        }
        out.push_back(std::move(*keep_out));
    }
    return out;
}

std::vector<KeepOutObstacle> keep_out_obstacles(const Project& project) {
    const double thickness = project.stock_thickness();
    // Asked without a side, so the back position does not come into it.
    const std::optional<Xy> work_zero = project.work_zero_machine_position(std::nullopt);
    std::vector<KeepOut> candidates = project.keep_outs();
    const double fixture_thickness = project.stock_thickness();
    const std::optional<lib_base::Uuid> located_by = project.located_by();
    const SharedMachine machine = project.machine();
    const std::vector<Fixture> own_fixtures = project.fixtures();

    const auto add_fixture = [&](const Fixture& fixture) {
        auto solids = fixture_keep_outs(fixture, fixture_thickness, located_by, project);
        if (solids) {
            candidates.insert(candidates.end(), solids->begin(), solids->end());
        }
    };
    for (const Fixture& fixture : own_fixtures) {
        add_fixture(fixture);
    }
    if (machine != nullptr) {
        for (const Fixture& fixture : machine->fixtures) {
            add_fixture(fixture);
        }
    }

    std::vector<KeepOutObstacle> out;
    out.reserve(candidates.size());
    for (const KeepOut& keep_out : candidates) {
        auto region = keep_out_polygon(project, keep_out);
        if (!region) {
            continue;
        }
        if (keep_out.frame == Frame::Machine) {
            // Without a work zero, a machine position cannot be expressed in the work frame.
            if (!work_zero) {
                continue;
            }
            *region = moved(*region, {-work_zero->x, -work_zero->y});
        }
        // Heights change from above the spoilboard to above the stock's top: with stock 20 thick,
        // 0 to 35 becomes -20 to 15.
        out.push_back(KeepOutObstacle{keep_out.name, std::move(*region), keep_out.id,
                                      keep_out.bottom - thickness, keep_out.top - thickness});
    }
    return out;
}

// Searches only the machine's fixtures. The first one with the matching id settles the answer, and
// it counts only as a vise without quarter turns; otherwise the result is empty and callers use
// their ordinary values.
std::optional<Fixture> Project::locating_fixture() const {
    const std::optional<Uuid> id = located_by();
    if (!id) {
        return std::nullopt;
    }
    const SharedMachine m = machine();
    if (m == nullptr) {
        return std::nullopt;
    }
    for (const Fixture& fixture : m->fixtures) {
        if (fixture.id == *id) {
            if (fixture.definition.kind == FixtureKind::Vise && fixture.quarter_turns == 0) {
                return fixture;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A locating vise takes precedence over the set machine position: a vise at (100, 50) with an xy
// zero of (5, 0) gives (105, 50).
std::optional<Xy> Project::work_zero_machine_position(std::optional<operation::Side> side) const {
    std::optional<Xy> position;
    if (const std::optional<Fixture> vise = locating_fixture()) {
        const Xy zero = xy_zero();
        position = Xy{vise->at.x + zero.x, vise->at.y + zero.y};
    } else {
        position = machine_position();
    }
    // An empty side never equals Bottom. For the bottom, a back position replaces the one found
    // above, even a vise's; without one, that position stays.
    if (side == operation::Side::Bottom) {
        if (const std::optional<Xy> back = back_machine_position()) {
            position = back;
        }
    }
    return position;
}

std::vector<KeepOutObstacle> Project::keep_out_obstacles() const {
    // The namespace must be spelled out, because the bare name would find this member instead of
    // the free function.
    return project::keep_out_obstacles(*this);
}

}  // namespace rid_uri::project
