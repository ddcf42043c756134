// The tuning-grid projects: the cells' values, positions and run order, the
// operations each builder adds and the refusals with their messages.

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/gcode/tuning/bridge_grid.hpp"
#include "rid_uri/gcode/tuning/grid_blocks.hpp"
#include "rid_uri/gcode/tuning/laser_grid.hpp"
#include "rid_uri/gcode/tuning/router_grid.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::gcode::tuning::tuning_grid_test {
namespace {

using lib_base::Uuid;

// The maximum power is a parameter because the refusal cases test grid powers just above it.
tool::SharedTool laser_tool(int32_t max_power = 1000) {
    return tool::LaserTool::create(Uuid::new_v4(), "Laser",
                                   tool::LaserSpec{"Diode", 0.1, 0.1, max_power, 50, 60});
}

tool::SharedTool flat_tool(double diameter) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

// Neither a laser nor a rotary tool, so the router grid must refuse it for the same reason as a
// laser.
tool::SharedTool drag_tool() {
    return tool::DragEngraver::create(std::nullopt, "Drag",
                                      tool::DragSpec{false, 0.0, 90, 0, 10, 20, 3})
        .value();
}

// Two zeros stand for a machine without a stated top speed, and then any speed from 1 up is taken.
// With real limits both ends of a speed range must lie inside them.
project::Machine machine(int32_t min_rpm = 0, int32_t max_rpm = 0) {
    auto made = project::Machine::create("Grid machine");
    made.min_rpm = min_rpm;
    made.max_rpm = max_rpm;
    return made;
}

// The fixed 20, 20 is the corner of the first cell. Cells repeat every size + gap, so the defaults
// place them 10 mm apart.
TuningGridGeometry layout(uint64_t rows, uint64_t cols, double size = 6, double gap = 4) {
    return TuningGridGeometry{rows, cols, 20, 20, size, gap};
}

// Sets the fields an engraving grid varies, feed and power, and leaves the pass and thickness
// fields at their defaults.
LaserGridValues engrave_values(int32_t power_min, int32_t power_max, double feed_min = 1000,
                               double feed_max = 3000) {
    LaserGridValues values;
    values.feed_min = feed_min;
    values.feed_max = feed_max;
    values.power_min = power_min;
    values.power_max = power_max;
    return values;
}

// For cutting, the rows vary the number of passes while the power is one fixed value, so its own
// range check applies in place of the power bounds.
LaserGridValues cut_values(int32_t passes_min, int32_t passes_max, double thickness,
                           int32_t power = 800) {
    LaserGridValues values;
    values.feed_min = 100;
    values.feed_max = 300;
    values.passes_min = passes_min;
    values.passes_max = passes_max;
    values.material_thickness = thickness;
    values.power = power;
    return values;
}

// Rows vary the spindle speed at a fixed 1 mm depth of cut. The pocket is 3 mm deep, which the
// tests later find as an end depth of -3.
RouterGridValues speed_values(int32_t rpm_min, int32_t rpm_max) {
    RouterGridValues values;
    values.feed_min = 500;
    values.feed_max = 1500;
    values.pocket_depth = 3;
    values.rpm_min = rpm_min;
    values.rpm_max = rpm_max;
    values.depth_of_cut = 1;
    return values;
}

// Rows vary the depth of cut at one spindle speed, so the speed bounds stay at their defaults
// here.
RouterGridValues depth_values(double min, double max, int32_t rpm = 12000) {
    RouterGridValues values;
    values.feed_min = 500;
    values.feed_max = 1500;
    values.pocket_depth = 3;
    values.depth_of_cut_min = min;
    values.depth_of_cut_max = max;
    values.rpm = rpm;
    return values;
}

// Takes columns but no rows, because a bridge grid has three fixed rows, one for each strip
// direction. The widths run from the larger bound down to the smaller.
BridgeGridValues bridge_values(uint64_t cols, double min = 0.5, double max = 3) {
    BridgeGridValues values;
    values.pocket_depth = 3;
    values.bridge_min = min;
    values.bridge_max = max;
    values.cols = cols;
    values.feed = 1000;
    values.depth_of_cut = 1;
    values.rpm = 12000;
    return values;
}

// What one operation of a grid holds.
struct OpView {
    std::string name;
    operation::OperationParams params;
    std::optional<Uuid> edge_id;
    std::optional<Uuid> preset_id;
    // These four stay empty when the operation has no settings, so a test must check that a value
    // is present before it reads it.
    property::OptionalValue power;
    property::OptionalValue passes;
    property::OptionalValue z_step;
    property::OptionalValue side;
};

// Lists the operations in the order of the root group's children. The tests match them to the
// grid's cells by index, so this also checks that both follow the same run order.
std::vector<OpView> operations_of(const project::Project& project) {
    std::vector<OpView> out;
    for (const auto& node : project.root_group()->children()) {
        OpView view{node->name(),
                    node->core().params(),
                    node->core().edge_id(),
                    node->core().tool_preset_id(),
                    {},
                    {},
                    {},
                    {}};
        // Settings may be null, and the node's name and parameters are still worth returning in
        // that case.
        if (const auto* settings = node->settings(); settings != nullptr) {
            view.power = settings->get("power");
            view.passes = settings->get("numPasses");
            view.z_step = settings->get("zStep");
            if (node->as_contour_like() != nullptr)
                view.side = settings->get("side");
        }
        out.push_back(std::move(view));
    }
    return out;
}

// Gives -1 for a missing value or one of another type. No test expects -1, so either shows up as a
// plain mismatch and not as a bad dereference.
int64_t integer(const property::OptionalValue& value) {
    return value && value->if_int() ? *value->if_int() : -1;
}

// The names of the paths of the project's one part, sorted.
std::set<std::string> part_path_names(const project::Project& project) {
    // A set hides repeated names, but the full comparison in the engrave test would still notice a
    // clash, because one of its six names would be missing.
    std::set<std::string> names;
    const auto parts = project.parts();
    EXPECT_EQ(parts.size(), 1u);
    for (const auto& part : parts) {
        for (const auto& [id, path] : part->paths())
            names.insert(path->name().value_or(""));
    }
    return names;
}

// Rows step the power evenly from 100 to 300, and within a row the fastest feed comes first, in
// column 0. Low power runs before high power.
TEST(LaserTuningGrid, EngraveCellsRunByPowerThenFastestFeed) {
    const auto tool = laser_tool();
    auto grid = build_laser_tuning_grid(machine(), tool, "Birch", true, engrave_values(100, 300),
                                        layout(3, 2));
    ASSERT_TRUE(grid) << grid.error().message();
    ASSERT_EQ(grid->cells.size(), 6u);
    const struct {
        uint64_t row, col;
        int32_t power;
        double feed;
    } expected[] = {{0, 0, 100, 3000}, {0, 1, 100, 1000}, {1, 0, 200, 3000},
                    {1, 1, 200, 1000}, {2, 0, 300, 3000}, {2, 1, 300, 1000}};
    const auto ops = operations_of(*grid->project);
    ASSERT_EQ(ops.size(), 6u);
    // A single preset serves the whole grid. What varies from cell to cell is held by the
    // operations themselves.
    const auto preset = grid->project->tool_preset_snapshot();
    ASSERT_EQ(preset.size(), 1u);
    for (size_t i = 0; i < 6; ++i) {
        const auto& cell = grid->cells[i];
        EXPECT_EQ(cell.row, expected[i].row) << i;
        EXPECT_EQ(cell.col, expected[i].col) << i;
        EXPECT_EQ(cell.power, expected[i].power) << i;
        EXPECT_EQ(cell.feed_rate, expected[i].feed) << i;
        EXPECT_EQ(cell.num_passes, 1);
        EXPECT_EQ(cell.z_step, 0.0);
        EXPECT_EQ(ops[i].name,
                  "Engrave r" + std::to_string(cell.row) + " c" + std::to_string(cell.col));
        EXPECT_EQ(ops[i].params.h_feed_rate, expected[i].feed) << i;
        EXPECT_EQ(integer(ops[i].power), expected[i].power) << i;
        EXPECT_EQ(ops[i].preset_id, preset[0]->id());
        // Goes from the operation through its edge id back to the path, which shows that each
        // operation works on the square of its own cell and not on a neighbour's.
        const auto path = grid->project->find_path(*ops[i].edge_id);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->name(),
                  "cell_r" + std::to_string(cell.row) + "_c" + std::to_string(cell.col));
    }
    EXPECT_EQ(grid->project->name(), "Birch — Engrave tune grid");
    EXPECT_EQ(grid->project->material(), "Birch");
    EXPECT_EQ(grid->project->safe_z(), 5.0);
    EXPECT_EQ(preset[0]->name(), "Birch — tuning (ENGRAVE)");
    const auto fields = preset[0]->fields();
    EXPECT_EQ(fields.laser_mode, property::LaserMode::Engrave);
    // The shared preset takes the upper bounds, feed 3000 and power 300, which belong together to
    // the cell in row 2, column 0.
    EXPECT_EQ(fields.h_feed_rate, 3000.0);
    EXPECT_EQ(fields.power, 300);
    EXPECT_EQ(fields.materials, std::vector<std::string>{"Birch"});
    ASSERT_EQ(grid->project->tools().size(), 1u);
    EXPECT_EQ(grid->project->parts()[0]->name(), "Birch (engrave tune)");
    EXPECT_EQ(part_path_names(*grid->project),
              (std::set<std::string>{"cell_r0_c0", "cell_r0_c1", "cell_r1_c0", "cell_r1_c1",
                                     "cell_r2_c0", "cell_r2_c1"}));
}

