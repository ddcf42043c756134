// The reader of a selector's stored text on a tag list of 10^6 items
// against a plain split of the same list at "|" into strings, the least any
// reader that keeps the items has to do.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/selector/selector_text.hpp"

namespace {

constexpr int kItems = 1'000'000;

// "inc:" and 10^6 items "tag<i>=value<i>", every key distinct but for one
// in a hundred that repeats an earlier key and replaces its value.
const std::string& stored_text() {
    static const std::string text = [] {
        std::string t = "ni:Outline*;inc:";
        for (int i = 0; i < kItems; ++i) {
            if (i > 0) {
                t += '|';
            }
            const int key = i % 100 == 99 ? i / 2 : i;
            t += "tag" + std::to_string(key) + "=value" + std::to_string(i);
        }
        return t;
    }();
    return text;
}

std::string_view tag_list() {
    const std::string_view text = stored_text();
    return text.substr(text.find("inc:") + 4);
}

void BM_SplitTagListAtBar(benchmark::State& state) {
    const std::string_view list = tag_list();
    for (auto _ : state) {
        std::vector<std::string> items;
        size_t from = 0;
        for (;;) {
            const size_t at = list.find('|', from);
            items.emplace_back(list.substr(from, at == std::string_view::npos ? at : at - from));
            if (at == std::string_view::npos) {
                break;
            }
            from = at + 1;
        }
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SplitTagListAtBar)->Unit(benchmark::kMillisecond);

void BM_ParseSelectorText(benchmark::State& state) {
    const std::string& text = stored_text();
    size_t tags = 0;
    for (auto _ : state) {
        auto selector = rid_uri::selector::parse_selector_predicate(text);
        tags = selector->include_tags.size();
        benchmark::DoNotOptimize(selector);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["tags"] = static_cast<double>(tags);
}
BENCHMARK(BM_ParseSelectorText)->Unit(benchmark::kMillisecond);

}  // namespace
