/*
 * Plans the tool path for a hole whose outline is a round edge. edge_circle measures the edge, and
 * generate, footprint and issues rely on that one measurement, so they agree on what counts as
 * round. From the hole and tool sizes generate picks one of three cuts: pecks at the centre, one
 * helix on the finishing circle, or a helix, spiral and circle at each depth level. BorePath
 * builds the last two as a single unbroken line of half turns, so its calls must come in cutting
 * order. Counts are checked against limits before vertices are made, and failures come back as
 * errors in CamResult.
 */
#include "rid_uri/operation/bore/bore_operation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_polygon/polygon.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/path/path_position.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::SegmentArc;

// The variable exists only for its initializer, which registers the type's name during static
// initialization. The callback ignores the node it is given, since a bore has the same name
// whatever its settings.
[[maybe_unused]] const bool kTypeNameRegistered = [] {
    register_operation_type_name(typeid(BoreOperation),
                                 [](const OperationNode&) -> std::optional<std::string_view> {
                                     return to_string(OperationKind::Bore);
                                 });
    return true;
}();

// Shared by issues and generate, so validation and planning give the same message for the same
// edge.
constexpr const char* kNotRound =
    "A bore needs a round edge: its hole is the circle the edge draws";
// On a true circle this puts a sample every 11.25 degrees.
constexpr int kCircleSamples = 32;
// Finishing radii below this peck at the centre.
constexpr double kPeckRadius = 0.05;
// Finishing radii below this would cut the hole oversize.
constexpr double kOversize = -0.01;
// The descent angle when the entry strategy gives none (degrees).
constexpr double kDefaultAngle = 3.0;

CamError failure(std::string message) {
    return CamError::invalid_state(std::move(message));
}

// Turn and peck counts are kept as doubles because a tiny step or angle can push them beyond any
// integer type. NaN also prints as "inf".
std::string count_text(double n) {
    return std::isfinite(n) ? fmt::format("{:.0f}", n) : std::string("inf");
}

// The bore line under construction: vertices, one arc entry per edge, and
// where the tool stands on the line y = cy (x = cx + side * radius).
class BorePath {
  public:
    // The path starts on the +x side of the centre at the given height. That first vertex has no
    // arc entry, because entries belong to edges.
    BorePath(lib_polygon::Vec2 center, double radius, double z, bool clockwise)
        : center_(center), radius_(radius), z_(z), clockwise_(clockwise) {
        vertices_.push_back({center.x + radius, center.y, z});
    }

    double radius() const { return radius_; }

    // A half turn from the current radius to `to` at height z; the centre
    // sits halfway between the two ends.
    void half_turn(double to, double z) {
        // Example: with the centre at x = 0, side +1, radius 2 and `to` 3, the tool goes from x =
        // 2 to x = -3. The arc centre is at -0.5, which is 2.5 from both ends. When `to` equals
        // the radius, the arc centre is the hole centre.
        const double cx = center_.x + side_ * (radius_ - to) / 2.0;
        vertices_.push_back({center_.x - side_ * to, center_.y, z});
        arcs_.push_back(SegmentArc{{cx, center_.y, z}, clockwise_});
        // The tool now stands opposite, so the next half turn carries on in the same rotation.
        // Side, radius and height must be updated together with the vertex, as the next edge
        // starts from them.
        side_ = -side_;
        radius_ = to;
        z_ = z;
    }

    // Half turns at the current radius down to `target`, each descending at
    // most pi * r * tan(angle); the last ends exactly at the target.
    void helix_down(double target, std::size_t turns) {
        // When there is nothing to descend, no edge is added. Otherwise turns must be at least 1,
        // because the code after the loop edits the last arc; helix_turns returns at least 1 for
        // any positive depth.
        const double depth = z_ - target;
        if (!(depth > 0.0)) {
            return;
        }
        // half_turn overwrites z_, so the starting height is kept here. Each height is worked out
        // from the top, not from the one before, so rounding does not build up: 1 mm in 4 turns
        // gives 0.25, 0.5, 0.75 and 1 below the top.
        const double top = z_;
        for (std::size_t i = 1; i <= turns; ++i) {
            half_turn(radius_, top - (depth / static_cast<double>(turns)) * static_cast<double>(i));
        }
        // Replaces the computed last height, which may be off by rounding. The vertex, its arc
        // centre and z_ must hold the same value, or the flat moves that follow would start at a
        // slightly different height.
        vertices_.back().z = target;
        arcs_.back()->center.z = target;
        z_ = target;
    }

