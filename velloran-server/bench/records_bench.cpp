// The compact writer against the value writer followed by the serializer,
// over the operation records of a large project.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "velloran_server/json/text.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace {

using velloran_server::records::EntryStrategyDto;
using velloran_server::records::EntryType;
using velloran_server::records::OperationDto;
using velloran_server::records::operations_to_json;
using velloran_server::records::operations_to_value;
using velloran_server::records::PathRefDto;
using velloran_server::records::PathSelectorDto;
using velloran_server::records::TabsMode;
using velloran_server::records::TabsSpecDto;

std::vector<OperationDto> project_operations(int count) {
    std::vector<OperationDto> records;
    for (int i = 0; i < count; ++i) {
        OperationDto op;
        op.id = "0b7c9d1e-2f3a-4b5c-8d6e-" + std::to_string(100000000000 + i);
        op.type = i % 3 == 0 ? "pocket" : "contour";
        op.name = "Operation " + std::to_string(i);
        op.parent_group_id = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
        op.edge = PathRefDto{"1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d",
                             "9f8e7d6c-5b4a-4938-a7b6-c5d4e3f2a1b0"};
        for (int k = 0; k < 20; ++k) {
            op.properties["property_" + std::to_string(k)] = 0.125 * (k + i);
            op.resolved["property_" + std::to_string(k)] = 0.125 * (k + i);
        }
        op.tabs = TabsSpecDto{TabsMode::Auto, 4, 6.0, 1.5, {}, false};
        op.selector = PathSelectorDto{{{"layer", "cut"}}, {}, "outline*", {}, {}, {}};
        op.matched_paths = std::vector<PathRefDto>(3, *op.edge);
        op.op_entry_strategy = EntryStrategyDto{EntryType::Ramp, 3.0};
        records.push_back(std::move(op));
    }
    return records;
}

void BM_CompactWriter(benchmark::State& state) {
    const auto records = project_operations(500);
    for (auto _ : state) {
        std::string out;
        operations_to_json(out, records);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CompactWriter)->Unit(benchmark::kMicrosecond);

void BM_ValueWriterThenSerializer(benchmark::State& state) {
    const auto records = project_operations(500);
    for (auto _ : state) {
        const std::string out = velloran_server::json::to_text(operations_to_value(records));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ValueWriterThenSerializer)->Unit(benchmark::kMicrosecond);

}  // namespace
