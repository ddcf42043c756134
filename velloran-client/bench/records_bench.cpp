// Reading answer text into client records against nlohmann::json::parse of
// the same text (a parse alone, with no record built from it): 10,000 paths
// (a third with a dogbone layer) and 500 operations with their property
// maps, as the server writes them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/path.hpp"

namespace {

using velloran_client::records::PathDto;
using velloran_client::records::read_operation_list;
using velloran_client::records::read_text;

// The number is zero-padded to twelve digits, so 7 ends in 000000000007 and every id has the same
// 36 characters. An int has at most ten digits, so for i of zero or more the length can't grow,
// and the text size doesn't depend on the ids.
std::string numbered_uuid(int i) {
    return fmt::format("0b7c9d1e-2f3a-4b5c-8d6e-{:012}", i);
}

// Doubled braces come out as single literal ones; only a lone {} takes an argument. The adjacent
// raw strings join into one format string with nothing between them, so each piece must carry its
// own trailing comma.
std::string bare_path(int i) {
    return fmt::format(R"({{"id":"{}","name":"Path {}","closed":true,)"
                       R"("attributes":{{"class":"cut outline","id":"path{}","layer":"Layer 1"}},)"
                       R"("modifier":null,"base":null,"direction":"{}","length":{}}})",
                       numbered_uuid(i), i, i, i % 2 == 0 ? "CW" : "CCW", 12.5 + 0.001 * i);
}

// A count of 0 gives "[]"; otherwise a comma goes before every element but the first, since JSON
// allows none at the end.
std::string paths_text(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += ',';
        }
        // Indices 0, 3, 6 and so on get the layer: 3,334 of 10,000. Their whole bare path goes in
        // as "base", under the same id as the outer path. It is passed as an argument, so its
        // braces are not read as format syntax.
        if (i % 3 == 0) {
            out += fmt::format(
                R"({{"id":"{}","name":"Path {}","closed":true,"attributes":{{}},)"
                R"("modifier":{{"style":"CORNER","diameter":6.35,"cut_side":"INSIDE",)"
                R"("fillet_ratio":0.125,"corner_markers":[]}},"base":{},"direction":"CCW",)"
                R"("length":{}}})",
                numbered_uuid(i), i, bare_path(i), 14.25 + 0.001 * i);
        } else {
            out += bare_path(i);
        }
    }
    return out + "]";
}

std::string operations_text(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += ',';
        }
        // Holds the members without their surrounding braces, because the template below writes
        // them as {{{}}}: a literal brace, the argument, a literal brace. The same text fills both
        // "properties" and "resolved".
        std::string properties;
        for (int k = 0; k < 20; ++k) {
            // Keys 4, 9, 14 and 19 are null and the other sixteen are numbers. With i = 2 and k =
            // 1 the value is 0.125 * 3 = 0.375.
            properties += fmt::format(R"({}"property_{}":{})", k == 0 ? "" : ",", k,
                                      k % 5 == 4 ? "null" : fmt::format("{}", 0.125 * (k + i)));
        }
        // Arguments match the placeholders by position alone, twelve of each, so a field added to
        // the template needs its argument at the same place in the list.
        out += fmt::format(
            R"({{"id":"{}","type":"{}","name":"Operation {}","enabled":true,)"
            R"("effective_enabled":true,"parent_group_id":"{}","tool_preset_id":null,)"
            R"("edge":{{"part_id":"{}","path_id":"{}"}},"islands":[],)"
            R"("properties":{{{}}},"resolved":{{{}}},)"
            R"("tabs":{{"mode":"auto","count":4,"width":6.0,"height":1.5,"positions":null}},)"
            R"("selector":{{"include_tags":{{"layer":"cut"}},"exclude_tags":null,)"
            R"("name_include":"outline*","name_exclude":null,"part_name_include":null,)"
            R"("part_name_exclude":null}},"validation":[],"entry_point":null,)"
            R"("op_entry_strategy":{{"type":"ramp","ramp_angle":3.0}},)"
            R"("matched_paths":[{{"part_id":"{}","path_id":"{}"}},{{"part_id":"{}","path_id":"{}"}}],)"
            R"("surface_attached":false,"image_attached":false}})",
            numbered_uuid(i), i % 3 == 0 ? "pocket" : "contour", i, numbered_uuid(1),
            numbered_uuid(2), numbered_uuid(3), properties, properties, numbered_uuid(2),
            numbered_uuid(3), numbered_uuid(2), numbered_uuid(4));
    }
    return out + "]";
}

void BM_ReadPaths(benchmark::State& state) {
    // Built before the loop, so composing the text is not timed.
    const std::string text = paths_text(10000);
    for (auto _ : state) {
        auto paths = read_text<std::vector<PathDto>>(text);
        if (!paths) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError(paths.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(paths);
    }
    // Total bytes over all iterations, which the library reports as a rate that can be set beside
    // that of the plain parse of the same text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPaths)->Unit(benchmark::kMillisecond);

void BM_NlohmannParsePaths(benchmark::State& state) {
    const std::string text = paths_text(10000);
    for (auto _ : state) {
        // Malformed text throws here, so no result needs checking. The value is also destroyed
        // inside the loop, so freeing it counts, as it does for the records.
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParsePaths)->Unit(benchmark::kMillisecond);

void BM_ReadOperations(benchmark::State& state) {
    // Each operation carries its twenty properties twice, so the 500 operations hold 20,000 map
    // entries.
    const std::string text = operations_text(500);
    for (auto _ : state) {
        auto operations = read_operation_list(text);
        if (!operations) {
            state.SkipWithError(operations.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(operations);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadOperations)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseOperations(benchmark::State& state) {
    const std::string text = operations_text(500);
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseOperations)->Unit(benchmark::kMillisecond);

}  // namespace