// With 6 mm cells and a 4 mm gap the pitch is 10, so corners fall at 20 and 30. The last cell ends
// at 36, and 10 mm of margin makes the stock 46 wide.
TEST(LaserTuningGrid, CellsSitOnTheirPitchAndTheStockCoversThem) {
    auto grid = build_laser_tuning_grid(machine(), laser_tool(), "Oak", true,
                                        engrave_values(100, 300), layout(2, 2));
    ASSERT_TRUE(grid) << grid.error().message();
    std::set<std::pair<double, double>> corners;
    for (const auto& cell : grid->cells)
        corners.insert({cell.origin.x, cell.origin.y});
    EXPECT_EQ(corners,
              (std::set<std::pair<double, double>>{{20, 20}, {30, 20}, {20, 30}, {30, 30}}));
    const auto stock = grid->project->stock();
    EXPECT_EQ(stock.x, 46.0);
    EXPECT_EQ(stock.y, 46.0);
    EXPECT_EQ(stock.z, 5.0);
    // Cell (1, 1) is the square from its corner, counter-clockwise.
    const auto ops = operations_of(*grid->project);
    // The last operation belongs to row 1, column 1: highest power and slowest feed.
    const auto last = grid->project->find_path(*ops.back().edge_id);
    ASSERT_TRUE(last);
    const auto segments = last->segments();
    // The count must be checked before the loop below indexes four segments. Their start points
    // are the corners, and the closed flag covers the way back to the first one.
    ASSERT_EQ(segments->size(), 4u);
    EXPECT_TRUE(last->closed());
    const double xs[] = {30, 36, 36, 30};
    const double ys[] = {30, 30, 36, 36};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*segments)[i].start.x, xs[i]) << i;
        EXPECT_EQ((*segments)[i].start.y, ys[i]) << i;
    }
}

