/*
 * Brings the tool from where it stands to a cut and down into the material, appending moves and
 * taking the fed ones out of the planned stock. The way in is settled first, with nothing emitted:
 * the depth, a clear helix circle where one is wanted, the fallback when a ramp or helix cannot be
 * used, and the check against the floor. Then follow the travel across, the drop to the material
 * top and the entry's own segments. The probes read the stock as it stands at that moment, so the
 * order of deciding, emitting and cutting matters.
 */
#include "rid_uri/toolpath/planner/entry_moves.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "lib_voxel/volume_query.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/path/path_position.hpp"
#include "rid_uri/path/path_ramp.hpp"
#include "rid_uri/toolpath/plan/arc_check.hpp"
#include "rid_uri/toolpath/plan/height_probe.hpp"
#include "rid_uri/toolpath/plan/keep_out_check.hpp"
#include "rid_uri/toolpath/plan/link.hpp"
#include "rid_uri/toolpath/plan/segment_emission.hpp"
#include "rid_uri/toolpath/plan/stock_probe.hpp"
#include "travel_move.hpp"

namespace rid_uri::toolpath::planner {
namespace {

using Kind = property::EntryStrategy::Kind;
using path::PathSegment;
using path::SegmentList;

// Serves as the tolerance for positions in the plane too, not for heights alone.
constexpr double kEqualHeight = 1e-6;
// The tangent at a helix candidate is taken over this much of the cut, mm.
constexpr double kTangentStep = 0.05;
// The 24-gon round a circle of radius r has its corners at r / cos(7.5°).
constexpr double kPolygonCornerFactor = 0.9914448613738104;
// Helix circles tried at each candidate: the share of the tool radius, the
// left side first.
constexpr std::array<double, 3> kHelixRadiusShares{1.0, 0.7, 0.5};

// The radius is not stored: it is the distance from the entry to the centre. `right` tells on
// which side of the cut the centre lies, and so which way the helix turns.
struct HelixCircle {
    Point3D entry;  // on the cut, where the helix starts and ends
    double center_x = 0.0;
    double center_y = 0.0;
    bool right = false;
};

// The tool's radius at depth t, never below its corner radius.
double radius_at_depth(const ToolShape& tool, double t) {
    // Depth t is a z value, negative below zero: a tip radius of 1 growing 0.2 per mm gives 1 + 3
    // * 0.2 = 1.6 at t = -3.
    const double r = t < 0.0 ? tool.tip_radius - t * tool.radius_growth : tool.tip_radius;
    return std::fmax(r, tool.corner_radius);
}

ToolMove rapid_to(const Point3D& target) {
    ToolMove move;
    move.type = plan::MoveType::Rapid;
    move.target = target;
    return move;
}

uint8_t waste_allowance(const PlanningStock& stock) {
    return stock.entries_in_waste != 0 ? lib_voxel::kWasteBit : 0;
}

// Whether every chord of the 24-gon round the circle is clear at depth t.
bool circle_clear(const PlanningStock& stock, const ToolShape& tool, double cx, double cy, double r,
                  double t) {
    const plan::PlannerStockContext context = stock.probe_context();
    // The polygon lies outside the circle, its chords touching it at their middles, so the chords
    // never cut inside the helix. A circle of radius 3 has its corners at about 3.026.
    const double corner = r / kPolygonCornerFactor;
    // The chords lie within the corners' circle: where the tool grown by it
    // meets nothing, no chord does, and one probe stands for 24.
    if (plan::probe_stock_within_reach(context, cx, cy, corner, t, tool, waste_allowance(stock))) {
        // Only a clear result settles the matter here. The disc also covers the middle and the
        // slivers outside the chords, so material met there does not rule the circle out, and the
        // chords are then probed singly.
        return true;
    }
    const auto vertex = [&](int k) {
        // The remainder brings the last chord's end back to exactly the first corner, which closes
        // the polygon.
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k % kHelixChords) /
                         static_cast<double>(kHelixChords);
        return std::array<double, 2>{cx + corner * std::cos(a), cy + corner * std::sin(a)};
    };
    for (int k = 0; k < kHelixChords; ++k) {
        const auto a = vertex(k);
        const auto b = vertex(k + 1);
        if (!plan::probe_stock_along_move(context, a[0], a[1], b[0], b[1], t, tool,
                                          waste_allowance(stock))) {
            return false;
        }
    }
    return true;
}

// Whether the helix round (cx, cy) of radius r keeps inside the region the
// tool's centre may cover; true without one.
bool circle_in_region(const lib_polygon::PolygonSet* region, double cx, double cy, double r) {
    if (region == nullptr) {
        return true;
    }
    // The distance to the edges has no sign, so a centre far outside would pass the second test;
    // this one has to come first.
    if (region->locate_point(cx, cy, lib_polygon::FillRule::EvenOdd) ==
        lib_polygon::PointLocation::Outside) {
        return false;
    }
    return plan::distance_to_region_edges(*region, {cx, cy}) >= r - kEntryRegionTolerance;
}

CamResult<Point3D> point_at(const SegmentList& segments, bool closed, double distance) {
    auto position = path::position_at_distance(segments, closed, distance);
    if (!position) {
        return std::unexpected(position.error());
    }
    return path::point_on_path(*position, segments);
}

// The first circle beside the cut, at one of its candidate places, whose
// 24-gon is clear at depth t; none when every one meets material.
CamResult<std::optional<HelixCircle>> find_helix_circle(const PlanningStock& stock,
                                                        const ToolShape& tool,
                                                        const SegmentList& segments, bool closed,
                                                        double length, double t,
                                                        const lib_polygon::PolygonSet* region) {
    // An open cut has to be entered at its start, so it has one candidate. A loop can be entered
    // anywhere, and its candidates are spread evenly along it, beginning at distance 0.
    const int candidates = closed ? kHelixCandidates : 1;
    for (int i = 0; i < candidates; ++i) {
        const double d = length * static_cast<double>(i) / static_cast<double>(candidates);
        auto p = point_at(segments, closed, d);
        if (!p) {
            return std::unexpected(p.error());
        }
        const double r = radius_at_depth(tool, t);
        // A tool without width at this depth has no circle to offer; written this way, the test
        // also turns away NaN.
        if (!(r > 0.0)) {
            continue;
        }
        auto q = point_at(segments, closed, d + kTangentStep);
        if (!q) {
            return std::unexpected(q.error());
        }
        const double step = std::hypot(q->x - p->x, q->y - p->y);
        // Without movement in the plane there is no direction to set the circle beside, and the
        // division below would be by zero.
        if (step == 0.0) {
            continue;
        }
        const double ux = (q->x - p->x) / step;
        const double uy = (q->y - p->y) / step;
        // The widest circle comes first and each size is tried on both sides before a smaller one;
        // the first that passes wins, even if a later candidate would allow a wider one.
        for (const double share : kHelixRadiusShares) {
            for (const bool right : {false, true}) {
                // The tangent turned by a quarter: for a cut heading along +x, (1, 0), the left
                // normal is (0, 1) and the right one (0, -1).
                const double nx = right ? uy : -uy;
                const double ny = right ? -ux : ux;
                const double radius = share * r;
                const double cx = p->x + radius * nx;
                const double cy = p->y + radius * ny;
                if (circle_in_region(region, cx, cy, radius) &&
                    circle_clear(stock, tool, cx, cy, radius, t)) {
                    return HelixCircle{*p, cx, cy, right};
                }
            }
        }
    }
    // Finding no circle is an ordinary result, not an error; the caller falls back to another way
    // in.
    return std::optional<HelixCircle>{};
}

// Ramp falls back to helix and then plunge, helix to ramp and then plunge; other kinds are kept as
// requested. Helix is returned only with a circle at hand, which the code that reads the circle
// relies on.
Kind strategy_used(Kind requested, bool ramp_blocked, bool have_circle) {
    switch (requested) {
        case Kind::Ramp:
            if (!ramp_blocked) {
                return Kind::Ramp;
            }
            return have_circle ? Kind::Helix : Kind::Plunge;
        case Kind::Helix:
            if (have_circle) {
                return Kind::Helix;
            }
            return ramp_blocked ? Kind::Plunge : Kind::Ramp;
        default:
            return requested;
    }
}

[[nodiscard]] CamResult<void> append_ramp(SegmentList& out, const path::Path& cut_path, double from,
                                          double to, double z_from, double z_to) {
    auto pieces = path::ramp_along_path(cut_path, from, to, z_from, z_to);
    if (!pieces) {
        return std::unexpected(pieces.error());
    }
    out.insert(out.end(), pieces->begin(), pieces->end());
    return {};
}

// The entry's own path for the strategy used, from the material top m down
// to the cut's depth t.
CamResult<SegmentList> entry_segments(Kind used, double angle, const path::Path& cut_path,
                                      bool closed, double length, double s0, const Point3D& entry,
                                      const std::optional<HelixCircle>& circle, double m,
                                      double t) {
    SegmentList out;
    const double depth = std::fabs(m - t);
    // The lower bound on the slope keeps a very flat angle from asking for an endless ramp. With a
    // slope of 0.25, a depth of 3 mm takes a ramp of 12 mm.
    const double slope = std::max(std::tan(angle * std::numbers::pi / 180.0), kMinRampSlope);
    const double ramp_length = depth / slope;
    // How far along the cut an entry may run from s0: half the way round a loop, or what is left
    // of an open cut.
    const double available = closed ? length / 2.0 : length - s0;
    // One subtraction is enough, since an entry runs at most half a loop past s0.
    const auto wrap = [&](double e) { return closed && e >= length ? e - length : e; };
    switch (used) {
        case Kind::None:
            return out;
        case Kind::Plunge:
        case Kind::Laser:
            // With the material top already at the cut's depth this line has no length, and the
            // caller drops it.
            out.push_back(PathSegment::line({entry.x, entry.y, m}, {entry.x, entry.y, t}));
            return out;
        case Kind::Ramp: {
            // A ramp longer than half the loop goes round it in equal pieces, each at most a
            // quarter of the loop. On a 40 mm loop a 30 mm ramp becomes ceil(30 / 10) = 3 pieces
            // of 10 mm, each taking a third of the drop.
            if (closed && ramp_length > length / 2.0) {
                const double raw = std::ceil(ramp_length / (length / 4.0));
                const int64_t n = raw >= 1.0 ? static_cast<int64_t>(raw) : 1;
                const double piece = ramp_length / static_cast<double>(n);
                const double drop = (t - m) / static_cast<double>(n);
                for (int64_t k = 0; k < n; ++k) {
                    const double kd = static_cast<double>(k);
                    // Both ends are reduced to a place on the loop, so the ramp may pass the
                    // loop's start, several times if it is long enough.
                    auto added = append_ramp(out, cut_path, std::fmod(s0 + kd * piece, length),
                                             std::fmod(s0 + (kd + 1.0) * piece, length),
                                             m + kd * drop, m + (kd + 1.0) * drop);
                    if (!added) {
                        return std::unexpected(added.error());
                    }
                }
                return out;
            }
            // On an open cut too short for the ramp, the whole drop is made in the length there
            // is, so the descent is steeper than the angle asked for.
            const double e = wrap(s0 + std::min(ramp_length, available));
            if (auto added = append_ramp(out, cut_path, s0, e, m, t); !added) {
                return std::unexpected(added.error());
            }
            // The ramp leaves a wedge of material under it. An open cut goes back to its start
            // level at depth t, so that the cut then begins there; a loop's ramp simply ends
            // further along.
            if (!closed) {
                if (auto back = append_ramp(out, cut_path, e, s0, t, t); !back) {
                    return std::unexpected(back.error());
                }
            }
            return out;
        }
        case Kind::Slot: {
            // Half the drop is made on the way out and half on the way back, ending at s0 at full
            // depth. For 12 mm of ramp from 0 to -3, the tool turns 6 mm along at -1.5. A short
            // cut brings the turn nearer and steepens both halves.
            const double turn = wrap(s0 + std::min(ramp_length / 2.0, available));
            const double mid = m / 2.0 + t / 2.0;
            if (auto added = append_ramp(out, cut_path, s0, turn, m, mid); !added) {
                return std::unexpected(added.error());
            }
            if (auto back = append_ramp(out, cut_path, turn, s0, mid, t); !back) {
                return std::unexpected(back.error());
            }
            return out;
        }
        case Kind::Helix: {
            const double rho = std::hypot(entry.x - circle->center_x, entry.y - circle->center_y);
            // With nothing to descend or no radius there is no helix; the empty list tells the
            // caller that the tool stays at the entry point.
            if (!(m - t > 0.0) || !(rho > 0.0)) {
                return out;
            }
            // Whole turns, rounded up so that the helix is never steeper than the slope. With
            // radius 2 and slope 0.1 one turn drops about 1.26 mm, so a depth of 3 mm takes 3
            // turns.
            const double raw = std::ceil(depth / (2.0 * std::numbers::pi * rho * slope));
            const int64_t n = std::isfinite(raw) && raw >= 1.0 ? static_cast<int64_t>(raw) : 1;
            const Point3D center{circle->center_x, circle->center_y, 0.0};
            // The point across the circle from the entry. Each turn is made of two half circles,
            // because an arc given by its end points cannot tell a full turn from none when they
            // coincide in the plane.
            const double ox = 2.0 * circle->center_x - entry.x;
            const double oy = 2.0 * circle->center_y - entry.y;
            const int64_t arcs = 2 * n;
            for (int64_t j = 0; j < arcs; ++j) {
                const bool outward = j % 2 == 0;
                // Heights are worked out from the top for each arc rather than added up, so
                // rounding does not build up over many turns and one arc's end matches the next
                // one's start.
                const double z0 = m + (t - m) * static_cast<double>(j) / static_cast<double>(arcs);
                const double z1 =
                    m + (t - m) * static_cast<double>(j + 1) / static_cast<double>(arcs);
                const Point3D from = outward ? Point3D{entry.x, entry.y, z0} : Point3D{ox, oy, z0};
                const Point3D to = outward ? Point3D{ox, oy, z1} : Point3D{entry.x, entry.y, z1};
                // A centre on the right is circled clockwise and one on the left counterclockwise,
                // so the helix sets off in the direction of the cut.
                out.push_back(PathSegment::arc_from_end_points(from, to, center, circle->right));
            }
            return out;
        }
    }
    return out;
}

// Chords an entry's arc is checked against the floor in, per full turn.
constexpr int kFloorChordsPerTurn = 48;

// Whether every segment keeps the tip on or above the floor; an arc is
// followed by its chords.
bool floor_clears(const plan::LinkFloor& floor, const SegmentList& segments) {
    // A straight segment is checked as one piece, and a half circle in 24 chords. An empty list
    // clears the floor.
    for (const PathSegment& s : segments) {
        const double turns = s.is_arc() ? std::fabs(s.sweep) / (2.0 * std::numbers::pi) : 0.0;
        const double raw = std::ceil(turns * kFloorChordsPerTurn);
        const int n = raw >= 1.0 ? static_cast<int>(raw) : 1;
        Point3D from = s.start;
        for (int k = 1; k <= n; ++k) {
            // The last chord ends at the segment's stored end, so that rounding in point_at leaves
            // no gap there.
            const Point3D to = k == n ? s.end : s.point_at(static_cast<double>(k) / n);
            if (!floor.clears(from, to)) {
                return false;
            }
            from = to;
        }
    }
    return true;
}

// The segment's own length is measured in the plane, where a plunge has none; without the height
// it would be taken for an empty segment and skipped.
double length_3d(const PathSegment& s) {
    const double plan_length = s.length();
    return std::hypot(plan_length, s.end.z - s.start.z);
}

// Appends one entry segment as a move and cuts it from the stock.
[[nodiscard]] CamResult<void> emit_entry_segment(std::vector<ToolMove>& moves, PlanningStock& stock,
                                                 const PathSegment& s, double base_feed,
                                                 const EntrySettings& settings) {
    std::optional<plan::SegmentArc> arc;
    if (s.is_arc()) {
        // Checked before anything is appended, so a bad arc leaves both the moves and the stock as
        // they were.
        auto checked =
            plan::check_arc_center(s.start, s.end, plan::SegmentArc{s.center, s.clockwise()});
        if (!checked) {
            return std::unexpected(checked.error());
        }
        arc = *checked;
    }
    ToolMove move;
    move.type = !arc ? plan::MoveType::Linear
                     : (arc->clockwise ? plan::MoveType::ArcCw : plan::MoveType::ArcCcw);
    if (arc) {
        move.arc_center = arc->center;
    }
    move.target = s.end;
    move.feed_rate =
        plan::limit_feed_to_plunge_rate(base_feed, s.start, s.end, arc, settings.plunge_feed_rate);
    moves.push_back(move);
    std::optional<plan::MoveArc> sweep;
    if (arc) {
        sweep = plan::MoveArc{arc->center.x, arc->center.y, arc->clockwise};
    }
    // The stock follows each move at once, so that whatever is probed next sees the material
    // already gone.
    stock.apply_move(s.start, s.end, sweep, settings.tool_shape, false, 0);
    return {};
}

}  // namespace

