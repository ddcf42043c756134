// libFuzzer harness of the drill program reader. Build with clang and
// -fsanitize=fuzzer,address,undefined against lib_excellon, lib_polygon,
// lib_base and PCRE2; the corpus is in corpus/.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "excellon_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string broken = lib_excellon::fuzz::check_excellon(text);
    if (!broken.empty()) {
        std::fprintf(stderr, "excellon_fuzz: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
