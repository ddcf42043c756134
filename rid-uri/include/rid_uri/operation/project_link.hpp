#pragma once
// What the operation tree needs of the project that holds it. The project
// record implements it; nodes keep a weak link to it, so the tree never owns
// its project and this folder never includes the project's.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/part/part_fwd.hpp"
#include "rid_uri/path/path_fwd.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "rid_uri/toolpath/plan/compensation.hpp"

// The answers below name these types only; a caller that reads one includes
// its header (most of the operation tree never does, and a hundred sources
// include this one).
namespace lib_polygon {
struct Execution;
}

namespace rid_uri::toolpath::plan {
struct ArcFitSettings;
struct Collet;
struct KeepOutObstacle;
}  // namespace rid_uri::toolpath::plan

namespace rid_uri::operation {

// Where the stock lies in the work frame (mm): it spans −offset to
// −offset + size in X and Y; the work origin sits at xy_zero from its low
// corner.
struct StockFrame {
    lib_polygon::Vec2 size;
    lib_polygon::Vec2 offset;
    lib_polygon::Vec2 xy_zero;
};

// What laser scans need of the machine: its X and Y accelerations (mm/s²)
// and the distance its marking lags behind the beam's motion (mm).
struct LaserMotion {
    double x_acceleration = 0.0;
    double y_acceleration = 0.0;
    double scan_offset = 0.0;
};

// What the pin kinds read of a two-sided setup: the alignment pins' X and Y
// (pin 1, then pin 2) and the diameter of the holes they go through (mm).
struct PinPair {
    std::array<lib_polygon::Vec2, 2> pins{};
    double hole_diameter = 0.0;
};

class ProjectLink {
  public:
    virtual ~ProjectLink() = default;

    virtual const lib_base::Uuid& id() const = 0;
    // The first preset of the project's list with that id, or null.
    virtual tool::SharedToolPreset find_tool_preset(const lib_base::Uuid& id) const = 0;
    // The project's tool with that id (its own id first, then the ids it
    // was copied from), or null.
    virtual tool::SharedTool find_tool(const lib_base::Uuid& id) const = 0;
    // The stock's Z size in mm.
    virtual double stock_thickness() const = 0;
    virtual double safe_z() const = 0;
    virtual StockFrame stock_frame() const = 0;
    // The default entry strategy of operations that set none.
    virtual std::optional<property::EntryStrategy> entry_strategy() const = 0;
    // Whether the job is cut from both faces of the stock.
    virtual bool is_two_sided() const = 0;
    // The two-sided setup's pins; none while the project is one-sided.
    virtual std::optional<PinPair> pin_pair() const = 0;
    // Serial or parallel geometry work for the project's operations.
    virtual lib_polygon::Execution execution() const = 0;
    // A snapshot of the parts in project order.
    virtual std::vector<part::SharedPart> parts() const = 0;
    // The path with that id of the first part, in project order, that holds
    // one; null when none does. This form scans the parts; the project
    // answers from an index.
    virtual path::PathPtr find_path(const lib_base::Uuid& path_id) const;
    // The arc-fitting tolerances of the project's optimisation settings; the
    // defaults when it has none.
    virtual toolpath::plan::ArcFitSettings arc_fit_settings() const = 0;
    // The machine's cutter compensation when its G-code dialect is set and
    // is not GRBL (which has none); Off otherwise.
    virtual toolpath::plan::CutterCompensation cutter_compensation() const = 0;
    // The number programs give the tool: on a machine with a tool table, the
    // pocket holding a project tool that is no laser (0 when none holds it);
    // else the project tool's own number; 0 for a tool not in the project.
    virtual int32_t tool_number(const tool::Tool& tool) const = 0;
    // Every keep-out and fixture solid of the project and its machine as a
    // region in the work frame, those that cannot be built left out.
    virtual std::vector<toolpath::plan::KeepOutObstacle> keep_out_obstacles() const = 0;
    // The machine's collet cone; none when the machine sets none.
    virtual std::optional<toolpath::plan::Collet> collet() const = 0;
    // The machine's accelerations and laser scan offset; zeros without a
    // machine.
    virtual LaserMotion laser_motion() const = 0;
};

using SharedProjectLink = std::shared_ptr<ProjectLink>;

}  // namespace rid_uri::operation