// The middle row between 100 and 201 lies at 150.5 and must become 151. Rounding down or to the
// nearest even number would give 150.
TEST(LaserTuningGrid, RowValuesRoundHalfUp) {
    auto grid = build_laser_tuning_grid(machine(), laser_tool(), "Oak", true,
                                        engrave_values(100, 201), layout(3, 2));
    ASSERT_TRUE(grid) << grid.error().message();
    EXPECT_EQ(grid->cells[2].power, 151);
    // Power 0 to 1 over three rows: 0, 1, 1; the two rows of power 1 run
    // as one feed-ordered run.
    auto low = build_laser_tuning_grid(machine(), laser_tool(), "Oak", true, engrave_values(0, 1),
                                       layout(3, 2));
    ASSERT_TRUE(low) << low.error().message();
    std::vector<std::pair<int32_t, double>> order;
    for (const auto& cell : low->cells)
        order.push_back({cell.power, cell.feed_rate});
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, double>>{
                         {0, 3000}, {0, 1000}, {1, 3000}, {1, 3000}, {1, 1000}, {1, 1000}}));
    // Rows 1 and 2 both round to power 1, so equal cells run in row order. The cells keep their
    // own row numbers although their values are the same.
    EXPECT_EQ(low->cells[2].row, 1u);
    EXPECT_EQ(low->cells[3].row, 2u);
}

// The first pass runs at the surface and the last at the bottom, so 3 mm is divided by one less
// than the pass count: 3, 1.5 and 1 for two, three and four passes. A single pass has no step and
// gets 0, which also avoids a division by zero.
TEST(LaserTuningGrid, CutPassesStepDownToTheBottomOfTheMaterial) {
    auto grid = build_laser_tuning_grid(machine(), laser_tool(), "Ply", false, cut_values(1, 4, 3),
                                        layout(4, 2));
    ASSERT_TRUE(grid) << grid.error().message();
    // The 3 mm material plus 5 gives 8, whereas an engraving grid without a thickness gets a stock
    // of 5.
    EXPECT_EQ(grid->project->stock().z, 8.0);
    EXPECT_EQ(grid->project->name(), "Ply — Cut tune grid");
    EXPECT_EQ(grid->project->parts()[0]->name(), "Ply (cut tune)");
    const auto preset = grid->project->tool_preset_snapshot();
    ASSERT_EQ(preset.size(), 1u);
    EXPECT_EQ(preset[0]->name(), "Ply — tuning (CUT)");
    EXPECT_EQ(preset[0]->fields().laser_mode, property::LaserMode::Cut);
    // The preset holds the one power that every cell of a cutting grid uses.
    EXPECT_EQ(preset[0]->fields().power, 800);
    const int32_t passes[] = {1, 2, 3, 4};
    const double steps[] = {0, 3, 1.5, 1};
    const auto ops = operations_of(*grid->project);
    ASSERT_EQ(grid->cells.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const auto& cell = grid->cells[i];
        EXPECT_EQ(cell.row, i / 2);
        EXPECT_EQ(cell.col, i % 2);
        EXPECT_EQ(cell.num_passes, passes[i / 2]);
        EXPECT_EQ(cell.z_step, steps[i / 2]);
        EXPECT_EQ(cell.power, 800);
        EXPECT_EQ(ops[i].name, "Cut r" + std::to_string(i / 2) + " c" + std::to_string(i % 2));
        EXPECT_EQ(integer(ops[i].passes), passes[i / 2]);
        // The type is checked before the value is read, because dereferencing an absent or
        // differently typed setting would be undefined.
        ASSERT_TRUE(ops[i].z_step && ops[i].z_step->if_double());
        EXPECT_EQ(*ops[i].z_step->if_double(), steps[i / 2]);
        EXPECT_EQ(integer(ops[i].power), 800);
        ASSERT_TRUE(ops[i].side && ops[i].side->if_enum());
        // The beam follows the cell's outline itself and is not offset to the inside or outside.
        EXPECT_EQ(*ops[i].side->if_enum(), "ON_LINE");
    }
    // Equal pass bounds are allowed: every row gets that count.
    auto even = build_laser_tuning_grid(machine(), laser_tool(), "Ply", false, cut_values(2, 2, 3),
                                        layout(2, 2));
    ASSERT_TRUE(even) << even.error().message();
    for (const auto& cell : even->cells)
        EXPECT_EQ(cell.num_passes, 2);
}