// Returns the point from which the cut goes on: the end of the entry, which for a ramp on a loop
// lies past the start. Should an error come up late, the moves appended so far and the stock cut
// by them stay as they are.
CamResult<Point3D> plan_entry_moves(double travel_height, double clearance,
                                    std::vector<ToolMove>& moves, PlanningStock& stock,
                                    const CuttingPath& cut, const Point3D& start,
                                    const Point3D& current, std::optional<double> link_height,
                                    const EntrySettings& settings) {
    const bool closed = cut.is_loop();
    const path::BasePath cut_path = path::cutting_path_to_base_path(cut.segments(), closed);
    const path::SharedSegments segments = cut_path.segments();
    auto origin = path::position_at_distance(*segments, closed, 0.0);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    const double s0 = origin->distance;
    const double length = cut_path.length();
    const std::optional<ToolShape>& tool = settings.tool_shape;
    const Kind requested = settings.strategy.kind;

    // Without a tool shape no ramp counts as blocked and no helix is looked for.
    const bool ramp_blocked =
        tool && path::path_start_within_radius(cut_path, tool->tip_radius, tool->corner_radius);
    // A loop is entered down to its lowest level, where the planner starts
    // it. One a link restarted higher (a waterline lifted over a model's
    // rim, joined where the last cut ended) is entered at its start's own
    // height: below it the tool would go into the part beside the rise.
    double t = closed ? path::cut_lowest_start_z(*cut.as_loop(), start.z) : start.z;
    // For a start at -2 on a loop whose lowest start is at -5, t becomes -2, provided the gap
    // exceeds the tolerance.
    if (start.z > t + kLoopLowestLevel) {
        t = start.z;
    }
    std::optional<HelixCircle> circle;
    // The search probes the stock many times, so it runs only where its circle can be used. From
    // here on a circle is held exactly when the helix is the way in.
    if (tool && (requested == Kind::Helix || (requested == Kind::Ramp && ramp_blocked))) {
        auto found =
            find_helix_circle(stock, *tool, *segments, closed, length, t, settings.entry_region);
        if (!found) {
            return std::unexpected(found.error());
        }
        circle = *found;
    }
    // The material top at an entry point, never below the cut's depth.
    const double disc = tool ? radius_at_depth(*tool, t) : 0.0;
    const auto material_top = [&](const Point3D& p) {
        // Holding the top at t or above means that no entry ever climbs, even where the stock
        // there is already cut deeper.
        return std::fmax(plan::stock_top_under_disc(stock, p.x, p.y, disc), t);
    };
    Kind used = strategy_used(requested, ramp_blocked, circle.has_value());
    if (settings.floor != nullptr && used != Kind::Plunge && used != Kind::None &&
        used != Kind::Laser) {
        // Each way in, the helix first, is tried against the floor from the
        // material top over its own entry point.
        const auto clears = [&](Kind kind) -> CamResult<bool> {
            const Point3D from = kind == Kind::Helix ? circle->entry : start;
            auto tried = entry_segments(kind, settings.strategy.angle, cut_path, closed, length, s0,
                                        from, circle, material_top(from), t);
            if (!tried) {
                return std::unexpected(tried.error());
            }
            return floor_clears(*settings.floor, *tried);
        };
        // The helix has to be judged before the ramp: when it fails, the fallback may be a ramp,
        // which the next test then checks in turn.
        if (used == Kind::Helix) {
            auto clear = clears(Kind::Helix);
            if (!clear) {
                return std::unexpected(clear.error());
            }
            if (!*clear) {
                // The entry point below follows the circle. Left set, it would send the ramp or
                // plunge that replaces the helix to the helix's place on the cut.
                circle.reset();
                used = strategy_used(requested, ramp_blocked, false);
            }
        }
        if (used == Kind::Ramp || used == Kind::Slot) {
            auto clear = clears(used);
            if (!clear) {
                return std::unexpected(clear.error());
            }
            if (!*clear) {
                used = Kind::Plunge;
            }
        }
    }
    const Point3D entry = circle ? circle->entry : start;
    const double m = material_top(entry);
    // A link may lower the travel, never raise it above the normal travel height.
    double travel = link_height ? std::fmin(*link_height, travel_height) : travel_height;

    // `at` has to follow every move, since the stock is cut from there to the next target.
    Point3D at = current;
    const auto rapid = [&](const Point3D& target) {
        moves.push_back(rapid_to(target));
        at = target;
    };
    // A travel across below the stock top is fed, and cuts what it meets.
    const auto travel_to = [&](const Point3D& target) {
        const ToolMove move = travel_move(at, target, settings.feed_rate);
        moves.push_back(move);
        if (move.type != plan::MoveType::Rapid) {
            stock.apply_move(at, target, std::nullopt, tool, false, 0);
        }
        at = target;
    };
    if (settings.skim && link_height && tool) {
        const std::vector<Point3D> profile =
            plan::skim_link_profile(stock, current, {entry.x, entry.y, m + clearance},
                                    settings.skim_clearance, tool->tip_radius, tool->corner_radius);
        for (const Point3D& p : profile) {
            travel_to(p);
        }
        // The drop below starts from the height at which the skim ended.
        travel = profile.empty() ? current.z : profile.back().z;
    } else {
        // The link was probed from the tool to the cut's start only, and at
        // its own height: an entry point moved along the cut, or material
        // standing above the travel height, takes the tool higher first, so
        // that no rapid ends in or crosses the material.
        const bool moved = std::hypot(entry.x - start.x, entry.y - start.y) > kEqualHeight;
        // Say the travel is at 2, the material top at 3, the highest obstacle at 3.5 and the skim
        // clearance 1: the need is 4.5, and the travel rises to it unless safe_z is lower.
        if (moved || m >= travel - kEqualHeight) {
            double need = m + settings.skim_clearance;
            if (tool) {
                need = std::fmax(need, settings.skim_clearance +
                                           plan::highest_obstacle_along(
                                               stock, {current.x, current.y}, {entry.x, entry.y},
                                               tool->tip_radius, tool->corner_radius, true));
            }
            const double raised = std::fmin(std::fmax(travel, need), settings.safe_z);
            // Without a link the tool goes straight up first, or the move across would climb at a
            // slant through what it should pass over. With a link, the lift further down does
            // this.
            if (raised > travel + kEqualHeight && !link_height && raised > current.z) {
                rapid({current.x, current.y, raised});
            }
            // safe_z limits only the raise: a travel height already above it is kept.
            travel = std::fmax(travel, raised);
        }
        if (link_height && travel > current.z) {
            rapid({current.x, current.y, travel});
        }
        if (std::fabs(entry.x - at.x) > kEqualHeight || std::fabs(entry.y - at.y) > kEqualHeight ||
            std::fabs(travel - at.z) > kEqualHeight) {
            travel_to({entry.x, entry.y, travel});
        }
    }
    // With travel at 5, the top at 0 and a clearance of 1, the tool drops by rapid to 1 and is fed
    // to 0. If the top is at the travel height or above, there is nothing to drop through.
    if (m < travel - kEqualHeight) {
        const double low = std::fmin(m + clearance, travel);
        if (low < travel - kEqualHeight) {
            rapid({entry.x, entry.y, low});
        }
        // Without clearance the rapid already ends at the material top, and no feed move is
        // needed.
        if (low > m + kEqualHeight) {
            ToolMove feed;
            feed.type = plan::MoveType::Linear;
            feed.target = {entry.x, entry.y, m};
            feed.feed_rate = settings.plunge_feed_rate;
            moves.push_back(feed);
            stock.apply_move(at, feed.target, std::nullopt, tool, false, 0);
            at = feed.target;
        }
    }

    // Built from the same top and depth as the trial against the floor, so the path emitted is the
    // one that was checked.
    auto segments_used = entry_segments(used, settings.strategy.angle, cut_path, closed, length, s0,
                                        entry, circle, m, t);
    if (!segments_used) {
        return std::unexpected(segments_used.error());
    }
    const bool cutting_feed = used == Kind::Ramp || used == Kind::Slot || used == Kind::Helix;
    // Ramps, slots and helices start from the cutting feed, which each segment then limits by its
    // own descent; plunge and laser entries take the plunge feed.
    const double base_feed = cutting_feed ? settings.feed_rate : settings.plunge_feed_rate;
    for (const PathSegment& s : *segments_used) {
        if (length_3d(s) < 1e-9) {
            continue;
        }
        if (auto emitted = emit_entry_segment(moves, stock, s, base_feed, settings); !emitted) {
            return std::unexpected(emitted.error());
        }
    }
    // No entry path, as for None: the point on the cut is returned, with the cut's height rather
    // than the height the tool stopped at.
    if (segments_used->empty()) {
        return entry;
    }
    return segments_used->back().end;
}

}  // namespace rid_uri::toolpath::planner