    // Two half turns bring the tool back to the same side and radius. After a helix this levels
    // the sloping floor it leaves; after a spiral it makes the wall round, since the spiral's
    // radius is still changing as it arrives.
    void full_circle() {
        half_turn(radius_, z_);
        half_turn(radius_, z_);
    }

    // The step is added per half turn and must be positive, or the loop would not end; generate
    // checks that first.
    void spiral_out(double to, double step) {
        // The tolerance stops a rounding remainder from adding one more half turn of almost no
        // growth. The clamp below lands the last one on `to`: from 1.5 to 7 by 1.5 the radii are
        // 3, 4.5, 6 and 7.
        while (radius_ < to - 1e-9) {
            half_turn(std::min(radius_ + step, to), z_);
        }
    }

    // Straight back to radius r on the current side.
    void line_to_radius(double r) {
        vertices_.push_back({center_.x + side_ * r, center_.y, z_});
        // An empty entry marks a straight edge. It has to be pushed all the same, to keep the arcs
        // lined up with the vertices. The side does not change, because the tool does not cross
        // the centre.
        arcs_.push_back(std::nullopt);
        radius_ = r;
    }

    CamResult<CuttingLine> finish() const {
        auto segments = CuttingLine::from_vertices(
            vertices_, std::span<const std::optional<SegmentArc>>(arcs_), std::nullopt);
        if (!segments) {
            return std::unexpected(std::move(segments.error()));
        }
        return CuttingLine::create(std::move(*segments));
    }

  private:
    lib_polygon::Vec2 center_;
    double radius_;
    // Either 1 or -1: which side of the centre the tool is on along x. Each half turn flips it.
    double side_ = 1.0;
    double z_;
    bool clockwise_;
    // Holds one more item than arcs_: edge i runs from vertex i to vertex i + 1 and is described
    // by arcs_[i].
    std::vector<rid_uri::Point3D> vertices_;
    std::vector<std::optional<SegmentArc>> arcs_;
};

// Half turns of a helix of radius r descending `depth` at `angle` degrees;
// 1 when the count is not a finite positive number.
double helix_turns(double depth, double r, double angle) {
    // Zero pairs with helix_down, which adds nothing when there is no depth.
    if (!(depth > 0.0)) {
        return 0.0;
    }
    // A half turn is pi * r long, so it may drop pi * r * tan(angle). For r = 1.5 and 3 degrees
    // that is about 0.247 mm, so 5 mm needs 20.2, rounded up to 21 half turns. Rounding up keeps
    // the slope at or below the angle.
    const double n =
        std::ceil(depth / (r * std::numbers::pi * std::tan(angle * std::numbers::pi / 180.0)));
    return std::isfinite(n) && n >= 1.0 ? n : 1.0;
}

CamError too_many_turns(double n) {
    return failure(fmt::format(
        "The bore's helices would need {} half turns, more than the limit of {}; raise the "
        "descent angle of the entry strategy",
        count_text(n), kMaxBoreHalfTurns));
}

// The operation's own strategy comes first and the project's is asked only when there is none. A
// strategy that is present but has no angle does not fall through to the project; it gives the
// default angle.
double descent_angle(const OperationCore& core) {
    std::optional<property::EntryStrategy> entry = core.effective_entry_strategy();
    if (!entry) {
        if (const auto link = core.project()) {
            entry = link->entry_strategy();
        }
    }
    return entry && entry->has_angle() ? entry->angle : kDefaultAngle;
}

// Builds one vertical line that returns to the start height between pecks. From 0 to -5 with a
// depth of cut of 2 it visits -2, 0, -4, 0 and -5, which is the 3 pecks that ceil(5 / 2) predicts.
// The caller must pass a positive dpp and an end below the start.
CamResult<CuttingLine> peck_line(lib_polygon::Vec2 c, double start, double end, double dpp) {
    const double pecks = std::ceil((start - end) / dpp);
    if (pecks > static_cast<double>(kMaxBorePecks)) {
        return std::unexpected(failure(fmt::format(
            "The bore would need {} pecks, more than the limit of {}; raise the depth of cut",
            count_text(pecks), kMaxBorePecks)));
    }
    std::vector<rid_uri::Point3D> vertices{{c.x, c.y, start}};
    double z = start;
    while (true) {
        // The clamp makes the last peck stop exactly at the end depth, which is also what lets the
        // loop finish. No return move follows it, so the line ends at the bottom.
        z = std::max(z - dpp, end);
        vertices.push_back({c.x, c.y, z});
        if (!(z > end)) {
            break;
        }
        vertices.push_back({c.x, c.y, start});
    }
    auto segments = CuttingLine::from_vertices(vertices, std::nullopt, std::nullopt);
    if (!segments) {
        return std::unexpected(std::move(segments.error()));
    }
    return CuttingLine::create(std::move(*segments));
}

}  // namespace