// One refused grid: the inputs, a label that names the case when it fails, and the exact message
// expected.
struct Refusal {
    const char* label;
    bool engrave;
    LaserGridValues values;
    TuningGridGeometry geometry;
    tool::SharedTool tool;
    const char* message;
};

// Each case breaks one rule. Equal feed or power bounds are refused because the axis would not
// vary, while equal pass bounds are allowed elsewhere in this file. The cell limit is on the
// product: 51 × 50 = 2550 is over 2500 although neither side looks extreme.
TEST(LaserTuningGrid, RefusalsNameTheirValues) {
    const Refusal cases[] = {
        {"one row", true, engrave_values(100, 300), layout(1, 5), laser_tool(),
         "Grid must be at least 2×2; got 1×5"},
        {"too many cells", true, engrave_values(100, 300), layout(51, 50), laser_tool(),
         "A tuning grid of 2550 cells is more than the limit of 2500; use fewer rows or "
         "columns"},
        {"equal feeds", true, engrave_values(100, 300, 1500, 1500), layout(2, 2), laser_tool(),
         "Invalid feed bounds: min=1500.0 max=1500.0"},
        {"zero cell", true, engrave_values(100, 300), layout(2, 2, 0, 4), laser_tool(),
         "Invalid cell geometry: size=0.0 gap=4.0"},
        {"equal powers", true, engrave_values(300, 300), layout(2, 2), laser_tool(),
         "Invalid power bounds: min=300 max=300"},
        {"negative power", true, engrave_values(-1, 300), layout(2, 2), laser_tool(),
         "Invalid power bounds: min=-1 max=300"},
        {"not a laser", true, engrave_values(100, 300), layout(2, 2), flat_tool(6),
         "A tuning grid needs a laser tool"},
        {"above the tool", true, engrave_values(100, 1001), layout(2, 2), laser_tool(1000),
         "powerMax 1001 exceeds tool maxPower 1000"},
        {"no passes", false, cut_values(0, 3, 3), layout(2, 2), laser_tool(),
         "Invalid pass bounds: min=0 max=3"},
        {"passes reversed", false, cut_values(3, 2, 3), layout(2, 2), laser_tool(),
         "Invalid pass bounds: min=3 max=2"},
        {"no thickness", false, cut_values(1, 3, 0), layout(2, 2), laser_tool(),
         "materialThickness must be positive"},
        {"cut power above", false, cut_values(1, 3, 3, 1001), layout(2, 2), laser_tool(1000),
         "power 1001 out of range [1, 1000]"},
        {"cut power zero", false, cut_values(1, 3, 3, 0), layout(2, 2), laser_tool(1000),
         "power 0 out of range [1, 1000]"},
    };
    for (const auto& c : cases) {
        auto grid =
            build_laser_tuning_grid(machine(), c.tool, "Oak", c.engrave, c.values, c.geometry);
        // Must stop the test here, since the next lines read an error that a built grid would not
        // have.
        ASSERT_FALSE(grid) << c.label;
        EXPECT_EQ(grid.error().kind(), CamError::Kind::InvalidArgument) << c.label;
        EXPECT_EQ(grid.error().message(), c.message) << c.label;
    }
    // At the tool's own maximum, and with power 0 and a zero gap, grids
    // are built.
    EXPECT_TRUE(build_laser_tuning_grid(machine(), laser_tool(1000), "Oak", false,
                                        cut_values(1, 3, 3, 1000), layout(2, 2)));
    EXPECT_TRUE(build_laser_tuning_grid(machine(), laser_tool(), "Oak", true,
                                        engrave_values(0, 300), layout(2, 2, 6, 0)));
}

