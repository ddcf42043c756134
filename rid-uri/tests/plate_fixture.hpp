/*
 * Builds the benchmark plate as a project that is ready to generate but not yet run. Tool presets
 * are registered with the project first, the operations are then hung on its root group with those
 * presets, and the paths go into a part last. The path map returned by the operation step is what
 * links the two halves, so it has to be passed on to a part. A caller that wants another stock can
 * make its own project and presets and use that middle step alone.
 */
#pragma once
// A plate as a user draws it, scaled in X and Y: a rounded outline cut free
// with four tabs, a rounded-rectangle pocket, a round pocket, an L pocket
// round a round island, an arc slot and six drilled holes, cut with a
// 6.35 mm end mill at 25 % step-over and 1.5875 mm per pass.

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/drill/drill_operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "shape_paths.hpp"

namespace rid_uri::bench {

using test_support::arc_slot;
using test_support::circle_path;
using test_support::closed_path;
using test_support::corner_path;
using test_support::rounded_rectangle;

// A new cutter of kind `Cutter`, `diameter` wide, in the project as tool
// `number`, and a preset of it by the same name.
template <typename Cutter>
tool::SharedToolPreset cutter_preset_of(project::Project& project, double diameter, int32_t number,
                                        const std::string& name) {
    auto cutter =
        Cutter::create(lib_base::Uuid::new_v4(), name, tool::EndmillDims{diameter, 30, 50, 6, 2})
            .value();
    cutter->set_tool_number(number);
    // The preset below is tied to this same cutter by both id and pointer, so the two are
    // registered as a pair.
    project.add_tool(cutter);
    auto preset = tool::ToolPreset::create(lib_base::Uuid::new_v4(), name, cutter->id(), cutter,
                                           std::nullopt);
    project.add_tool_preset(preset);
    return preset;
}

inline tool::SharedToolPreset preset_of(project::Project& project, double diameter, int32_t number,
                                        const std::string& name) {
    return cutter_preset_of<tool::FlatEndmill>(project, diameter, number, name);
}

inline tool::SharedToolPreset ball_preset_of(project::Project& project, double diameter,
                                             int32_t number, const std::string& name) {
    return cutter_preset_of<tool::BallEndmill>(project, diameter, number, name);
}

// Adds `op` to the root group, in call order, and gives it the settings the plate's operations
// share. It returns the operation in its own type, so that a caller can go on to set what only
// that kind has, such as tabs or clearing. `end_depth` is a negative Z and `depth_of_cut` a
// positive amount per pass: -6 at 1.5875 takes at least four passes.
template <typename Op>
std::shared_ptr<Op> place(project::Project& project, std::shared_ptr<Op> op,
                          const tool::SharedToolPreset& preset, double end_depth,
                          double depth_of_cut) {
    (void)project.root_group()->add_child(op);
    auto& core = op->core();
    core.set_tool_preset_id(preset->id());
    core.set_h_feed_rate(1500);
    core.set_v_feed_rate(500);
    core.set_rpm(18000);
    core.set_end_depth(end_depth);
    core.set_depth_of_cut(depth_of_cut);
    return op;
}

// Shared by the stock height and the through cuts, so the holes and the outline end exactly at the
// underside.
inline constexpr double kPlateThickness = 12.0;

// The plate's paths and operations at `scale`, added to `project` with the
// two tools; the paths, for the part that holds them.
inline part::PathMap add_plate(project::Project& project, double scale,
                               const operation::pocket::ClearingStrategy& strategy,
                               const tool::SharedToolPreset& mill,
                               const tool::SharedToolPreset& drill) {
    constexpr double kThickness = kPlateThickness;
    constexpr double kPass = 1.5875;
    const double s = scale;
    const path::PathPtr outline = rounded_rectangle(10 * s, 10 * s, 200 * s, 150 * s, 8 * s);
    struct Pocket {
        std::string name;
        path::PathPtr edge;
        std::vector<path::PathPtr> islands;
        double depth = 0.0;
    };
    // At scale 1 the island (centre x = 40, radius 5) stands in an arm of the L from x = 25 to 55,
    // which leaves 10 mm on either side for the 6.35 mm cutter. The cutter does not scale, so
    // below a scale of about 0.64 it would no longer fit through.
    const std::vector<Pocket> pockets = {
        {"Rounded pocket", rounded_rectangle(25 * s, 25 * s, 70 * s, 45 * s, 6 * s), {}, -6.0},
        {"Round pocket", circle_path(160 * s, 50 * s, 22 * s), {}, -6.0},
        {"L pocket",
         corner_path({{25 * s, 85 * s, 0},
                      {95 * s, 85 * s, 0},
                      {95 * s, 110 * s, 0},
                      {55 * s, 110 * s, 0},
                      {55 * s, 145 * s, 0},
                      {25 * s, 145 * s, 0}}),
         {circle_path(40 * s, 120 * s, 5 * s)},
         -4.5},
        {"Arc slot",
         arc_slot(160 * s, 100 * s, 35 * s, 5 * s, std::numbers::pi / 6.0,
                  5.0 * std::numbers::pi / 6.0),
         {},
         -3.0},
    };
    // The corner holes sit 7 mm inside the outline, which spans 10 to 210 in X and 10 to 160 in Y;
    // the other two lie on its middle line, x = 110.
    const std::vector<lib_polygon::Vec2> holes = {{17 * s, 17 * s},  {203 * s, 17 * s},
                                                  {17 * s, 153 * s}, {203 * s, 153 * s},
                                                  {110 * s, 17 * s}, {110 * s, 153 * s}};

    std::vector<path::PathPtr> paths{outline};
    for (const Pocket& p : pockets) {
        paths.push_back(p.edge);
        // Islands are paths of their own and must reach the map as well as the pocket edges.
        paths.insert(paths.end(), p.islands.begin(), p.islands.end());
        auto op = operation::pocket::PocketOperation::create(operation::pocket::PocketKind::Pocket,
                                                             lib_base::Uuid::new_v4(), p.name,
                                                             p.edge, p.islands);
        place(project, op, mill, p.depth, kPass);
        // A fraction of the cutter's diameter: 0.25 of 6.35 mm is 1.5875 mm, the same as the depth
        // of a pass.
        op->core().set_stepover(0.25);
        op->core().set_entry_strategy(property::EntryStrategy::helix(3.0));
        op->clearing().set_clearing_strategy(strategy);
    }
    for (size_t i = 0; i < holes.size(); ++i) {
        // Only the centre scales. The radius stays 1.5 mm to match the 3 mm tool at any scale.
        const path::PathPtr hole = circle_path(holes[i].x, holes[i].y, 1.5);
        paths.push_back(hole);
        auto op = place(project,
                        operation::DrillOperation::create(lib_base::Uuid::new_v4(),
                                                          "Hole " + std::to_string(i + 1)),
                        drill, -kThickness, kPass);
        op->set_edge(hole.get());
    }
    // Added last, after the pockets and holes, because this cut goes through the full thickness
    // and frees the plate.
    auto contour =
        place(project, operation::ContourOperation::create(lib_base::Uuid::new_v4(), "Outline"),
              mill, -kThickness, kPass);
    contour->set_edge(outline.get());
    // Without tabs nothing would hold the plate once the contour reaches the underside.
    contour->set_tabs(operation::Tabs{
        .mode = operation::TabMode::Auto, .auto_count = 4, .width = 6, .height = 3});
    contour->core().set_entry_strategy(property::EntryStrategy::ramp(10.0));

    part::PathMap map;
    for (const path::PathPtr& p : paths) {
        map.emplace(p->id(), p);
    }
    return map;
}

// The plate at `scale` (the drawing and the 220 × 170 mm stock scaled in X
// and Y, the depths and tools kept), its pockets cleared with `strategy`;
// automatic generation is off.
inline std::shared_ptr<project::Project> plate_project(
    double scale, const operation::pocket::ClearingStrategy& strategy) {
    const double s = scale;
    auto project = project::Project::create("Plate", "Aluminium",
                                            project::Vec3{220 * s, 170 * s, kPlateThickness},
                                            project::Machine::create("Router"));
    // Switched off before tools and operations are added, so that building the project starts no
    // run of its own.
    project->set_auto_generate_toolpaths(false);
    const auto mill = preset_of(*project, 6.35, 1, "Quarter inch");
    // Also a flat end mill by type, since `preset_of` makes no other; only its use in the drill
    // operations makes it the drill.
    const auto drill = preset_of(*project, 3.0, 2, "Three mm");
    const part::PathMap map = add_plate(*project, scale, strategy, mill, drill);
    project->add_part(std::make_shared<part::BasePart>(lib_base::Uuid::new_v4(), "Plate", map));
    return project;
}

}  // namespace rid_uri::bench
