#include "rid_uri/gcode/generation_run.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_polygon/worker_pool.hpp"
#include "lib_voxel/volume_query.hpp"
#include "rid_uri/cancellation.hpp"
#include "rid_uri/gcode/move_assembly.hpp"
#include "rid_uri/generation/cross_operation_ordering.hpp"
#include "rid_uri/generation/path_preparation.hpp"
#include "rid_uri/generation/run_cancellation.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/generation/stock_marking.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/project/machine_kind.hpp"
#include "rid_uri/project/operation_ordering.hpp"
#include "rid_uri/project/stock_stage.hpp"
#include "rid_uri/project/toolpath_stats.hpp"
#include "rid_uri/project/volume_marking.hpp"
#include "rid_uri/toolpath/plan/mirror.hpp"

namespace rid_uri::gcode {
namespace {

using generation::GenerationProgress;
using generation::GenerationState;
using generation::GenerationStatus;
using generation::MachineBatch;
using generation::StockModel;
using operation::SharedNode;
using toolpath::plan::CuttingGroup;
using toolpath::plan::Toolpath;

using PassMap = std::unordered_map<lib_base::Uuid, TwoSidedPass>;

// The passes of a two-sided job in program order.
constexpr std::array<TwoSidedPass, 4> kPassOrder = {
    TwoSidedPass::PinHoles, TwoSidedPass::Front, TwoSidedPass::Back, TwoSidedPass::FrontCutThrough};

bool is_laser(const tool::SharedTool& tool) {
    return tool && tool->tool_class() == tool::ToolClass::Laser;
}

// The flattened enabled operations below the kept root nodes, in tree order.
std::vector<SharedNode> enabled_operations(const std::vector<SharedNode>& kept) {
    std::vector<SharedNode> out;
    operation::flatten_enabled_operations(kept, out);
    return out;
}

// What a generation with nothing to do leaves: an empty toolpath, no
// statistics, COMPLETE.
void complete_empty(GenerationState& state, uint64_t id) {
    state.set_toolpath(id, {});
    state.set_deep_engagements(id, {});
    state.set_stats(id, std::nullopt);
    state.set_status(id, GenerationStatus::Complete, std::nullopt);
}

// The segments planned so far, with the overcut they counted and the
// finishes they found engaging too deep.
struct Planned {
    std::vector<Toolpath> segments;
    project::OvercutCounts overcut;
    std::vector<generation::DeepEngagement> deep_engagements;
};

// One program's groups in machining order from (start x, start y, safe Z).
std::vector<CuttingGroup> order_program(const project::Project& project,
                                        std::vector<CuttingGroup> groups, double start_x,
                                        double start_y) {
    return project::order_across_operations(
        project, std::move(groups), project::PlanOffsets{start_x, start_y, project.safe_z()});
}

// Splits one program's ordered groups by machine kind and assembles each
// batch against `stock` into a segment; `finish` turns each segment into its
// final form before it is kept.
template <typename Finish>
CamResult<void> plan_batches(const std::shared_ptr<GenerationState>& state, uint64_t id,
                             const std::shared_ptr<project::Project>& project,
                             std::vector<CuttingGroup> ordered,
                             const std::shared_ptr<lib_voxel::VoxelGrid>& stock, double start_x,
                             double start_y, tool::ToolClass default_kind, Planned& planned,
                             const Finish& finish) {
    const std::vector<MachineBatch> batches = generation::split_by_machine_kind(
        std::move(ordered), project::resolve_tool_by_id(project), default_kind);
    for (const MachineBatch& batch : batches) {
        if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
            return cancelled;
        }
        const PassRecord pass{stock, start_x, start_y, project->safe_z()};
        auto segment = assemble_operation_moves(state, id, project, pass, batch, planned.segments);
        if (!segment) {
            return std::unexpected(std::move(segment.error()));
        }
        planned.overcut.part_voxels += segment->overcut_part_voxels;
        planned.overcut.waste_voxels += segment->overcut_waste_voxels;
        planned.deep_engagements.insert(planned.deep_engagements.end(),
                                        segment->deep_engagements.begin(),
                                        segment->deep_engagements.end());
        planned.segments.push_back(finish(std::move(segment->toolpath)));
    }
    return {};
}

// The end of a run: the toolpath stored (readers see it while the statistics
// are computed), the statistics, COMPLETE.
CamResult<void> complete(const std::shared_ptr<GenerationState>& state, uint64_t id,
                         const project::Project& project, Planned planned, StockModel front,
                         generation::SharedStock back) {
    state->set_toolpath(id, std::move(planned.segments));
    state->set_deep_engagements(id, planned.deep_engagements);
    if (auto stats = project::compute_toolpath_stats(state, project, std::move(front),
                                                     std::move(back), planned.overcut, id);
        !stats) {
        return stats;
    }
    state->set_status(id, GenerationStatus::Complete, std::nullopt);
    return {};
}

// The one-sided job after path preparation: one program from (0, 0) against
// the one stock model.
CamResult<void> plan_one_sided(const std::shared_ptr<GenerationState>& state, uint64_t id,
                               const std::shared_ptr<project::Project>& project,
                               const std::vector<SharedNode>& kept,
                               std::vector<CuttingGroup> groups, StockModel stock) {
    std::vector<CuttingGroup> ordered = order_program(*project, std::move(groups), 0.0, 0.0);
    state->set_status(id, GenerationStatus::PlanningToolpath, std::nullopt);
    if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
        return cancelled;
    }
    // Ordering and the split keep every group.
    state->set_planned_groups(id, 0, ordered.size());
    Planned planned;
    if (auto done = plan_batches(state, id, project, std::move(ordered), stock.grid, 0.0, 0.0,
                                 project::default_machine_kind(*project, kept), planned,
                                 [](Toolpath segment) { return segment; });
        !done) {
        return done;
    }
    return complete(state, id, *project, std::move(planned), std::move(stock), nullptr);
}

