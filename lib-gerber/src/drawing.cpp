/*
 * Turns drawing operations into polygons or outline chains held in a DrawingState. interpolate and
 * move_to work from the shared current point and feed an open region contour, an outline chain or,
 * for strokes, the helpers that build polygons; flash places an aperture's ready-made shapes.
 * Polygons end in add_placed_polygon, which charges their vertices to the layer's budget and files
 * them by net and polarity run. step_and_repeat records how much had been drawn when a block
 * began, and close_step_repeat uses those marks to find and repeat what was added since. Groups
 * and chains must therefore only grow at their ends while a block is open.
 */
#include "drawing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "lib_gerber/gerber.hpp"
#include "lib_polygon/bounding_box.hpp"
#include "numbers.hpp"

namespace lib_gerber {

using lib_polygon::Polygon;
using lib_polygon::Vec2;

namespace {

using lib_base::kTwoPi;

// The layer's budget as a user reads it: "1 GiB", "512 MiB".
std::string budget_text() {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    if (kLayerBudgetBytes % (1024 * kMiB) == 0) {
        return std::to_string(kLayerBudgetBytes / (1024 * kMiB)) + " GiB";
    }
    return std::to_string(kLayerBudgetBytes / kMiB) + " MiB";
}

// The most vertices the layer's budget pays for.
constexpr uint64_t kBudgetVertices = kLayerBudgetBytes / kBytesPerDrawnVertex;

[[nodiscard]] std::expected<void, GerberError> count_vertices(DrawingState& state, uint64_t count) {
    // Subtracting from the budget avoids a sum that could wrap. It relies on drawn_vertices never
    // exceeding the budget, which holds because a refused count is not added.
    if (count > kBudgetVertices - state.drawn_vertices) {
        return std::unexpected(GerberError::message(
            "the layer would need more than its memory budget of " + budget_text() + " (" +
            std::to_string(kBytesPerDrawnVertex) + " bytes for each of its " +
            std::to_string(state.drawn_vertices + count) +
            " vertices); split the drawing into smaller files"));
    }
    state.drawn_vertices += count;
    return {};
}

// Why a drawing without a usable aperture draws nothing.
std::string no_aperture_reason(const DrawingState& state) {
    if (state.current_code) {
        return "aperture D" + std::to_string(*state.current_code) + " is not defined";
    }
    return "no aperture is selected";
}

// The centre of a single-quadrant arc (G74): of the four centres the
// unsigned offsets allow, the one about which the arc turns at most 90° in
// its direction (and not by nothing) with its ends closest to one radius,
// unless another centre puts the ends closer to one radius by more than
// `tolerance`: a file that writes signed offsets without G75 still means
// the circle its ends lie on.
Vec2 single_quadrant_center(Vec2 s, Vec2 e, double i, double j, bool clockwise, double tolerance) {
    // Never more than a hundredth of the radius: a coarse format's last
    // digit may be the radius itself.
    tolerance = std::min(tolerance, 0.01 * std::hypot(i, j));
    // Each pair holds a centre and its miss, the difference between its distances to the two ends.
    // `fitting` considers only centres with a valid quarter-turn sweep, `closest` considers all
    // four.
    std::optional<std::pair<Vec2, double>> fitting;
    std::optional<std::pair<Vec2, double>> closest;
    for (const double sx : {1.0, -1.0}) {
        for (const double sy : {1.0, -1.0}) {
            const Vec2 c = s + Vec2{sx * std::fabs(i), sy * std::fabs(j)};
            double sweep = std::atan2(e.y - c.y, e.x - c.x) - std::atan2(s.y - c.y, s.x - c.x);
            // The difference of two atan2 angles may point the wrong way round. From 170° to -170°
            // it is -340°, which is right for clockwise, while counter-clockwise adds a full turn
            // and gets 20°.
            if (clockwise && sweep > 0.0) {
                sweep -= kTwoPi;
            } else if (!clockwise && sweep < 0.0) {
                sweep += kTwoPi;
            }
            const double miss = std::fabs(lib_polygon::length(s - c) - lib_polygon::length(e - c));
            // The small slack admits an exact quarter turn despite rounding. From (0,0) clockwise
            // to (10,10) with I=10 and J=0, the centre (10,0) sweeps -90° and fits; (-10,0) would
            // sweep about -333° and does not.
            const bool fits = std::fabs(sweep) <= kTwoPi / 4.0 + 1e-6 && std::fabs(sweep) > 1e-9;
            if (fits && (!fitting || miss < fitting->second)) {
                fitting = std::pair{c, miss};
            }
            if (!closest || miss < closest->second) {
                closest = std::pair{c, miss};
            }
        }
    }
    // `closest` was set in the first pass of the loop, so it can be read here without a test.
    if (fitting && fitting->second <= closest->second + tolerance) {
        return fitting->first;
    }
    return closest->first;
}

// The coordinate format's last digit in millimetres.
double resolution(const CoordinateFormat& format) {
    // Four decimals in inches give 0.0001 * 25.4 = 0.00254 mm.
    return std::pow(10.0, -static_cast<double>(format.decimal_digits)) * format.unit_scale;
}

// Arcs whose end lies off the circle through their start by more than this
// many units of the coordinate format's last digit (both ends and the
// offsets are rounded to it) are named in a warning.
constexpr double kArcEndUnits = 2.0;
constexpr size_t kNamedArcLines = 5;

void note_off_circle_arc(DrawingState& state, Vec2 start, Vec2 end, Vec2 center) {
    const double off =
        std::fabs(lib_polygon::length(end - center) - lib_polygon::length(start - center));
    // Written as a negated comparison so that a NaN distance is not counted as an arc off its
    // circle.
    if (!(off > kArcEndUnits * resolution(state.format))) {
        return;
    }
    ++state.off_circle_arcs;
    // The count above goes on for every such arc, but only the first few line numbers are kept, so
    // the list stays short in a file full of them.
    if (state.off_circle_arc_lines.size() < kNamedArcLines) {
        state.off_circle_arc_lines.push_back(state.line);
    }
}

// The translated copy of a polygon of straight edges (its orientation kept).
Polygon moved(const Polygon& polygon, Vec2 offset) {
    std::vector<Vec2> vertices = polygon.vertices();
    for (Vec2& v : vertices) {
        v = v + offset;
    }
    return Polygon::from_parts_unchecked(std::move(vertices), {});
}

}  // namespace

std::string SkippedObjects::to_string() const {
    return std::to_string(count) + " " + (count == 1 ? singular : plural) + " skipped: " + reason;
}

void skip(DrawingState& state, std::string singular, std::string plural, std::string reason) {
    for (SkippedObjects& entry : state.skipped) {
        // Entries merge only when both the object and the reason agree. Names that include the D
        // code therefore keep a separate entry for each aperture.
        if (entry.singular == singular && entry.reason == reason) {
            ++entry.count;
            return;
        }
    }
    state.skipped.push_back({std::move(singular), std::move(plural), std::move(reason), 1});
}

std::string aperture_name(const DrawingState& state) {
    return state.current_code ? "aperture D" + std::to_string(*state.current_code) : "aperture";
}

// Returns both ends of the arc as well as the points between them. The radius is taken from the
// start, so if the end lies off that circle, the last point is on the circle in the direction of
// `e`, not at `e` itself.
std::vector<Vec2> arc_points(Vec2 s, Vec2 e, Vec2 c, bool clockwise) {
    const double r = lib_polygon::length(s - c);
    const double a0 = std::atan2(s.y - c.y, s.x - c.x);
    double sweep = std::atan2(e.y - c.y, e.x - c.x) - a0;
    if (clockwise && sweep > 0.0) {
        sweep -= kTwoPi;
    } else if (!clockwise && sweep < 0.0) {
        sweep += kTwoPi;
    }
    // Coinciding ends mean a full turn here. A caller that wants an arc of no length must not call
    // this; interpolate filters that case out beforehand.
    if (std::fabs(sweep) < 1e-9) {
        sweep = clockwise ? -kTwoPi : kTwoPi;
    }
    // Chords span at most 7.5°, so a quarter turn takes about 12. Short arcs still get two chords,
    // which keeps a middle point off the straight line between the ends.
    size_t n = lib_base::to_usize(std::ceil(std::fabs(sweep) / (kTwoPi / 48.0)));
    if (n < 3) {
        n = 2;
    }
    std::vector<Vec2> points;
    points.reserve(n + 1);
    for (size_t i = 0; i <= n; ++i) {
        const double a = a0 + sweep * static_cast<double>(i) / static_cast<double>(n);
        points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return points;
}

std::expected<void, GerberError> add_polygon(DrawingState& state, Polygon polygon) {
    // A negative area means clockwise order. Reversing it here lets callers build vertices in
    // either direction while the groups hold counter-clockwise polygons.
    if (polygon.signed_area() < 0.0) {
        polygon = polygon.reversed();
    }
    return add_placed_polygon(state, std::move(polygon));
}

std::expected<void, GerberError> add_placed_polygon(DrawingState& state, Polygon polygon) {
    // Counting comes first, so a polygon beyond the budget is neither stored nor allowed to start
    // a new run.
    if (auto counted = count_vertices(state, polygon.vertices().size()); !counted) {
        return counted;
    }
    // A run changes when a polygon of the other polarity arrives, not when the polarity is set.
    // Switching to clear and back without drawing leaves the run as it was.
    if (state.run_dark && *state.run_dark != state.dark) {
        ++state.run;
    }
    state.run_dark = state.dark;
    // Clear polygons carry no net.
    const std::string& key = state.dark && state.net ? *state.net : std::string();
    // The groups of the current run stand at the end of the list.
    for (auto it = state.groups.rbegin(); it != state.groups.rend() && it->run == state.run; ++it) {
        // Nets may alternate within a run without adding groups: polygons of nets A, B, A make two
        // groups, the first holding two polygons.
        if (it->net == key) {
            it->polygons.push_back(std::move(polygon));
            return {};
        }
    }
    // New groups go at the end, which keeps the indices of earlier ones valid for the step and
    // repeat records.
    state.groups.push_back({key, state.run, state.dark, {}});
    state.groups.back().polygons.push_back(std::move(polygon));
    return {};
}

// A stroke of a round aperture is a rectangle plus a circle of radius `h` at each end. The three
// overlap and are left as separate polygons.
std::expected<void, GerberError> stroke_segment(DrawingState& state, Vec2 p, Vec2 q, double h) {
    const Vec2 d = q - p;
    const double len = lib_polygon::length(d);
    // The length is a divisor below, so a stroke of practically no length gets no rectangle and
    // leaves only its circles.
    if (len > 1e-9) {
        // `n` is perpendicular to the stroke and `h` long. From (0,0) to (10,0) with h = 0.5 it is
        // (0,0.5), and the corners run clockwise from (0,0.5), so add_polygon reverses them.
        const Vec2 n = Vec2{-d.y, d.x} * (h / len);
        auto rectangle = Polygon::create({p + n, q + n, q - n, p - n});
        if (!rectangle) {
            return std::unexpected(GerberError::invalid_number(rectangle.error().to_string()));
        }
        if (auto added = add_polygon(state, std::move(*rectangle)); !added) {
            return added;
        }
    }
    if (auto added = add_polygon(state, circle_polygon(p, h)); !added) {
        return added;
    }
    return add_polygon(state, circle_polygon(q, h));
}

std::expected<void, GerberError> sweep_segment(DrawingState& state, std::span<const Vec2> outline,
                                               Vec2 p, Vec2 q) {
    // The convex hull of the outline placed at both ends (Andrew's monotone
    // chain), counter-clockwise.
    std::vector<Vec2> points;
    // The outline must hold at least one point, since the upper chain below starts from
    // points.size() - 1. interpolate sends an empty outline to stroke_segment instead.
    points.reserve(2 * outline.size());
    for (const Vec2 v : outline) {
        points.push_back(v + p);
        points.push_back(v + q);
    }
    std::sort(points.begin(), points.end(),
              [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Both copies of the outline coincide when p equals q, and shared points can occur otherwise.
    // The sort has put equal points side by side, as unique needs.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const auto turn = [](Vec2 o, Vec2 a, Vec2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Vec2> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // A turn of zero or less drops the middle point, so points along a straight edge do not
        // become vertices.
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0) {
            --k;
        }
        hull[k++] = points[i];
    }
    // The upper chain walks back from the second-last point. `lower` stops it from popping the
    // finished lower chain, including the rightmost point the two share.
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0) {
            --k;
        }
        hull[k++] = points[i];
    }
    // The upper chain ends on the point where the lower one began, so that repeat is cut off.
    // Points all on one line leave fewer than three vertices, hence no area and nothing to draw.
    hull.resize(k > 1 ? k - 1 : k);
    if (hull.size() < 3) {
        return {};
    }
    auto polygon = Polygon::create(std::move(hull));
    if (!polygon) {
        return std::unexpected(GerberError::invalid_number(polygon.error().to_string()));
    }
    return add_polygon(state, std::move(*polygon));
}

