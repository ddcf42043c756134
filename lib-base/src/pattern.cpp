#define PCRE2_CODE_UNIT_WIDTH 8
#include "lib_base/pattern.hpp"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lib_base {

namespace {

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One match block per thread, large enough for every pattern.
pcre2_match_data* thread_match_data() {
    thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create(Captures::kMaxGroups, nullptr));
    return data.get();
}

}  // namespace

Pattern::Pattern(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (code_ == nullptr) {
        std::fprintf(stderr, "pattern %s does not compile (error %d at %zu)\n", pattern, error,
                     static_cast<size_t>(offset));
        std::abort();
    }
    // Compiled to machine code where the platform allows; otherwise the
    // interpreter serves the same matches.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() {
    pcre2_code_free(code_);
}

std::optional<Captures> Pattern::search(std::string_view text, size_t from) const {
    pcre2_match_data* data = thread_match_data();
    // An empty view may carry a null pointer, which PCRE2 refuses.
    const char* subject = text.empty() ? "" : text.data();
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject), text.size(), from, 0,
                               data, nullptr);
    if (rc < 0) {
        return std::nullopt;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const uint32_t pairs = pcre2_get_ovector_count(data);
    Captures captures;
    captures.end_ = ovector[1];
    for (uint32_t i = 0; i < pairs && i < Captures::kMaxGroups; ++i) {
        const PCRE2_SIZE start = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (start == PCRE2_UNSET || i >= static_cast<uint32_t>(rc)) {
            continue;
        }
        captures.groups_[i] = std::string_view(subject + start, end - start);
    }
    return captures;
}

}  // namespace lib_base
