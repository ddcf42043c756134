// The project checks over a job whose planning found many holder contacts
// and keep-out entries, against what cannot be avoided: one pass counting
// the findings per operation and kind or keep-out.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rid_uri/check/project/place_key.hpp"
#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/project.hpp"

namespace {

using rid_uri::check::PlaceKey;
using rid_uri::check::PlaceKeyHash;
using rid_uri::project::KeepOut;
using rid_uri::toolpath::plan::CollisionEvent;
using rid_uri::toolpath::plan::KeepOutIntrusion;
using rid_uri::toolpath::plan::MoveType;
using rid_uri::toolpath::plan::ToolMove;
using rid_uri::toolpath::plan::Toolpath;

// The count applies to contacts and to keep-out entries separately, so each of the four programs
// ends up with 25,000 of both.
constexpr std::size_t kFindings = 100'000;  // of each kind
constexpr std::size_t kPrograms = 4;
constexpr std::size_t kOperations = 60;
constexpr std::size_t kKeepOuts = 6;

// Writes the low 16 bits of n, high byte first, into the end of an otherwise zero id: 1003 gives 3
// and 235. Ids are distinct for n below 65,536. Operations use 0 to 59 and keep-outs start at
// 1000, so the two never coincide.
std::array<uint8_t, 16> id_bytes(std::size_t n) {
    std::array<uint8_t, 16> bytes{};
    bytes[14] = static_cast<uint8_t>(n >> 8);
    bytes[15] = static_cast<uint8_t>(n);
    return bytes;
}

struct CheckedJob {
    std::shared_ptr<rid_uri::project::Project> project;
    std::vector<Toolpath> programs;
};

// Four programs of a one-sided job on one tool, sharing the contacts of 60
// operations (shank and collet) and their entries into 6 clamps.
CheckedJob checked_job() {
    CheckedJob out;
    out.project = rid_uri::project::Project::create("P", "Oak", {600, 400, 18},
                                                    rid_uri::project::Machine::create("M"));
    std::vector<KeepOut> keep_outs;
    // The clamps are 40 wide and stand 100 apart along x, from 0 to 540, with y from -30 to -5,
    // which keeps them beside the stock. Their ids are made from 1000 + k, the same values the
    // entries below refer to.
    for (std::size_t k = 0; k < kKeepOuts; ++k) {
        const double x = static_cast<double>(k) * 100.0;
        keep_outs.push_back(rid_uri::project::validate_keep_out(
                                lib_base::Uuid(id_bytes(1000 + k)), "Clamp " + std::to_string(k),
                                rid_uri::project::KeepOutRectangle{x, -30, x + 40, -5}, 0, 30, 0,
                                rid_uri::project::Frame::Work)
                                .value());
    }
    out.project->set_keep_outs(keep_outs);
    out.programs.resize(kPrograms);
    // Each program gets one tool change and one cutting move, so it holds a real tool number and a
    // move next to its findings.
    for (Toolpath& program : out.programs) {
        ToolMove change;
        change.type = MoveType::ToolChange;
        change.number = 1;
        program.moves.push_back(change);
        ToolMove cut;
        cut.type = MoveType::Linear;
        cut.target = {100, 100, -3};
        program.moves.push_back(cut);
    }
    for (std::size_t i = 0; i < kFindings; ++i) {
        // 7 and 60 share no factor, so 60 consecutive findings visit each operation once, in
        // scattered order: 0, 7, 14 and so on. Because 4 divides 60, one operation's findings all
        // land in the same program: i = 1 and i = 61 both give operation 7 and program 1.
        const std::size_t op = (i * 7) % kOperations;
        Toolpath& program = out.programs[i % kPrograms];
        CollisionEvent contact;
        contact.labels = {"Facing"};
        contact.operation_name = "Operation " + std::to_string(op);
        contact.position = {static_cast<double>(i % 500), static_cast<double>(i % 300), -6.0};
        contact.has_operation_id = 1;
        contact.operation_id = id_bytes(op);
        // The kind flips after each full sweep of 60 operations, so every operation gets both
        // kinds. Using i % 2 instead would tie the kind to the operation. For operation 7, i = 1
        // gives kind 0 and i = 61 gives kind 1.
        contact.kind = static_cast<uint8_t>((i / kOperations) % 2);
        program.collision_events.push_back(std::move(contact));

        KeepOutIntrusion entry;
        // The clamp changes every 7 findings, out of step with the sweep of 60, so over time each
        // operation meets all six clamps. Operation 7 gets clamp 0 at i = 1 and clamp 2 at i = 61.
        // The id set below must use the same expression as this name.
        entry.keep_out_name = "Clamp " + std::to_string((i / 7) % kKeepOuts);
        entry.operation_name = "Operation " + std::to_string(op);
        entry.keep_out_id = id_bytes(1000 + (i / 7) % kKeepOuts);
        entry.position = {static_cast<double>(i % 600), -10.0, -2.0};
        entry.has_operation_id = 1;
        entry.operation_id = id_bytes(op);
        program.keep_out_intrusions.push_back(std::move(entry));
    }
    const auto& state = out.project->generation_state();
    // The findings are stored directly, without running a generation, under the highest id the
    // state reports as started.
    state->set_toolpath(state->highest_started_id(), out.programs);
    return out;
}

// The job is built on the first call and lives until the process ends, so both benchmarks read the
// same findings and the returned reference stays valid.
const CheckedJob& shared_job() {
    static const CheckedJob j = checked_job();
    return j;
}

void BM_CheckProject(benchmark::State& state) {
    const CheckedJob& j = shared_job();
    const auto machine = j.project->machine();
    // Kept outside the loop so that the issue count of the last pass can be reported as a counter,
    // which shows how far the findings were merged.
    std::size_t found = 0;
    for (auto _ : state) {
        auto issues = rid_uri::check::check_project(*j.project, *machine);
        found = issues.size();
        benchmark::DoNotOptimize(issues.data());
    }
    state.counters["issues"] = static_cast<double>(found);
}
BENCHMARK(BM_CheckProject)->Unit(benchmark::kMillisecond);

// The baseline: one pass over the same stored lists, counting each key.
void BM_CountingPass(benchmark::State& state) {
    const CheckedJob& j = shared_job();
    for (auto _ : state) {
        const auto stored = j.project->generation_state()->toolpath_segments();
        // Both maps start empty in each iteration, so their allocation and growth belong to the
        // measured cost.
        std::unordered_map<PlaceKey, std::size_t, PlaceKeyHash> contacts;
        std::unordered_map<PlaceKey, std::size_t, PlaceKeyHash> entries;
        for (const Toolpath& program : *stored) {
            for (const CollisionEvent& c : program.collision_events) {
                // The contact kind goes into the first byte of a field that otherwise stays zero,
                // so the same key type serves both maps. 60 operations with two kinds give 120
                // keys.
                PlaceKey key{c.has_operation_id != 0, c.operation_id, {}};
                key.other[0] = c.kind;
                ++contacts[key];
            }
            for (const KeepOutIntrusion& e : program.keep_out_intrusions) {
                // Here the keep-out's id fills the second half of the key: 60 operations and 6
                // clamps give 360 keys for 100,000 entries.
                ++entries[PlaceKey{e.has_operation_id != 0, e.operation_id, e.keep_out_id}];
            }
        }
        benchmark::DoNotOptimize(contacts.size() + entries.size());
    }
}
BENCHMARK(BM_CountingPass)->Unit(benchmark::kMillisecond);

}  // namespace
