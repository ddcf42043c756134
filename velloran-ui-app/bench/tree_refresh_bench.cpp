// A full tree refresh of a large project (500 parts, 2,000 operations)
// against the model build and row composition alone on the same snapshot:
// the refresh adds the copies out of the session's lists, the index and the
// publication, which should stay within twice the bare build.

#include <benchmark/benchmark.h>

#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::tree_refresh_bench {
namespace {

using tree::controller::TreeBinding;
using tree::controller::TreeController;
using tree::state::build_tree_model;
using tree::state::HiddenIds;
using tree::state::Selection;
using tree::state::TreeSnapshot;
using tree::state::TreeState;
using tree::state::TreeView;
namespace records = velloran_client::records;

// Builds 500 parts with four paths and one path group each, and 20 groups of 100 operations. The
// operations list therefore has 2,020 entries, as each group is itself an entry there.
TreeSnapshot large_snapshot() {
    TreeSnapshot s;
    for (int p = 0; p < 500; ++p) {
        records::PartStateDto part;
        part.part.id = "part-" + std::to_string(p);
        part.part.name = "Part " + std::to_string(p);
        for (int k = 0; k < 4; ++k) {
            records::PathDto path;
            path.id = part.part.id + "-path-" + std::to_string(k);
            part.part.path_ids.push_back(path.id);
            part.paths.push_back(std::move(path));
        }
        // Index 1 needs at least two paths in the part; lowering the path loop's count below 2
        // would read past the end of path_ids.
        part.part.path_groups.push_back(
            records::PathGroupDto{part.part.id + "-group", "Holes", {part.part.path_ids[1]}, {}});
        s.parts.push_back(std::move(part));
    }
    for (int g = 0; g < 20; ++g) {
        records::OperationDto group;
        group.id = "group-" + std::to_string(g);
        group.type = "group";
        group.name = "Group " + std::to_string(g);
        group.enabled = group.effective_enabled = true;
        // The group is copied, not moved, because its id is still needed for the GroupDto and for
        // the children below. It goes in ahead of its children, so a parent precedes its members
        // in the list.
        s.operations.push_back(group);
        records::GroupDto record;
        record.id = group.id;
        s.groups.push_back(std::move(record));
        for (int i = 0; i < 100; ++i) {
            records::OperationDto op;
            // Prefixing the group's id keeps ids unique across groups, for example "group-3-op-7",
            // although the display names repeat in every group.
            op.id = group.id + "-op-" + std::to_string(i);
            op.type = i % 2 ? "pocket" : "contour";
            op.name = "Operation " + std::to_string(i);
            op.enabled = op.effective_enabled = true;
            op.parent_group_id = group.id;
            s.operations.push_back(std::move(op));
        }
    }
    return s;
}

// Copies the items, since the snapshot it reads from is const and serves as the source for several
// lists.
template <typename T>
std::shared_ptr<lib_ui_kit::ObservableList<T>> observable_list_of(const std::vector<T>& items) {
    auto list = std::make_shared<lib_ui_kit::ObservableList<T>>();
    for (const auto& item : items)
        list->push(item);
    return list;
}

// The floor for BM_FullRefresh: the snapshot is copied into the state once, before the loop, so
// the time covers only building the model and composing the view.
void BM_BuildAndCompose(benchmark::State& bench) {
    const TreeSnapshot snapshot = large_snapshot();
    const HiddenIds hidden({});
    TreeState state = TreeState::create(hidden);
    state.snapshot = snapshot;
    const Selection selection = Selection::create();
    for (auto _ : bench) {
        // The new model has to be stored first, because the next line composes the view from the
        // state. compose_tree_view has no using declaration above; it is found through the
        // namespace of its TreeState argument.
        state.model = build_tree_model(state.snapshot, hidden);
        TreeView view = compose_tree_view(state, &selection);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_BuildAndCompose)->Unit(benchmark::kMillisecond);

// Loads the same snapshot into observable lists and binds them before the loop, so the refresh
// starts from the same records as the floor.
void BM_FullRefresh(benchmark::State& bench) {
    const TreeSnapshot snapshot = large_snapshot();
    auto controller = TreeController::create(lib_ui_kit::discarding_executor(),
                                             std::make_shared<HiddenIds>(std::set<std::string>{}),
                                             std::make_shared<selection::SelectionSlot>());
    TreeBinding binding;
    binding.parts = observable_list_of(snapshot.parts);
    binding.operations = observable_list_of(snapshot.operations);
    binding.groups = observable_list_of(snapshot.groups);
    binding.tool_presets = observable_list_of(std::vector<records::ToolPresetDto>{});
    binding.tools = observable_list_of(std::vector<records::ToolDto>{});
    binding.project =
        std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(records::ProjectDto{});
    binding.selection = Selection::create();
    controller->bind_tree_session(binding);
    bool flip = false;
    for (auto _ : bench) {
        // A change of one part's name, so each refresh publishes.
        flip = !flip;
        // Part 0 is copied and later set back whole, so the controller's source changes through
        // the list and not behind it. The list is never empty here, so the dereference holds.
        auto part = *binding.parts->get(0);
        // The first pass replaces "Part 0" with "Flip" and later passes alternate, so the name
        // differs from the previous pass each time.
        part.part.name = flip ? "Flip" : "Flop";
        bench.PauseTiming();
        binding.parts->set(0, std::move(part));
        bench.ResumeTiming();
        controller->refresh_project_tree(true);
    }
    // Unbinding comes after the loop and so is not part of the measured time.
    controller->bind_tree_session(std::nullopt);
}
BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran_ui_app::tree_refresh_bench
