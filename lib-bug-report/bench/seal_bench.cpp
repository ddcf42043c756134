// Sealing a 20 MiB bundle against gzip at level 6 alone over the same bytes:
// the archive, the key agreement and the cipher should cost little beyond
// the compression.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "lib_base/uuid.hpp"
#include "lib_bug_report/bundle.hpp"
#include "lib_bug_report/seal.hpp"
#include "seal/archive.hpp"
#include "seal/crypto.hpp"

namespace {

using namespace lib_bug_report;

// A bundle shaped like a real one: a log, a project file, G-code and
// pictures, 20 MiB in all, half text and half barely compressible.
ReportBundle twenty_mib_bundle() {
    ReportBundle bundle;
    bundle.app = "velloran";
    bundle.version = "0.8.35";
    bundle.id = lib_base::Uuid::new_v4();
    std::mt19937_64 random(5);
    std::string log;
    while (log.size() < 6 * 1'048'576)
        log += "2026-12-15T13:00:00Z INFO rid_uri::generation: pass " +
               std::to_string(random() % 1000) + " of operation " + std::to_string(random() % 50) +
               " planned\n";
    std::string gcode;
    while (gcode.size() < 4 * 1'048'576)
        gcode += "G1 X" + std::to_string(random() % 30000 / 100.0) + " Y" +
                 std::to_string(random() % 30000 / 100.0) + " F1200\n";
    std::string pictures(10 * 1'048'576, '\0');
    for (size_t i = 0; i < pictures.size(); i += 8) {
        const uint64_t word = random();
        for (size_t j = 0; j < 8 && i + j < pictures.size(); ++j)
            pictures[i + j] = static_cast<char>(word >> (8 * j) & (j % 2 == 0 ? 0xFF : 0x0F));
    }
    add_attachment(bundle, "report.json", "{\n  \"title\": \"bench\"\n}", true);
    add_attachment(bundle, "velloran.log", std::move(log), false);
    add_attachment(bundle, "gcode/program.nc", std::move(gcode), false);
    add_attachment(bundle, "windows/main.png", std::move(pictures), false);
    return bundle;
}

const ReportBundle& bundle() {
    static const ReportBundle kBundle = twenty_mib_bundle();
    return kBundle;
}

std::string key_hex() {
    seal::Key32 secret{};
    seal::random_bytes(secret.data(), secret.size());
    return seal::to_hex(seal::x25519_public(secret));
}

void BM_SealBundle(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velloran-seal-bench-" + lib_base::new_uuid_string());
    std::filesystem::create_directories(folder);
    const std::string key = key_hex();
    benchmark::DoNotOptimize(bundle().attachments.data());  // made before the clock runs
    for (auto _ : state) {
        auto sealed = build_sealed_report(folder, bundle(), "bench", key);
        if (!sealed) {
            state.SkipWithError(sealed.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(sealed->bytes.data());
        std::filesystem::remove(outbox_sealed_path(folder, sealed->envelope.id));
        std::filesystem::remove(outbox_entry_path(folder, sealed->envelope.id));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SealBundle)->Unit(benchmark::kMillisecond);

// The baseline: the same attachment bytes through gzip at level 6 alone.
void BM_GzipLevel6Alone(benchmark::State& state) {
    benchmark::DoNotOptimize(bundle().attachments.data());
    for (auto _ : state) {
        seal::GzipWriter gzip;
        for (const Attachment& a : bundle().attachments) {
            if (!gzip.write(a.data))
                state.SkipWithError("gzip failed");
        }
        auto out = gzip.finish();
        benchmark::DoNotOptimize(out->data());
    }
}
BENCHMARK(BM_GzipLevel6Alone)->Unit(benchmark::kMillisecond);

}  // namespace
