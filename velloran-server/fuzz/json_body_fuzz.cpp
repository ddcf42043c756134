// libFuzzer harness of the request body reader. Build with clang and
// -fsanitize=fuzzer,address,undefined against velloran_server and its
// dependencies; the corpus is in corpus/.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json_body_fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string broken = velloran_server::fuzz::check_json_body(body);
    if (!broken.empty()) {
        std::fprintf(stderr, "json_body_fuzz: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