std::expected<void, GerberError> interpolate(DrawingState& state, double x, double y,
                                             std::optional<double> i, std::optional<double> j) {
    const Vec2 target{x, y};
    state.draws = true;
    // An arc given one offset has 0 for the other.
    const bool circular = state.interpolation != InterpolationMode::Linear && (i || j);
    // An arc back to its start is a full turn in multi-quadrant mode and
    // of no length in single-quadrant mode (G74); a file that states
    // neither means the circle it draws.
    const bool closes = target == state.current_point;
    const bool single_quadrant = state.single_quadrant && !(closes && !state.quadrant_given);
    // An arc of no length is treated as a straight segment from the point to itself, so a round
    // aperture still leaves a dot.
    const bool is_arc = circular && !(single_quadrant && closes);
    const bool clockwise = state.interpolation == InterpolationMode::Clockwise;
    Vec2 center;
    if (is_arc) {
        const double di = i.value_or(0.0);
        const double dj = j.value_or(0.0);
        center = single_quadrant
                     ? single_quadrant_center(state.current_point, target, di, dj, clockwise,
                                              kArcEndUnits * resolution(state.format))
                     : state.current_point + Vec2{di, dj};
        note_off_circle_arc(state, state.current_point, target, center);
    }

    if (state.region_mode) {
        // A contour drawn without a move before it starts at the current point, so that point has
        // to be added and counted first.
        if (state.region_contour.empty()) {
            if (auto counted = count_vertices(state, 1); !counted) {
                return counted;
            }
            state.region_contour.push_back(state.current_point);
        }
        if (is_arc) {
            // The first arc point is already the contour's last vertex. It is skipped in the
            // insertion and left out of the count.
            const std::vector<Vec2> points =
                arc_points(state.current_point, target, center, clockwise);
            if (auto counted = count_vertices(state, points.size() - 1); !counted) {
                return counted;
            }
            state.region_contour.insert(state.region_contour.end(), points.begin() + 1,
                                        points.end());
        } else {
            if (auto counted = count_vertices(state, 1); !counted) {
                return counted;
            }
            state.region_contour.push_back(target);
        }
    } else if (state.is_outline()) {
        // One vertex per segment, arcs included, is the same measure close_step_repeat uses for
        // chains.
        if (auto counted = count_vertices(state, 1); !counted) {
            return counted;
        }
        state.current_chain.push_back({is_arc, clockwise, state.current_point, target, center});
    } else if (state.current_aperture && state.current_aperture->width > 0.0) {
        const double half_width = state.current_aperture->width / 2.0;
        const std::vector<Vec2>& outline = state.current_aperture->stroke_outline;
        const auto stroke = [&](Vec2 from, Vec2 to) {
            return outline.empty() ? stroke_segment(state, from, to, half_width)
                                   : sweep_segment(state, outline, from, to);
        };
        if (is_arc) {
            // Each chord is stroked on its own, and its end shapes cover the gaps at the joints
            // with its neighbours.
            const std::vector<Vec2> points =
                arc_points(state.current_point, target, center, clockwise);
            for (size_t k = 1; k < points.size(); ++k) {
                if (auto stroked = stroke(points[k - 1], points[k]); !stroked) {
                    return stroked;
                }
            }
        } else if (auto stroked = stroke(state.current_point, target); !stroked) {
            return stroked;
        }
    } else if (!state.current_aperture) {
        skip(state, "stroke", "strokes", no_aperture_reason(state));
    } else if (state.current_aperture->from_macro) {
        const std::string name = aperture_name(state);
        skip(state, "stroke with " + name, "strokes with " + name,
             "a macro aperture draws no lines");
    }
    // The point advances even when the stroke was skipped, so the next operation starts where the
    // file expects. After an error it stays put.
    state.current_point = target;
    return {};
}