// Fits a circle to points spread evenly along the edge: their mean is the centre and their mean
// distance from it is the radius. The edge counts as round only if every sample lies within 2% of
// that radius, so any way of drawing a circle is accepted. A 10 mm square is not, with points from
// 5 to about 7.07 mm from its centre. A missing, open or zero-length edge gives no circle.
std::optional<EdgeCircle> edge_circle(const Operation& op) {
    const path::PathPtr edge = op.edge();
    if (!edge || !edge->closed()) {
        return std::nullopt;
    }
    const double length = edge->length();
    if (!(length > 0.0)) {
        return std::nullopt;
    }
    const path::SharedSegments segments = edge->segments();
    std::array<lib_polygon::Vec2, kCircleSamples> samples;
    lib_polygon::Vec2 center{0.0, 0.0};
    for (int i = 0; i < kCircleSamples; ++i) {
        // The index stops at 31 because on a closed edge the full length is the start point again,
        // which would count twice and pull the mean towards it.
        auto at = edge->position_at_distance(i * length / kCircleSamples);
        if (!at) {
            return std::nullopt;
        }
        auto point = path::point_on_path(*at, *segments);
        if (!point) {
            return std::nullopt;
        }
        samples[i] = {point->x, point->y};
        center.x += point->x / kCircleSamples;
        center.y += point->y / kCircleSamples;
    }
    std::array<double, kCircleSamples> distances;
    double radius = 0.0;
    for (int i = 0; i < kCircleSamples; ++i) {
        distances[i] = std::hypot(samples[i].x - center.x, samples[i].y - center.y);
        radius += distances[i] / kCircleSamples;
    }
    if (!(radius > 0.0)) {
        return std::nullopt;
    }
    for (const double d : distances) {
        // For a radius of 10 mm the samples must lie between 9.8 and 10.2 mm from the centre.
        // Written as a negated test so that a NaN distance is rejected too.
        if (!(std::fabs(d - radius) <= 0.02 * radius)) {
            return std::nullopt;
        }
    }
    return EdgeCircle{center, radius};
}

std::shared_ptr<BoreOperation> BoreOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<BoreOperation>(new BoreOperation(id, std::move(name)));
}

std::string BoreOperation::fmt() const {
    return fmt::format("BoreOperation {{ core: {} }}", core_.debug_text());
}

SharedNode BoreOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), name() + " (Copy)");
    copy->core_.copy_from(core_);
    return copy;
}

// Without a selector the footprint is the full disc of the hole, not the path of the tool centre.
// An edge that is missing or not round gives an empty result, not an error; issues and generate
// are where a shape that is not round gets reported.
CamResult<std::optional<lib_polygon::PolygonSet>> BoreOperation::footprint() const {
    if (has_selector()) {
        return operation_region(*this);
    }
    const std::optional<EdgeCircle> circle = edge_circle(*this);
    if (!circle) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    auto ring = lib_polygon::Polygon::circle(circle->center.x, circle->center.y, circle->radius);
    if (!ring) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    return std::optional<lib_polygon::PolygonSet>(lib_polygon::PolygonSet({std::move(*ring)}));
}

CamResult<std::unique_ptr<lib_voxel::Volume>> BoreOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    return straight_cut_volume(*this, grid);
}

std::vector<check::ValidationIssue> BoreOperation::issues() const {
    std::vector<check::ValidationIssue> found = validate_operation_common(*this);
    // The shape is tested only when an edge is set and no selector is used, so a missing edge does
    // not get the message about roundness.
    if (!has_selector() && edge() && !edge_circle(*this)) {
        found.push_back(
            check::ValidationIssue::create(check::Severity::Critical, display_name(), kNotRound));
    }
    return found;
}

std::vector<property::PropertyDescriptor> BoreOperation::property_descriptors() const {
    std::vector<property::PropertyDescriptor> out;
    out.emplace_back("endDepth", "double", "mm", std::nullopt, "Bottom of the hole, negative (mm)");
    out.emplace_back("hFeedRate", "double", "mm/min", std::nullopt, "Feed round the hole (mm/min)");
    out.emplace_back("vFeedRate", "double", "mm/min", std::nullopt,
                     "Feed down to the stock, and of a peck when the tool is as wide as the hole "
                     "(mm/min)");
    out.emplace_back("rpm", "int", "rpm", std::nullopt, "Spindle speed (RPM)");
    return out;
}

