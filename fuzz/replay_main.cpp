// Replays every file of the given corpus folders (or files) through the fuzz
// harness the first argument names, so that the tests re-run what the fuzzer
// once found. Without a libFuzzer runtime it stands in for libFuzzer's own
// main.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "replay_harnesses.hpp"

namespace {

int replay(const ReplayHarness& harness, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that reads past the end fault.
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    harness.test_one_input(data.empty() ? nullptr : data.data(), data.size());
    return 0;
}

const ReplayHarness* find_harness(std::string_view name) {
    const auto found = std::find_if(kReplayHarnesses.begin(), kReplayHarnesses.end(),
                                    [name](const ReplayHarness& h) { return h.name == name; });
    return found == kReplayHarnesses.end() ? nullptr : &*found;
}

}  // namespace

int main(int argc, char** argv) {
    const ReplayHarness* harness = argc > 1 ? find_harness(argv[1]) : nullptr;
    if (harness == nullptr) {
        std::fprintf(stderr, "usage: velloran_fuzz_replay <harness> <corpus>...\nharnesses:");
        for (const auto& h : kReplayHarnesses) {
            std::fprintf(stderr, " %.*s", static_cast<int>(h.name.size()), h.name.data());
        }
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no corpus files to replay\n");
        return 1;
    }
    for (const auto& file : files) {
        if (replay(*harness, file) != 0) {
            return 1;
        }
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