std::expected<void, GerberError> move_to(DrawingState& state, double x, double y) {
    // A move inside a region ends the contour under way and starts another, which is how one
    // region can hold several contours. It must close before the current point is added as a new
    // first vertex.
    if (state.region_mode && !state.region_contour.empty()) {
        if (auto closed = close_region(state); !closed) {
            return closed;
        }
    }
    // Segments of a chain follow one another without a gap, so a move has to end the chain.
    if (state.is_outline() && !state.current_chain.empty()) {
        state.outline_chains.push_back(std::move(state.current_chain));
        state.current_chain.clear();
    }
    state.current_point = {x, y};
    if (state.region_mode) {
        if (auto counted = count_vertices(state, 1); !counted) {
            return counted;
        }
        state.region_contour.push_back(state.current_point);
    }
    return {};
}

std::expected<void, GerberError> flash(DrawingState& state, double x, double y) {
    state.draws = true;
    if (!state.current_aperture) {
        ++state.flashes_without_aperture;
        skip(state, "flash", "flashes", no_aperture_reason(state));
        return {};
    }
    // Here the aperture exists but carries a reason why it cannot be flashed, and that text
    // becomes the reason in the skip entry.
    if (!state.current_aperture->unsupported.empty()) {
        const std::string name = aperture_name(state);
        skip(state, "flash of " + name, "flashes of " + name, state.current_aperture->unsupported);
        return {};
    }
    // The aperture's shapes were built once, counter-clockwise; a flash only
    // moves them.
    const Vec2 offset{x, y};
    for (const Polygon& shape : state.current_aperture->shapes) {
        if (auto added = add_placed_polygon(state, moved(shape, offset)); !added) {
            return added;
        }
    }
    return {};
}