// Copies of the pin-check groups open a pass at its first laser group.
void open_with_pin_checks(std::vector<CuttingGroup>& pass, const std::vector<CuttingGroup>& checks,
                          const project::Project& project) {
    for (const CuttingGroup& group : pass) {
        if (group.tool_id && is_laser(project.find_tool(*group.tool_id))) {
            pass.insert(pass.begin(), checks.begin(), checks.end());
            return;
        }
    }
}

// The two-sided job after path preparation: the four passes in order, the
// back one planned on the turned-over stock from the mirrored origin and
// turned into back-side coordinates.
CamResult<void> plan_two_sided(const std::shared_ptr<GenerationState>& state, uint64_t id,
                               const std::shared_ptr<project::Project>& project,
                               const std::vector<SharedNode>& kept,
                               const std::vector<SharedNode>& operations, const PassMap& passes,
                               std::vector<CuttingGroup> groups, StockModel front, StockModel back,
                               const project::TwoSided& two_sided) {
    std::array<std::vector<CuttingGroup>, kPassOrder.size()> by_pass;
    std::vector<CuttingGroup> pin_checks;
    for (CuttingGroup& group : groups) {
        TwoSidedPass pass = TwoSidedPass::Front;
        if (group.operation_id) {
            if (const auto found = passes.find(*group.operation_id); found != passes.end()) {
                pass = found->second;
            }
        }
        if (pass == TwoSidedPass::LaserPinCheck) {
            pin_checks.push_back(std::move(group));
        } else {
            by_pass[static_cast<size_t>(pass)].push_back(std::move(group));
        }
    }
    auto& back_groups = by_pass[static_cast<size_t>(TwoSidedPass::Back)];
    for (const SharedNode& node : operations) {
        if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
            return cancelled;
        }
        auto other_face = node->plan_additional();
        if (!other_face) {
            return std::unexpected(std::move(other_face.error()));
        }
        for (CuttingGroup& group : *other_face) {
            back_groups.push_back(std::move(group));
        }
    }

    state->set_status(id, GenerationStatus::PlanningToolpath, std::nullopt);
    const tool::ToolClass default_kind = project::default_machine_kind(*project, kept);
    for (const TwoSidedPass pass : {TwoSidedPass::Front, TwoSidedPass::Back}) {
        open_with_pin_checks(by_pass[static_cast<size_t>(pass)], pin_checks, *project);
    }
    uint64_t total = 0;
    for (const auto& pass : by_pass) {
        total += pass.size();
    }
    state->set_planned_groups(id, 0, total);

    // The work origin seen from the back: mirrored across the pins' middle.
    const bool end_for_end = two_sided.turn == project::Turn::EndForEnd;
    const double back_start_x =
        end_for_end ? 2.0 * std::midpoint(two_sided.pins[0].x, two_sided.pins[1].x) : 0.0;
    const double back_start_y =
        end_for_end ? 0.0 : 2.0 * std::midpoint(two_sided.pins[0].y, two_sided.pins[1].y);
    const toolpath::plan::PointMap to_back = [two_sided](const Point3D& p) {
        return project::mirror_point(two_sided, p);
    };

    Planned planned;
    for (const TwoSidedPass pass : kPassOrder) {
        std::vector<CuttingGroup>& pass_groups = by_pass[static_cast<size_t>(pass)];
        const auto pass_byte = static_cast<uint8_t>(pass);
        CamResult<void> done;
        if (pass == TwoSidedPass::Back) {
            std::vector<CuttingGroup> images;
            images.reserve(pass_groups.size());
            for (const CuttingGroup& group : pass_groups) {
                images.push_back(toolpath::plan::back_side_group(group));
            }
            done = plan_batches(
                state, id, project,
                order_program(*project, std::move(images), back_start_x, back_start_y), back.grid,
                back_start_x, back_start_y, default_kind, planned, [&](Toolpath segment) {
                    Toolpath turned = toolpath::plan::mirror_toolpath(segment, to_back);
                    turned.pass = pass_byte;
                    return turned;
                });
        } else {
            done = plan_batches(state, id, project,
                                order_program(*project, std::move(pass_groups), 0.0, 0.0),
                                front.grid, 0.0, 0.0, default_kind, planned, [&](Toolpath segment) {
                                    segment.pass = pass_byte;
                                    return segment;
                                });
        }
        if (!done) {
            return done;
        }
    }
    return complete(state, id, *project, std::move(planned), std::move(front),
                    std::move(back.grid));
}

