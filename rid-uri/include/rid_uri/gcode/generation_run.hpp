#pragma once
// One toolpath generation of a project, from the choice of operations to the
// stored toolpath and statistics: collection, the stock model(s), marking,
// path preparation, planning per program segment and the statistics, for
// one-sided jobs and for two-sided jobs whose stock is turned over on
// alignment pins between a front and a back. The generation workers run it
// (installed by this translation unit when the program starts).
//
// Runs on a generation worker. The project lock is held only while values
// are copied out; the run reports into the state through its setters and
// stops at its cancellation tests once a newer request exists or the
// project's cancel flag is set.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::gcode {

// The pass of a two-sided job an operation is machined in; the value is the
// pass byte of the program segments it yields (LaserPinCheck is never a pass
// of its own: those groups open each pass that holds laser work).
enum class TwoSidedPass : uint8_t {
    PinHoles = 0,
    Front = 1,
    Back = 2,
    FrontCutThrough = 3,
    LaserPinCheck = 255,
};

// The pass of an operation on a two-sided job of this stock thickness,
// tested in this order: pin holes; a pin check with a laser tool; the
// Bottom side; a cut through the stock; otherwise the front.
TwoSidedPass two_sided_pass(const operation::OperationNode& node, double stock_thickness);

// The root nodes that take part in a generation, in tree order: enabled, and
// a group, or a node that takes no tool preset (the pause), or one whose
// effective preset names a tool of the project.
std::vector<operation::SharedNode> kept_root_nodes(const project::Project& project);

// The run's refusal of a stock that is not positive in every axis:
// "Stock size must be greater than zero in X, Y and Z; it is 100 × 0 × 20 mm".
std::string stock_size_message(double x, double y, double z);

// The run of generation `id`. It stores its own results (toolpath,
// statistics, COMPLETE) and its stock-size failure; any other error, and
// Cancelled, is returned for the worker to record.
[[nodiscard]] CamResult<void> run_generation(
    const std::shared_ptr<generation::GenerationState>& state,
    const std::shared_ptr<project::Project>& project, uint64_t id);

// Makes run_generation the run of the generation workers. The server build
// and the executable's start-up call it; until then a worker's run fails
// with "No toolpath generation run is installed". A caller that installed another run
// puts this one back.
void install_generation_run();

}  // namespace rid_uri::gcode