std::expected<void, GerberError> close_region(DrawingState& state) {
    // The contour is taken out of the state first, so the state has none left whichever way this
    // returns.
    std::vector<Vec2> contour = std::move(state.region_contour);
    state.region_contour.clear();
    if (contour.size() <= 2) {
        return {};
    }
    auto polygon = Polygon::create(std::move(contour));
    if (!polygon) {
        return std::unexpected(GerberError::invalid_number(polygon.error().to_string()));
    }
    // The contour's vertices were counted as they were drawn.
    state.drawn_vertices -= polygon->vertices().size();
    // add_polygon counts the vertices again, so taking them off just before keeps them from being
    // charged twice.
    return add_polygon(state, std::move(*polygon));
}

std::expected<void, GerberError> close_step_repeat(DrawingState& state) {
    if (!state.step_repeat) {
        return {};
    }
    const StepRepeat block = std::move(*state.step_repeat);
    // The block is closed before anything can be refused, so an early return or an error does not
    // leave it open to be repeated again.
    state.step_repeat.reset();
    // A refusal names the %SR that began the block, wherever it ends.
    const auto refuse = [&](std::string text) -> std::expected<void, GerberError> {
        GerberError error = GerberError::message(std::move(text));
        error.line = block.line;
        error.statement = block.statement;
        return std::unexpected(std::move(error));
    };
    // A chain still being drawn belongs to the block and must be in the list before the block is
    // measured.
    if (state.is_outline() && !state.current_chain.empty()) {
        state.outline_chains.push_back(std::move(state.current_chain));
        state.current_chain.clear();
    }
    // Gives the index of the block's first polygon in group `k`. With recorded sizes {4, 2} and
    // three groups now, the block's polygons start at 4, 2 and 0, because the third group did not
    // exist when it began.
    const auto first_of_group = [&](size_t k) {
        return k < block.group_sizes.size() ? block.group_sizes[k] : size_t{0};
    };
    // What the block drew, its vertices and its extent.
    uint64_t vertices = 0;
    lib_polygon::BoundingBox box = lib_polygon::BoundingBox::inverted();
    const auto measure = [&](const Polygon& polygon) {
        vertices += polygon.vertices().size();
        box.merge(polygon.bounds());
    };
    for (size_t k = 0; k < state.groups.size(); ++k) {
        const auto& polygons = state.groups[k].polygons;
        for (size_t p = first_of_group(k); p < polygons.size(); ++p) {
            measure(polygons[p]);
        }
    }
    for (size_t c = block.chain_count; c < state.outline_chains.size(); ++c) {
        for (const OutlineSegment& segment : state.outline_chains[c]) {
            vertices += 1;
            box.include(segment.start);
            box.include(segment.end);
        }
    }
    const uint64_t copies = block.copies_x * block.copies_y;
    // This also guards the division by `vertices` below.
    if (vertices == 0 || copies <= 1) {
        return {};
    }
    // Refuse before keeping copies the layer's budget cannot unite.
    const uint64_t left = kBudgetVertices - state.drawn_vertices;
    // Dividing instead of multiplying avoids overflow and gives the same answer. With 1000
    // vertices left and a block of 300, the quotient is 3, so four copies pass because the first
    // is already counted, and five are refused.
    if ((copies - 1) > left / vertices) {
        constexpr uint64_t kMiB = uint64_t{1} << 20;
        // Computed in floating point because this product may be too large for an integer.
        const double need = static_cast<double>(copies - 1) * static_cast<double>(vertices) *
                            static_cast<double>(kBytesPerDrawnVertex);
        return refuse(std::to_string(copies) + " copies of a block of " + std::to_string(vertices) +
                      " vertices would need about " +
                      std::to_string(lib_base::saturating_cast<uint64_t>(std::ceil(need / kMiB))) +
                      " MiB more, beyond the layer's memory budget of " + budget_text() + " (" +
                      std::to_string(left * kBytesPerDrawnVertex / kMiB) +
                      " MiB left); import one copy of the block");
    }
    const double reach = 2.0 * kCoordinateLimit;
    // The offset of the farthest copy. Only the side it lies on moves: three copies at a step of
    // -10 lower min_x by 20 and leave max_x alone.
    const Vec2 last{static_cast<double>(block.copies_x - 1) * block.step.x,
                    static_cast<double>(block.copies_y - 1) * block.step.y};
    for (const double corner :
         {box.min_x + std::min(0.0, last.x), box.max_x + std::max(0.0, last.x),
          box.min_y + std::min(0.0, last.y), box.max_y + std::max(0.0, last.y)}) {
        // The negated form also refuses a NaN corner.
        if (!(std::fabs(corner) <= reach)) {
            return refuse("step and repeat places copies beyond the coordinate limit");
        }
    }
    // The copies are charged in full although their polygons are not stored, because the union
    // will still have to place them.
    state.drawn_vertices += (copies - 1) * vertices;

    std::vector<Vec2> offsets;
    offsets.reserve(lib_base::to_usize(copies - 1));
    for (uint64_t j = 0; j < block.copies_y; ++j) {
        for (uint64_t i = 0; i < block.copies_x; ++i) {
            // The copy at (0, 0) is the block as drawn, so it gets no offset.
            if (i != 0 || j != 0) {
                offsets.push_back(
                    {static_cast<double>(i) * block.step.x, static_cast<double>(j) * block.step.y});
            }
        }
    }
    // The polygons are kept once with the copies' offsets; the layer's
    // union places the copies of the block's own union.
    for (size_t k = 0; k < state.groups.size(); ++k) {
        // The range is fixed by indices, so polygons added to the same group after the block are
        // not repeated with it.
        const size_t end = state.groups[k].polygons.size();
        if (first_of_group(k) < end) {
            state.repeats.push_back({k, first_of_group(k), end, offsets});
        }
    }
    // Outline chains hold a vertex per segment: copied as they are.
    const size_t chain_end = state.outline_chains.size();
    for (const Vec2 offset : offsets) {
        for (size_t c = block.chain_count; c < chain_end; ++c) {
            // Working on a copy matters because the push_back below may reallocate the list. The
            // fixed `chain_end` keeps new copies from being copied in turn.
            std::vector<OutlineSegment> chain = state.outline_chains[c];
            for (OutlineSegment& segment : chain) {
                segment.start = segment.start + offset;
                segment.end = segment.end + offset;
                segment.center = segment.center + offset;
            }
            state.outline_chains.push_back(std::move(chain));
        }
    }
    return {};
}