// After marking: the cancellation test, then PREPARING_PATHS, the root
// nodes prepared on the project's execution.
CamResult<std::vector<CuttingGroup>> prepare(const std::shared_ptr<GenerationState>& state,
                                             const project::Project& project,
                                             const std::vector<SharedNode>& kept, uint64_t id,
                                             std::vector<generation::NodeFailure>& failed) {
    if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
        return std::unexpected(std::move(cancelled.error()));
    }
    return generation::prepare_paths(state, kept, id, &failed, project.execution());
}

// The MARKING_VOLUMES stage of a one-sided run: the operations' volumes
// found and marked on the project's execution, each operation on its own
// (the cancellation test and the report {name, k, n} as each is claimed).
// Marking only sets a bit, and each chunk is changed under its own lock:
// the stock ends as marked one operation after another. The first error in
// operation order is the stage's.
CamResult<void> mark_operations(const std::shared_ptr<GenerationState>& state, uint64_t id,
                                const project::Project& project,
                                const std::vector<SharedNode>& operations,
                                const StockModel& stock) {
    const uint64_t n = operations.size();
    std::mutex report_mutex;
    uint64_t reported = 0;
    // The index of the first operation whose outcome ends the stage (an
    // error, the run cancelled before it): the later ones are not started.
    std::atomic<uint64_t> end_at{n};
    const auto end_stage_at = [&](uint64_t i) {
        uint64_t seen = end_at.load();
        while (i < seen && !end_at.compare_exchange_weak(seen, i)) {
        }
    };
    // An operation's volume is asked with the run's check installed.
    const generation::RunCancellation cancellation(state, id);
    std::vector<uint64_t> indices(n);
    std::iota(indices.begin(), indices.end(), uint64_t{0});
    const std::vector<std::optional<CamResult<void>>> marked =
        project.execution().map(indices, [&](uint64_t i) -> std::optional<CamResult<void>> {
            if (i > end_at.load()) {
                return std::nullopt;
            }
            if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
                end_stage_at(i);
                return cancelled;
            }
            const operation::OperationNode& node = *operations[i];
            {
                const std::lock_guard lock(report_mutex);
                ++reported;
                state->set_progress(id, GenerationProgress{node.name(), reported, n,
                                                           GenerationStatus::MarkingVolumes});
            }
            const CancellationScope asked(&cancellation);
            auto done = generation::collect_operation_volumes(node, stock);
            if (!done) {
                end_stage_at(i);
            }
            return done;
        });
    for (const std::optional<CamResult<void>>& done : marked) {
        if (!done) {
            // Only operations after one that ended the stage are not
            // started, and the loop returned at that one.
            assert(false && "an operation was skipped before the stage ended");
            return std::unexpected(CamError::invalid_state("an operation was not marked"));
        }
        if (!*done) {
            return *done;
        }
    }
    return {};
}

