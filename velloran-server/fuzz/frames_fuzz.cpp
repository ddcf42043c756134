// libFuzzer harness of the event stream's client-frame reader. Build with
// clang and -fsanitize=fuzzer,address,undefined against velloran_server and
// the modules below it; the corpus is in frames_corpus/.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "frames_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string broken = velloran_server::ws::fuzz::check_client_frame(text);
    if (!broken.empty()) {
        std::fprintf(stderr, "frames_fuzz: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
