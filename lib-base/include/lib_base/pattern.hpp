#pragma once
// Fixed regular expressions of the readers, compiled once per process (PCRE2,
// JIT where the platform allows). `$` is the true end of the text and `\d`
// and `\s` are ASCII classes.

#include <array>
#include <cstddef>
#include <optional>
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

class Pattern {
  public:
    // A fixed pattern of the program; failing to compile it is a fault of
    // the program and aborts.
    explicit Pattern(const char* pattern);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The first match starting at or after `from`.
    std::optional<Captures> search(std::string_view text, size_t from = 0) const;

  private:
    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace lib_base