std::vector<property::PropertyDescriptor> BoreOperation::extra_property_descriptors() const {
    using V = property::PropertyValue;
    // The defaults shown here repeat what generate falls back on: start depth 0, stepover 0.5, no
    // spring pass and a 3 degree descent. Change both places together.
    std::vector<property::PropertyDescriptor> out;
    out.emplace_back("startDepth", "double", "mm", V::of_double(0.0), "Top of the hole (mm)");
    out.emplace_back("depthOfCut", "double", "mm", std::nullopt,
                     "Depth of each level of a hole too wide for one helix, and of each peck of a "
                     "tool as wide as the hole (mm); a hole a helix on its finishing circle "
                     "clears is bored to depth in one helix");
    out.emplace_back("stepover", "double", "frac", V::of_double(0.5),
                     "Distance between the turns of the spiral out of a wide hole, as a fraction "
                     "of the tool's width (0\u20131)");
    out.emplace_back("direction", "enum:CutDirection", std::nullopt,
                     V::of_direction(property::CutDirection::Climb),
                     "CLIMB (counter-clockwise round the hole) or CONVENTIONAL");
    out.emplace_back("springPass", "bool", std::nullopt, V::of_bool(false),
                     "Whether to run the finishing circle once more at the floor");
    out.emplace_back("opEntryStrategy", "complex:EntryStrategy", std::nullopt, std::nullopt,
                     "The helix's angle of descent: a helix, ramp or slot entry's angle; with "
                     "none, 3\u00b0");
    return out;
}