std::expected<void, GerberError> step_and_repeat(DrawingState& state, uint64_t copies_x,
                                                 uint64_t copies_y, Vec2 step) {
    // A new command first ends the block before it, so one asking for a single copy serves purely
    // as an end.
    if (auto closed = close_step_repeat(state); !closed) {
        return closed;
    }
    if (copies_x <= 1 && copies_y <= 1) {
        return {};
    }
    StepRepeat block;
    // Copies along an axis without a step lie on one another: one of them
    // draws all they would.
    block.copies_x = step.x == 0.0 ? 1 : std::max<uint64_t>(copies_x, 1);
    // Three by two copies with a step of (5, 0) become three by one. A count of zero is treated as
    // one.
    block.copies_y = step.y == 0.0 ? 1 : std::max<uint64_t>(copies_y, 1);
    block.step = step;
    // These sizes mark where the block starts in each group; what lies before them is not
    // repeated.
    block.group_sizes.reserve(state.groups.size());
    for (const DrawnGroup& group : state.groups) {
        block.group_sizes.push_back(group.polygons.size());
    }
    // Ending the chain here keeps segments drawn before the block out of its copies, as chains are
    // repeated whole.
    if (state.is_outline() && !state.current_chain.empty()) {
        state.outline_chains.push_back(std::move(state.current_chain));
        state.current_chain.clear();
    }
    block.chain_count = state.outline_chains.size();
    state.step_repeat = std::move(block);
    return {};
}

}  // namespace lib_gerber