// Four rows from 10000 to 20000 are 3333.3 apart, so the inner ones round to 13333 and 16667.
// Column 0 is again the fastest feed, but unlike the laser grid the row runs from the slowest
// cell, so the columns are visited backwards.
TEST(RouterTuningGrid, SpeedRowsRoundAndEachRowRunsSlowestFirst) {
    const auto tool = flat_tool(6);
    auto grid = build_router_tuning_grid(machine(8000, 24000), tool, "MDF", true,
                                         speed_values(10000, 20000), layout(4, 3, 20, 6));
    ASSERT_TRUE(grid) << grid.error().message();
    ASSERT_EQ(grid->cells.size(), 12u);
    const int32_t rpms[] = {10000, 13333, 16667, 20000};
    const double feeds[] = {500, 1000, 1500};
    // The plunge rate is 0.3 of the cell's feed: 500 gives 150.
    const double plunges[] = {150, 300, 450};
    const auto ops = operations_of(*grid->project);
    const auto preset = grid->project->tool_preset_snapshot();
    ASSERT_EQ(preset.size(), 1u);
    for (size_t i = 0; i < 12; ++i) {
        const auto& cell = grid->cells[i];
        EXPECT_EQ(cell.row, i / 3);
        // Turns the run index into a column: the first cell of a row is column 2, the last is
        // column 0.
        EXPECT_EQ(cell.col, 2 - i % 3);
        EXPECT_EQ(cell.rpm, rpms[i / 3]);
        EXPECT_EQ(cell.feed_rate, feeds[i % 3]);
        EXPECT_EQ(cell.plunge_rate, plunges[i % 3]);
        EXPECT_EQ(cell.depth_of_cut, 1.0);
        EXPECT_EQ(ops[i].name,
                  "Pocket r" + std::to_string(cell.row) + " c" + std::to_string(cell.col));
        // Depths are negative below the surface, so a 3 mm pocket ends at -3.
        EXPECT_EQ(ops[i].params.end_depth, -3.0);
        EXPECT_EQ(ops[i].params.h_feed_rate, feeds[i % 3]);
        EXPECT_EQ(ops[i].params.v_feed_rate, plunges[i % 3]);
        EXPECT_EQ(ops[i].params.depth_of_cut, 1.0);
        EXPECT_EQ(ops[i].params.stepover, 0.4);
        EXPECT_EQ(ops[i].params.rpm, rpms[i / 3]);
        EXPECT_EQ(ops[i].preset_id, preset[0]->id());
    }
    EXPECT_EQ(grid->project->name(), "MDF — Router tune grid");
    EXPECT_EQ(grid->project->parts()[0]->name(), "MDF (router tune)");
    const auto fields = preset[0]->fields();
    EXPECT_EQ(preset[0]->name(), "MDF — tuning (ROUTER)");
    EXPECT_EQ(fields.h_feed_rate, 1500.0);
    EXPECT_EQ(fields.v_feed_rate, 450.0);
    EXPECT_EQ(fields.depth_of_cut, 1.0);
    EXPECT_EQ(fields.stepover, 0.4);
    // The preset mixes ends of the ranges: the highest feed with its plunge rate, but the lowest
    // speed.
    EXPECT_EQ(fields.rpm, 10000);
    EXPECT_EQ(fields.laser_mode, std::nullopt);
}

// Depths stay fractional: the middle row between 1 and 2 is 1.5, where a speed row would have been
// rounded to a whole number.
TEST(RouterTuningGrid, DepthRowsAreNotRoundedAndTheStockHoldsThePockets) {
    auto grid = build_router_tuning_grid(machine(), flat_tool(6), "MDF", false, depth_values(1, 2),
                                         layout(3, 2, 20, 6));
    ASSERT_TRUE(grid) << grid.error().message();
    const double depths[] = {1, 1.5, 2};
    for (size_t i = 0; i < grid->cells.size(); ++i) {
        EXPECT_EQ(grid->cells[i].depth_of_cut, depths[i / 2]);
        EXPECT_EQ(grid->cells[i].rpm, 12000);
    }
    // As with the speed, the preset takes the lowest depth of the range.
    EXPECT_EQ(grid->project->tool_preset_snapshot()[0]->fields().depth_of_cut, 1.0);

    auto square = build_router_tuning_grid(machine(), flat_tool(6), "MDF", true,
                                           speed_values(10000, 20000), layout(2, 2, 20, 6));
    ASSERT_TRUE(square) << square.error().message();
    std::set<std::pair<double, double>> corners;
    for (const auto& cell : square->cells)
        corners.insert({cell.origin.x, cell.origin.y});
    EXPECT_EQ(corners,
              (std::set<std::pair<double, double>>{{20, 20}, {46, 20}, {20, 46}, {46, 46}}));
    // The pitch is 20 + 6 = 26, so the last cell starts at 46 and ends at 66, and 10 mm of margin
    // gives 76. The 3 mm pocket plus 5 gives the thickness of 8, so the pockets do not go through.
    const auto stock = square->project->stock();
    EXPECT_EQ(stock.x, 76.0);
    EXPECT_EQ(stock.y, 76.0);
    EXPECT_EQ(stock.z, 8.0);
}

