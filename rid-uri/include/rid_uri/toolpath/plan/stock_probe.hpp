#pragma once
// What planning asks of the voxel stock model: whether a short horizontal
// tool move at some depth would meet material that passes a filter, and the
// volume one tool move removes.

#include <cstdint>
#include <memory>
#include <optional>

#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::toolpath::plan {

struct PlanningStock;

// Which material bytes count as met: by bits (some bit of `want`, no bit of
// either avoid mask) or by value (the byte without its collision bit equals
// the value, or equals the value with the waste bit when the extra byte
// lacks that bit).
struct MaterialFilter {
    enum class Form : uint8_t { Bits, Value };

    Form form = Form::Value;
    uint8_t want = 0;  // the value in the by-value form
    uint8_t avoid1 = 0;
    uint8_t avoid2 = 0;  // the extra byte in the by-value form

    static MaterialFilter by_bits(uint8_t want, uint8_t avoid1, uint8_t avoid2) {
        return {Form::Bits, want, avoid1, avoid2};
    }
    static MaterialFilter by_value(uint8_t value, uint8_t extra) {
        return {Form::Value, value, 0, extra};
    }
    bool passes(uint8_t material) const;
};

// The stock as planning probes it. The grid (and the planning stock, when
// set) are not owned and must outlive the record.
struct PlannerStockContext {
    const lib_voxel::VoxelGrid* grid = nullptr;
    // The planning stock whose held moves a probe clears over the columns it
    // reads before it reads them; none when the grid is read as it stands.
    const PlanningStock* held = nullptr;
    // Cuts at a fixed depth (a laser): move volumes are the beam's cylinder.
    bool fixed_depth = false;
    // The value (or, with an avoid byte, the bits) a probe looks for.
    uint8_t want = 1;
    // Non-zero selects the by-bits filter with this as its first avoid mask.
    uint8_t avoid = 0;
    uint8_t waste_flag = 8;

    // The filter of a probe with the caller's extra byte.
    MaterialFilter filter(uint8_t extra) const;
};

// True when the tool moving from (x0, y0) to (x1, y1) with its tip at z (mm)
// meets no voxel whose material passes the context's filter; a move shorter
// than 0.001 mm is clear without looking. Below the stock top a move that
// reaches past the model (reaches_past_model) is never clear, but at a
// laser's fixed depth.
bool probe_stock_along_move(const PlannerStockContext& context, double x0, double y0, double x1,
                            double y1, double z, const ToolShape& tool, uint8_t extra);

// True when the tool standing at (x, y) with its tip at z, grown in plan by
// `reach` (mm) and a thousandth of a voxel more, meets no voxel that passes
// the filter: then no move of probe_stock_along_move's at that depth whose
// ends lie within `reach` of (x, y) meets one either. False says nothing of
// such a move.
bool probe_stock_within_reach(const PlannerStockContext& context, double x, double y, double reach,
                              double z, const ToolShape& tool, uint8_t extra);

// The shape of a move: straight, or an arc around a centre (XY, mm).
struct MoveArc {
    double center_x = 0.0;
    double center_y = 0.0;
    bool clockwise = false;
};

// The sweep of `profile` along one move, straight or along its arc, the tip
// going from z_start to z_end.
lib_voxel::ToolSweep move_sweep(const lib_voxel::VoxelGrid& grid, const Point3D& start,
                                const Point3D& end, const std::optional<MoveArc>& arc,
                                const lib_voxel::SweepProfile& profile, double z_start,
                                double z_end);

// Whether the tool of radius `radius` (mm) moving from start to end, straight
// or along the arc, reaches past the model's bounds in XY. The model holds
// the stock and a margin of the widest tool round it; what lies past it the
// model knows nothing of, and planning takes it for stock no move has cut.
bool reaches_past_model(const lib_voxel::VoxelGrid& grid, const Point3D& start, const Point3D& end,
                        const std::optional<MoveArc>& arc, double radius);

// The volume of stock one move removes: in fixed-depth mode the tool's tip
// radius as a cylinder down to the move's depth (a voxel at least), else the
// tool below the stock top; null without a tool, for a zero tip radius in
// fixed-depth mode, or for a move that never goes below z = 0.
std::unique_ptr<lib_voxel::Volume> tool_move_volume(const lib_voxel::VoxelGrid& grid,
                                                    bool fixed_depth, const Point3D& start,
                                                    const Point3D& end,
                                                    const std::optional<MoveArc>& arc,
                                                    const std::optional<ToolShape>& tool);

}  // namespace rid_uri::toolpath::plan
