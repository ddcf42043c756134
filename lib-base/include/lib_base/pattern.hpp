#pragma once
// Regular expressions through PCRE2 (JIT where the platform allows). `$` is
// the true end of the text. Fixed patterns of the readers are compiled once
// per process and `\d` and `\s` are ASCII classes there; patterns that come
// from outside are compiled with `Pattern::compile`, may be Unicode-aware
// and are matched under limits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

namespace lib_base {

// The groups of one match; group 0 is the whole match.
class Captures {
  public:
    static constexpr size_t kMaxGroups = 8;

    // The text of group i; nothing when it did not take part in the match.
    std::optional<std::string_view> group(size_t i) const {
        return i < kMaxGroups ? groups_[i] : std::nullopt;
    }
    // Where the whole match ends in the subject.
    size_t end() const { return end_; }

  private:
    friend class Pattern;
    std::array<std::optional<std::string_view>, kMaxGroups> groups_{};
    size_t end_ = 0;
};

struct PatternOptions {
    // UTF-8 patterns and subjects: `.` is one character, and the classes
    // (`\w`, `\d`, case folding) follow Unicode properties. A subject that
    // is not well-formed UTF-8 matches only where its valid parts do.
    bool unicode = false;
};

// Bounds on one match against a pattern from outside: the number of
// backtracking steps and the nesting depth of the interpreter (the JIT
// counts its steps its own way and bounds its depth by its stack).
struct MatchLimits {
    uint32_t steps = 1'000'000;
    uint32_t depth = 10'000;
};

struct PatternError {
    std::string message;  // "missing terminating ] for character class"
    size_t offset = 0;    // bytes into the pattern
};

enum class MatchOutcome : uint8_t { Match, NoMatch, LimitHit };

class Pattern {
  public:
    // A fixed pattern of the program; failing to compile it is a fault of
    // the program and aborts.
    explicit Pattern(const char* pattern);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // A pattern from outside, or PCRE2's reason why it does not compile.
    [[nodiscard]] static std::expected<std::unique_ptr<Pattern>, PatternError> compile(
        std::string_view pattern, PatternOptions options);

    // The first match starting at or after `from`.
    std::optional<Captures> search(std::string_view text, size_t from = 0) const;

    // Whether the pattern matches somewhere in `text`, giving up once the
    // limits are reached. Safe to call from several threads at once.
    MatchOutcome test(std::string_view text, const MatchLimits& limits) const;

  private:
    explicit Pattern(pcre2_real_code_8* code) : code_(code) {}

    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace lib_base