// A run whose path preparation leaves root nodes out returns as soon as
// it knows which (in `failed`), before anything is planned or stored: the
// stock was marked for their cuts too, and is made again without them.
CamResult<void> run_one_sided(const std::shared_ptr<GenerationState>& state, uint64_t id,
                              const std::shared_ptr<project::Project>& project,
                              const std::vector<SharedNode>& kept,
                              std::vector<generation::NodeFailure>& failed) {
    state->set_status(id, GenerationStatus::CreatingStockVolume, std::nullopt);
    if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
        return cancelled;
    }
    const project::Xy zero = project->xy_zero();
    auto stock = project::build_stock_volume(*project, -zero.x, -zero.y);
    if (!stock) {
        return std::unexpected(std::move(stock.error()));
    }
    if (auto marked = mark_operations(state, id, *project, enabled_operations(kept), *stock);
        !marked) {
        return marked;
    }
    if (auto marked = project::mark_volumes(*project, *stock, operation::Side::Top); !marked) {
        return marked;
    }
    auto groups = prepare(state, *project, kept, id, failed);
    if (!groups) {
        return std::unexpected(std::move(groups.error()));
    }
    if (!failed.empty()) {
        return {};
    }
    return plan_one_sided(state, id, project, kept, std::move(*groups), std::move(*stock));
}

