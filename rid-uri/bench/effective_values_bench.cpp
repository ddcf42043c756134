// Resolving every common key of an operation four groups deep (own value,
// own preset, then each group's settings and preset) against reading the
// stored values of the same keys.

#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "../tests/operation_test_support.hpp"
#include "rid_uri/operation/common_properties.hpp"
#include "rid_uri/operation/effective_values.hpp"

namespace {

using rid_uri::operation::OperationGroup;
using rid_uri::project::test_support::new_project;
using rid_uri::project::test_support::TestOperation;

struct DeepTree {
    std::shared_ptr<rid_uri::project::Project> project = new_project();
    std::shared_ptr<TestOperation> op = TestOperation::create("Deep");

    DeepTree() {
        std::shared_ptr<OperationGroup> parent = project->root_group();
        std::shared_ptr<OperationGroup> top;
        for (int depth = 0; depth < 4; ++depth) {
            auto group = OperationGroup::create("G" + std::to_string(depth));
            (void)parent->add_child(group);
            parent = group;
            if (!top) {
                top = group;
            }
        }
        (void)parent->add_child(op);
        // Values spread over the chain: the top group holds the preset and
        // some defaults, the deepest group one more, the operation a few.
        auto endmill =
            rid_uri::tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "6 mm",
                                               rid_uri::tool::EndmillDims{6, 20, 50, 6, 2})
                .value();
        project->add_tool(endmill);
        top->core().set_tool_preset_id(
            rid_uri::project::test_support::preset_for(*project, endmill, "rough")->id());
        top->core().set_rpm(16000);
        top->core().set_coolant(rid_uri::property::Coolant::Mist);
        parent->core().set_stepover(0.4);
        op->core().set_h_feed_rate(1200.0);
        op->core().set_start_depth(-1.0);
    }
};

DeepTree& tree() {
    static DeepTree instance;
    return instance;
}

void BM_ResolvedCommonKeys(benchmark::State& state) {
    const auto& op = *tree().op;
    for (auto _ : state) {
        for (std::string_view key : rid_uri::operation::common_property_keys()) {
            benchmark::DoNotOptimize(rid_uri::operation::resolved_common_property(op, key));
        }
    }
    state.SetItemsProcessed(
        state.iterations() *
        static_cast<int64_t>(rid_uri::operation::common_property_keys().size()));
}
BENCHMARK(BM_ResolvedCommonKeys);

void BM_StoredCommonKeys(benchmark::State& state) {
    const auto& op = *tree().op;
    for (auto _ : state) {
        for (std::string_view key : rid_uri::operation::common_property_keys()) {
            benchmark::DoNotOptimize(rid_uri::operation::get_common_property(op, op.core(), key));
        }
    }
    state.SetItemsProcessed(
        state.iterations() *
        static_cast<int64_t>(rid_uri::operation::common_property_keys().size()));
}
BENCHMARK(BM_StoredCommonKeys);

}  // namespace
