// One property panel refresh of a large project (100 parts of 100 paths,
// 1,000 operations, 50 of them selected) against taking its snapshot alone
// on the same binding: deciding the subject, merging the 50 operations'
// panels and comparing the rows should stay within three times the copy.

#include <benchmark/benchmark.h>

#include "velloran_ui_app/properties/refresh.hpp"

namespace velloran_ui_app::property_refresh_bench {
namespace {

using properties::PanelBinding;
using properties::PanelSources;
using properties::PropertyPanel;
namespace records = velloran_client::records;

// The 50 selected operations come from a stride of kOperations / kSelected, here 1000 / 50 = 20,
// which picks indices 0, 20, ... 980. Keep kOperations an exact multiple of kSelected, or the
// count selected differs from kSelected; a kSelected above kOperations makes the stride zero and
// the modulo in large_project() undefined.
constexpr int kParts = 100;
constexpr int kPathsPerPart = 100;
constexpr int kOperations = 1000;
constexpr int kSelected = 50;

records::PropertyDescriptorDto descriptor(std::string name, std::string type,
                                          std::optional<std::string> units,
                                          records::JsonValue default_value) {
    records::PropertyDescriptorDto d;
    d.name = std::move(name);
    d.type = std::move(type);
    d.units = std::move(units);
    d.default_value = std::move(default_value);
    return d;
}

// Both types carry the same eight property names, so panels of either kind have rows that can be
// matched by name. "depthOfCut" and "rpm" are also the two keys that large_project() sets on each
// operation; the other six appear only here, with their defaults.
std::vector<records::OperationTypeDto> operation_types() {
    std::vector<records::OperationTypeDto> types;
    for (const char* type : {"pocket", "contour"}) {
        records::OperationTypeDto t;
        t.type = type;
        t.display_name = type;
        t.capabilities.supports_islands = true;
        // The string_view makes this a comparison of text; comparing the two char pointers would
        // depend on where the literals are stored.
        t.capabilities.supports_tabs = std::string_view(type) == "contour";
        t.capabilities.supports_selector = true;
        t.required_properties = {
            descriptor("startDepth", "double", "mm", 0.0),
            descriptor("endDepth", "double", "mm", -6.0),
            descriptor("depthOfCut", "double", "mm", 1.0),
            descriptor("stepover", "double", "frac", 0.4),
        };
        t.optional_properties = {
            descriptor("hFeedRate", "double", "mm/min", 1000.0),
            descriptor("vFeedRate", "double", "mm/min", 300.0),
            descriptor("rpm", "int", "rpm", 18000),
            descriptor("climb", "bool", std::nullopt, true),
        };
        types.push_back(std::move(t));
    }
    return types;
}

// Takes the vector by value and moves its items out, so callers pass std::move or a temporary and
// no record is copied while the project is built.
template <typename T>
std::shared_ptr<lib_ui_kit::ObservableList<T>> list_of(std::vector<T> items) {
    auto list = std::make_shared<lib_ui_kit::ObservableList<T>>();
    for (auto& item : items)
        list->push(std::move(item));
    return list;
}

// The binding reaches its lists through shared pointers, so a const LargeProject still lets a
// benchmark change an operation in place, as BM_Refresh does.
struct LargeProject {
    PanelBinding binding;
    std::vector<std::string> selected;
};

LargeProject large_project() {
    std::vector<records::PartStateDto> parts;
    for (int p = 0; p < kParts; ++p) {
        records::PartStateDto part;
        part.part.id = "part-" + std::to_string(p);
        part.part.name = "Part " + std::to_string(p);
        for (int k = 0; k < kPathsPerPart; ++k) {
            records::PathDto path;
            path.id = part.part.id + "-path-" + std::to_string(k);
            path.closed = true;
            path.length = 40.0 + k;
            // The id is copied here before the path is moved away on the next line; swapping the
            // two would read a moved-from string.
            part.part.path_ids.push_back(path.id);
            part.paths.push_back(std::move(path));
        }
        parts.push_back(std::move(part));
    }
    std::vector<records::OperationDto> operations;
    std::vector<std::string> selected;
    for (int i = 0; i < kOperations; ++i) {
        records::OperationDto op;
        op.id = "op-" + std::to_string(i);
        op.type = i % 2 ? "pocket" : "contour";
        op.name = "Operation " + std::to_string(i);
        op.enabled = op.effective_enabled = true;
        // The depths cycle through 0.5, 1.5 and 2.5 while the rpm is 16000 everywhere. Among the
        // selected, operation 0 has 0.5, operation 20 has 2.5 (20 % 3 = 2) and operation 40 has
        // 1.5, so the merge meets both differing and equal values.
        op.properties = {{"depthOfCut", 0.5 + (i % 3)}, {"rpm", 16000}};
        // With 1,000 operations over 100 parts, ten operations share each part's first path;
        // operations 7 and 107 both point at "part-7-path-0". The ids must match the ones built in
        // the part loop above.
        op.edge = records::PathRefDto{"part-" + std::to_string(i % kParts),
                                      "part-" + std::to_string(i % kParts) + "-path-0"};
        operations.push_back(std::move(op));
        // Every twentieth operation, so the merge compares both kinds.
        if (i % (kOperations / kSelected) == 0)
            selected.push_back("op-" + std::to_string(i));
    }
    LargeProject project;
    project.binding.parts = list_of(std::move(parts));
    project.binding.operations = list_of(std::move(operations));
    // Groups, presets and tools are empty lists, not null pointers, so the binding is complete and
    // they add no records to the snapshot.
    project.binding.groups = list_of(std::vector<records::GroupDto>{});
    project.binding.tool_presets = list_of(std::vector<records::ToolPresetDto>{});
    project.binding.tools = list_of(std::vector<records::ToolDto>{});
    project.binding.project =
        std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(records::ProjectDto{});
    project.binding.selection = selection::Selection::create();
    project.selected = std::move(selected);
    return project;
}

// Binds first, then fills the selection, then refreshes once, so the panel has already worked
// through the 50 operations before any timing starts. The operation types are built once and held
// by the callback, which returns a copy of them at each call.
std::shared_ptr<PropertyPanel> bound_panel(const LargeProject& project) {
    auto panel =
        PropertyPanel::create(lib_ui_kit::discarding_executor(),
                              PanelSources{{}, [types = operation_types()] { return types; }, {}});
    panel->bind_session(project.binding);
    project.binding.selection.selected_operations->set(project.selected);
    panel->refresh_property_panel();
    return panel;
}

// The floor for BM_Refresh: same project, same binding and same selection, but only the snapshot
// is taken. Building the project and unbinding the panel lie outside the timed loop.
void BM_TakeSnapshot(benchmark::State& bench) {
    const LargeProject project = large_project();
    auto panel = bound_panel(project);
    for (auto _ : bench) {
        auto snapshot = panel->take_snapshot();
        benchmark::DoNotOptimize(snapshot);
    }
    panel->bind_session(std::nullopt);
}
BENCHMARK(BM_TakeSnapshot)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& bench) {
    const LargeProject project = large_project();
    auto panel = bound_panel(project);
    // Without rows the loop would time a refresh that has nothing to merge and report a
    // misleadingly quick result, so the run is marked as failed instead.
    if (panel->rows().empty()) {
        bench.SkipWithError("the 50 operations give no panel");
        return;
    }
    bool flip = false;
    for (auto _ : bench) {
        // The first selected operation's depth flips between its value and
        // another, so each refresh publishes a changed merged row.
        flip = !flip;
        // Copying the operation and writing it back are the benchmark's own work, so the clock
        // stops for them and only the refresh below is measured.
        bench.PauseTiming();
        // Index 0 is always present and is the first id selected (0 % 20 == 0). The record is
        // copied, edited and set back as a whole, so the change goes through the list's own set().
        auto op = *project.binding.operations->get(0);
        // The first pass writes 2.5 over the initial 0.5 and later passes alternate, so no pass
        // writes back the value already there.
        op.properties["depthOfCut"] = flip ? 2.5 : 0.5;
        project.binding.operations->set(0, std::move(op));
        bench.ResumeTiming();
        panel->refresh_property_panel();
    }
    panel->bind_session(std::nullopt);
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran_ui_app::property_refresh_bench
