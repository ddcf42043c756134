// Applying project events to a replica of a large project against reading
// the events' payload records alone: a project of 500 parts of 20 paths
// each (10,000 paths) and 500 operations with their property maps. An
// event that changes one part costs that part's records, not the project's:
// the new state shares every other part and operation with the one before.
// Adopting a snapshot of the same project against reading its payload.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velloran_client/project/replica.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/project.hpp"

namespace {

namespace project = velloran_client::project;
namespace records = velloran_client::records;
namespace subscription = velloran_client::subscription;
using Json = nlohmann::ordered_json;

// Parts times paths per part gives the 10,000 paths, and 10,000 events over 500 parts visit each
// part 20 times.
constexpr int kParts = 500;
constexpr int kPathsPerPart = 20;
constexpr int kOperations = 500;
constexpr int kEvents = 10'000;

// Paths use the numbers 0 to 9,999 and operations start at 100,000, so the two never share an id.
// Raising the path count past 100,000 would make them collide.
std::string uuid(int i) {
    return fmt::format("0b7c9d1e-2f3a-4b5c-8d6e-{:012}", i);
}

Json path(int i) {
    return {{"id", uuid(i)},
            {"name", fmt::format("Path {}", i)},
            {"closed", true},
            {"attributes", {{"class", "cut outline"}, {"layer", "Layer 1"}}},
            {"modifier", nullptr},
            {"base", nullptr},
            {"direction", i % 2 == 0 ? "CW" : "CCW"},
            {"length", 12.5 + 0.001 * i}};
}

// The version shows up only as translate_x, so two versions of a part differ in that one number.
// The part lists its paths by id; the path records themselves travel separately, and callers add
// them where needed.
Json part(int p, int version) {
    Json path_ids = Json::array();
    for (int k = 0; k < kPathsPerPart; ++k) {
        // Part p owns the numbers p * 20 to p * 20 + 19, so part 3 holds paths 60 to 79. paths_of
        // uses the same formula, and the two must stay in step for the ids to match the records.
        path_ids.push_back(uuid(p * kPathsPerPart + k));
    }
    return {{"id", fmt::format("part-{}", p)},
            {"name", fmt::format("Part {}", p)},
            {"modifier",
             {{"type", "transform"},
              {"label", "Move"},
              {"enabled", true},
              {"translate_x", 1.0 * version},
              {"translate_y", 2.0},
              {"scale", 1.0},
              {"rotation", 0.0}}},
            {"path_ids", path_ids},
            {"path_groups", Json::array()},
            {"bbox", {{"min_x", 0.0}, {"min_y", 0.0}, {"max_x", 40.0}, {"max_y", 30.0}}},
            {"width", 40.0},
            {"height", 30.0}};
}

Json paths_of(int p) {
    Json out = Json::array();
    for (int k = 0; k < kPathsPerPart; ++k) {
        out.push_back(path(p * kPathsPerPart + k));
    }
    return out;
}

// The same ten values are copied into "properties" and "resolved", so each operation carries two
// full maps.
Json operation(int i) {
    Json properties = Json::object();
    for (const char* key : {"startDepth", "endDepth", "hFeedRate", "vFeedRate", "rpm", "depthOfCut",
                            "stepover", "finishPass", "direction", "coolant"}) {
        properties[key] = i * 0.5;
    }
    return {{"id", uuid(100'000 + i)},
            {"type", "pocket"},
            {"name", fmt::format("Pocket {}", i)},
            {"enabled", true},
            {"effective_enabled", true},
            {"tool_preset_id", "preset-1"},
            {"edge", {{"part_id", "part-0"}, {"path_id", uuid(i)}}},
            {"properties", properties},
            {"resolved", properties}};
}

// The project starts at revision 1, and part_events numbers its events from 2 on. Changing the
// revision here means changing those numbers and the final check in BM_ApplyPartEvents too.
Json project_payload() {
    Json state = {{"id", "p_0123456789ab"}, {"name", "Large"}, {"revision", 1}};
    Json parts = Json::array();
    for (int p = 0; p < kParts; ++p) {
        Json entry = part(p, 0);
        // In a project payload the path records sit inside the part, while in an event they stand
        // beside it under "paths".
        entry["paths"] = paths_of(p);
        parts.push_back(std::move(entry));
    }
    state["parts"] = std::move(parts);
    state["groups"] = Json::array();
    Json operations = Json::array();
    for (int i = 0; i < kOperations; ++i) {
        operations.push_back(operation(i));
    }
    state["operations"] = std::move(operations);
    return state;
}

// "part.modifiers.changed" events of revisions 2, 3, ..., each moving one
// part (with its paths), round the project.
std::vector<subscription::Event> part_events() {
    std::vector<subscription::Event> out;
    out.reserve(kEvents);
    for (int e = 0; e < kEvents; ++e) {
        const int p = e % kParts;
        subscription::Event event;
        event.type = "part.modifiers.changed";
        // Event 503, for example, has revision 505, addresses part 3 and sets its translate_x to
        // 503.
        event.revision = 2 + e;
        event.data = {
            {"part_id", fmt::format("part-{}", p)}, {"part", part(p, e)}, {"paths", paths_of(p)}};
        out.push_back(std::move(event));
    }
    return out;
}

// Builds the replica by hand, with a listener hub and a watchdog whose actions are left at their
// defaults. The core must already be owned by a shared_ptr, because the watchdog gets a weak_ptr
// to it; being weak, that link does not keep the core alive.
std::shared_ptr<project::ReplicaCore> replica_of(const Json& payload) {
    auto core = std::make_shared<project::ReplicaCore>("p_0123456789ab", std::nullopt);
    core->hub.object = std::make_shared<project::ListenerHub>("p_0123456789ab");
    core->watchdog.object = std::make_shared<project::Watchdog>(
        "p_0123456789ab", std::nullopt, project::WatchdogActions{},
        std::weak_ptr<project::ReconcileTarget>(core));
    auto state = records::read_project_state_value(payload);
    core->state = std::make_shared<const project::ReplicaState>(
        project::ReplicaState::from_dto(std::move(*state)));
    // Kept equal to the revision of the state just installed, so both start at 1 for this payload.
    core->applied_revision = core->state->revision();
    return core;
}

// The baseline for BM_ApplyPartEvents: the same events are read into records, with no replica to
// update. One iteration covers all 10,000 events, so 50 ms would mean 5 µs per event.
void BM_ReadPartPayloads(benchmark::State& bench) {
    const auto events = part_events();
    for (auto _ : bench) {
        for (const subscription::Event& event : events) {
            // The event is const, so the lookup cannot insert a missing key; "part" and "paths"
            // must both be present, as part_events writes them.
            auto read_part = records::read_part_value(event.data["part"]);
            auto read_paths = records::read_path_list_value(event.data["paths"]);
            benchmark::DoNotOptimize(read_part);
            benchmark::DoNotOptimize(read_paths);
        }
    }
}
BENCHMARK(BM_ReadPartPayloads)->Unit(benchmark::kMillisecond);

void BM_ApplyPartEvents(benchmark::State& bench) {
    const Json payload = project_payload();
    const auto events = part_events();
    for (auto _ : bench) {
        bench.PauseTiming();
        // Each iteration needs a fresh replica, since the last round left its own at revision
        // 10,001 and the events start again from 2. The events are copied because applying moves
        // from them. The timer stops around the whole round, not around each event, where the cost
        // of pausing would weigh on the result.
        auto core = replica_of(payload);
        auto taken = events;
        bench.ResumeTiming();
        for (subscription::Event& event : taken) {
            project::apply_project_event(*core, std::move(event));
            // As the notify thread would: each message taken, and the
            // state it held let go once a newer one is published.
            std::lock_guard lock(core->hub.object->queue_mutex);
            core->hub.object->queue.clear();
        }
        bench.PauseTiming();
        // The last event has revision 2 + 9,999 = 10,001, so any other final revision means the
        // time does not stand for the full round.
        if (core->state->revision() != 1 + kEvents) {
            bench.SkipWithError("an event was not applied");
        }
        // Replica and events are released while the timer is stopped, so tearing them down is not
        // counted.
        core.reset();
        taken.clear();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyPartEvents)->Unit(benchmark::kMillisecond);

// The baseline for BM_AdoptSnapshot. The payload is already a JSON value, so parsing text is not
// part of the time.
void BM_ReadSnapshotPayload(benchmark::State& bench) {
    const Json payload = project_payload();
    for (auto _ : bench) {
        auto state = records::read_project_state_value(payload);
        benchmark::DoNotOptimize(state);
    }
}
BENCHMARK(BM_ReadSnapshotPayload)->Unit(benchmark::kMillisecond);

void BM_AdoptSnapshot(benchmark::State& bench) {
    const Json payload = project_payload();
    // One replica serves every iteration, and the snapshot carries the same project at the same
    // revision each time.
    const auto core = replica_of(payload);
    subscription::Event snapshot;
    snapshot.type = "project.snapshot";
    snapshot.revision = 1;
    // The double braces make an object with the single key "project"; one pair would make a
    // two-element array.
    snapshot.data = {{"project", payload}};
    for (auto _ : bench) {
        bench.PauseTiming();
        subscription::Event taken = snapshot;
        bench.ResumeTiming();
        project::apply_project_event(*core, std::move(taken));
        bench.PauseTiming();
        // Emptying the queue is untimed here, unlike in BM_ApplyPartEvents. The lock is held to
        // the end of the loop body and released before the next snapshot is applied.
        std::lock_guard lock(core->hub.object->queue_mutex);
        core->hub.object->queue.clear();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_AdoptSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
