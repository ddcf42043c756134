// libFuzzer harness of the typed readers of operations request bodies.
// Build with clang and -fsanitize=fuzzer,address,undefined against
// velloran_server and its dependencies; the corpus is in
// request_values_corpus/.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "request_values_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string broken = velloran_server::fuzz::check_request_values(input);
    if (!broken.empty()) {
        std::fprintf(stderr, "request_values_fuzz: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