// Like the laser refusals, but with a machine for each case, because the speed range that applies
// belongs to the machine.
struct RouterRefusal {
    const char* label;
    bool speed;
    RouterGridValues values;
    TuningGridGeometry geometry;
    tool::SharedTool tool;
    project::Machine machine;
    const char* message;
};

TEST(RouterTuningGrid, RefusalsNameTheirValues) {
    // The helpers fix these two fields at valid values, so a broken copy is made for each refusal
    // that needs one.
    auto shallow = depth_values(1, 2);
    shallow.pocket_depth = 0;
    auto no_cut = speed_values(10000, 20000);
    no_cut.depth_of_cut = -1;
    // The first case has both a single row and a laser, and the grid's shape must be reported
    // first. A cell has to be at least two bit diameters wide: 12 mm for a 6 mm bit, 12.7 mm for a
    // 6.35 mm one. Both ends of the speed range are tested against the machine, and speed 0 is
    // refused even when the machine states no limits.
    const RouterRefusal cases[] = {
        {"one row before the tool", true, speed_values(10000, 20000), layout(1, 2, 20, 6),
         laser_tool(), machine(), "Grid must be at least 2×2; got 1×2"},
        {"laser", true, speed_values(10000, 20000), layout(2, 2, 20, 6), laser_tool(), machine(),
         "A router tuning grid needs a rotary tool"},
        {"drag", false, depth_values(1, 2), layout(2, 2, 20, 6), drag_tool(), machine(),
         "A router tuning grid needs a rotary tool"},
        {"no pocket depth", false, shallow, layout(2, 2, 20, 6), flat_tool(6), machine(),
         "Pocket depth must be positive, got 0.0"},
        {"6 mm bit in 10 mm cells", true, speed_values(10000, 20000), layout(2, 2, 10, 6),
         flat_tool(6), machine(),
         "A 10.0 mm cell is too small for a 6.00 mm bit: it needs at "
         "least 12.0 mm"},
        {"6.35 mm bit in 12 mm cells", true, speed_values(10000, 20000), layout(2, 2, 12, 6),
         flat_tool(6.35), machine(),
         "A 12.0 mm cell is too small for a 6.35 mm bit: it needs "
         "at least 12.7 mm"},
        {"equal speeds", true, speed_values(12000, 12000), layout(2, 2, 20, 6), flat_tool(6),
         machine(), "Invalid RPM bounds: min=12000 max=12000"},
        {"speed below the machine", true, speed_values(5000, 20000), layout(2, 2, 20, 6),
         flat_tool(6), machine(8000, 24000),
         "RPM 5000 is outside the machine's range [8000, "
         "24000]"},
        {"speed above the machine", true, speed_values(10000, 30000), layout(2, 2, 20, 6),
         flat_tool(6), machine(8000, 24000),
         "RPM 30000 is outside the machine's range [8000, "
         "24000]"},
        {"no depth of cut", true, no_cut, layout(2, 2, 20, 6), flat_tool(6), machine(),
         "Depth of cut must be positive, got -1.0"},
        {"no minimum depth", false, depth_values(0, 2), layout(2, 2, 20, 6), flat_tool(6),
         machine(), "Depth of cut must be positive, got 0.0"},
        {"depths reversed", false, depth_values(2, 1.5), layout(2, 2, 20, 6), flat_tool(6),
         machine(), "Invalid depth of cut bounds: min=2.0 max=1.5"},
        {"no speed", false, depth_values(1, 2, 0), layout(2, 2, 20, 6), flat_tool(6), machine(),
         "RPM 0 is outside the machine's range [0, 0]"},
    };
    for (const auto& c : cases) {
        auto grid =
            build_router_tuning_grid(c.machine, c.tool, "MDF", c.speed, c.values, c.geometry);
        ASSERT_FALSE(grid) << c.label;
        EXPECT_EQ(grid.error().message(), c.message) << c.label;
    }
    // A machine without a top speed takes any speed from 1 up, and a 6 mm
    // bit fits the default 20 mm cell.
    EXPECT_TRUE(build_router_tuning_grid(machine(), flat_tool(6), "MDF", false,
                                         depth_values(1, 2, 1), layout(2, 2, 20, 6)));
    EXPECT_TRUE(build_router_tuning_grid(machine(), flat_tool(6), "MDF", true,
                                         speed_values(1, 90000), layout(2, 2, 20, 6)));
}