CamResult<void> run_two_sided(const std::shared_ptr<GenerationState>& state, uint64_t id,
                              const std::shared_ptr<project::Project>& project,
                              const std::vector<SharedNode>& kept,
                              const project::TwoSided& two_sided, const project::Vec3& size,
                              std::vector<generation::NodeFailure>& failed) {
    const std::vector<SharedNode> operations = enabled_operations(kept);
    const double thickness = project->stock_thickness();
    PassMap passes;
    for (const SharedNode& node : operations) {
        passes.emplace(node->id(), two_sided_pass(*node, thickness));
    }

    state->set_status(id, GenerationStatus::CreatingStockVolume, std::nullopt);
    if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
        return cancelled;
    }
    const project::Xy zero = project->xy_zero();
    const double x0 = -zero.x;
    const double y0 = -zero.y;
    auto front = project::build_stock_volume(*project, x0, y0);
    if (!front) {
        return std::unexpected(std::move(front.error()));
    }
    // The front box turned over about the pins; fmin passes a NaN by.
    double back_x = x0;
    double back_y = y0;
    if (two_sided.turn == project::Turn::EndForEnd) {
        const double m = std::midpoint(two_sided.pins[0].x, two_sided.pins[1].x);
        back_x = std::fmin(2.0 * m - (x0 + size.x), 2.0 * m - x0);
    } else {
        const double m = std::midpoint(two_sided.pins[0].y, two_sided.pins[1].y);
        back_y = std::fmin(2.0 * m - (y0 + size.y), 2.0 * m - y0);
    }
    auto back = project::build_stock_volume(*project, back_x, back_y);
    if (!back) {
        return std::unexpected(std::move(back.error()));
    }

    for (const SharedNode& node : operations) {
        if (auto cancelled = check_generation_cancelled(*state, id); !cancelled) {
            return cancelled;
        }
        const bool on_back = passes.at(node->id()) == TwoSidedPass::Back;
        if (auto marked = generation::collect_operation_volumes(*node, on_back ? *back : *front);
            !marked) {
            return marked;
        }
        // A contour whose tabs are split across the faces also cuts from the
        // back (its plan_additional groups): that face is marked there.
        if (const auto* contour = dynamic_cast<const operation::ContourOperation*>(node.get())) {
            auto other = contour->other_face_volume(*back->grid);
            if (!other) {
                return std::unexpected(std::move(other.error()));
            }
            if (*other) {
                generation::mark_volume_in_stock(*back->grid, **other, lib_voxel::kMarkedBit);
            }
        }
    }
    if (auto marked = project::mark_volumes(*project, *front, operation::Side::Top); !marked) {
        return marked;
    }
    if (auto marked = project::mark_volumes(*project, *back, operation::Side::Bottom); !marked) {
        return marked;
    }
    auto groups = prepare(state, *project, kept, id, failed);
    if (!groups) {
        return std::unexpected(std::move(groups.error()));
    }
    if (!failed.empty()) {
        return {};
    }
    return plan_two_sided(state, id, project, kept, operations, passes, std::move(*groups),
                          std::move(*front), std::move(*back), two_sided);
}

}  // namespace

TwoSidedPass two_sided_pass(const operation::OperationNode& node, double stock_thickness) {
    if (dynamic_cast<const operation::PinHolesOperation*>(&node) != nullptr) {
        return TwoSidedPass::PinHoles;
    }
    if (dynamic_cast<const operation::PinCheckOperation*>(&node) != nullptr &&
        is_laser(node.core().tool())) {
        return TwoSidedPass::LaserPinCheck;
    }
    if (node.core().side() == operation::Side::Bottom) {
        return TwoSidedPass::Back;
    }
    if (generation::cuts_through_stock(node, stock_thickness)) {
        return TwoSidedPass::FrontCutThrough;
    }
    return TwoSidedPass::Front;
}

namespace {

// Why a root operation cannot take part: no preset, a preset the project
// lacks, or a preset whose tool the project lacks (the texts of the
// operation checks); none when it can.
std::optional<std::string_view> unusable_reason(const project::Project& project,
                                                const operation::OperationNode& node) {
    const std::optional<lib_base::Uuid> preset_id = node.effective_tool_preset_id();
    if (!preset_id) {
        return "Operation must have a tool preset";
    }
    const tool::SharedToolPreset preset = project.find_tool_preset(*preset_id);
    if (!preset) {
        return "Tool preset not found in project";
    }
    if (!preset->tool_id() || !project.find_tool(*preset->tool_id())) {
        return "Tool preset must reference a tool";
    }
    return std::nullopt;
}

// The kept root nodes; `left_out` gathers, for each enabled operation left
// out, its display name and why.
std::vector<SharedNode> kept_and_left_out(const project::Project& project,
                                          std::vector<std::string>& left_out) {
    std::vector<SharedNode> kept;
    for (const SharedNode& child : project.root_group()->children()) {
        if (!child->enabled()) {
            continue;
        }
        if (child->as_group() != nullptr || !child->uses_tool_preset()) {
            kept.push_back(child);
            continue;
        }
        if (const auto reason = unusable_reason(project, *child)) {
            left_out.push_back(child->display_name() + ": " + std::string(*reason));
            continue;
        }
        kept.push_back(child);
    }
    return kept;
}

// A run whose every enabled operation was left out made no toolpath: that
// is a failure the user must see, not an empty success.
std::string nothing_planned_message(const std::vector<std::string>& left_out) {
    std::string text = "No operation produced a toolpath: " + left_out.front();
    if (left_out.size() > 1) {
        text += " (and " + std::to_string(left_out.size() - 1) +
                (left_out.size() == 2 ? " more operation)" : " more operations)");
    }
    return text;
}

}  // namespace

