#define PCRE2_CODE_UNIT_WIDTH 8
#include "lib_base/pattern.hpp"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace lib_base {

namespace {

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// One match block per thread, large enough for every pattern.
pcre2_match_data* thread_match_data() {
    thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create(Captures::kMaxGroups, nullptr));
    return data.get();
}

// One match context per thread; its limits are set before each limited match.
pcre2_match_context* thread_match_context() {
    thread_local std::unique_ptr<pcre2_match_context, MatchContextFree> context(
        pcre2_match_context_create(nullptr));
    return context.get();
}

// An empty view may carry a null pointer, which PCRE2 refuses.
PCRE2_SPTR subject_of(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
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

std::expected<std::unique_ptr<Pattern>, PatternError> Pattern::compile(std::string_view pattern,
                                                                       PatternOptions options) {
    uint32_t flags = PCRE2_DOLLAR_ENDONLY;
    if (options.unicode) {
        flags |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(subject_of(pattern), pattern.size(), flags, &error, &offset, nullptr);
    if (code == nullptr) {
        std::array<PCRE2_UCHAR, 256> message{};
        const int length = pcre2_get_error_message(error, message.data(), message.size());
        std::string text = length > 0 ? std::string(reinterpret_cast<const char*>(message.data()),
                                                    static_cast<size_t>(length))
                                      : std::string("error ") + std::to_string(error);
        return std::unexpected(PatternError{std::move(text), static_cast<size_t>(offset)});
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return std::unique_ptr<Pattern>(new Pattern(code));
}

Pattern::~Pattern() {
    pcre2_code_free(code_);
}

std::optional<Captures> Pattern::search(std::string_view text, size_t from) const {
    pcre2_match_data* data = thread_match_data();
    const PCRE2_SPTR subject = subject_of(text);
    const int rc = pcre2_match(code_, subject, text.size(), from, 0, data, nullptr);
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
        captures.groups_[i] =
            std::string_view(reinterpret_cast<const char*>(subject) + start, end - start);
    }
    return captures;
}

MatchOutcome Pattern::test(std::string_view text, const MatchLimits& limits) const {
    pcre2_match_context* context = thread_match_context();
    pcre2_set_match_limit(context, limits.steps);
    pcre2_set_depth_limit(context, limits.depth);
    const int rc =
        pcre2_match(code_, subject_of(text), text.size(), 0, 0, thread_match_data(), context);
    // A match whose groups do not all fit the match block answers 0.
    if (rc >= 0) {
        return MatchOutcome::Match;
    }
    switch (rc) {
        case PCRE2_ERROR_NOMATCH:
        case PCRE2_ERROR_PARTIAL:
            return MatchOutcome::NoMatch;
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT:
        case PCRE2_ERROR_JIT_STACKLIMIT:
        case PCRE2_ERROR_NOMEMORY:
            return MatchOutcome::LimitHit;
        default:
            // Malformed UTF-8 is matched around under PCRE2_MATCH_INVALID_UTF;
            // any other failure finds no match.
            return MatchOutcome::NoMatch;
    }
}

}  // namespace lib_base