// The three rows hold strips along X, along Y and along the diagonal. Each strip is what remains
// between two pockets, so every cell gives two operations and two paths.
TEST(BridgeTuningGrid, StripsNarrowAlongEachRowAndTheDiagonalRowIsTurned) {
    auto grid = build_bridge_grid(machine(), flat_tool(6), "Walnut", bridge_values(4));
    ASSERT_TRUE(grid) << grid.error().message();
    // d = 6: pockets 18 wide, cells 39 across, pitch (39 + 30) cos 45°.
    const double pitch = 69 * 0.7071067811865476;
    // Widths fall evenly from 3 to 0.5 in three steps of 2.5 / 3, giving about 2.17 and 1.33 for
    // the inner columns. The names carry two decimals, but the cells keep the unrounded value.
    const double widths[] = {3, 3 + 1.0 / 3 * -2.5, 3 + 2.0 / 3 * -2.5, 0.5};
    const char* width_texts[] = {"3.00", "2.17", "1.33", "0.50"};
    // The order follows the numeric values of the axis type, because a cell's axis is compared
    // with its row number below.
    const char* axes[] = {"X", "Y", "XY"};
    ASSERT_EQ(grid->cells.size(), 12u);
    const auto ops = operations_of(*grid->project);
    // Cell i owns operations 2i and 2i + 1, its pockets "a" and "b". This count guards the
    // indexing in the loop.
    ASSERT_EQ(ops.size(), 24u);
    for (size_t i = 0; i < 12; ++i) {
        const auto& cell = grid->cells[i];
        EXPECT_EQ(cell.row, i / 4);
        EXPECT_EQ(cell.col, i % 4);
        EXPECT_EQ(static_cast<size_t>(cell.axis), i / 4);
        EXPECT_DOUBLE_EQ(cell.bridge_width, widths[i % 4]);
        // Cells stand one bit diameter apart, so the step is about 48.79 + 6 = 54.79 and the
        // second column starts near 74.79.
        EXPECT_DOUBLE_EQ(cell.origin.x, 20 + static_cast<double>(i % 4) * (pitch + 6));
        EXPECT_DOUBLE_EQ(cell.origin.y, 20 + static_cast<double>(i / 4) * (pitch + 6));
        for (int side = 0; side < 2; ++side) {
            const auto& op = ops[2 * i + side];
            EXPECT_EQ(op.name, std::string("Bridge ") + axes[i / 4] + " " + width_texts[i % 4] +
                                   " mm " + (side == 0 ? "a" : "b"));
            EXPECT_EQ(op.params.end_depth, -3.0);
            EXPECT_EQ(op.params.h_feed_rate, 1000.0);
            // The plunge rate is again 0.3 of the feed.
            EXPECT_EQ(op.params.v_feed_rate, 300.0);
            EXPECT_EQ(op.params.depth_of_cut, 1.0);
            EXPECT_EQ(op.params.stepover, 0.4);
            EXPECT_EQ(op.params.rpm, 12000);
            const auto path = grid->project->find_path(*op.edge_id);
            ASSERT_TRUE(path);
            std::string axis = axes[i / 4];
            // Operation names use upper case for the axis and path names lower case. The cast to
            // unsigned char is needed because std::tolower is undefined for negative values other
            // than EOF.
            for (auto& ch : axis)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(path->name(), "bridge_" + axis + "_c" + std::to_string(i % 4) + "_" +
                                        (side == 0 ? "a" : "b"));
        }
    }
    EXPECT_EQ(grid->project->name(), "Walnut — Bridge tune grid");
    EXPECT_EQ(grid->project->parts()[0]->name(), "Walnut (bridge tune)");
    EXPECT_EQ(grid->project->parts()[0]->paths().size(), 24u);
    const auto preset = grid->project->tool_preset_snapshot();
    ASSERT_EQ(preset.size(), 1u);
    EXPECT_EQ(preset[0]->name(), "Walnut — tuning (BRIDGES)");
    EXPECT_EQ(preset[0]->fields().v_feed_rate, 300.0);
    const auto stock = grid->project->stock();
    // Four cells with three 6 mm gaps between them, plus the 20 mm corner and 10 mm of margin. The
    // height uses three rows and two gaps, hence 12 in place of 18.
    EXPECT_DOUBLE_EQ(stock.x, 20 + 4 * pitch + 18 + 10);
    EXPECT_DOUBLE_EQ(stock.y, 20 + 3 * pitch + 12 + 10);
    EXPECT_EQ(stock.z, 8.0);

    // Row 0, column 0: pocket a below the 3 mm strip, 30 long and 18 wide.
    const double cx = 20 + pitch / 2;
    const double cy = 20 + pitch / 2;
    const auto first = grid->project->find_path(*ops[0].edge_id);
    const auto a = first->segments();
    // The corners run counter-clockwise from the lower left. The pocket's upper edge lies 1.5 mm,
    // half the strip, below the cell centre, and its lower edge another 18 mm down.
    const double ax[] = {cx - 15, cx + 15, cx + 15, cx - 15};
    const double ay[] = {cy - 1.5 - 18, cy - 1.5 - 18, cy - 1.5, cy - 1.5};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ((*a)[k].start.x, ax[k]) << k;
        EXPECT_DOUBLE_EQ((*a)[k].start.y, ay[k]) << k;
    }
    // Row 2, column 0: pocket a turned 45° about the centre, below right of
    // the strip, its centre on the line through the cell centre along (1, −1).
    const double cy2 = 20 + 2 * (pitch + 6) + pitch / 2;
    // Operation 16 is pocket "a" of cell 8, the first cell of the third row.
    const auto diagonal = grid->project->find_path(*ops[16].edge_id)->segments();
    double sx = 0;
    double sy = 0;
    // The mean of the four corner points is the rectangle's centre, whichever way it is turned.
    for (const auto& segment : *diagonal) {
        sx += segment.start.x / 4;
        sy += segment.start.y / 4;
    }
    EXPECT_GT(sx, cx);
    EXPECT_LT(sy, cy2);
    EXPECT_NEAR(sx - cx, -(sy - cy2), 1e-9);
    // Half the 3 mm strip plus half the 18 mm pocket is 10.5. Turning must not change this
    // distance, or the strip would no longer have its stated width.
    EXPECT_NEAR(std::hypot(sx - cx, sy - cy2), 1.5 + 9, 1e-9);
    const double k = 0.7071067811865476;
    // Before turning, this corner is at (-15, -19.5) from the centre. A turn by 45° maps (x, y) to
    // ((x − y)k, (x + y)k), giving 4.5k ≈ 3.18 across and -34.5k ≈ -24.40 up.
    EXPECT_DOUBLE_EQ((*diagonal)[0].start.x, cx + (-15 - (-1.5 - 18)) * k);
    EXPECT_DOUBLE_EQ((*diagonal)[0].start.y, cy2 + (-15 + (-1.5 - 18)) * k);
}