std::vector<SharedNode> kept_root_nodes(const project::Project& project) {
    std::vector<std::string> left_out;
    return kept_and_left_out(project, left_out);
}

std::string stock_size_message(double x, double y, double z) {
    return "Stock size must be greater than zero in X, Y and Z; it is " +
           lib_base::format_plain(x) + " \xC3\x97 " + lib_base::format_plain(y) + " \xC3\x97 " +
           lib_base::format_plain(z) + " mm";
}

CamResult<void> run_generation(const std::shared_ptr<GenerationState>& state,
                               const std::shared_ptr<project::Project>& project, uint64_t id) {
    // The run's parallel loops (maps, stock walks, loops inside their items)
    // share one set of threads, started as they are first needed and joined
    // when the run ends: as many as the larger of the project's parallel
    // preference and the processors, less the run's own thread, which takes
    // items too.
    const uint64_t threads = std::max(project->execution().requested_workers(),
                                      lib_polygon::Execution::available().requested_workers());
    lib_polygon::WorkerPool pool(static_cast<size_t>(threads - 1));
    const lib_polygon::WorkerPool::Scope on_pool(pool);
    state->set_status(id, GenerationStatus::CollectingOperations, std::nullopt);
    std::vector<std::string> left_out;
    const std::vector<SharedNode> kept = kept_and_left_out(*project, left_out);
    if (kept.empty()) {
        if (!left_out.empty()) {
            state->fail(id, CamError::invalid_state(nothing_planned_message(left_out)));
            return {};
        }
        complete_empty(*state, id);
        return {};
    }
    const project::Vec3 size = project->stock();
    // Written so that a NaN fails the test.
    if (!(size.x > 0.0 && size.y > 0.0 && size.z > 0.0)) {
        state->fail(id, CamError::invalid_state(stock_size_message(size.x, size.y, size.z)));
        return {};
    }
    // An operation whose planning fails is left out and named; the others
    // are generated without it. Each round that finds failures starts over
    // without them, so that the stock is marked only for what is cut.
    std::vector<SharedNode> planned = kept;
    std::vector<generation::OperationFailure> failures;
    const std::optional<project::TwoSided> two_sided = project->two_sided();
    for (;;) {
        state->set_operation_failures(id, failures);
        std::vector<generation::NodeFailure> failed;
        CamResult<void> ran =
            two_sided ? run_two_sided(state, id, project, planned, *two_sided, size, failed)
                      : run_one_sided(state, id, project, planned, failed);
        if (!ran || failed.empty()) {
            return ran;
        }
        std::vector<bool> dropped(planned.size(), false);
        for (const generation::NodeFailure& f : failed) {
            dropped[f.index] = true;
            failures.push_back({planned[f.index]->display_name(), f.error.message()});
        }
        std::vector<SharedNode> rest;
        for (size_t i = 0; i < planned.size(); ++i) {
            if (!dropped[i]) {
                rest.push_back(planned[i]);
            }
        }
        if (rest.empty()) {
            // Nothing is left to generate: the first failure is the run's.
            state->fail(id, std::move(failed.front().error));
            return {};
        }
        planned = std::move(rest);
    }
}

void install_generation_run() {
    generation::set_run_generation(&run_generation);
}

}  // namespace rid_uri::gcode
