#include "lib_base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace lib_base {

void sanitizer_check_failed(std::string_view condition, std::string_view message,
                            std::source_location where) {
    std::fprintf(stderr, "%s:%u: %s: check failed: %.*s: %.*s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(),
                 static_cast<int>(condition.size()), condition.data(),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace lib_base