// Checks the inputs first, then derives the finishing radius, which decides the kind of cut. The
// result holds one group, plus a second one for the spring pass when that is asked for.
CamResult<std::vector<CuttingGroup>> BoreOperation::generate() const {
    const std::optional<EdgeCircle> circle = edge_circle(*this);
    if (!circle) {
        return std::unexpected(failure(kNotRound));
    }
    const lib_polygon::Vec2 c = circle->center;
    const double hole = circle->radius;
    const tool::SharedTool cutter = core_.tool();
    if (!cutter) {
        return std::unexpected(failure("A bore needs a tool"));
    }
    const double start = core_.start_depth().value_or(0.0);
    const std::optional<double> end_value = end_depth();
    if (!end_value) {
        return std::unexpected(failure("End depth must be specified"));
    }
    const double end = *end_value;
    // A depth that is not a finite number would reach every vertex.
    if (!(end < start) || !std::isfinite(start) || !std::isfinite(end)) {
        return std::unexpected(failure("End depth must be below start depth"));
    }
    const std::optional<double> dpp = core_.effective_depth_of_cut();
    if (!dpp || !(*dpp > 0.0)) {
        return std::unexpected(failure("Depth of cut must be specified"));
    }
    // The width is taken at the full depth of the hole, passed as a positive distance, so all
    // radii below rest on the tool's width at that depth.
    const double diameter = cutter->diameter_at(start - end);
    double stepover = core_.effective_stepover();
    // Also catches NaN, which fails every comparison.
    if (!(stepover > 0.0)) {
        stepover = 0.5;
    }
    // Halved because the spiral grows once per half turn. A 6 mm tool with stepover 0.5 moves out
    // 1.5 mm per half turn, so neighbouring turns are 3 mm apart.
    const double step = diameter * stepover * 0.5;
    const double angle = descent_angle(core_);
    const bool clockwise = core_.effective_direction() == property::CutDirection::Conventional;
    // The radius the tool centre runs on so that its side just touches the wall. With a 6 mm tool,
    // a hole of radius 3 gives 0 and is pecked, radius 5 gives 2 and takes one helix, and radius
    // 10 gives 7 and is cut in levels.
    const double finish = hole - diameter / 2.0;
    // A slightly negative value is let through to the peck case: in a hole of radius 3, a 6.01 mm
    // tool gives -0.005 and passes, while a 6.1 mm tool gives -0.05 and is refused.
    if (!(finish >= kOversize)) {
        return std::unexpected(failure(
            "The tool is wider than the hole and would cut it oversize: pick a narrower tool"));
    }

    std::vector<CuttingGroup> groups;
    // Returns before the spring pass, since there is no finishing circle to repeat here.
    if (finish < kPeckRadius) {
        auto line = peck_line(c, start, end, *dpp);
        if (!line) {
            return std::unexpected(std::move(line.error()));
        }
        auto group = CuttingGroup::create({std::move(*line)});
        if (!group) {
            return std::unexpected(std::move(group.error()));
        }
        groups.push_back(std::move(*group));
        return groups;
    }

    std::optional<BorePath> bore;
    // The tool reaches the centre while it runs on the finishing circle, so no core is left
    // standing and one helix clears the hole. The depth of cut does not limit this helix; only the
    // descent angle does.
    if (diameter / 2.0 >= finish) {
        const double turns = helix_turns(start - end, finish, angle);
        // Must come before the cast below, because converting a double that does not fit in size_t
        // is undefined.
        if (turns > static_cast<double>(kMaxBoreHalfTurns)) {
            return std::unexpected(too_many_turns(turns));
        }
        bore.emplace(c, finish, start, clockwise);
        bore->helix_down(end, static_cast<std::size_t>(turns));
        bore->full_circle();
    } else {
        auto levels = depth_levels(start, end, *dpp);
        if (!levels) {
            return std::unexpected(std::move(levels.error()));
        }
        // The step is a divisor below and the loop increment in spiral_out, so it has to be
        // positive and finite before either is reached.
        if (!(step > 0.0) || !std::isfinite(step)) {
            return std::unexpected(failure(fmt::format(
                "The spiral step of the bore is {} mm, not a positive finite number: check the "
                "stepover and the tool's diameter",
                lib_base::format_short(step))));
        }
        // Half the tool's radius, so the starting helix covers the centre: a 6 mm tool circles at
        // 1.5 and clears out to 4.5. In this branch the finishing radius is more than twice this,
        // so the spiral always runs outwards.
        const double r0 = diameter / 4.0;
        // Bound the work before any vertex is made.
        const double spiral = std::ceil((finish - r0) / step) * static_cast<double>(levels->size());
        if (spiral > static_cast<double>(kMaxBoreHalfTurns)) {
            return std::unexpected(failure(fmt::format(
                "The bore's spirals would need {} half turns, more than the limit of {}; raise "
                "the stepover",
                count_text(spiral), kMaxBoreHalfTurns)));
        }
        double helices = 0.0;
        double top = start;
        // Walks the levels with the same top and bottom heights as the cutting loop below, so the
        // count checked is the count cut.
        for (const double z : *levels) {
            helices += helix_turns(top - z, r0, angle);
            top = z;
        }
        if (helices > static_cast<double>(kMaxBoreHalfTurns)) {
            return std::unexpected(too_many_turns(helices));
        }
        bore.emplace(c, r0, start, clockwise);
        top = start;
        for (std::size_t k = 0; k < levels->size(); ++k) {
            const double z = (*levels)[k];
            // The previous level ended on the finishing circle, so the tool first goes straight
            // back in along the floor it has just cut. The first level already starts at r0.
            if (k > 0) {
                bore->line_to_radius(r0);
            }
            bore->helix_down(z, static_cast<std::size_t>(helix_turns(top - z, r0, angle)));
            bore->spiral_out(finish, step);
            bore->full_circle();
            top = z;
        }
    }
    auto line = bore->finish();
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    auto group = CuttingGroup::create({std::move(*line)});
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    groups.push_back(std::move(*group));

    // The spring pass is a group of its own, with its own pass kind, and runs at the end depth
    // only.
    if (core_.effective_spring_pass(core_.spring_pass(), false)) {
        // A full circle is given as two half arcs around the hole centre. The loop closes itself,
        // so the second arc leads back to the first point and that point is not repeated.
        const std::array<rid_uri::Point3D, 2> ends{rid_uri::Point3D{c.x + finish, c.y, end},
                                                   rid_uri::Point3D{c.x - finish, c.y, end}};
        const std::array<std::optional<SegmentArc>, 2> arcs{SegmentArc{{c.x, c.y, end}, clockwise},
                                                            SegmentArc{{c.x, c.y, end}, clockwise}};
        auto loop =
            CuttingLoop::from_vertices(ends, std::span<const std::optional<SegmentArc>>(arcs));
        if (!loop) {
            return std::unexpected(std::move(loop.error()));
        }
        auto spring = CuttingGroup::create({std::move(*loop)});
        if (!spring) {
            return std::unexpected(std::move(spring.error()));
        }
        spring->pass_kind = toolpath::plan::kSpringPass;
        groups.push_back(std::move(*spring));
    }
    return groups;
}

}  // namespace rid_uri::operation