// The tool is checked first here: a laser with a single strip is refused for being a laser. The
// router grid does it the other way round and reports the shape before the tool.
TEST(BridgeTuningGrid, RefusalsNameTheirValues) {
    auto no_feed = bridge_values(4);
    no_feed.feed = 0;
    auto no_depth = bridge_values(4);
    no_depth.pocket_depth = -2;
    auto no_cut = bridge_values(4);
    no_cut.depth_of_cut = 0;
    auto no_speed = bridge_values(4);
    no_speed.rpm = 30000;
    // The strip count is multiplied by the three rows, so 834 gives 2502 cells and is over the
    // limit, while 833 would give 2499. An infinite upper width has to be refused by name, since
    // it would pass a plain "max above min" test.
    const struct {
        const char* label;
        BridgeGridValues values;
        tool::SharedTool tool;
        const char* message;
    } cases[] = {
        {"laser before anything", bridge_values(1), laser_tool(),
         "A bridge grid needs a rotary tool"},
        {"one strip", bridge_values(1), flat_tool(6),
         "A bridge grid needs at least 2 strips a row, got 1"},
        {"too many strips", bridge_values(834), flat_tool(6),
         "A tuning grid of 2502 cells is more than the limit of 2500; use fewer strips a row"},
        {"equal widths", bridge_values(4, 1.5, 1.5), flat_tool(6),
         "Invalid strip width bounds: min=1.5 max=1.5"},
        {"zero width", bridge_values(4, 0, 2), flat_tool(6),
         "Invalid strip width bounds: min=0.0 max=2.0"},
        {"infinite width", bridge_values(4, 1, INFINITY), flat_tool(6),
         "Invalid strip width bounds: min=1.0 max=inf"},
        {"pocket depth", no_depth, flat_tool(6), "Pocket depth must be positive, got -2.0"},
        {"feed", no_feed, flat_tool(6), "Feed must be positive, got 0.0"},
        {"depth of cut", no_cut, flat_tool(6), "Depth of cut must be positive, got 0.0"},
        {"speed", no_speed, flat_tool(6),
         "RPM 30000 is outside the machine's range [8000, "
         "24000]"},
    };
    for (const auto& c : cases) {
        // The machine has real limits in every case, so the speed case fails on its 30000 while
        // the usual 12000 stays in range for the others.
        auto grid = build_bridge_grid(machine(8000, 24000), c.tool, "Walnut", c.values);
        ASSERT_FALSE(grid) << c.label;
        EXPECT_EQ(grid.error().message(), c.message) << c.label;
    }
}

}  // namespace
}  // namespace rid_uri::gcode::tuning::tuning_grid_test
